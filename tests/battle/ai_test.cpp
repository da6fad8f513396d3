// The bot pilot: the 40-unit rule, the fighting clock, the roaming timer, the obstacle rays and their
// steering, its log lines, and the steps that must stop cleanly when something is missing.
#include "battle/ai.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "battle/controll.h"
#include "support/test_world.h"

using nlohmann::json;

namespace {

struct Fixture {
    eng::Vec3 hero{0, 0, 200};  // the player's ship
    float botYaw = 0;           // heading of the bot at the origin
    std::vector<eng::Vec3> waypoints{{10, 0, -50}};
    bool manager = true;
    bool other = false;       // a second ship at (30, 0, 0) the bot's cannons are set on
    std::vector<json> extra;  // more scene objects (islands)
};

json ship(const std::string& name, eng::Vec3 p, float yaw, bool bot) {
    return {{"id", name},
            {"name", name},
            {"tag", "Player"},
            {"layer", 8},
            {"position", {p.x, p.y, p.z}},
            {"rotation", {0, yaw, 0}},
            {"components", json::array({{{"type", "Controll"}, {"Bot", bot}, {"mobility", 0}}})}};
}

// A tiny battle: the match manager knows the player's ship; the bot carries its pilot directly, and the
// ships' actors are switched off so that only the pilot acts (it still writes to the bot's actor).
struct World {
    TestWorld w;
    AI* ai = nullptr;
    Controll* bot = nullptr;

    explicit World(const Fixture& f, uint64_t seed = 7) : w(seed) {
        json objects = json::array();
        if (f.manager)
            objects.push_back(
                {{"name", "GameManager"},
                 {"components", json::array({{{"type", "GameManager"}, {"Character", {{"ref", "Hero"}}}}})}});
        objects.push_back(ship("Hero", f.hero, 0, false));
        json b = ship("Bot1", {0, 0, 0}, f.botYaw, true);
        b["components"].push_back({{"type", "AI"}});
        if (f.other) {
            objects.push_back(ship("Other", {30, 0, 0}, 0, true));
            b["components"][0]["targetPlayer"] = {{"ref", "Other"}};
        }
        objects.push_back(b);
        json pivots = json::array();
        for (eng::Vec3 p : f.waypoints)
            pivots.push_back({{"name", "wp"}, {"tag", "Pivot"}, {"position", {p.x, p.y, p.z}}});
        objects.push_back({{"name", "_PivotEnemy"}, {"children", pivots}});
        for (const json& x : f.extra) objects.push_back(x);
        w.load(json{{"objects", objects}}.dump());
        for (eng::Object* r : w.e().roots())
            if (auto* c = r->getComponent<Controll>()) c->enabled = false;
        ai = w.find("Bot1")->getComponent<AI>();
        bot = w.find("Bot1")->getComponent<Controll>();
    }
    eng::Object* point() const { return ai->pivotHero.get(); }
    bool fighting() const { return ai->Target && ai->Target == ai->pivotHero; }
};

json island(eng::Vec3 p, float radius, int layer = 0) {
    return {{"name", "island"},
            {"layer", layer},
            {"position", {p.x, p.y, p.z}},
            {"components", json::array({{{"type", "SphereCollider"}, {"radius", radius}}})}};
}

}  // namespace

