/*
 * Builds whole battles as JSON scenes, runs them frame by frame in a headless world, and checks
 * what the match manager leaves behind in the store, the recorded analytics, the labels and the
 * current scene name. Most tests go through the Battle fixture, which prepares the profile, loads
 * the scene and runs the first frame, so the ships are already spawned when a test body begins.
 * Tests then act directly on the manager or its ships and run at least a frame wherever the result
 * is worked out by the update. The fault tests load their own scenes, because they need spawn data
 * the fixture does not provide.
 */
#include "battle/game_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "battle/controll.h"
#include "services/metrica.h"
#include "services/profile.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

namespace {

using json = nlohmann::json;

// Scenes the match manager loads at the end ("Reward", and "1" after the tutorial), as markers.
std::string markerScenes() {
    // Written once per process, on the first call; every later world shares the same directory.
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the path is returned.
    static const std::string dir = [] {
        std::string d = processTempDir("gm_scenes");
        std::filesystem::create_directories(d);
        for (const char* name : {"Reward", "1"})
            std::ofstream(d + "/" + name + ".json") << R"({"objects": []})";
        return d;
    }();
    return dir;
}

// A battle with `ships` spawn points far apart and well inside a zone that does not shrink.
std::string battle(int ships, bool tutorial = false, float minRadial = 499.5f) {
    // In these brace lists a pair whose first item is a string becomes an object entry, and one
    // more brace level around a single object makes an array of one. Dropping a level under
    // "components" or "children" would turn the array into a plain object. The "ref" values must
    // match the ids of the two children below.
    json ship = {{"id", "ship"},
                 {"name", "Ship"},
                 {"tag", "Player"},
                 {"components",
                  {{{"type", "Controll"},
                    {"maxHp", 100},
                    {"attackRange", 10},
                    {"attackDelay", 1},
                    {"Body", {{"ref", "ship_body"}}},
                    {"Cannons", {{"ref", "ship_guns"}}}},
                   {{"type", "RigidBody"}}}},
                 {"children",
                  {{{"id", "ship_body"}, {"name", "Body"}, {"components", {{{"type", "Animator"}}}}},
                   {{"id", "ship_guns"}, {"name", "Cannons"}, {"components", {{{"type", "Cannons"}}}}},
                   {{"name", "Capitan"}}}}};
    json objects = json::array();
    // With the default arguments the radius has only half a unit to go, from 500 to 499.5, so a
    // test can watch the shrinking finish quickly. Passing 500 as minRadial leaves it nothing to
    // shrink.
    objects.push_back({{"name", "GameManager"},
                       {"components",
                        {{{"type", "GameManager"},
                          {"GameScene", true},
                          {"Tutorial", tutorial},
                          {"ShipController", {{"ref", "ship"}}},
                          {"dangeonZone", {{"ref", "zone"}}},
                          {"SkillPanel", {{"ref", "panel"}}},
                          {"startRadial", 500},
                          {"minRadial", minRadial},
                          {"speedZone", 1}}}}});
    objects.push_back({{"name", "AnalyticsHost"}, {"components", {{{"type", "Metrica"}}}}});
    objects.push_back({{"name", "Canvas"}});
    objects.push_back({{"name", "_PivotEnemy"}});
    // The tests read these labels back by name, so a renamed one breaks the lookup in label() as
    // well as the manager's.
    for (const char* label : {"t_kills", "t_players", "textLevel", "textAuto", "Textaaa"})
        objects.push_back({{"name", label}, {"components", {{{"type", "Text"}}}}});
    objects.push_back({{"name", "ButtonAuto"}, {"components", {{{"type", "Image"}}}}});
    // Points stand 60 apart against an attackRange of 10. The largest battle here has eight ships,
    // whose last point is at x = 420, still below the smallest radius.
    for (int i = 0; i < ships; ++i)
        objects.push_back(
            {{"name", "spawn" + std::to_string(i)}, {"tag", "Respawn"}, {"position", {i * 60, 0, 0}}});
    json scene = {
        {"templates", {ship, {{"id", "zone"}, {"name", "Zone"}}, {{"id", "panel"}, {"name", "SkillPanel"}}}},
        {"objects", objects}};
    return scene.dump();
}

// Owns the world and keeps a plain pointer to the manager inside the loaded scene. Don't use gm
// after another scene has loaded; the tests check only the store, the events and the scene name
// from then on.
struct Battle {
    TestWorld w{1, markerScenes()};
    GameManager* gm = nullptr;

