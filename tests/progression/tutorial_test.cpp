// The battle tutorial: its four stages, the "tutorial" reports (each flushed at once) and the end of
// the tutorial battle, which goes on to battle "1".
#include "progression/tutorial.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "battle/game_manager.h"
#include "platform/display.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// Keeps reports and flushes in one sequence, so that "report, then flush at once" is visible.
class SequenceAnalytics : public AnalyticsClient {
public:
    std::vector<std::string> calls;
    void reportEvent(const std::string& name, const AnalyticsParams& params) override {
        const AnalyticsValue* v = params.find("step_name");
        std::string step = v ? std::get<std::string>(*v) : "?";
        calls.push_back(name + ":" + step + (params.size() == 1 ? "" : " (extra parameters)"));
    }
    void flush() override { calls.push_back("flush"); }
};

// A scenes folder holding only battle "1", so that the load the tutorial asks for can succeed.
std::string scenesWithBattle1() {
    auto dir = std::filesystem::path(processTempDir("tutorial_scenes"));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "1.json") << R"({"objects": [{"name": "Battle1"}]})";
    return dir.string();
}

std::string tutorialScene(bool withGameManager) {
    std::string gm =
        withGameManager
            ? R"({"name": "GameManager", "components": [{"type": "GameManager", "Tutorial": true}]},)"
            : "";
    return R"({"objects": [)" + gm + R"(
        {"id": "s1", "name": "STEP1"},
        {"id": "s2", "name": "STEP2"},
        {"id": "s3", "name": "STEP3"},
        {"id": "enemy", "name": "Enemy"},
        {"name": "Tutor", "components": [{"type": "AudioSource"},
            {"type": "TutorialManager", "STEP1": {"ref": "s1"}, "STEP2": {"ref": "s2"},
             "STEP3": {"ref": "s3"}, "EnemyShip": {"ref": "enemy"}}]}]})";
}

struct Fixture {
    TestWorld w{1, scenesWithBattle1()};
    SequenceAnalytics analytics;
    Object* step1;
    Object* step2;
    Object* step3;
    Object* enemy;
    explicit Fixture(bool withGameManager = true) {
        w.e().setAnalytics(&analytics);
        w.load(tutorialScene(withGameManager));
        step1 = w.e().templateById("s1");
        step2 = w.e().templateById("s2");
        step3 = w.e().templateById("s3");
        enemy = w.e().templateById("enemy");
    }
    TutorialManager* tutor() { return w.find("Tutor")->getComponent<TutorialManager>(); }
    int sounds() { return w.find("Tutor")->getComponent<AudioSource>()->playCount; }
};

}  // namespace

TEST(BattleTutorial, StagesReportsAndEnd) {
    Fixture f;
    ASSERT_TRUE(f.step1 && f.step2 && f.step3 && f.enemy);

    // First frame: the instructions of later stages and the enemy are hidden; steering begins.
    f.w.frames(1);
    EXPECT_EQ(f.tutor()->stage, 1);
    EXPECT_FALSE(f.enemy->activeSelf());
    EXPECT_FALSE(f.step2->activeSelf());
    EXPECT_FALSE(f.step3->activeSelf());
    EXPECT_TRUE(f.step1->activeSelf());
    EXPECT_EQ(f.sounds(), 1);
    f.w.frames(10);
    EXPECT_EQ(f.tutor()->stage, 1);
    EXPECT_EQ(f.analytics.calls, (std::vector<std::string>{"tutorial:01_start_tutorial", "flush"}));

    // The first steering input shows the enemy in the same frame.
    f.w.e().input().setAxis("Vertical", 0.4f);
    f.w.frames(1);
    EXPECT_EQ(f.tutor()->stage, 2);
    EXPECT_TRUE(f.enemy->activeSelf());
    EXPECT_TRUE(f.step2->activeSelf());
    EXPECT_EQ(f.w.e().templateById("s1"), nullptr);  // STEP1 destroyed
    EXPECT_EQ(f.sounds(), 2);
    f.w.e().input().setAxis("Vertical", 0);

    // Fighting lasts while the enemy is afloat.
    f.w.frames(30);
    EXPECT_EQ(f.tutor()->stage, 2);
    f.w.e().destroyNow(f.enemy);
    f.w.frames(1);
    EXPECT_EQ(f.tutor()->stage, 3);
    EXPECT_FALSE(f.step2->activeSelf());
    EXPECT_TRUE(f.step3->activeSelf());
    EXPECT_EQ(f.sounds(), 3);
    EXPECT_EQ(f.analytics.calls, (std::vector<std::string>{"tutorial:01_start_tutorial", "flush",
                                                           "tutorial:02_movement_completed", "flush",
                                                           "tutorial:03_attack_completed", "flush"}));

    // A little over 2 s later battle "1" is loaded, never the reward scene.
    f.w.run(1.9f);
    EXPECT_EQ(f.w.e().sceneName(), "test");
    f.w.run(0.2f);
    EXPECT_EQ(f.w.e().sceneName(), "1");
    ASSERT_NE(f.w.find("Battle1"), nullptr);
    EXPECT_EQ(f.analytics.calls.size(), 6u);
}

