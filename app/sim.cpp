#include "app/sim.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <ostream>
#include <sstream>

#include "app/runner.h"
#include "battle/game_manager.h"
#include "battle/ship_loadout.h"
#include "platform/engine.h"
#include "services/profile.h"

namespace naval {

namespace {

// A career reports a dozen events a battle for as many battles as asked, and nothing reads them back:
// the engine's default recorder would keep every one (about 1.5 kB a battle). This client writes the
// same log line and keeps nothing, so a long career runs in the memory of a short one.
class LogOnlyAnalytics : public eng::AnalyticsClient {
public:
    void reportEvent(const std::string& name, const eng::AnalyticsParams& params) override {
        if (log) log->write(eng::RecordingAnalytics::format(name, params));
    }
    void flush() override {}
    eng::Log* log = nullptr;  // the engine's; the client outlives the engine, as the engine's own does
};

// splitmix64: one step mixes a counter into a well-spread 64-bit value.
uint64_t mix(uint64_t x) {
    // Unsigned arithmetic wraps, and each step here can be undone, so two different inputs never
    // give the same output. battleSeed() gets distinct seeds for the battles of one run from this.
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Processor time used by the process; only the difference of two readings means anything.
double cpuNow() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}
// The steady clock never runs backwards, so a difference stays valid if the system time is changed
// meanwhile.
double wallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Follows a battle from outside: the player's level, the ships that took part and the game time at
// which the result was recorded (the match manager's clock when its end began).
struct BattleWatch {
    int32_t level = 0;
    // The largest number seen at once, not the number at the end.
    int32_t ships = 0;
    double seconds = 0;
    bool recorded = false;
    // Call once per frame. Without a battle in progress the old values stay, so they can still be
    // read after the battle scene has gone.
    void look(eng::Engine& e) {
        GameManager* gm = GameManager::Find(e);
        if (!gm || !gm->GameScene) return;
        level = gm->level;
        ships = std::max(ships, int32_t(gm->allPlayers.size()));
        // Copied before the flag below is set, so the frame in which the end is first seen still
        // supplies the final time; later frames leave it alone.
        if (!recorded) seconds = gm->timer;
        if (gm->endStart) recorded = true;
    }
};

// Parses a whole number within [lo, hi] for a flag.
int64_t wholeNumber(const std::string& flag, const std::string& v, int64_t lo, int64_t hi) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    long long n = std::strtoll(v.c_str(), &end, 10);
    // Each test catches its own case: an empty string parses as 0 without reaching any stray
    // character, *end finds a tail as in "12x", and errno finds overflow, where strtoll returns
    // the largest value, which would pass when hi is INT64_MAX.
    if (v.empty() || *end || errno || n < lo || n > hi)
        throw UsageError(flag + ": expected a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", got \"" + v + "\"");
    return n;
}

std::string simUsage() {
    return "usage: naval sim [--scene NAME] [--battles N] [--seed S] [--idle] [--cap SECONDS] [--scenes "
           "DIR]\n"
           "  --scene NAME    battle scene (default 1)\n"
           "  --battles N     battles to play (default 20)\n"
           "  --seed S        seed of the run; each battle gets its own seed from it (default 1)\n"
           "  --idle          an idle player (no input) instead of the autopilot\n"
           "  --cap SECONDS   safety cap per battle in game seconds (default 1200)\n"
           "  --ships N       extra spawn points in a ring, for crowded battles (default 0, at most 1000)\n"
           "  --career N      one profile from the boot scene through N battles, menus included; prints\n"
           "                  each battle, what was bought, and when each ship became affordable and owned\n"
           "                  (with --seed, --cap and --scenes; not with --scene, --battles, --idle, "
           "--ships)\n";
}

}  // namespace

// --- Options and profile ------------------------------------------------------------------------

