// The battle camera and overlays: following and size easing, the target arrow, the pause panel with
// its exit in a normal and in the tutorial battle, and the two watchers.
#include "battle/camera_overlays.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

using namespace eng;

namespace {

constexpr float kStep = 0.02f;  // one frame of this length runs exactly one physics step

void expectNear(Vec3 a, Vec3 b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-3) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3) << what;
}

std::string cameraScene(float speed, bool withHero, float size) {
    return R"({"objects": [
        {"id": "ship", "name": "Ship", "position": [10, 0, 10]},
        {"name": "Camera", "tag": "MainCamera", "components": [
            {"type": "Camera", "orthographic": true, "orthographicSize": )" +
           std::to_string(size) + R"(},
            {"type": "CameraMovement", "speed": )" +
           std::to_string(speed) + R"(, "hero": )" + (withHero ? R"({"ref": "ship"})" : "null") + "}]}]}";
}

// A scenes folder holding only "Reward", so that the end of a battle can be seen to load it.
std::string scenesWithReward() {
    auto dir = std::filesystem::path(processTempDir("overlay_scenes"));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Reward.json") << R"({"objects": [{"name": "RewardRoot"}]})";
    return dir.string();
}

}  // namespace

TEST(CameraMovement, FollowsHeroAtOffset) {
    const Vec3 goal{10, 78, -41.5f};  // the ship at (10, 0, 10) plus the fixed offset
    struct Case {
        float speed;
        bool hero;
        Vec3 expected;  // camera position after one physics step, from the origin
    } cases[] = {
        {50, true, goal},            // factor exactly 1: jumps
        {400, true, goal},           // factor above 1 is clamped: jumps, never overshoots
        {10, true, goal * 0.2f},     // covers a fifth of the way
        {10, false, Vec3{0, 0, 0}},  // nothing to follow: stays
    };
    for (const Case& c : cases) {
        TestWorld w;
        w.load(cameraScene(c.speed, c.hero, 5));
        w.frames(1, kStep);
        expectNear(w.find("Camera")->position(), c.expected, "speed " + std::to_string(c.speed));
    }
    // Keeps following a moving ship.
    TestWorld w;
    w.load(cameraScene(50, true, 5));
    w.frames(1, kStep);
    w.e().templateById("ship")->setPosition({-5, 0, 3});
    w.frames(1, kStep);
    expectNear(w.find("Camera")->position(), Vec3{-5, 78, -48.5f}, "moved ship");
}

TEST(CameraMovement, EasesOrthographicSizeUntilPassed) {
    struct Case {
        float start;
        Vec2 vec;  // target size, rate
        float seconds;
        float size;
        bool doview;
    } cases[] = {
        {50, {60, 1}, 1, 57, true},   // 7 per second
        {50, {60, 1}, 2, 60, false},  // passed: equals the target
        {60, {50, -1}, 1, 53, true},     {60, {50, -1}, 2, 50, false},
        {50, {60, 2}, 0.5f, 57, true},    // any positive rate grows, here at 14 per second
        {50, {60, 2}, 1, 60, false},      // and stops at the target too
        {50, {60, 0}, 0.02f, 60, false},  // no rate: takes the size at once
    };
    for (const Case& c : cases) {
        TestWorld w;
        w.load(cameraScene(0, false, c.start));
        w.frames(1, kStep);
        auto* cm = w.find("Camera")->getComponent<CameraMovement>();
        EXPECT_FLOAT_EQ(cm->view, 60);  // set on start
        EXPECT_FLOAT_EQ(w.e().mainCamera()->orthographicSize, c.start);
        cm->SetFieldView(c.vec);
        w.frames(int(c.seconds / kStep + 0.5f), kStep);
        std::string what = "from " + std::to_string(c.start) + " to " + std::to_string(c.vec.x) + " rate " +
                           std::to_string(c.vec.y);
        EXPECT_NEAR(w.e().mainCamera()->orthographicSize, c.size, 1e-3) << what;
        EXPECT_EQ(cm->doview, c.doview) << what;
    }
}

namespace {

// The ship actors stay disabled: the tests set their targets by hand.
struct ArrowWorld {
    TestWorld w;
    Object* ship = nullptr;
    Controll* actor = nullptr;
    Object* arrow = nullptr;
    explicit ArrowWorld(bool bot) {
        w.load(std::string(R"({"objects": [
            {"id": "a", "name": "A", "position": [20, 0, 0], "components": [{"type": "Controll"}]},
            {"id": "b", "name": "B", "position": [0, 0, -30], "components": [{"type": "Controll"}]},
            {"id": "ship", "name": "Me", "position": [0, 0, 0], "components": [{"type": "Controll", "Bot": )") +
               (bot ? "true" : "false") + R"(}],
             "children": [{"id": "arrow", "name": "Arrow", "position": [0, 2, 0], "components": [{"type": "EnemyArrow"}]}]}]})");
        for (const char* id : {"a", "b", "ship"})
            w.e().templateById(id)->getComponent<Controll>()->enabled = false;
        ship = w.e().templateById("ship");
        actor = ship->getComponent<Controll>();
        arrow = w.e().templateById("arrow");
    }
};

}  // namespace

TEST(EnemyArrow, PointsAtTargetAndHidesWithoutOne) {
    ArrowWorld aw(false);
    aw.w.frames(1);
    ASSERT_NE(aw.w.e().templateById("arrow"), nullptr);
    EXPECT_EQ(aw.arrow->parent(), nullptr);  // detached
    EXPECT_EQ(aw.arrow->getComponent<EnemyArrow>()->heroObj.get(), aw.ship);
    expectNear(aw.arrow->position(), {0, 999, 0}, "no target yet");

    struct Step {
        const char* target;  // id of the target, or "" for none
        Vec3 shipAt;
        float yaw;
    } steps[] = {
        {"a", {0, 0, 0}, 90},      // target along +x
        {"b", {0, 0, 0}, 180},     // along -z
        {"b", {30, 0, -30}, 270},  // the ship moved east of it: along -x
        {"", {30, 0, -30}, -1},    // target dropped: hidden
        {"a", {20, 0, -20}, 0},    // a new target: the arrow returns
    };
    for (const Step& s : steps) {
        aw.ship->setPosition(s.shipAt);
        aw.actor->targetPlayer = *s.target ? aw.w.e().templateById(s.target) : nullptr;
        aw.w.frames(1);
        std::string what = std::string("target ") + s.target;
        if (s.yaw < 0) {
            expectNear(aw.arrow->position(), {0, 999, 0}, what);
            continue;
        }
        expectNear(aw.arrow->position(), s.shipAt, what);
        EXPECT_NEAR(deltaAngle(aw.arrow->eulerAngles().y, s.yaw), 0, 1e-2) << what;
        EXPECT_NEAR(aw.arrow->eulerAngles().x, 0, 1e-3) << what;
    }

    // The target sinks: its object is destroyed at the end of that frame, and the arrow is hidden
    // from the next frame on.
    aw.w.e().destroy(aw.w.e().templateById("a"));
    aw.w.frames(1);
    aw.w.frames(1);
    expectNear(aw.arrow->position(), {0, 999, 0}, "target sunk");

    // The ship itself is gone: so is the arrow.
    aw.w.e().destroyNow(aw.ship);
    aw.w.frames(1);
    EXPECT_EQ(aw.w.e().templateById("arrow"), nullptr);
}

TEST(EnemyArrow, BotShipLosesItsArrowOnStart) {
    ArrowWorld aw(true);
    aw.w.frames(1);
    EXPECT_EQ(aw.w.e().templateById("arrow"), nullptr);
}

namespace {

// Pause button and panel under the canvas; the panel's buttons call back into the pause component.
std::string pauseScene(bool gameScene, bool tutorial) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string(R"({"objects": [
        {"name": "GameManager", "components": [{"type": "GameManager", "GameScene": )") +
           b(gameScene) + R"(, "Tutorial": )" + b(tutorial) + R"(, "numerPlayers": 8}]},
        {"id": "canvas", "name": "Canvas", "position": [5, 0, 0], "components": [{"type": "Canvas"}], "children": [
            {"id": "pause", "name": "Pause", "components": [{"type": "PrefabCanvas", "MenuPlane": {"ref": "panel"}}]},
            {"id": "panel", "name": "Panel", "position": [0, 40, 0], "scale": [2, 2, 1], "children": [
                {"name": "ButtonClose", "components": [{"type": "Button", "target": {"ref": "pause"},
                    "component": "PrefabCanvas", "method": "ButtonPress", "argType": "string", "arg": "ButtonClose"}]},
                {"name": "ButtonExit", "components": [{"type": "Button", "target": {"ref": "pause"},
                    "component": "PrefabCanvas", "method": "ButtonPress", "argType": "string", "arg": "ButtonExit"}]}]}]}]})";
}

int openPanels(Object* canvas) {
    int n = 0;
    for (const ObjectRef& c : canvas->children())
        if (c.get() && c->name == "Panel" && c->activeSelf()) ++n;
    return n;
}

}  // namespace