    // The order matters: level_count is written after the profile is set up, so the requested
    // value stands, and before the first frame, in which the manager counts the battle.
    Battle(int ships, const std::string& sceneName, bool tutorial = false, int32_t levelCount = 0,
           float minRadial = 499.5f) {
        Profile::MenuLoad(w.store);
        w.store.setInt("level_count", levelCount);
        w.load(battle(ships, tutorial, minRadial), sceneName);
        // The analytics host would go on to "Menu" when it starts; here it only reports.
        w.find("AnalyticsHost")->getComponent<Metrica>()->enabled = false;
        w.frames(1);
        gm = GameManager::Find(w.e());
    }
    Controll* player() const { return gm->Character->getComponent<Controll>(); }
    // Returns a fresh list of the ships afloat at the time of the call, without the player's.
    // Callers can therefore sink ships while looping over it, and a second call leaves out those
    // already sunk.
    std::vector<Controll*> bots() const {
        std::vector<Controll*> out;
        for (const eng::ObjectRef& r : gm->allPlayers)
            if (Controll::IsAfloat(r.get()) && !(r == gm->Character))
                out.push_back(r->getComponent<Controll>());
        return out;
    }
    // The killer's name is set before the damage, so it is in place when the ship goes down. The
    // damage of 1e6 is far above the template's maxHp of 100, so one call is enough.
    static void sink(Controll* c, const std::string& killer) {
        c->killerName = killer;
        c->DoDamage(1e6f);
    }
    // The pointers lead into the recorder's own list, so read them before running more frames and
    // call this again afterwards.
    std::vector<const eng::RecordingAnalytics::Event*> events(const std::string& name) const {
        std::vector<const eng::RecordingAnalytics::Event*> out;
        for (const auto& e : w.analytics->events)
            if (e.name == name) out.push_back(&e);
        return out;
    }
    std::string label(const std::string& name) { return w.find(name)->getComponent<eng::Text>()->text; }
};

// A missing key or a value of another type throws, which fails the test instead of comparing a
// default.
std::string str(const eng::AnalyticsParams& p, const std::string& k) {
    return std::get<std::string>(p.at(k));
}
int64_t num(const eng::AnalyticsParams& p, const std::string& k) {
    return std::get<int64_t>(p.at(k));
}

}  // namespace