SimOptions parseSimOptions(const std::vector<std::string>& args) {
    SimOptions o;
    std::vector<std::string> battleOnly;  // flags given that only the separate battles use
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--scene" || a == "--battles" || a == "--idle" || a == "--ships") battleOnly.push_back(a);
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + ": expects a value");
            return args[++i];
        };
        if (a == "--scene") {
            o.scene = value();
            if (o.scene.empty()) throw UsageError("--scene: expected a scene name");
        } else if (a == "--scenes") {
            o.scenesDir = value();
        } else if (a == "--battles") {
            o.battles = int32_t(wholeNumber(a, value(), 1, 1000000));
        } else if (a == "--seed") {
            o.seed = uint64_t(wholeNumber(a, value(), 0, INT64_MAX));
        } else if (a == "--idle") {
            o.idle = true;
        } else if (a == "--cap") {
            o.capSeconds = double(wholeNumber(a, value(), 1, 24 * 3600));
        } else if (a == "--ships") {
            o.extraShips = int32_t(wholeNumber(a, value(), 0, kMaxExtraShips));
        } else if (a == "--career") {
            o.career = int32_t(wholeNumber(a, value(), 1, 100000));
        } else {
            throw UsageError("sim: unknown argument \"" + a + "\"");
        }
    }
    // A career plays its own rotation from the boot scene with the autopilot and the scenes' spawn
    // points; taking these and ignoring them would report a run that was not the one asked for.
    if (o.career > 0 && !battleOnly.empty())
        throw UsageError(
            battleOnly.front() + " does not go with --career (a career plays the game's own " +
            "scenes from the boot scene, with the autopilot, for as many battles as --career says)");
    return o;
}

// The run's seed is mixed before the index is added. With a plain sum, battle 1 of seed 1 and
// battle 0 of seed 2 would be the same battle. The result does not depend on how many battles are
// played, so a longer run starts with the same battles as a shorter one.
uint64_t battleSeed(uint64_t seed, int32_t index) {
    return mix(mix(seed) + uint64_t(index));
}

// MenuLoad comes first, so that the three values written below have the last word.
void prepareProfile(eng::ProfileStore& store, const std::string& scene) {
    Profile::MenuLoad(store);
    // As the menu leaves it after starting battle n: the rotation has moved on, and the battles
    // before n in the rotation have been played (the tutorial battle does not count).
    char* end = nullptr;
    long n = std::strtol(scene.c_str(), &end, 10);
    // A name that is not a whole number, or is below 1 such as "0", is treated as battle 1.
    if (scene.empty() || *end || n < 1) n = 1;
    // The rotation has three battles: scene "2" gives a next start of 3 with 1 battle played,
    // scene "3" wraps to a next start of 1 with 2 played.
    store.setInt(ProfileKey::StartCounts, n + 1 > 3 ? 1 : int32_t(n + 1));
    store.setInt(ProfileKey::level_count, int32_t(n - 1));
    store.setInt(ProfileKey::TutorMenu, 1);
}

void addSpawnRing(eng::Engine& engine, int32_t count, float radius) {
    std::vector<eng::Object*> points = engine.findAllWithTag("Respawn");
    if (count <= 0 || points.empty()) return;
    eng::Object* first = points.front();
    // An even spread over a ring-shaped band (a sunflower spiral), so that no two ships start on
    // top of each other however many there are.
    const float golden = eng::kPi * (3.0f - std::sqrt(5.0f));
    const float inner = 0.35f * radius;
    for (int32_t i = 0; i < count; ++i) {
        float f = (float(i) + 0.5f) / float(count);
        float r = std::sqrt(inner * inner + f * (radius * radius - inner * inner));
        float a = golden * float(i);
        engine.clone(*first, {r * eng::sin(a), 0, r * eng::cos(a)}, first->rotation(), first->parent());
    }
}

void crowdBattle(eng::Engine& engine, int32_t extraShips) {
    if (extraShips <= 0) return;
    // A ring of radius 70 holds up to 90 extra ships; more get a ring of the same density (its area
    // grows with the count), so a crowd measures how the cost scales, not how crowded the sea is.
    // The danger zone grows with it: a crowd spawned outside the zone would sink within seconds and
    // measure a sea emptying, not a battle.
    const float spread = std::sqrt(std::max(1.0f, float(extraShips) / 90));
    addSpawnRing(engine, extraShips, 70 * spread);
    if (GameManager* gm = GameManager::Find(engine)) {
        gm->startRadial *= spread;
        gm->minRadial *= spread;
        gm->speedZone *= spread;
    }
}