TEST(PauseMenu, OpensAndClosesCopies) {
    TestWorld w;
    w.load(pauseScene(false, false));
    w.frames(1);
    Object* canvas = w.e().templateById("canvas");
    Object* panel = w.e().templateById("panel");
    auto* pc = w.e().templateById("pause")->getComponent<PrefabCanvas>();
    EXPECT_FALSE(panel->activeSelf());  // closed while the battle runs
    EXPECT_EQ(openPanels(canvas), 0);

    pc->ButtonPress("ButtonHome");
    Object* copy = pc->menuPlane.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, panel);
    EXPECT_EQ(copy->parent(), canvas);
    EXPECT_TRUE(copy->activeInHierarchy());
    EXPECT_FALSE(panel->activeSelf());
    expectNear(copy->localPosition(), {0, 40, 0}, "copy's local position");
    expectNear(copy->localScale(), {2, 2, 1}, "copy's local scale");
    EXPECT_EQ(openPanels(canvas), 1);

    // A second press leaves one open panel, which the copy's own close button removes.
    pc->ButtonPress("ButtonHome");
    w.frames(1);
    EXPECT_EQ(openPanels(canvas), 1);
    ASSERT_TRUE(pc->menuPlane.get()->findChild("ButtonClose")->getComponent<Button>()->press());
    w.frames(1);
    EXPECT_EQ(openPanels(canvas), 0);
    EXPECT_FALSE(pc->menuPlane);
    EXPECT_FALSE(panel->activeSelf());
}