TEST(GameManagerStart, CountsTheBattleSpawnsEveryShipAndReportsTheStart) {
    Battle b0(3, "2");
    GameManager* gm = b0.gm;
    EXPECT_EQ(b0.w.store.getInt("level_count"), 1);
    auto starts = b0.events("level_start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(str(starts[0]->params, "level_name"), "summer");
    EXPECT_EQ(num(starts[0]->params, "level_count"), 1);

    EXPECT_EQ(gm->numerPlayers, 3);
    EXPECT_EQ(b0.label("t_players"), "3");
    ASSERT_EQ(gm->allPlayers.size(), 3u);
    EXPECT_FALSE(b0.player()->Bot);
    EXPECT_EQ(gm->Character->name, "Player");
    EXPECT_EQ(b0.bots().size(), 2u);
    for (Controll* bot : b0.bots()) EXPECT_TRUE(bot->Bot);
    EXPECT_TRUE(b0.w.e().findAllWithTag("Respawn").empty()) << "used spawn points are destroyed at once";
    ASSERT_TRUE(gm->dangeonZone);
    EXPECT_FALSE(gm->dangeonZone->isTemplate()) << "the template is replaced by its clone";

    // The zone shrinks to its minimum (a last step may pass it a little) and stays there.
    b0.w.run(2);
    // The slack of 0.1 below 499.5 is for the last step's overshoot. The exact comparison after
    // one more second then shows that no further step is taken.
    const float r = gm->zoneRadial;
    EXPECT_LE(r, 499.5f);
    EXPECT_GT(r, 499.4f);
    EXPECT_FLOAT_EQ(gm->dangeonZone->localScale().x, r);
    EXPECT_FLOAT_EQ(b0.w.find("_PivotEnemy")->localScale().z, r);
    b0.w.run(1);
    EXPECT_EQ(gm->zoneRadial, r);

    // A zone that never shrinks (the tutorial's) is drawn at its radius all the same, not at the
    // template's one unit.
    Battle still(2, "0", /*tutorial=*/true, 0, /*minRadial=*/500);
    ASSERT_TRUE(still.gm->dangeonZone);
    EXPECT_FLOAT_EQ(still.gm->dangeonZone->localScale().x, 500);
    EXPECT_FLOAT_EQ(still.gm->dangeonZone->localScale().z, 500);
}

TEST(GameManagerEnd, PlaceResultAndProgressAreRecordedOnceThenRewardLoads) {
    struct Case {
        const char* name;
        int ships;
        bool playerSinks;  // else the player sinks every bot
        int place;
        const char* result;
        int progress;
        int kills;
    };
    // A sunk player's place is the number of ships still afloat, but no better than second: one
    // bot left gives 2, two give 2, three give 3.
    const Case cases[] = {
        {"player sinks the last bot", 2, false, 1, "win", 100, 1},
        {"player sinks with one bot afloat", 2, true, 2, "lose", 87, 0},
        {"player sinks with two bots afloat", 3, true, 2, "lose", 87, 0},
        {"player sinks with three bots afloat", 4, true, 3, "lose", 76, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Battle b(c.ships, "1");
        if (c.playerSinks) {
            Battle::sink(b.player(), Controll::kNoKiller);
        } else {
            for (Controll* bot : b.bots()) Battle::sink(bot, "Player");
        }
        b.w.frames(1);
        EXPECT_TRUE(b.gm->endStart);
        EXPECT_EQ(b.w.store.getInt("place"), c.place);
        EXPECT_EQ(b.w.store.getInt("kills"), c.kills);
        auto finishes = b.events("level_finish");
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_EQ(str(finishes[0]->params, "result"), c.result);
        EXPECT_EQ(num(finishes[0]->params, "progress"), c.progress);
        EXPECT_EQ(str(finishes[0]->params, "level_name"), "ice");

        // The battle goes on, but a later sinking changes nothing recorded.
        for (Controll* bot : b.bots()) Battle::sink(bot, "Player");
        // Together with the next run this brackets the delay before the scene change: still in the
        // battle after 2.3 s and a frame, in "Reward" 0.3 s later.
        b.w.run(2.3f);
        EXPECT_EQ(b.w.e().sceneName(), "1");
        EXPECT_EQ(b.w.store.getInt("kills"), c.kills);
        EXPECT_EQ(b.w.store.getInt("place"), c.place);
        b.w.run(0.3f);
        EXPECT_EQ(b.w.e().sceneName(), "Reward");
        EXPECT_EQ(b.events("level_finish").size(), 1u);
    }
}

TEST(GameManagerEnd, ExitButtonRecordsLeaveAndLoadsRewardInTheSameFrame) {
    Battle b(8, "3");
    // Sets the manager's fields by hand, with the timer already past the end delay, so one frame
    // both records the result and changes the scene. All eight ships are afloat, which gives place
    // 8 and progress 109 - 88 = 21.
    b.gm->leave = 1;
    b.gm->timerEnd = 2.51f;
    b.w.frames(1);
    EXPECT_EQ(b.w.store.getInt("place"), 8);
    auto finishes = b.events("level_finish");
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(str(finishes[0]->params, "result"), "leave");
    EXPECT_EQ(num(finishes[0]->params, "progress"), 21);
    EXPECT_EQ(str(finishes[0]->params, "level_name"), "storm");
    EXPECT_EQ(b.w.e().sceneName(), "Reward");
}

TEST(GameManagerStart, BattleCountStopsAtItsLargestValue) {
    // A profile edited outside the game; the count must not wrap (or abort under UBSan).
    Battle b(2, "1", false, INT32_MAX);
    EXPECT_EQ(b.w.store.getInt("level_count"), INT32_MAX);
    auto starts = b.events("level_start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(num(starts[0]->params, "level_count"), INT32_MAX);
}

TEST(GameManagerEnd, TutorialNeverEndsByItselfAndEndsOnlyThroughEndTutorial) {
    Battle b(2, "0", /*tutorial=*/true);
    EXPECT_EQ(b.w.store.getInt("level_count"), 0) << "the tutorial battle is not counted";
    for (Controll* bot : b.bots()) Battle::sink(bot, "Player");
    // Four seconds is well past the point where an ordinary battle would have moved on to
    // "Reward".
    b.w.run(4);
    EXPECT_FALSE(b.gm->endStart);
    EXPECT_EQ(b.w.e().sceneName(), "0");
    // Looks for the key itself, so a stored value of 0 would be caught too.
    for (const auto& e : b.w.store.entries()) EXPECT_NE(e.key, "place");
    EXPECT_TRUE(b.w.analytics->events.empty());
    EXPECT_EQ(b.gm->level, 0) << "no experience in the tutorial";
    EXPECT_EQ(b.gm->exp, 0);

    b.gm->LevelFinish("EndTutorial");
    b.w.frames(1);
    EXPECT_EQ(b.w.e().sceneName(), "1");
}

TEST(GameManagerProgress, FollowsThePlaceTable) {
    // First place is a special 100; from second on the value is 109 - 11 x place, so 87 for 2 and
    // 21 for 8. It is not held at zero: place 10 gives -1.
    const int expected[] = {100, 87, 76, 65, 54, 43, 32, 21, 10, -1, -12, -23};
    for (int place = 1; place <= 12; ++place)
        EXPECT_EQ(GameManager::ProgressForPlace(place), expected[place - 1]) << "place " << place;
}

TEST(GameManagerExp, LevelFactorLogLineAndLevelUp) {
    struct Case {
        int32_t level;
        int32_t grandExp;
        float ex;
        const char* logLine;
        int32_t levelAfter;
        float expAfter;
    };
    // The factor is 1 - 0.06 x level with a floor of 0.4. Level 3 gives 0.82, so 40 becomes 32.8;
    // level 14 would give 0.16 and is raised to 0.4, so 100 becomes 40.
    const Case cases[] = {
        {0, 0, 100, "1", 1, 0},  // a kill at level 0 levels up at once
        {0, 0, 40, "1", 0, 40},  // a barrel
        {3, 0, 40, "0.82", 3, 32.8f}, {5, 0, 100, "0.7", 5, 70},
        {10, 0, 100, "0.4", 10, 40},  {14, 0, 100, "0.4", 14, 40},  // the factor never drops below 0.4
        {0, 1, 40, "1", 1, 0},                                      // the "Exp" switch: every gain levels up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("level ") + std::to_string(c.level) + " ex " + std::to_string(c.ex));
        Battle b(2, "1");
        b.gm->level = c.level;
        b.gm->grandExp = c.grandExp;
        const int panelsBefore = b.w.find("Canvas")->childCount();
        // Cleared so that the first line checked below is the one GetExp writes, not one left from
        // the start of the battle.
        b.w.e().log().clear();
        b.gm->GetExp(c.ex);
        ASSERT_FALSE(b.w.e().log().lines().empty());
        EXPECT_EQ(b.w.e().log().lines().front(), c.logLine);
        EXPECT_EQ(b.gm->level, c.levelAfter);
        EXPECT_NEAR(b.gm->exp, c.expAfter, 1e-4);
        const bool levelUp = c.levelAfter > c.level;
        EXPECT_EQ(b.w.find("Canvas")->childCount(), panelsBefore + (levelUp ? 1 : 0));
        if (levelUp) {
            EXPECT_EQ(b.label("textLevel"), "等级 " + std::to_string(c.levelAfter));
            // The new panel is added last, so its index equals the count taken before the call.
            eng::Object* panel = b.w.find("Canvas")->child(panelsBefore);
            EXPECT_EQ(panel->localPosition(), (eng::Vec3{0, 0, 0}));
        }
    }
}

TEST(GameManagerKills, OnlyThePlayersShotsCountAndTheLabelsFollow) {
    Battle b(4, "1");
    std::vector<Controll*> bots = b.bots();
    ASSERT_EQ(bots.size(), 3u);
    Battle::sink(bots[0], "Player");
    Battle::sink(bots[1], "Raider");  // another bot's shot
    b.w.frames(1);
    EXPECT_EQ(b.gm->numerKills, 1);
    EXPECT_EQ(b.label("t_kills"), "1");
    EXPECT_EQ(b.gm->numerPlayers, 2);
    EXPECT_EQ(b.label("t_players"), "2");
    EXPECT_EQ(b.gm->level, 1) << "the kill's 100 experience levels up at level 0";
}

TEST(GameManagerAuto, ButtonTogglesTheProfileFlagTheShipAndTheLabels) {
    Battle b(2, "1");
    const eng::Color on{0, 1, 0, 1}, off{1, 0.25f, 0, 1};
    EXPECT_FALSE(b.player()->AutoAttack);
    // The label names what a press will do, not the current state: "开" (on) while auto attack is
    // off, "关" (off) while it is on.
    EXPECT_EQ(b.label("textAuto"), "开");

    struct Step {
        int32_t autoAfter;
        const char* text;
        eng::Color color;
    };
    for (const Step& s : {Step{1, "关", on}, Step{0, "开", off}}) {
        b.gm->ButtonAutoAttack();
        EXPECT_EQ(b.w.store.getInt("Auto"), s.autoAfter);
        EXPECT_EQ(b.player()->AutoAttack, s.autoAfter == 1);
        EXPECT_EQ(b.label("textAuto"), s.text);
        EXPECT_EQ(b.w.find("Textaaa")->getComponent<eng::Text>()->color, s.color);
        EXPECT_EQ(b.w.find("ButtonAuto")->getComponent<eng::Image>()->color, s.color);
    }

    // The fire button fires once per reload.
    b.gm->ButtonFire();
    EXPECT_EQ(b.player()->atkDelayTemp, 0);
    b.w.frames(1);
    // One frame is far less than the attackDelay of 1, so this press must be refused. Had it
    // fired, atkDelayTemp would be back at 0 as after the first press.
    b.gm->ButtonFire();
    EXPECT_GT(b.player()->atkDelayTemp, 0);

    // Once the player's ship is gone both buttons do nothing.
    Battle::sink(b.player(), Controll::kNoKiller);
    b.w.frames(1);
    b.gm->ButtonAutoAttack();
    b.gm->ButtonFire();
    // The two toggles above left the flag at 0, so a press that still worked would show as 1.
    EXPECT_EQ(b.w.store.getInt("Auto"), 0);
}

TEST(GameManagerFaults, MissingShipTemplateSpawnsNothingAndSaysSo) {
    TestWorld w(1, markerScenes());
    Profile::MenuLoad(w.store);
    // One spawn point is present, so the absent ship template is the only reason for spawning
    // nothing.
    w.load(
        R"({"objects": [{"name": "GameManager", "components": [{"type": "GameManager", "GameScene": true}]},
                           {"name": "p", "tag": "Respawn"}]})",
        "1");
    w.frames(1);
    EXPECT_TRUE(
        w.e().log().contains("GameManager: ShipController is missing or has no Controll; no ships spawned"));
    EXPECT_EQ(GameManager::Find(w.e())->numerPlayers, 0);
}