// --- One battle ---------------------------------------------------------------------------------

BattleSim::BattleSim(const SimOptions& options, uint64_t seed) : options_(options) {
    // Filled in on the object's own copy of the options; the caller's stay as they were.
    if (options_.scenesDir.empty()) options_.scenesDir = defaultScenesDir();
    result_.seed = seed;
    eng::EngineConfig cfg;
    cfg.scenesDir = options_.scenesDir;
    cfg.seed = seed;
    // The engine gets the address of store_, so start() empties the store by assigning to the same
    // object instead of making another one.
    cfg.store = &store_;
    engine_ = std::make_unique<eng::Engine>(cfg);
    // A long battle writes many diagnostic lines; a small window of them is all anyone reads.
    engine_->log().keep = 2000;
}

BattleSim::~BattleSim() = default;

// True only in the middle of a battle: not over, its end not yet begun, its scene still loaded,
// and the log already dropping old lines since start(), which means its window has filled up.
bool BattleSim::steadyFrame() {
    return !done_ && !recorded_ && engine_->sceneName() == options_.scene &&
           engine_->log().dropped() > droppedAtStart_;
}

void BattleSim::start() {
    // Each battle from a fresh profile and with a fresh pilot, the next one in the same engine too.
    store_ = eng::MemoryStore();
    prepareProfile(store_, options_.scene);
    if (!options_.idle) pilot_ = std::make_unique<Autopilot>(mix(result_.seed ^ 0x5eedull));
    if (options_.sceneJson.empty())
        engine_->loadSceneNow(options_.scene);
    else
        engine_->loadSceneFromText(options_.scene, options_.sceneJson, "<" + options_.scene + ">");
    crowdBattle(*engine_, options_.extraShips);
    startTime_ = engine_->time().gameTime;
    done_ = false;
    recorded_ = false;  // start() may begin another battle in the same engine
    droppedAtStart_ = engine_->log().dropped();
}

// Plays one frame and returns whether the battle goes on. The pilot acts before the frame so that
// its input counts in it, and watch() runs after it to see the outcome. Once the battle is done,
// further calls run nothing and return false.
bool BattleSim::step() {
    if (done_) return false;
    eng::Engine& e = *engine_;
    const double runTime = e.time().gameTime - startTime_;
    if (pilot_) pilot_->beforeFrame(e, runTime);
    e.frame(options_.frameTime);
    ++result_.frames;
    watch();
    return !done_;
}

// Updates the result after each frame and decides when the battle is over. "Reward" is tested
// before the cap, so a battle that reaches both in the same frame counts as finished.
void BattleSim::watch() {
    eng::Engine& e = *engine_;
    GameManager* gm = GameManager::Find(e);
    if (gm && gm->GameScene) {
        result_.level = gm->level;
        result_.ships = std::max(result_.ships, int32_t(gm->allPlayers.size()));
        // Follows the match clock up to and including the frame in which the end is first seen;
        // the time after that, until "Reward" loads, is not counted.
        if (!recorded_) result_.seconds = gm->timer;
        if (gm->endStart) recorded_ = true;
    }
    if (e.sceneName() == "Reward") {
        result_.place = e.store().getInt(ProfileKey::place);
        result_.kills = e.store().getInt(ProfileKey::kills);
        result_.endScene = e.sceneName();
        done_ = true;
    } else if (e.time().gameTime - startTime_ >= options_.capSeconds - 1e-6) {
        result_.hitCap = true;
        result_.endScene = e.sceneName();
        // If the end had already begun, the match clock's figure is kept; otherwise the length is
        // the game time since start(). Place and kills are not read for a capped battle, and
        // simReport() leaves them out.
        if (!recorded_) result_.seconds = e.time().gameTime - startTime_;
        done_ = true;
    }
}

