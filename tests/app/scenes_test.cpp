// The game's own scene files: every file loads, every battle scene holds what its components look up
// by name, and each battle runs for a while on a fresh profile. The scene lists come from the
// scenes folder and scenes/build.json, so new scenes are covered without touching this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "battle/camera_overlays.h"
#include "battle/controll.h"
#include "battle/game_manager.h"
#include "battle/gunnery.h"
#include "battle/hud.h"
#include "battle/ship_loadout.h"
#include "services/profile.h"
#include "tests/support/test_world.h"

namespace {

// The adjacent literals join at compile time, so NAVAL_SOURCE_DIR must expand to a string literal.
// The path is fixed to the source tree, whatever directory the tests are started from.
const std::string kScenes = NAVAL_SOURCE_DIR "/scenes";

std::vector<std::string> sceneFiles() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(kScenes))
        if (e.is_regular_file() && e.path().extension() == ".json" && e.path().stem() != "build")
            out.push_back(e.path().stem().string());
    // Directory order is unspecified; sorting keeps the generated tests in the same order on every
    // machine.
    std::sort(out.begin(), out.end());
    return out;
}

// A file that is missing or malformed makes parse throw. battleScenes() calls this while gtest is
// still registering parameterised tests, so such an error shows up before any test body runs.
nlohmann::json buildSettings() {
    std::ifstream in(kScenes + "/build.json");
    return nlohmann::json::parse(in);
}

// Battle scenes are the numbered ones: "0" is the tutorial, the rest the rotation.
std::vector<std::string> battleScenes() {
    std::vector<std::string> out;
    // Kept in a named variable because the loop walks references into it; indexing the temporary
    // directly would leave them dangling.
    const nlohmann::json build = buildSettings();
    for (auto& s : build["scenes"]) {
        std::string n = s.get<std::string>();
        // all_of is true for an empty string, hence the separate check. "12" is taken, "Menu" and
        // "1b" are not. The unsigned char parameter matters because isdigit is undefined for
        // negative values.
        if (!n.empty() && std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); }))
            out.push_back(n);
    }
    return out;
}

// gtest accepts only letters, digits and underscores in a parameter name and needs each one to be
// unique. "0" becomes "s0" and "a-b" becomes "sa_b", so two scenes that differ only in punctuation
// would clash.
std::string safeName(const testing::TestParamInfo<std::string>& p) {
    std::string n = p.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return "s" + n;
}

// Converted to int so that the counts compare with plain int values without signedness warnings.
int countTagged(eng::Engine& e, const std::string& tag) {
    return int(e.findAllWithTag(tag).size());
}

}  // namespace

// --- Every file loads -----------------------------------------------------------------------------

class SceneFileTest : public testing::TestWithParam<std::string> {};

