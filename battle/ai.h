// The bot pilot: added to every bot ship by its ship actor. It roams between the scene's waypoints,
// closes in on a moving battle point while the player's ship is near, breaks off after a spell of
// fighting, turns away from obstacles found by three short rays ahead of the bow, and switches the
// ship's automatic fire. It only steers: the ship actor sails, aims and fires.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

class Controll;

class AI : public eng::Component {
public:
    eng::ObjectList Pivots;    // roaming waypoints: every object tagged "Pivot", taken on start
    eng::ObjectRef Target;     // where the bot is heading: a waypoint or the battle point
    float timer = 0;           // roaming: seconds until a new waypoint is picked
    float timerMove = 0;       // fighting: seconds until the battle point is placed again
    float timerBattle = 0;     // fighting clock, counts up; past 10 s it drops to -5 (breaking off)
    float timerRay = 0;        // the obstacle probe runs while this is below 0
    eng::ObjectRef Character;  // the player's ship, taken from the match manager
    eng::ObjectRef pivotHero;  // this bot's battle point, the object "PivotAI" (world-aligned)
    eng::Vec2 targetPos;       // steering input: x along world x, y along world z
    int32_t wayway = 0;        // code of the latest probe: 3 ahead + 2 left + 4 right

    // Tuning fixed by the pilot's behaviour (not scene data: every bot flies the same way).
    static constexpr float kFightDistance = 40.0f;      // the player's ship within this: fight and fire
    static constexpr float kFightSpell = 10.0f;         // seconds of fighting before breaking off
    static constexpr float kBreakOff = -5.0f;           // the clock's value when breaking off
    static constexpr float kBattlePointSpread = 4.51f;  // battle point offset range in x and in z
    static constexpr float kMoveMin = 1.01f, kMoveMax = 3.99f;  // seconds between battle point moves
    static constexpr int32_t kRoamMin = 6, kRoamEnd = 20;       // waypoint time, whole seconds in [6, 20)
    static constexpr float kRayAhead = 9.0f;                    // length of the ray straight ahead
    static constexpr float kRaySide = 5.0f;                     // length of the two slanted rays
    static constexpr float kRaySlant = 0.7f;                    // right-axis share of the slanted rays
    static constexpr float kSteerGain = 100.0f;                 // steering inputs are scaled up by this
    static constexpr float kProbeReset = -0.5f;                 // probe timer after a probe: runs every frame
    static constexpr int kIgnoredLayer = 8;                     // what the rays must not see
    static constexpr uint32_t kRayMask = ~(1u << kIgnoredLayer);

    static void describe(eng::TypeBuilder<AI>& b);

    void onStart() override;
    void onFrame() override;

    // Vectors in log lines: "(x.x, y.y)" and "(x.x, y.y, z.z)".
    static std::string VecText(eng::Vec2 v);
    static std::string VecText(eng::Vec3 v);

private:
    std::string line_;  // a steering line too long to be deferred, built here
    void FindTarget();
    void Probe();
    eng::Object* battlePoint();
    bool warnedNoPivots_ = false;
};