TEST(AI, FightsAndFiresOnlyWithinFortyUnits) {
    struct Case {
        float heroZ;
        bool other;
        bool fights;
    };
    const Case cases[] = {
        {40.0f, false, false}, {39.9f, false, true}, {39.9f, true, true}, {120, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hero at " << c.heroZ << (c.other ? ", aiming at Other" : ""));
        Fixture f;
        f.hero = {0, 0, c.heroZ};
        f.other = c.other;
        World s(f);
        s.bot->AutoAttack = !c.fights;
        s.w.frames(2);  // the first frame only takes the player's ship
        EXPECT_EQ(s.bot->AutoAttack, c.fights);
        EXPECT_EQ(s.fighting(), c.fights);
        ASSERT_TRUE(s.point());
        EXPECT_EQ(s.point()->name, "PivotAI");
        if (c.fights) {
            // Placed near the ship the bot aims at, or else near the player's ship.
            eng::Vec3 aim = c.other ? eng::Vec3{30, 0, 0} : f.hero;
            EXPECT_LE(std::abs(s.point()->position().x - aim.x), AI::kBattlePointSpread);
            EXPECT_LE(std::abs(s.point()->position().z - aim.z), AI::kBattlePointSpread);
        } else {
            EXPECT_EQ(s.ai->Target.get(), s.w.find("wp"));
        }
    }
}

TEST(AI, FightingClockStartsOnApproachAndBreaksOffAfterTenSecondsForFive) {
    World s(Fixture{});
    const float dt = 1.0f / 60.0f;
    // Roams first, long enough for the clock to have run far past 10 s.
    s.w.run(20, dt);
    ASSERT_FALSE(s.fighting());
    s.w.find("Hero")->setPosition({0, 0, 20});
    s.w.frames(1, dt);
    ASSERT_TRUE(s.fighting());
    const double start = s.w.e().time().gameTime;

    std::optional<double> brokeOff, back;
    std::vector<double> moves;
    eng::Vec3 last = s.point()->position();
    while (s.w.e().time().gameTime < start + 17) {
        s.w.frames(1, dt);
        const double now = s.w.e().time().gameTime - start;
        if (!brokeOff && s.ai->timerBattle < 0) brokeOff = now;
        if (brokeOff && !back && s.ai->timerBattle >= 0 && s.fighting()) back = now;
        if (s.point()->position() != last) {
            moves.push_back(now);
            last = s.point()->position();
            EXPECT_FALSE(brokeOff && !back) << "battle point moved while breaking off, at " << now;
        }
        // The bot keeps firing while the player's ship is near, breaking off or not.
        EXPECT_TRUE(s.bot->AutoAttack);
    }
    ASSERT_TRUE(brokeOff);
    ASSERT_TRUE(back);
    EXPECT_NEAR(*brokeOff, 10, 2 * dt);
    EXPECT_NEAR(*back - *brokeOff, 5, 2 * dt);
    // While fighting the battle point is placed again every 1.01 to 3.99 s.
    ASSERT_GE(moves.size(), 3u);
    for (size_t i = 1; i < moves.size(); ++i) {
        if (moves[i - 1] < *brokeOff && moves[i] > *brokeOff) continue;  // the pause in between
        EXPECT_GE(moves[i] - moves[i - 1], AI::kMoveMin - dt);
        EXPECT_LE(moves[i] - moves[i - 1], AI::kMoveMax + dt);
    }
}

TEST(AI, RoamingPicksANewWaypointEverySixToNineteenSeconds) {
    Fixture f;
    f.waypoints = {{10, 0, -50}, {-40, 0, 10}, {60, 0, 60}};
    World s(f, 3);
    const float dt = 0.05f;
    s.w.frames(2, dt);
    std::vector<double> picks{s.w.e().time().gameTime};
    float prev = s.ai->timer;
    while (s.w.e().time().gameTime < 200) {
        s.w.frames(1, dt);
        EXPECT_FALSE(s.fighting());
        if (s.ai->timer > prev) picks.push_back(s.w.e().time().gameTime);
        prev = s.ai->timer;
    }
    ASSERT_GE(picks.size(), 8u);
    for (size_t i = 1; i < picks.size(); ++i) {
        EXPECT_GE(picks[i] - picks[i - 1], 6 - 1e-3);
        EXPECT_LE(picks[i] - picks[i - 1], 19 + dt + 1e-3);
    }
}

TEST(AI, RayCodesSteerAndLog) {
    // The bot sits at the origin. Islands on the ray ahead (9 long) and on the slanted rays (5 long).
    const eng::Vec3 ahead{0, 0, 8}, left{-2.3f, 0, 3.3f}, right{2.3f, 0, 3.3f};
    const eng::Vec2 kept{12, 34};  // the steering before the probe
    struct Case {
        const char* what;
        float yaw;
        std::vector<json> islands;
        int code;
        eng::Vec2 steer;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"clear", 0, {}, 0, {1000, -5000}, {"Bot1 way:0  (1000.0, -5000.0)"}},
        {"ahead on the ignored layer",
         0,
         {island(ahead, 1, AI::kIgnoredLayer)},
         0,
         {1000, -5000},
         {"Bot1 way:0  (1000.0, -5000.0)"}},
        {"left", 0, {island(left, 0.8f)}, 2, {70, 0}, {"Bot1 way:2  (70.0, 0.0)"}},
        {"ahead and left",
         0,
         {island(ahead, 1), island(left, 0.8f)},
         5,
         {70, 0},
         {"Bot1 way:5  (70.0, 0.0)"}},
        {"right",
         0,
         {island(right, 0.8f)},
         4,
         {-70, 0},
         {"!!!!!!!!!!!!!!!!!!!!!!!!!!!!4  (-0.7, 0.0, 1.0)", "Bot1 way:4  (-70.0, 0.0)"}},
        {"ahead and right",
         0,
         {island(ahead, 1), island(right, 0.8f)},
         7,
         {-70, 0},
         {"!!!!!!!!!!!!!!!!!!!!!!!!!!!!7  (-0.7, 0.0, 1.0)", "Bot1 way:7  (-70.0, 0.0)"}},
        {"ahead only", 0, {island(ahead, 1)}, 3, kept, {"Bot1 way:3  (12.0, 34.0)"}},
        {"both sides", 0, {island(left, 0.8f), island(right, 0.8f)}, 6, kept, {"Bot1 way:6  (12.0, 34.0)"}},
        {"boxed in: backs out",
         0,
         {island(ahead, 1), island(left, 0.8f), island(right, 0.8f)},
         9,
         {0, -100},
         {"Bot1 way:9  (0.0, -100.0)"}},
        // Heading +x: the bot's own axes turn with it (its right is world -z).
        {"left, heading east",
         90,
         {island({3.3f, 0, 2.3f}, 0.8f)},
         2,
         {0, -70},
         {"Bot1 way:2  (0.0, -70.0)"}},
        // Heading -z: rounding noise in the turned axes must not print as "-0.0".
        {"right, heading south",
         180,
         {island({-2.3f, 0, -3.3f}, 0.8f)},
         4,
         {70, 0},
         {"!!!!!!!!!!!!!!!!!!!!!!!!!!!!4  (0.7, 0.0, -1.0)", "Bot1 way:4  (70.0, 0.0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.botYaw = c.yaw;
        f.extra = c.islands;
        World s(f);
        s.w.frames(1);  // takes the player's ship
        s.ai->targetPos = kept;
        s.w.e().log().clear();
        s.w.frames(1);
        EXPECT_EQ(s.ai->wayway, c.code);
        EXPECT_NEAR(s.ai->targetPos.x, c.steer.x, 1e-3);
        EXPECT_NEAR(s.ai->targetPos.y, c.steer.y, 1e-3);
        EXPECT_EQ(s.w.e().log().lines(), c.log);
        EXPECT_FLOAT_EQ(s.ai->timerRay, AI::kProbeReset);
    }
}

// Log vectors print what "%.1f" prints (exact ties go to the even tenth, a float's nearest tenths
// are those of its exact value), except that a value rounding to zero reads "0.0".
TEST(AI, VecTextRoundsLikePrintf) {
    const std::pair<eng::Vec3, const char*> cases[] = {
        {{0.25f, 0.75f, -0.25f}, "(0.2, 0.8, -0.2)"},
        {{0.05f, 0.15f, 0.45f}, "(0.1, 0.2, 0.4)"},
        {{2.35f, -123.45f, -0.04f}, "(2.3, -123.4, 0.0)"},
        {{-0.0f, 1e20f, -7}, "(0.0, 100000002004087734272.0, -7.0)"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(AI::VecText(v), text);
    EXPECT_EQ(AI::VecText(eng::Vec2{-0.05f, 99.95f}), "(-0.1, 99.9)");
}

// The steering line is kept as data and made into text only when read: it reads exactly as the text
// made at once for a sink, with the name the bot had when it wrote it (a name too long to keep as
// data is written as text at once), and a line dropped by `keep` stays dropped.
TEST(AI, SteeringLinesReadBackAsWritten) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        eng::Vec3 waypoint;  // the bot sits at the origin: its steering is 100 times this
        std::string name;
        std::string steer;  // as the line shows it
    };
    const Case cases[] = {
        {"rounding to zero", {-0.0004f, 0, 0.0006f}, "Bot1", "(0.0, 0.1)"},
        {"large", {1e7f, 0, -2.5e6f}, "Bot1", "(1000000000.0, -250000000.0)"},
        {"beyond the float range", {1e37f, 0, -1e37f}, "Bot1", "(inf, -inf)"},
        {"not a number", {nan, 0, nan}, "舰长七号", "(nan, nan)"},
        {"a name too long to keep as data", {10, 0, -50}, std::string(40, 'n'), "(1000.0, -5000.0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = c.name + " way:0  " + c.steer, after = "Renamed way:0  " + c.steer;
        std::vector<std::string> lines[2], printed[2];  // read when asked; made at once
        size_t dropped[2] = {};
        for (int eager = 0; eager < 2; ++eager) {
            World s(Fixture{});
            s.w.find("wp")->setPosition(c.waypoint);
            eng::Object& bot = s.ai->object();
            bot.setName(c.name);
            eng::Log& log = s.w.e().log();
            s.w.frames(1);  // takes the player's ship
            log.clear();
            if (eager) log.sink = [&printed](const std::string& l) { printed[1].push_back(l); };
            log.keep = 3;
            const size_t droppedBefore = log.dropped();
            s.w.frames(4);  // the first line is dropped by the fourth
            bot.setName("Renamed");
            s.w.frames(1);  // and the second by this one
            lines[eager] = log.lines();
            dropped[eager] = log.dropped() - droppedBefore;
        }
        EXPECT_EQ(lines[0], (std::vector<std::string>{before, before, after}));
        EXPECT_EQ(lines[1], lines[0]);
        EXPECT_EQ(printed[1], (std::vector<std::string>{before, before, before, before, after}));
        EXPECT_EQ(dropped[0], 2u);
        EXPECT_EQ(dropped[1], 2u);
    }
}

TEST(AI, MissingPiecesStopTheStepCleanly) {
    struct Case {
        const char* what;
        bool manager;
        int waypoints;
        bool destroyWaypoints;
        bool destroyHero;
    };
    const Case cases[] = {
        {"no match manager", false, 1, false, false},
        {"no waypoints", true, 0, false, false},
        {"waypoints removed", true, 2, true, false},
        {"player's ship gone", true, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.manager = c.manager;
        f.hero = {0, 0, 30};  // within 40: the bot fires
        f.waypoints.resize(size_t(c.waypoints), eng::Vec3{10, 0, -50});
        World s(f);
        s.w.frames(3);
        const bool running = c.manager;
        EXPECT_EQ(s.bot->AutoAttack, running);
        if (c.destroyWaypoints)
            while (eng::Object* wp = s.w.find("wp")) s.w.e().destroyNow(wp);
        if (c.destroyHero) s.w.e().destroyNow(s.w.find("Hero"));
        const eng::Vec2 steer = s.ai->targetPos;
        const size_t linesBefore = s.w.e().log().lines().size();
        s.w.run(30);  // through two break-offs, when a waypoint is wanted
        const auto& lines = s.w.e().log().lines();
        if (c.destroyHero) {
            // Keeps its last heading and fire while the battle ends, and probes no more.
            EXPECT_TRUE(s.bot->AutoAttack);
            EXPECT_EQ(s.ai->targetPos, steer);
            EXPECT_EQ(lines.size(), linesBefore);
        }
        if (!running) {
            EXPECT_FALSE(s.ai->Target);
        }
        if (c.waypoints == 0 || c.destroyWaypoints) {
            EXPECT_TRUE(s.ai->Pivots.empty());
            EXPECT_TRUE(s.fighting() || s.ai->Target == s.ai->pivotHero);  // still heads for its battle point
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Bot1 has no waypoints tagged Pivot"), 1);
        }
    }
}