TEST(PauseMenu, ExitLeavesNormalBattleButNotTutorial) {
    struct Case {
        bool tutorial;
        const char* scene;  // scene loaded a frame after the exit
        bool placeStored;
    } cases[] = {{false, "Reward", true}, {true, "test", false}};
    for (const Case& c : cases) {
        TestWorld w(1, scenesWithReward());
        w.load(pauseScene(true, c.tutorial));
        w.frames(2);
        auto* pc = w.e().templateById("pause")->getComponent<PrefabCanvas>();
        pc->ButtonPress("ButtonHome");
        ASSERT_TRUE(pc->menuPlane.get()->findChild("ButtonExit")->getComponent<Button>()->press());
        auto* gm = w.find("GameManager")->getComponent<GameManager>();
        EXPECT_EQ(gm->leave, 1);
        EXPECT_FLOAT_EQ(gm->timerEnd, 2.51f);

        w.frames(1);
        std::string what = c.tutorial ? "tutorial" : "battle";
        EXPECT_EQ(w.e().sceneName(), c.scene) << what;
        EXPECT_EQ(w.store.getInt("place"), c.placeStored ? 8 : 0) << what;  // eight ships afloat: place 8
        if (c.tutorial) {
            // Nothing visible: the panel stays open and the battle goes on.
            w.run(3);
            EXPECT_EQ(w.e().sceneName(), "test");
            EXPECT_EQ(openPanels(w.e().templateById("canvas")), 1);
        }
    }
}

TEST(Watchers, AncestorWatcherAndPositionFollower) {
    struct Case {
        bool gameScene;
        bool survivesStart;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        TestWorld w;
        w.load(std::string(R"({"objects": [
            {"name": "GameManager", "components": [{"type": "GameManager", "GameScene": false}]},
            {"id": "top", "name": "Top", "position": [1, 0, 0], "children": [{"name": "Mid", "children": [
                {"id": "low", "name": "Low", "children": [
                    {"id": "w", "name": "Watcher", "components": [{"type": "DelParentNull"}]}]}]}]},
            {"id": "host", "name": "Host", "position": [4, 0, 4], "children": [
                {"id": "f", "name": "Follower", "position": [0, 1, 0], "components": [{"type": "PosToPos"}]}]}]})"));
        // GameScene is set by hand: a battle's match manager would spawn ships on start.
        w.find("GameManager")->getComponent<GameManager>()->GameScene = c.gameScene;
        w.find("GameManager")->getComponent<GameManager>()->enabled = false;
        w.frames(1);
        EXPECT_EQ(w.e().templateById("w") != nullptr, c.survivesStart) << c.gameScene;
        if (!c.survivesStart) continue;
        EXPECT_EQ(w.e().templateById("w")->getComponent<DelParentNull>()->prn.get(),
                  w.e().templateById("top"));
        // Moved away from its ancestors, it still goes when the watched one does.
        w.e().templateById("w")->setParent(nullptr);
        w.frames(1);
        ASSERT_NE(w.e().templateById("w"), nullptr);
        w.e().destroyNow(w.e().templateById("top"));
        w.frames(1);
        EXPECT_EQ(w.e().templateById("w"), nullptr);

        // The follower: detached, follows its former parent, then stays where it was.
        Object* f = w.e().templateById("f");
        Object* host = w.e().templateById("host");
        EXPECT_EQ(f->parent(), nullptr);
        host->setPosition({-2, 0, 7});
        w.frames(1);
        expectNear(f->position(), {-2, 0, 7}, "following");
        w.e().destroyNow(host);
        w.frames(2);
        ASSERT_NE(w.e().templateById("f"), nullptr);
        EXPECT_EQ(f->getComponent<PosToPos>(), nullptr);
        expectNear(f->position(), {-2, 0, 7}, "stayed");
    }
}