TEST(BattleTutorial, JoystickHeldFromFirstFramePassesSteeringAtOnce) {
    struct Case {
        const char* axis;
        float value;
    } cases[] = {{"Horizontal", 1}, {"Vertical", -0.25f}, {"Horizontal", -1}};
    for (const Case& c : cases) {
        Fixture f;
        f.w.e().input().setAxis(c.axis, c.value);
        f.w.frames(1);
        EXPECT_EQ(f.tutor()->stage, 2) << c.axis;
        EXPECT_TRUE(f.enemy->activeSelf()) << c.axis;
        EXPECT_TRUE(f.step2->activeSelf()) << c.axis;
        EXPECT_EQ(f.sounds(), 2) << c.axis;
        EXPECT_EQ(f.analytics.calls, (std::vector<std::string>{"tutorial:01_start_tutorial", "flush",
                                                               "tutorial:02_movement_completed", "flush"}))
            << c.axis;
    }
}

TEST(BattleTutorial, WithoutMatchManagerStillGoesOnToBattle1) {
    Fixture f(false);
    f.w.e().input().setAxis("Horizontal", 1);
    f.w.frames(1);
    f.w.e().destroyNow(f.enemy);
    f.w.run(2.2f);
    EXPECT_EQ(f.w.e().sceneName(), "1");
    auto& lines = f.w.e().log().lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TutorialManager: no GameManager, loading \"1\""),
              lines.end());
}

TEST(BattleTutorial, PlayerShipSinkingStartsTheTutorialOver) {
    Fixture f;
    // The tutorial scene exists on disk under its own name, so that it can be loaded again.
    std::ofstream(std::filesystem::path(scenesWithBattle1()) / "test.json")
        << R"({"objects": [{"name": "TutorialAgain"}]})";
    eng::Object* ship = f.w.e().createObject("Player");
    f.w.find("GameManager")->getComponent<GameManager>()->Character = ship;
    f.w.e().input().setAxis("Vertical", 1);
    f.w.frames(2);
    ASSERT_NE(f.w.find("Tutor"), nullptr);
    ASSERT_EQ(f.tutor()->stage, 2);
    f.w.e().destroyNow(ship);  // sunk, e.g. outside the zone
    f.w.frames(1);
    EXPECT_NE(f.w.find("TutorialAgain"), nullptr);
    EXPECT_TRUE(
        f.w.e().log().contains("TutorialManager: the player's ship sank, starting the tutorial again"));
    // No step was reported for an attack that never happened.
    EXPECT_EQ(std::count(f.analytics.calls.begin(), f.analytics.calls.end(), "tutorial:03_attack_completed"),
              0);
}
