// The reward scene: the gold paid for a place (never negative), what the labels and buttons show,
// and where its two buttons lead.
#include "progression/reward_scene.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/display.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

using namespace eng;

namespace {

constexpr const char* kRewardScene = R"({"objects": [
    {"name": "t_kills", "components": [{"type": "Text", "text": "-"}]},
    {"name": "t_place", "components": [{"type": "Text", "text": "-"}]},
    {"name": "t_gold", "components": [{"type": "Text", "text": "-"}]},
    {"name": "t_status", "components": [{"type": "Text", "text": "胜利"}]},
    {"name": "b_next"},
    {"name": "b_tryagain"},
    {"name": "Reward", "components": [{"type": "AudioSource"}, {"type": "RewardScene"}]}]})";

struct Fixture {
    TestWorld w{1, stubScenesDir("reward_scenes", {"Menu", "1", "2", "3"})};
    void start(int32_t place, int32_t kills, int32_t gold) {
        w.store.setInt("place", place);
        w.store.setInt("kills", kills);
        w.store.setInt("Gold", gold);
        w.load(kRewardScene, "Reward");
        w.frames(1);
    }
    std::string label(const char* name) { return w.find(name)->getComponent<Text>()->text; }
    RewardScene* reward() { return w.find("Reward")->getComponent<RewardScene>(); }
    int sounds() { return w.find("Reward")->getComponent<AudioSource>()->playCount; }
};

}  // namespace

TEST(RewardScene, PaysThePlaceAndShowsTheResult) {
    struct Case {
        int32_t place, kills, gold;
        const char* status;
        bool win;
    };
    const Case cases[] = {
        {1, 4, 160, "胜利", true},   {0, 0, 160, "胜利", true},          {2, 1, 110, "你输了", false},
        {4, 0, 80, "你输了", false}, {9, 0, 5, "你输了", false},         {10, 0, 5, "你输了", false},
        {25, 0, 5, "你输了", false}, {INT32_MAX, 0, 5, "你输了", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("place " + std::to_string(c.place));
        Fixture f;
        f.start(c.place, c.kills, 1000);
        EXPECT_EQ(f.w.store.getInt("Gold"), 1000 + c.gold);
        EXPECT_EQ(f.label("t_gold"), std::to_string(c.gold));  // the reward, not the new total
        EXPECT_EQ(f.label("t_place"), std::to_string(c.place));
        EXPECT_EQ(f.label("t_kills"), std::to_string(c.kills));
        EXPECT_EQ(f.label("t_status"), c.status);
        EXPECT_EQ(f.w.find("b_next") != nullptr, c.win);
        EXPECT_EQ(f.w.find("b_tryagain") != nullptr, !c.win);
        // Paid once per entry: later frames pay nothing more.
        f.w.frames(5);
        EXPECT_EQ(f.w.store.getInt("Gold"), 1000 + c.gold);
    }
}

TEST(RewardScene, GoldNearTheTopSaturates) {
    Fixture f;
    f.start(1, 0, INT32_MAX - 10);
    EXPECT_EQ(f.w.store.getInt("Gold"), INT32_MAX);
}

TEST(RewardScene, ButtonsLeadToTheMenuOrTheNextBattle) {
    struct Case {
        int32_t tutorMenu, startCounts;
        const char* scene;
        int32_t storedAfter;
        int sounds;
    };
    const Case cases[] = {
        {0, 1, "Menu", 1, 0},  // menu tutorial not done: back to the menu, counter untouched, no sound
        {0, 3, "Menu", 3, 0}, {1, 1, "2", 2, 1},
        {1, 2, "3", 3, 1},    {1, 3, "1", 1, 1},  // the rotation wraps after "3"
        {1, -7, "1", 1, 1},  // a counter edited outside the game names no battle: back to "1"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tutorMenu) + "/" + std::to_string(c.startCounts));
        Fixture f;
        f.w.store.setInt("TutorMenu", c.tutorMenu);
        f.w.store.setInt("StartCounts", c.startCounts);
        f.start(1, 0, 0);
        f.reward()->ButtonNext();
        EXPECT_EQ(f.sounds(), c.sounds);
        f.w.frames(1);
        EXPECT_EQ(f.w.e().sceneName(), c.scene);
        ASSERT_NE(f.w.find(std::string("Scene") + c.scene), nullptr);
        EXPECT_EQ(f.w.store.getInt("StartCounts"), c.storedAfter);
    }
    Fixture f;
    f.start(3, 0, 0);
    f.reward()->ButtonMainMenu();
    EXPECT_EQ(f.sounds(), 1);
    f.w.frames(1);
    EXPECT_EQ(f.w.e().sceneName(), "Menu");
}

// The game's own "Reward": every button the player can see after a win or a loss is bound and leads on.
TEST(RewardScene, GameSceneButtonsAreBound) {
    for (int32_t place : {1, 5}) {
        for (const char* button : {"b_menu", place == 1 ? "b_next" : "b_tryagain"}) {
            SCOPED_TRACE(std::string(button) + " after place " + std::to_string(place));
            TestWorld w;
            w.store.setInt("place", place);
            w.e().loadSceneNow("Reward");
            w.frames(1);
            EXPECT_EQ(w.find("t_place")->getComponent<Text>()->text, std::to_string(place));
            Object* b = w.find(button);
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(b->getComponent<Button>()->press());
            EXPECT_EQ(w.find("RewardScene")->getComponent<AudioSource>()->playCount,
                      button[2] == 'm' ? 1 : 0);
            w.frames(1);
            EXPECT_EQ(w.e().sceneName(), "Menu");  // the menu tutorial is not done yet
        }
    }
}