// The clocks start before start(), so loading the scene is part of the measured time, while
// building the engine in the constructor is not.
BattleResult BattleSim::play() {
    const double cpu0 = cpuNow(), wall0 = wallNow();
    start();
    while (step()) {
    }
    result_.cpuSeconds = cpuNow() - cpu0;
    result_.wallSeconds = wallNow() - wall0;
    return result_;
}

// --- Report -------------------------------------------------------------------------------------

namespace {

struct Summary {
    double min = 0, median = 0, mean = 0, max = 0;
};

// Takes its own copy because it sorts. An empty list gives all zeros.
Summary summarise(std::vector<double> v) {
    Summary s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    size_t n = v.size();
    // With an even count the two middle values are averaged: 1, 2, 4, 8 gives 3.
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / double(n);
    return s;
}

std::string bar(int count, int total, int width = 30) {
    // 5 of 20 at width 30 is 7.5, rounded to 8 marks. 1 of 100 would round to none, so the next
    // line gives any count above zero at least one mark.
    int n = total > 0 ? int(std::lround(double(count) * width / total)) : 0;
    if (count > 0 && n == 0) n = 1;
    return std::string(size_t(n), '#');
}

void summaryLine(std::ostringstream& out, const char* what, const std::vector<double>& v, const char* unit) {
    Summary s = summarise(v);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%-8s min %.1f / median %.1f / mean %.2f / max %.1f%s\n", what, s.min,
                  s.median, s.mean, s.max, unit);
    out << buf;
}

// One row per value that occurs, for small whole-number figures (places, kills, levels).
void valueHistogram(std::ostringstream& out, const std::vector<double>& v) {
    // The map keeps the rows in ascending order; a value that does not occur gets no row.
    std::map<int, int> counts;
    for (double x : v) ++counts[int(x)];
    for (auto [value, n] : counts) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %4d | %4d ", value, n);
        out << buf << bar(n, int(v.size())) << "\n";
    }
}

}  // namespace

// Battles that hit the cap have no result, so they stay out of the place, kills, level and length
// figures, but their frames and time still count towards the speed line.
std::string simReport(const std::vector<BattleResult>& results, const SimOptions& options) {
    std::ostringstream out;
    std::vector<double> places, kills, levels, lengths;
    int capped = 0;
    double game = 0, cpu = 0, wall = 0;
    int64_t frames = 0;
    for (const BattleResult& r : results) {
        if (r.hitCap) {
            ++capped;
        } else {
            places.push_back(r.place);
            kills.push_back(r.kills);
            levels.push_back(r.level);
            lengths.push_back(r.seconds);
        }
        // Simulated time is worked out from the frames, since r.seconds stops at the end of the
        // match and would leave out the frames after it.
        game += double(r.frames) * options.frameTime;
        cpu += r.cpuSeconds;
        wall += r.wallSeconds;
        frames += r.frames;
    }
    out << "sim: scene " << options.scene << ", " << results.size() << " battles, seed " << options.seed
        << ", " << (options.idle ? "idle player" : "autopilot") << "\n";
    out << "finished " << places.size() << ", hit the cap of " << options.capSeconds << " s: " << capped
        << "\n";
    // When every battle was capped there is nothing to summarise, and this whole block is left
    // out.
    if (!places.empty()) {
        out << "place\n";
        valueHistogram(out, places);
        summaryLine(out, "place", places, "");
        out << "kills\n";
        valueHistogram(out, kills);
        summaryLine(out, "kills", kills, "");
        out << "level\n";
        valueHistogram(out, levels);
        summaryLine(out, "level", levels, "");
        out << "length (game seconds)\n";
        Summary s = summarise(lengths);
        // Ten bins from the shortest to the longest battle, rounded out to whole 10 s.
        const double lo = std::floor(s.min / 10) * 10;
        // Lengths from 43 to 187 give lo = 40 and 14.7 s per bin, rounded up to 20. The tiny
        // addition matters when the longest falls exactly on the edge: 40 to 140 would give bins
        // of 10 and put 140 in an eleventh bin; with it the width becomes 20.
        const double width = std::max(10.0, std::ceil((s.max - lo + 1e-9) / 10 / 10) * 10);
        std::map<int, int> bins;
        for (double x : lengths) ++bins[int((x - lo) / width)];
        for (auto [b, n] : bins) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "  %5.0f-%-5.0f | %4d ", lo + b * width, lo + (b + 1) * width, n);
            out << buf << bar(n, int(lengths.size())) << "\n";
        }
        summaryLine(out, "length", lengths, " s");
    }
    // The seed shown is the battle's own, after battleSeed(). Passing it to --seed would mix it
    // again and play a different battle.
    for (const BattleResult& r : results)
        if (r.hitCap)
            out << "capped: battle seed " << r.seed << " still in scene \"" << r.endScene << "\" after "
                << options.capSeconds << " s (level " << r.level << ")\n";
    char buf[200];
    // Either time can be zero when nothing measurable ran; the speed is then printed as 0 instead
    // of dividing by it.
    std::snprintf(buf, sizeof buf,
                  "speed: %.0f x real time (%.0f game s in %.2f wall s), %.0f frames per CPU second\n",
                  wall > 0 ? game / wall : 0.0, game, wall, cpu > 0 ? double(frames) / cpu : 0.0);
    out << buf;
    return out.str();
}

