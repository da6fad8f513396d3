// The battle simulator: `naval sim --scene 1 --battles N --seed S [--idle]` plays N headless battles,
// each from a fresh profile prepared like a returning player's, and prints the distribution of
// places, kills, levels and battle lengths, the battles that hit the safety cap and the speed.
// `naval sim --career N --seed S` plays one profile from the boot scene through N battles, with the
// autopilot in the menus too: the real menu, shop, upgrade and reward components set the economy.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/autopilot.h"
#include "platform/store.h"

namespace eng {
class Engine;
}

namespace naval {

struct SimOptions {
    std::string scene = "1";
    std::string scenesDir;  // empty: the project's scenes folder
    std::string sceneJson;  // when set, the battle scene is this text (named `scene`), not a file
    int32_t battles = 20;
    uint64_t seed = 1;
    bool idle = false;            // an idle player (no input) instead of the autopilot
    double capSeconds = 20 * 60;  // safety cap per battle, game seconds
    float frameTime = 1.0f / 60.0f;
    int32_t extraShips = 0;       // spawn points added in a ring before the battle starts (benchmarks)
    int32_t career = 0;           // > 0: play a career of that many battles instead (`--career N`)
    double menuCapSeconds = 300;  // a career's safety cap per scene outside battle, game seconds
};
// The most --ships takes: the largest crowd bench/battle_bench measures. A battle's cost per frame grows
// faster than its ship count, so far beyond it a run of default length would take hours, not minutes.
inline constexpr int32_t kMaxExtraShips = 1000;

// Parses the arguments after "sim". Throws UsageError.
SimOptions parseSimOptions(const std::vector<std::string>& args);

// The seed of battle `index` of a run seeded with `seed`: distinct, well mixed, stable across builds.
uint64_t battleSeed(uint64_t seed, int32_t index);

// Writes a fresh profile as the menu would leave it for a player past the tutorial: the menu load
// step's first-start values, "StartCounts" on the scene and a non-zero "level_count".
void prepareProfile(eng::ProfileStore& store, const std::string& scene);

// Adds `count` spawn points tagged "Respawn" in a ring around the world origin, copies of the scene's
// first spawn point; call after the battle scene has loaded and before its first frame.
void addSpawnRing(eng::Engine& engine, int32_t count, float radius);

// Adds `extraShips` spawn points as addSpawnRing does, in a ring that keeps the density of 100 ships
// beyond 90 extra, and grows the danger zone with the ring; call after the battle scene has loaded and
// before its first frame. `naval --ships N` does it for every battle a run loads.
void crowdBattle(eng::Engine& engine, int32_t extraShips);

struct BattleResult {
    uint64_t seed = 0;
    int32_t place = 0;    // "place" from the profile when "Reward" loaded; 0 when it never did
    int32_t kills = 0;    // "kills" from the profile
    int32_t level = 0;    // the player's level when the result was recorded
    int32_t ships = 0;    // ships that took part
    double seconds = 0;   // game seconds from the start to the recorded result
    bool hitCap = false;  // the safety cap ended it
    int64_t frames = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    std::string endScene;  // the scene loaded when the battle stopped
};

// One battle, with its own engine and in-memory profile. `onFrame` (optional) runs after each frame.
class BattleSim {
public:
    BattleSim(const SimOptions& options, uint64_t seed);
    ~BattleSim();
    BattleSim(const BattleSim&) = delete;
    BattleSim& operator=(const BattleSim&) = delete;

    // Prepares a fresh profile, loads the battle scene (and adds the extra spawn points). Throws
    // eng::SceneError. Called again after a battle, it starts another one in the same engine.
    void start();
    // Runs one frame; false once the battle is over ("Reward" has loaded) or the cap is reached.
    bool step();
    // start(), then step() until done.
    BattleResult play();
    BattleResult result() const { return result_; }
    eng::Engine& engine() { return *engine_; }
    eng::ProfileStore& store() { return store_; }
    // Whether the battle is in its steady part, whose frames allocate nothing once the engine has
    // played one whole battle (which fills its pools of storage): the battle scene is loaded, this
    // battle is past its warm-up (its log has dropped lines since the start: the spawn and the first
    // seconds are over, and the log reuses the storage of dropped lines) and the match is not decided
    // yet (the result goes to the profile). A frame counts as steady when this holds before and after.
    bool steadyFrame();

private:
    void watch();
    SimOptions options_;
    eng::MemoryStore store_;
    std::unique_ptr<eng::Engine> engine_;
    std::unique_ptr<Autopilot> pilot_;
    BattleResult result_;
    double startTime_ = 0;
    bool recorded_ = false;
    size_t droppedAtStart_ = 0;  // the log's dropped lines when this battle started
    bool done_ = false;
};

// --- Career ---------------------------------------------------------------------------------------

// One battle of a career, and what the menu bought with its reward before the next battle.
struct CareerBattle {
    int32_t number = 0;  // 0 the tutorial battle, then 1, 2, ...
    std::string scene;   // the battle scene
    int32_t place = 0;   // as stored when "Reward" paid; 0 for the tutorial (it has no reward)
    int32_t kills = 0;
    int32_t earned = 0;  // gold the reward paid
    int32_t gold = 0;    // gold held after the reward
    double seconds = 0;  // game seconds in the battle scene
    bool hitCap = false;
    std::vector<std::string> bought;  // "Ship2", "Ship0damage +5", ... bought before the next battle
};

// When a ship model first became affordable (gold held at least its price) and owned, by battle number;
// -1 for never.
struct ShipMilestone {
    int32_t index = 0;
    int32_t price = 0;
    int32_t affordableAfter = -1;  // the gold held after this battle's reward covered the price
    int32_t ownedFrom = -1;        // owned when this battle started
};

struct CareerResult {
    std::vector<CareerBattle> battles;
    std::vector<ShipMilestone> ships;
    std::string stuck;  // empty, or why the career could not go on (a cap, a scene that loads nothing)
    int64_t frames = 0;
    double gameSeconds = 0;
    double wallSeconds = 0;
};

// Plays `options.career` normal battles (after the tutorial) from a fresh in-memory profile, starting
// at the boot scene. `progress`, when given, receives each battle's line as it ends.
CareerResult playCareer(const SimOptions& options, std::ostream* progress = nullptr);
std::string careerBattleLine(const CareerBattle& b);
std::string careerReport(const CareerResult& result, const SimOptions& options);

// The whole of `naval sim`; returns the exit status (0, 1 for a failed run, 2 for bad arguments).
int simMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The summary the simulator prints, from the battles' results.
std::string simReport(const std::vector<BattleResult>& results, const SimOptions& options);

}  // namespace naval