TEST(GameManagerFaults, SpawnPointGoneWithItsParentEndsTheSpawnCleanly) {
    // A point placed under another point is destroyed with it; picking among used points must not
    // go on for ever. Which point is drawn first depends on the seed, so both orders are covered.
    json scene = json::parse(battle(1));
    for (auto& o : scene["objects"])
        if (o["name"] == "spawn0")
            o["children"] = {{{"name", "inner"}, {"tag", "Respawn"}, {"position", {0, 0, 30}}}};
    bool cut = false;
    for (uint64_t seed : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TestWorld w(seed, markerScenes());
        Profile::MenuLoad(w.store);
        w.load(scene.dump(), "1");
        w.find("AnalyticsHost")->getComponent<Metrica>()->enabled = false;
        w.frames(1);
        GameManager* gm = GameManager::Find(w.e());
        const int ships = static_cast<int>(w.e().findAllWithTag("Player").size());
        EXPECT_EQ(gm->numerPlayers, ships);
        EXPECT_TRUE(gm->Character);
        const bool stopped = w.e().log().contains("GameManager: no spawn point left for 1 more ships");
        // Drawing the inner point first leaves the outer one for a second ship. Drawing the outer
        // one first destroys both, so the spawn stops at one ship and logs it.
        EXPECT_EQ(ships, stopped ? 1 : 2);
        cut = cut || stopped;
    }
    // Without this the test could pass while no seed ever reached the case it is about.
    EXPECT_TRUE(cut) << "no seed drew the outer point first";
}