// --- Career -------------------------------------------------------------------------------------

namespace {

// Battle scenes are those named by digits alone, such as "0" or "3"; "Menu" and "Reward" are not.
// The character is taken as unsigned because std::isdigit is undefined for negative values.
bool isBattleScene(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// What the shop and the upgrades change: ownership and the per-ship stats, by key.
std::map<std::string, int32_t> purchases(eng::ProfileStore& store) {
    std::map<std::string, int32_t> out;
    for (int32_t n = 0; n < Profile::kShipModels; ++n) {
        out[Profile::ShipKey(n)] = store.getInt(Profile::ShipKey(n));
        for (const char* stat : Profile::kStats)
            out[Profile::ShipStatKey(n, stat)] = store.getInt(Profile::ShipStatKey(n, stat));
    }
    for (int32_t n = 0; n < Profile::kCapitans; ++n)
        out[Profile::CapitanKey(n)] = store.getInt(Profile::CapitanKey(n));
    return out;
}

// Lists the keys whose value changed between two snapshots from purchases(). A key absent from the
// earlier one counts as 0.
std::vector<std::string> bought(const std::map<std::string, int32_t>& before,
                                const std::map<std::string, int32_t>& after) {
    std::vector<std::string> out;
    for (const auto& [key, v] : after) {
        auto it = before.find(key);
        const int32_t was = it == before.end() ? 0 : it->second;
        if (v == was) continue;
        // A key with nothing after its first run of digits, as in "Ship3", is taken as ownership
        // and listed bare. One with text after the digits is a stat and gets its change: 2 to 5
        // shows as " +3".
        const bool ownership =
            key.find_first_not_of("0123456789", key.find_first_of("0123456789")) == std::string::npos;
        // A drop gets its minus sign from to_string. The subtraction is done in 64 bits so that it
        // cannot overflow.
        out.push_back(ownership ? key : key + " " + (v > was ? "+" : "") + std::to_string(int64_t(v) - was));
    }
    return out;
}

}  // namespace

std::string careerBattleLine(const CareerBattle& b) {
    char buf[160];
    // Number 0 is the tutorial, whose row has no place, kills or earnings.
    if (b.number == 0)
        std::snprintf(buf, sizeof buf, "battle  0 (tutorial, scene \"%s\"): %.0f s, gold held %d",
                      b.scene.c_str(), b.seconds, b.gold);
    else
        std::snprintf(buf, sizeof buf,
                      "battle %2d (scene \"%s\"): place %d, kills %d, +%d gold, held %d, %.0f s%s", b.number,
                      b.scene.c_str(), b.place, b.kills, b.earned, b.gold, b.seconds,
                      b.hitCap ? " (SAFETY CAP)" : "");
    std::string line = buf;
    // Appended to the string and not to the fixed buffer, so a long list of purchases is not cut
    // off.
    if (!b.bought.empty()) {
        line += "; bought";
        for (const std::string& item : b.bought) line += " " + item;
    }
    return line;
}

CareerResult playCareer(const SimOptions& options, std::ostream* progress) {
    const double wall0 = wallNow();
    CareerResult result;
    eng::MemoryStore store;
    eng::EngineConfig cfg;
    cfg.scenesDir = options.scenesDir.empty() ? defaultScenesDir() : options.scenesDir;
    cfg.seed = options.seed;
    cfg.store = &store;
    LogOnlyAnalytics analytics;
    eng::Engine e(cfg);
    e.log().keep = 2000;
    analytics.log = &e.log();
    e.setAnalytics(&analytics);
    Autopilot pilot(mix(options.seed ^ 0x5eedull));
    e.loadSceneNow(e.bootScene());

    std::string scene = e.sceneName();
    double sceneStart = e.time().gameTime;
    std::map<std::string, int32_t> lastSnapshot = purchases(store);
    // The battle being played or, between battles, the one just played; an index, as rows are added.
    int current = -1;
    int32_t normalBattles = 0;
    int32_t finished = 0;
    bool rewardPending = false;
    int32_t goldAtStart = 0;

    auto noteShips = [&](int32_t battle) {
        const int32_t gold = store.getInt(ProfileKey::Gold);
        for (ShipMilestone& m : result.ships) {
            if (m.affordableAfter < 0 && (gold >= m.price || store.getInt(Profile::ShipKey(m.index)) == 1))
                m.affordableAfter = battle;
        }
    };
    auto finishRow = [&](CareerBattle& b) {
        if (progress) *progress << careerBattleLine(b) << "\n" << std::flush;
    };

    while (finished < options.career) {
        pilot.beforeFrame(e, e.time().gameTime);
        e.frame(options.frameTime);
        ++result.frames;
        const double now = e.time().gameTime;
        if (rewardPending) {
            // "Reward" paid on its start, in this frame.
            rewardPending = false;
            CareerBattle& b = result.battles.back();
            b.place = store.getInt(ProfileKey::place);
            b.kills = store.getInt(ProfileKey::kills);
            b.gold = store.getInt(ProfileKey::Gold);
            b.earned = b.gold - goldAtStart;
            noteShips(b.number);
            ++finished;
        }
        if (result.ships.empty() && e.sceneName() == "Menu")
            if (GameManager* gm = GameManager::Find(e))
                for (size_t i = 0; i < gm->skinShip.size(); ++i) {
                    const eng::Object* model = gm->skinShip[i].get();
                    const OnModelShip* om = model ? model->getComponent<OnModelShip>() : nullptr;
                    ShipMilestone m;
                    m.index = int32_t(i);
                    m.price = om ? om->Price : 0;
                    if (store.getInt(Profile::ShipKey(m.index)) == 1) m.affordableAfter = m.ownedFrom = 0;
                    result.ships.push_back(m);
                }
        if (e.sceneName() != scene) {
            const std::string was = scene;
            scene = e.sceneName();
            if (isBattleScene(was) && current >= 0)
                result.battles[size_t(current)].seconds = now - sceneStart;
            sceneStart = now;
            if (isBattleScene(scene)) {
                // What the menu bought since the last battle ended goes with that battle.
                std::map<std::string, int32_t> snap = purchases(store);
                if (current >= 0) {
                    result.battles[size_t(current)].bought = bought(lastSnapshot, snap);
                    finishRow(result.battles[size_t(current)]);
                }
                lastSnapshot = snap;
                CareerBattle b;
                b.number = scene == "0" ? 0 : ++normalBattles;
                b.scene = scene;
                goldAtStart = store.getInt(ProfileKey::Gold);
                b.gold = goldAtStart;
                result.battles.push_back(b);
                current = int(result.battles.size()) - 1;
                for (ShipMilestone& m : result.ships)
                    if (m.ownedFrom < 0 && store.getInt(Profile::ShipKey(m.index)) == 1)
                        m.ownedFrom = b.number;
            } else if (scene == "Reward" && current >= 0) {
                rewardPending = true;
            }
        }
        const double inScene = now - sceneStart;
        if (isBattleScene(scene) && inScene >= options.capSeconds - 1e-6) {
            if (current >= 0) {
                CareerBattle& b = result.battles[size_t(current)];
                b.hitCap = true;
                b.seconds = inScene;
                finishRow(b);
            }
            result.stuck = "battle scene \"" + scene + "\" reached the safety cap of " +
                           std::to_string(int(options.capSeconds)) + " s";
            break;
        }
        if (!isBattleScene(scene) && inScene >= options.menuCapSeconds - 1e-6) {
            result.stuck = "scene \"" + scene + "\" still open after " +
                           std::to_string(int(options.menuCapSeconds)) +
                           " s: the autopilot found nothing to tap";
            break;
        }
    }
    if (result.stuck.empty() && current >= 0) {
        result.battles[size_t(current)].bought = bought(lastSnapshot, purchases(store));
        finishRow(result.battles[size_t(current)]);
    }
    result.gameSeconds = e.time().gameTime;
    result.wallSeconds = wallNow() - wall0;
    return result;
}

std::string careerReport(const CareerResult& result, const SimOptions& options) {
    std::ostringstream out;
    out << "career: " << options.career << " battles, seed " << options.seed << "\n";
    for (const CareerBattle& b : result.battles) out << careerBattleLine(b) << "\n";
    int32_t capped = 0;
    for (const CareerBattle& b : result.battles) capped += b.hitCap;
    out << "battles at the safety cap: " << capped << "\n";
    // How often something new is bought: battles whose reward was followed by a purchase, and the
    // longest run of battles after which nothing was.
    int32_t withPurchase = 0, longest = 0, run = 0, longestEnd = 0;
    for (const CareerBattle& b : result.battles) {
        if (b.number == 0) continue;
        // Counts battles in a row without a purchase and falls back to 0 at one: none, none,
        // bought, none gives 1, 2, 0, 1 and a longest stretch of 2.
        run = b.bought.empty() ? run + 1 : 0;
        withPurchase += !b.bought.empty();
        // Strictly greater, so of two equally long stretches the earlier one is reported.
        if (run > longest) {
            longest = run;
            longestEnd = b.number;
        }
    }
    out << "battles followed by a purchase: " << withPurchase << " of " << (result.battles.size() - 1)
        << "; longest stretch without one: " << longest << " battles";
    if (longest > 0) out << " (to battle " << longestEnd << ")";
    out << "\n";
    out << "ships:\n";
    for (const ShipMilestone& m : result.ships) {
        char buf[160];
        // Milestones start below zero, which stands for "did not happen"; 0 is a real value.
        auto when = [](int32_t n, const char* what, const char* never) {
            return n < 0 ? std::string(never) : std::string(what) + " " + std::to_string(n);
        };
        std::snprintf(buf, sizeof buf, "  Ship%d  price %5d  %-27s %s\n", m.index, m.price,
                      when(m.affordableAfter, "affordable after battle", "never affordable").c_str(),
                      when(m.ownedFrom, "owned from battle", "never owned").c_str());
        out << buf;
    }
    if (!result.stuck.empty()) out << "stopped: " << result.stuck << "\n";
    char buf[160];
    std::snprintf(buf, sizeof buf, "speed: %.0f x real time (%.0f game s in %.2f wall s)\n",
                  result.wallSeconds > 0 ? result.gameSeconds / result.wallSeconds : 0.0, result.gameSeconds,
                  result.wallSeconds);
    out << buf;
    return out.str();
}

// Returns 2 for bad arguments, 1 when something throws or a career gets stuck, and 0 otherwise. A
// batch with capped battles still returns 0; the report names them.
int simMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    SimOptions options;
    try {
        options = parseSimOptions(args);
    } catch (const UsageError& e) {
        err << "naval sim: " << e.what() << "\n" << simUsage();
        return 2;
    }
    // A career ignores --scene, --battles, --idle and --ships: it starts at the boot scene and is
    // played by the autopilot.
    if (options.career > 0) {
        try {
            const CareerResult r = playCareer(options);
            out << careerReport(r, options);
            return r.stuck.empty() ? 0 : 1;
        } catch (const std::exception& e) {
            err << "naval sim: " << e.what() << "\n";
            return 1;
        }
    }
    std::vector<BattleResult> results;
    try {
        for (int32_t i = 0; i < options.battles; ++i) {
            // A new simulation per battle, destroyed before the next one, so nothing carries over
            // between them.
            BattleSim sim(options, battleSeed(options.seed, i));
            results.push_back(sim.play());
        }
    } catch (const std::exception& e) {
        err << "naval sim: " << e.what() << "\n";
        return 1;
    }
    out << simReport(results, options);
    return 0;
}