// Each scene gets its own world, with the profile put into the store before the load. The name
// check catches a load that returns quietly but leaves another scene current.
TEST_P(SceneFileTest, LoadsWithoutError) {
    TestWorld w;
    Profile::MenuLoad(w.store);
    EXPECT_NO_THROW(w.e().loadSceneNow(GetParam()));
    EXPECT_EQ(w.e().sceneName(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(AllScenes, SceneFileTest, testing::ValuesIn(sceneFiles()), safeName);

// The check runs one way: each listed scene must have a file, while a file that build.json does
// not list is still allowed.
TEST(SceneBuildSettings, BootAndEverySceneExist) {
    auto files = sceneFiles();
    auto has = [&](const std::string& n) { return std::find(files.begin(), files.end(), n) != files.end(); };
    TestWorld w;
    EXPECT_TRUE(has(w.e().bootScene()));
    std::set<std::string> listed;
    const nlohmann::json build = buildSettings();
    for (auto& s : build["scenes"]) listed.insert(s.get<std::string>());
    // The names the code loads by name.
    for (const char* n : {"Menu", "Reward", "0", "1", "2", "3"}) EXPECT_TRUE(listed.count(n)) << n;
    for (auto& n : listed) EXPECT_TRUE(has(n)) << n << " is listed but has no file";
}

// The boot scene must hand over to "Menu" within two frames. Finding AnalyticsHost after the
// change shows that it outlived the scene it came from.
TEST(SceneBoot, HostKeepsItselfAndGoesOnToMenu) {
    TestWorld w;
    w.e().loadSceneNow(w.e().bootScene());
    w.frames(2);
    EXPECT_EQ(w.e().sceneName(), "Menu");
    ASSERT_NE(w.find("AnalyticsHost"), nullptr);
    auto* gm = GameManager::Find(w.e());
    ASSERT_NE(gm, nullptr);
    EXPECT_FALSE(gm->GameScene);
}

// --- Battle scenes: what the components find by name, before anything starts ---------------------

class BattleSceneTest : public testing::TestWithParam<std::string> {
protected:
    // Loads the scene but steps no frame, so test bodies see it before play begins. Tests that
    // need play step their own frames.
    void SetUp() override {
        Profile::MenuLoad(w.store);
        w.e().loadSceneNow(GetParam());
    }
    bool tutorial() const { return GetParam() == "0"; }
    TestWorld w;
};

TEST_P(BattleSceneTest, HoldsTheObjectsLookedUpByName) {
    eng::Engine& e = w.e();
    struct Need {
        const char* name;
        // A plain function pointer, so the checks in the table must be lambdas without captures.
        bool (*ok)(const eng::Object&);
    };
    auto text = [](const eng::Object& o) { return o.getComponent<eng::Text>() != nullptr; };
    auto image = [](const eng::Object& o) { return o.getComponent<eng::Image>() != nullptr; };
    auto sound = [](const eng::Object& o) { return o.getComponent<eng::AudioSource>() != nullptr; };
    const Need needs[] = {
        {"GameManager", [](const eng::Object& o) { return o.getComponent<GameManager>() != nullptr; }},
        {"Canvas", [](const eng::Object& o) { return o.getComponent<eng::Canvas>() != nullptr; }},
        {"levelProgress",
         [](const eng::Object& o) {
             return o.getComponent<LevelProgress>() && o.getComponent<eng::Image>();
         }},
        {"textLevel", text},
        {"t_kills", text},
        {"t_players", text},
        {"textAuto", text},
        {"Textaaa", text},
        {"ButtonAuto", image},
        {"InfoText", [](const eng::Object& o) { return o.getComponent<InfoPlane>() != nullptr; }},
        {"_PivotEnemy", [](const eng::Object&) { return true; }},
        {"s_pickItem", sound},
        {"s_select2", sound},
    };
    // A missing object ends the test, since the check dereferences it; a missing component is only
    // recorded and the loop goes on.
    for (const Need& n : needs) {
        eng::Object* o = e.find(n.name);
        ASSERT_NE(o, nullptr) << n.name;
        EXPECT_TRUE(n.ok(*o)) << n.name << " lacks the component its users need";
    }
    ASSERT_NE(e.mainCamera(), nullptr);
    EXPECT_NE(e.mainCamera()->object().getComponent<CameraMovement>(), nullptr);

    auto* gm = GameManager::Find(e);
    ASSERT_NE(gm, nullptr);
    EXPECT_TRUE(gm->GameScene);
    EXPECT_EQ(gm->Tutorial, tutorial());
    // The skin lists must be as long as the profile's own counts, so adding a ship model or
    // captain means extending each battle scene too.
    EXPECT_EQ(gm->skinShip.size(), size_t(Profile::kShipModels));
    EXPECT_EQ(gm->skinCapitan.size(), size_t(Profile::kCapitans));
    EXPECT_EQ(gm->Effects.size(), 5u);
    for (auto& t : gm->Effects) EXPECT_NE(t.get(), nullptr);
    EXPECT_NE(gm->SkillPanel.get(), nullptr);
    EXPECT_NE(gm->dangeonZone.get(), nullptr);
    EXPECT_GE(gm->startRadial, gm->minRadial);

    // Waypoints under "_PivotEnemy", so that they shrink with the zone.
    int pivots = 0;
    e.find("_PivotEnemy")->visit(false, [&](const eng::Object& o) {
        pivots += o.tag() == "Pivot";
        return true;
    });
    // Compares waypoints under the parent with those in the whole scene. With 8 under
    // "_PivotEnemy" and a ninth elsewhere, 8 differs from 9 and the test fails.
    EXPECT_EQ(pivots, countTagged(e, "Pivot"));
    if (tutorial()) {
        EXPECT_EQ(countTagged(e, "Respawn"), 1);
        EXPECT_GE(pivots, 1);
    } else {
        EXPECT_EQ(countTagged(e, "Respawn"), 10);
        EXPECT_GE(pivots, 8);
        // Islands: a solid box the bots' rays see (not layer 8) with a trigger volume that stops shots.
        int islands = 0;
        // Walks the tree under each root. What is counted is the direct children carrying
        // OnIslandBulletDestroy, so a solid box without one adds nothing.
        for (eng::Object* r : e.roots())
            r->visit(false, [&](const eng::Object& o) {
                auto* box = o.getComponent<eng::BoxCollider>();
                if (box && !box->isTrigger && o.layer != 8)
                    for (auto& c : o.children())
                        if (c.get() && c.get()->getComponent<OnIslandBulletDestroy>()) ++islands;
                return true;
            });
        EXPECT_GE(islands, 4);
        EXPECT_LE(islands, 8);
    }
}

// Checks the ship held by the match manager as a template, then each mount under its Cannons, then
// each ship model. Pointers that later lines dereference are mostly asserted first, so a broken
// scene fails with a message.
TEST_P(BattleSceneTest, ShipTemplateAndModelsHaveTheirParts) {
    auto* gm = GameManager::Find(w.e());
    ASSERT_NE(gm, nullptr);
    eng::Object* ship = gm->ShipController.get();
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->tag(), "Player");
    auto* c = ship->getComponent<Controll>();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Cannons.get(), nullptr);
    EXPECT_NE(c->Body.get(), nullptr);
    EXPECT_NE(c->Capitan.get(), nullptr);
    for (const char* n : {"MovementArrow", "Capitan", "attackRange"})
        EXPECT_NE(ship->findChild(n), nullptr) << n;
    EXPECT_NE(ship->findChild("attackRange")->findChild("atk_forward"), nullptr);
    EXPECT_NE(ship->findChild("attackRange")->findChild("atk_back"), nullptr);

    // The twenty mounts, each with the flags its name implies, a renderer and a sound.
    std::set<std::string> names;
    for (auto& m : c->Cannons.get()->children()) {
        eng::Object* o = m.get();
        auto* oc = o->getComponent<OnCannon>();
        ASSERT_NE(oc, nullptr) << o->name;
        names.insert(o->name);
        // rfind with position 0 is a "starts with" test: "cnippelCannon3" is a chain mount,
        // "mineCannon" a mine mount, and "7" neither, so both of its flags must be false.
        bool chain = o->name.rfind("cnippelCannon", 0) == 0, mine = o->name.rfind("mineCannon", 0) == 0;
        EXPECT_EQ(oc->Cnippel, chain) << o->name;
        EXPECT_EQ(oc->BackMine, mine) << o->name;
        ASSERT_NE(oc->bullet.get(), nullptr) << o->name;
        EXPECT_EQ(oc->bullet.get()->tag(), "Bullet");
        // Static has to match in both directions: set on the bullet of a mine mount, clear on the
        // others.
        EXPECT_EQ(oc->bullet.get()->getComponent<Bullet>()->Static, mine) << o->name;
        if (chain) {
            EXPECT_GT(oc->bullet.get()->getComponent<Bullet>()->slowEffectTime, 0);
        }
        EXPECT_NE(o->getComponent<eng::MeshRenderer>(), nullptr) << o->name;
        EXPECT_NE(o->getComponent<eng::AudioSource>(), nullptr) << o->name;
    }
    // Builds the expected names: "1" to "10", then each special kind bare and with suffixes 2 to
    // 5, which makes 10 + 5 + 5 = 20. There is no "cnippelCannon1".
    std::set<std::string> want;
    for (int i = 1; i <= 10; ++i) want.insert(std::to_string(i));
    for (const char* k : {"cnippelCannon", "mineCannon"}) {
        want.insert(k);
        for (int i = 2; i <= 5; ++i) want.insert(k + std::to_string(i));
    }
    EXPECT_EQ(names, want);

    for (auto& m : gm->skinShip) {
        ASSERT_NE(m.get(), nullptr);
        auto* om = m.get()->getComponent<OnModelShip>();
        ASSERT_NE(om, nullptr) << m.get()->name;
        // The list holds addresses of members, so these references must all have the same type for
        // the loop to compile.
        for (auto* ref : {&om->cnippelCannon, &om->mineCannon, &om->c1, &om->CannonsPos, &om->Capitan})
            EXPECT_NE(ref->get(), nullptr) << m.get()->name;
        EXPECT_GE(om->maxCannons, 1);
        // Ten is also the number of plain mounts on the template, "1" to "10", so no model can ask
        // for more guns than exist.
        EXPECT_LE(om->maxCannons, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Battles, BattleSceneTest, testing::ValuesIn(battleScenes()), safeName);

// --- Battle scenes: a few hundred frames on a fresh profile ---------------------------------------

class BattleRunTest : public BattleSceneTest {};

TEST_P(BattleRunTest, RunsWithoutErrors) {
    eng::Engine& e = w.e();
    // Must be read before the first frame, because the spawn points are gone after it.
    int spawnPoints = countTagged(e, "Respawn");
    w.frames(1);
    auto* gm = GameManager::Find(e);
    ASSERT_NE(gm, nullptr);
    // The tutorial's enemy stands in the scene as an extra ship.
    int ships = spawnPoints + (tutorial() ? 1 : 0);
    EXPECT_EQ(gm->numerPlayers, ships);
    EXPECT_EQ(countTagged(e, "Respawn"), 0);
    ASSERT_NE(gm->Character.get(), nullptr);

    // One second or so of untouched play comes before the input; with the first frame the run is 1
    // + 60 + 540 = 601 frames.
    w.frames(60);
    // Steering shows the tutorial's enemy; in the other battles it is just sailing.
    e.input().setPointer(true, {0, 0});
    e.input().setAxis("Vertical", 1);
    e.input().setAxis("Horizontal", 0.3f);
    w.frames(540);
    // The battle must not have moved on to another scene by itself during the run.
    EXPECT_EQ(e.sceneName(), GetParam());
    // No log line may mention a ".json" file or begin with "button ".
    for (const std::string& line : e.log().lines()) {
        EXPECT_EQ(line.find(".json"), std::string::npos) << line;
        EXPECT_NE(line.rfind("button ", 0), 0u) << line;
    }
    // Every ship afloat carries its model, its bar and no more mounts than its model allows.
    int afloat = 0;
    for (eng::Object* s : e.findAllWithTag("Player")) {
        auto* c = s->getComponent<Controll>();
        // Other objects may carry the tag without a Controll, and sunk ships are left out of the
        // checks below.
        if (!c || !Controll::IsAfloat(s)) continue;
        ++afloat;
        EXPECT_NE(c->Model.get(), nullptr) << s->name;
        EXPECT_NE(c->infoBar.get(), nullptr) << s->name;
        EXPECT_LE(c->cannons, c->maxCannons) << s->name;
        int guns = 0;
        for (auto& m : c->Cannons.get()->children()) {
            // A mount reference may be empty, and a mount already marked for destruction no longer
            // counts.
            auto* oc = m.get() ? m.get()->getComponent<OnCannon>() : nullptr;
            // Adds 1 for a plain gun and 0 for a chain or mine mount, so a ship with 3 guns and 2
            // mine mounts gives 3, which must equal its cannons value.
            if (oc && !m.get()->destroyPending()) guns += !oc->Cnippel && !oc->BackMine;
        }
        EXPECT_EQ(guns, c->cannons) << s->name;
    }
    // Compared with the manager's current count rather than the starting one, since ships may sink
    // during the run.
    EXPECT_EQ(afloat, gm->numerPlayers);
    EXPECT_GT(afloat, 0);
}

// The derived fixture is a suite of its own and needs its own instantiation; the tests written for
// BattleSceneTest are not run again through it.
INSTANTIATE_TEST_SUITE_P(Battles, BattleRunTest, testing::ValuesIn(battleScenes()), safeName);
