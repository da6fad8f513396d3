#include "app/autopilot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "app/runner.h"
#include "app/sim.h"
#include "battle/controll.h"
#include "battle/game_manager.h"
#include "battle/skills.h"
#include "platform/dump.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

namespace {

// A small battle built from the game's own templates: three ships close together in a zone that
// shrinks fast, one experience barrel. The zone figures are placeholders the tests fill in.
std::string fixture(float startRadial, float minRadial, float speedZone, int ships = 3, bool barrel = true) {
    std::ostringstream s;
    s << R"({"templateFiles": ["ship.json", "ship_models.json", "captains.json", "projectiles.json",
                               "effects.json", "skill_panel.json", "battle.json"],
       "objects": [
         {"prefab": "battle", "components": [{"type": "GameManager", "startRadial": )"
      << startRadial << R"(, "minRadial": )" << minRadial << R"(, "speedZone": )" << speedZone << R"(}]},
         {"prefab": "camera"},
         {"name": "_PivotEnemy", "scale": [20, 1, 20], "children": [
           {"prefab": "pivot", "position": [0.5, 0, 0]}, {"prefab": "pivot", "position": [-0.5, 0, 0]},
           {"prefab": "pivot", "position": [0, 0, 0.5]}, {"prefab": "pivot", "position": [0, 0, -0.5]}]},
         {"name": "SpawnPoints", "children": [)";
    for (int i = 0; i < ships; ++i) {
        float a = 6.2831853f * float(i) / float(ships);
        s << (i ? ", " : "") << R"({"prefab": "respawn", "position": [)" << 14 * std::sin(a) << ", 0, "
          << 14 * std::cos(a) << "]}";
    }
    s << "]}";
    if (barrel) s << R"(, {"prefab": "spawner.exp", "position": [4, 0, 0]})";
    s << "]}";
    return s.str();
}

naval::SimOptions fixtureOptions(bool idle = false) {
    naval::SimOptions o;
    o.scene = "fixture";
    o.scenesDir = NAVAL_SOURCE_DIR "/scenes";
    o.sceneJson = fixture(30, 5, 1);
    o.idle = idle;
    o.capSeconds = 300;
    return o;
}

// 64-bit FNV-1a.
uint64_t fnv1a(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string dumpAfter(uint64_t seed, double seconds) {
    naval::BattleSim sim(fixtureOptions(), seed);
    sim.start();
    while (sim.engine().time().gameTime < seconds - 1e-6 && sim.step()) {
    }
    // Mid-battle, with every ship, projectile and barrel in the dump, not the empty reward scene.
    EXPECT_EQ(sim.engine().sceneName(), "fixture");
    return eng::dumpEngine(sim.engine()).dump();
}

float dot(eng::Vec2 a, eng::Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

}  // namespace

// Whole battles: the autopilot and the idle player each reach the reward scene well before the cap,
// with a place the match can give.
TEST(AutopilotBattle, FinishesWithAPlaceAndLoadsReward) {
    struct Case {
        bool idle;
        uint64_t seed;
    };
    for (Case c : {Case{false, 1}, Case{false, 2}, Case{true, 3}}) {
        SCOPED_TRACE(testing::Message() << (c.idle ? "idle" : "autopilot") << " seed " << c.seed);
        naval::BattleSim sim(fixtureOptions(c.idle), c.seed);
        naval::BattleResult r = sim.play();
        EXPECT_FALSE(r.hitCap);
        EXPECT_EQ(r.endScene, "Reward");
        EXPECT_EQ(r.ships, 3);
        EXPECT_GE(r.place, 1);
        EXPECT_LE(r.place, 3);
        EXPECT_GT(r.seconds, 0);
        if (c.idle) {
            EXPECT_EQ(r.kills, 0);
        }
    }
}

// `naval --headless --scene 1 --autoplay` plays the real battle to its end, prints the result and stops
// once "Reward" has loaded.
TEST(AutopilotBattle, AutoplayFlagPlaysSceneOneToTheReward) {
    const std::string profile =
        (std::filesystem::temp_directory_path() / ("naval_autoplay_" + std::to_string(::getpid()) + ".db"))
            .string();
    std::ostringstream out, err;
    int status = naval::runMain(
        {"--headless", "--scene", "1", "--autoplay", "--seed", "5", "--profile", profile}, out, err);
    std::filesystem::remove(profile);
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_NE(err.str().find("scene \"Reward\""), std::string::npos) << err.str();
    const std::string text = out.str();
    size_t at = text.find("battle over: place ");
    ASSERT_NE(at, std::string::npos);
    int place = 0, kills = -1, seconds = 0;
    ASSERT_EQ(
        std::sscanf(text.c_str() + at, "battle over: place %d, kills %d, %d s", &place, &kills, &seconds), 3);
    EXPECT_GE(place, 1);
    EXPECT_LE(place, 10);
    EXPECT_GE(kills, 0);
    EXPECT_GT(seconds, 0);
    EXPECT_LT(seconds, 20 * 60);
}

// Same seed, same battle: the whole scene and profile after 10 s are identical; another seed differs.
TEST(AutopilotBattle, SameSeedGivesTheSameDump) {
    const std::string a = dumpAfter(11, 10);
    EXPECT_EQ(a, dumpAfter(11, 10));
    EXPECT_NE(a, dumpAfter(12, 10));
}

// The state of one seeded battle, pinned. Any change of the battle's rules, the templates, the
// autopilot or how the engine's maths rounds moves it: check that the change is meant, then put the
// value the failure prints here.
TEST(AutopilotBattle, GoldenHashOfASeededBattle) {
    const uint64_t kGolden = 0x5457d968806beefeull;
    const uint64_t hash = fnv1a(dumpAfter(2024, 10));
    EXPECT_EQ(hash, kGolden) << std::hex << "hash 0x" << hash;
}

// One look at the screen: where the pilot steers and whether it taps fire, for ships and barrels put
// in place by hand in a fixed zone of radius 50.
TEST(AutopilotLook, SteersForTheZoneTheBarrelOrTheEnemy) {
    struct Case {
        const char* name;
        eng::Vec3 player, enemy;
        bool barrel;
        eng::Vec3 barrelAt;
        const char* goal;
        eng::Vec2 heading;  // wanted stick direction; (0, 0): not checked
        bool fires;
    };
    // The player's reach is 15 (the ship template's), so "in reach" means within 16.5.
    const Case cases[] = {
        {"near the zone's edge: back to the centre",
         {0, 0, 47},
         {0, 0, 30},
         false,
         {},
         "zone",
         {0, -1},
         false},
        {"lone enemy far off: close in", {0, 0, 0}, {35, 0, 0}, false, {}, "enemy", {1, 0}, false},
        {"barrel much nearer than the enemy",
         {0, 0, 0},
         {35, 0, 0},
         true,
         {0, 0, -5},
         "barrel",
         {0, -1},
         false},
        {"barrel by the zone's edge is left",
         {0, 0, 0},
         {-35, 0, 0},
         true,
         {0, 0, 48},
         "enemy",
         {-1, 0},
         false},
        {"enemy in reach: fire", {0, 0, 0}, {10, 0, 0}, false, {}, "enemy", {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(7);
        w.load(fixture(50, 50, 0, 2, false), "fixture");
        w.frames(1);
        GameManager* gm = GameManager::Find(w.e());
        ASSERT_TRUE(gm);
        eng::Object* player = naval::Autopilot::playerShip(w.e());
        ASSERT_TRUE(player);
        ASSERT_FLOAT_EQ(player->getComponent<Controll>()->attackRange, 15);
        eng::Object* enemy = nullptr;
        for (const eng::ObjectRef& r : gm->allPlayers)
            if (r.get() != player) enemy = r.get();
        ASSERT_TRUE(enemy);
        player->setPosition(c.player);
        enemy->setPosition(c.enemy);
        if (c.barrel) {
            eng::Object* tpl = w.e().templateById("barrel.exp");
            ASSERT_TRUE(tpl);
            w.e().clone(*tpl, c.barrelAt, tpl->rotation())->setName("ExpBarrel");
        }

        naval::Autopilot pilot(1);
        pilot.beforeFrame(w.e(), 0);
        EXPECT_TRUE(pilot.view().inBattle);
        EXPECT_EQ(pilot.view().goal, c.goal);
        EXPECT_TRUE(pilot.view().steering);
        EXPECT_TRUE(w.e().input().pointerHeld());
        if (c.heading.x != 0 || c.heading.y != 0) {
            eng::Vec2 axes{w.e().input().axis("Horizontal"), w.e().input().axis("Vertical")};
            EXPECT_GT(dot(axes, c.heading), 0.95f) << axes.x << ", " << axes.y;
        }
        EXPECT_EQ(pilot.view().fireTaps, c.fires ? 1 : 0);
        EXPECT_EQ(w.e().input().keyDown("space"), c.fires);
    }
}

// A level-up panel is read for a moment, then exactly one of its buttons is tapped: the panel goes and
// the player's ship has one skill more.
TEST(AutopilotLook, TapsOneSkillOfAnOpenPanel) {
    TestWorld w(3);
    w.load(fixture(50, 50, 0, 2, false), "fixture");
    w.frames(1);
    GameManager* gm = GameManager::Find(w.e());
    ASSERT_TRUE(gm && gm->Canvas);
    gm->GetExp(100);
    auto panels = [&] { return gm->Canvas->getComponentsInChildren<SkillPanel>().size(); };
    ASSERT_EQ(panels(), 1u);

    naval::Autopilot pilot(9);
    double t = 0;
    const float dt = 1.0f / 60;
    for (; t < 0.5; t += dt) {
        pilot.beforeFrame(w.e(), t);
        w.e().frame(dt);
    }
    EXPECT_EQ(pilot.view().skillsChosen, 0) << "tapped before reading the panel";
    for (; t < 2; t += dt) {
        pilot.beforeFrame(w.e(), t);
        w.e().frame(dt);
    }
    EXPECT_EQ(pilot.view().skillsChosen, 1);
    EXPECT_EQ(panels(), 0u);
    EXPECT_EQ(w.e().find("s_select2")->getComponent<eng::AudioSource>()->playCount, 1);
}

// The pilot reads the canvas again only when something there changed, yet taps when it would reading
// it every frame: a reaction time after a panel is first seen open. A panel opened while it already
// looks, two level-ups, a panel closed or hidden before it was read, one hidden and shown again.
TEST(AutopilotLook, SeesPanelsComeGoHideAndShowAgain) {
    struct Step {
        double at;
        char what;  // 'o' a level-up opens a panel; 'c' closes the newest, 'h' hides it, 's' shows it
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<double> taps;  // when
    };
    const Case cases[] = {
        {"opened while the pilot looks", {{0.5, 'o'}}, {1.1}},
        {"two level-ups", {{0.2, 'o'}, {0.3, 'o'}}, {0.8, 1.4}},
        {"closed before it was read", {{0.2, 'o'}, {0.5, 'c'}}, {}},
        {"hidden before it was read", {{0.2, 'o'}, {0.5, 'h'}}, {}},
        {"hidden, then shown again", {{0.2, 'o'}, {0.5, 'h'}, {1.5, 's'}}, {2.1}},
    };
    const float dt = 1.0f / 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(3);
        w.load(fixture(50, 50, 0, 2, false), "fixture");
        w.frames(1);
        GameManager* gm = GameManager::Find(w.e());
        ASSERT_TRUE(gm && gm->Canvas);
        naval::Autopilot pilot(9);
        size_t next = 0;
        eng::ObjectRef newest;
        std::vector<double> taps;
        for (double t = 0; t < 3; t += dt) {
            for (; next < c.steps.size() && c.steps[next].at <= t; ++next) {
                if (c.steps[next].what == 'o') {
                    gm->GetExp(200);
                    newest = gm->Canvas->children().back();
                } else if (eng::Object* root = newest.get()) {
                    if (c.steps[next].what == 'c')
                        w.e().destroy(root);
                    else
                        root->setActive(c.steps[next].what == 's');
                }
            }
            pilot.beforeFrame(w.e(), t);
            if (size_t(pilot.view().skillsChosen) > taps.size()) taps.push_back(t);
            w.e().frame(dt);
        }
        ASSERT_EQ(taps.size(), c.taps.size());
        for (size_t i = 0; i < taps.size(); ++i) EXPECT_NEAR(taps[i], c.taps[i], 2 * dt) << "tap " << i;
    }
}

// Out of a battle, or with the player's ship sunk, the finger leaves the stick.
TEST(AutopilotLook, LetsGoWhenThePlayersShipIsGone) {
    TestWorld w(4);
    w.load(fixture(50, 50, 0, 2, false), "fixture");
    w.frames(1);
    naval::Autopilot pilot(2);
    pilot.beforeFrame(w.e(), 0);
    ASSERT_TRUE(w.e().input().pointerHeld());
    eng::Object* player = naval::Autopilot::playerShip(w.e());
    ASSERT_TRUE(player);
    player->getComponent<Controll>()->DoDamage(1e6f);
    w.frames(1);
    pilot.beforeFrame(w.e(), 0.5);
    EXPECT_FALSE(pilot.view().inBattle);
    EXPECT_FALSE(w.e().input().pointerHeld());
    EXPECT_EQ(w.e().input().axis("Horizontal"), 0);
}

TEST(Sim, ParsesItsArgumentsAndRefusesBadOnes) {
    naval::SimOptions o =
        naval::parseSimOptions({"--scene", "2", "--battles", "30", "--seed", "9", "--idle"});
    EXPECT_EQ(o.scene, "2");
    EXPECT_EQ(o.battles, 30);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_TRUE(o.idle);
    EXPECT_EQ(o.capSeconds, 1200);
    EXPECT_EQ(naval::parseSimOptions({"--ships", "1000"}).extraShips, 1000);
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{"--battles", "0"},
                                                                              {"--battles", "x"},
                                                                              {"--seed", "-1"},
                                                                              {"--scene"},
                                                                              {"--fast"},
                                                                              {"--ships", "1001"},
                                                                              {"--ships", "100000"}}) {
        SCOPED_TRACE(bad[0]);
        EXPECT_THROW(naval::parseSimOptions(bad), naval::UsageError);
    }
}

// `naval --ships N` crowds the battle a run loads as the simulator does: the ships that take part are
// the scene's spawn points and N more.
TEST(Sim, ShipsFlagCrowdsTheBattleARunLoads) {
    const std::string dir = processTempDir("ships_flag");
    struct Case {
        std::vector<std::string> extra;
        int status;
        int ships;
    };
    const Case cases[] = {
        {{}, 0, 10}, {{"--ships", "5"}, 0, 15}, {{"--ships", "1001"}, 2, 0}, {{"--ships", "x"}, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.extra));
        std::filesystem::remove(dir + "/p.db");
        std::vector<std::string> args = {"--headless", "--scene",     "1",      "--frames",     "2",
                                         "--profile",  dir + "/p.db", "--dump", dir + "/d.json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::ostringstream out, err;
        ASSERT_EQ(naval::runMain(args, out, err), c.status) << err.str();
        if (c.status != 0) continue;
        std::ifstream in(dir + "/d.json");
        const nlohmann::json d = nlohmann::json::parse(in);
        int ships = -1;
        for (const auto& o : d["objects"])
            if (o.value("name", "") == "GameManager") ships = o["components"]["GameManager"]["numerPlayers"];
        EXPECT_EQ(ships, c.ships);
    }
    std::filesystem::remove_all(dir);
}

// Each battle gets its own seed, and the profile looks like a returning player's for that battle.
TEST(Sim, PreparesEachBattleLikeAPlayersNextOne) {
    EXPECT_NE(naval::battleSeed(1, 0), naval::battleSeed(1, 1));
    EXPECT_NE(naval::battleSeed(1, 0), naval::battleSeed(2, 0));
    EXPECT_EQ(naval::battleSeed(5, 3), naval::battleSeed(5, 3));

    struct Case {
        const char* scene;
        int32_t startCounts, levelCount;
    };
    for (Case c : {Case{"1", 2, 0}, Case{"2", 3, 1}, Case{"3", 1, 2}}) {
        SCOPED_TRACE(c.scene);
        eng::MemoryStore store;
        naval::prepareProfile(store, c.scene);
        EXPECT_EQ(store.getInt("firstStart12"), 1);
        EXPECT_EQ(store.getString("Nickname"), "Player");
        EXPECT_EQ(store.getInt("StartCounts"), c.startCounts);
        EXPECT_EQ(store.getInt("level_count"), c.levelCount);
    }
}

// Extra spawn points make the crowded battles of the benchmarks: every one of them gets a ship.
TEST(Sim, ExtraSpawnPointsAddShips) {
    naval::SimOptions o = fixtureOptions();
    o.extraShips = 40;
    naval::BattleSim sim(o, 1);
    sim.start();
    sim.step();
    GameManager* gm = GameManager::Find(sim.engine());
    ASSERT_TRUE(gm);
    EXPECT_EQ(gm->allPlayers.size(), 43u);
    EXPECT_EQ(gm->numerPlayers, 43);
}

// A crowd beyond the first ring spreads wider at the same density, and the danger zone grows with it:
// every ship starts inside (a crowd outside the zone sank within seconds and measured an emptying sea).
TEST(Sim, ACrowdStartsInsideItsWiderZone) {
    naval::SimOptions o;
    o.scene = "1";
    o.scenesDir = NAVAL_SOURCE_DIR "/scenes";
    o.extraShips = 360;  // twice the first ring's radius
    naval::BattleSim sim(o, 1);
    sim.start();
    sim.step();
    GameManager* gm = GameManager::Find(sim.engine());
    ASSERT_TRUE(gm);
    ASSERT_EQ(gm->allPlayers.size(), 370u);
    EXPECT_NEAR(gm->startRadial, 160.0f, 1e-3f);  // the scene's 80, doubled
    float farthest = 0;
    for (const eng::ObjectRef& r : gm->allPlayers)
        if (eng::Object* ship = r.get()) farthest = std::max(farthest, ship->position().length());
    EXPECT_GT(farthest, 80.0f);  // beyond the scene's own zone
    EXPECT_LT(farthest, gm->zoneRadial);
}

TEST(Sim, ReportsDistributionsCapsAndSpeed) {
    std::vector<naval::BattleResult> rs(3);
    rs[0].place = 1, rs[0].kills = 4, rs[0].level = 3, rs[0].seconds = 100;
    rs[1].place = 3, rs[1].kills = 1, rs[1].level = 1, rs[1].seconds = 140;
    rs[2].hitCap = true, rs[2].seed = 77, rs[2].endScene = "1";
    for (auto& r : rs) r.frames = 600, r.cpuSeconds = 0.5, r.wallSeconds = 0.5;
    naval::SimOptions o;
    const std::string text = naval::simReport(rs, o);
    for (const char* want :
         {"finished 2, hit the cap of 1200 s: 1", "place    min 1.0 / median 2.0 / mean 2.00 / max 3.0",
          "length   min 100.0 / median 120.0 / mean 120.00 / max 140.0 s",
          "capped: battle seed 77 still in scene \"1\"", "speed: 20 x real time",
          "1200 frames per CPU second"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}