// --- Registration with the runner ---------------------------------------------------------------

namespace {

// Prints the result each time "Reward" loads and, when the run has no length of its own, ends the run
// at the first one; with a length the autopilot plays the menus on and the career goes on.
class AutoplayWatch : public InputSource {
public:
    AutoplayWatch(Runner& runner, bool stopAtReward) : runner_(runner), stopAtReward_(stopAtReward) {}
    void beforeFrame(eng::Engine& e, double) override {
        // Runs before the frame, so it sees the scene the previous frame left. scene_ starts
        // empty, so the first scene counts as entered too.
        const bool entered = e.sceneName() != scene_;
        scene_ = e.sceneName();
        // Only a scene with a GameManager resets the watch; entering one without it keeps the last
        // battle's time for the line written below.
        if (entered && GameManager::Find(e)) watch_ = BattleWatch{};  // a new battle: its own clock
        watch_.look(e);
        if (!entered || scene_ != "Reward") return;
        e.log().write(battleOverLine(e.store().getInt(ProfileKey::place), e.store().getInt(ProfileKey::kills),
                                     watch_.seconds));
        // Runs this one frame of "Reward" (its start step pays the gold), then stops.
        if (stopAtReward_) runner_.requestStop();
    }

private:
    Runner& runner_;
    bool stopAtReward_;
    std::string scene_;
    BattleWatch watch_;
};

// Crowds each battle scene as it loads, before its first frame spawns the ships.
class CrowdSource : public InputSource {
public:
    explicit CrowdSource(int32_t ships) : ships_(ships) {}
    void beforeFrame(eng::Engine& e, double) override {
        if (e.sceneName() == scene_) return;
        scene_ = e.sceneName();
        if (const GameManager* gm = GameManager::Find(e); gm && gm->GameScene) crowdBattle(e, ships_);
    }

private:
    int32_t ships_;
    std::string scene_;
};

void installShips(const std::string& value, Runner& runner) {
    runner.addInputSource(
        std::make_unique<CrowdSource>(int32_t(wholeNumber("--ships", value, 0, kMaxExtraShips))));
}

void installAutoplay(const std::string&, Runner& runner) {
    RunOptions& o = runner.options();
    // Must be read before the next line fills in o.frames, since it also decides whether
    // AutoplayWatch stops the run.
    const bool open = !o.frames && !o.seconds;
    // A battle to its end, under the same safety cap as the simulator's.
    if (open) o.frames = int64_t(std::ceil(SimOptions{}.capSeconds / o.frameTime)) + 1;
    // engine() is null until setUp() has run, and the profile below is written to the engine's
    // store.
    runner.setUp();
    // The profile as the menu would leave it, so that the battle has a nickname and a loadout.
    Profile::MenuLoad(runner.engine()->store());
    // Sources are polled in the order added, so the pilot acts before the watch looks.
    runner.addInputSource(std::make_unique<Autopilot>(mix(o.seed ^ 0x5eedull)));
    runner.addInputSource(std::make_unique<AutoplayWatch>(runner, open));
}

const bool registered = [] {
    addExtraFlag({"--autoplay", false,
                  "play with the autopilot, battles and menus; without a length, stop after \"Reward\" loads",
                  installAutoplay});
    addExtraFlag({"--ships", true,
                  "add N spawn points to each battle as it loads, for crowded battles (at most 1000)",
                  installShips});
    addMode({"sim", "play battles headless and print their statistics (naval sim --help)",
             [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
                 if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
                     out << simUsage();
                     return 0;
                 }
                 return simMain(args, out, err);
             }});
    return true;
}();

}  // namespace

}  // namespace naval
