// The menu tutorial: when it runs, its gold (once per profile, however often it starts again), its
// two steps and their reports, and the upgrade window that completes it.
#include <gtest/gtest.h>

#include "upgrade_menu_fixture.h"

using namespace eng;
using upgrade_menu::Menu;

namespace {

std::vector<std::string> steps(TestWorld& w) {
    std::vector<std::string> out;
    for (const RecordingAnalytics::Event& ev : w.analytics->events)
        if (ev.name == "tutorial") out.push_back(std::get<std::string>(ev.params.at("step_name")));
    return out;
}

auto due(int32_t tutorMenu, int32_t startCounts, int32_t paid = 0) {
    return [=](ProfileStore& s) {
        s.setInt("TutorMenu", tutorMenu);
        s.setInt("StartCounts", startCounts);
        s.setInt("TutorMenuGold", paid);
    };
}

}  // namespace

TEST(TutorialMenu, RunsOnlyWhenDueAndPaysOncePerProfile) {
    struct Case {
        int32_t tutorMenu, startCounts, paid;
        bool objectKept, running;
        int32_t gold;
    };
    const Case cases[] = {
        {1, 1, 0, true, false, 0},   // done: the object stays without the tutorial
        {0, 2, 0, false, false, 0},  // a battle started instead: removed, no gold
        {0, 3, 0, false, false, 0}, {0, 1, 0, true, true, 300},
        {0, 1, 1, true, true, 0},  // started again after its gold was paid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tutorMenu) + "/" + std::to_string(c.startCounts) + "/" +
                     std::to_string(c.paid));
        Menu m(due(c.tutorMenu, c.startCounts, c.paid));
        m.w.frames(1);
        Object* o = m.w.find("TutorialMenu");
        EXPECT_EQ(o != nullptr, c.objectKept);
        EXPECT_EQ(o && o->getComponent<TutorialMenu>(), c.running);
        EXPECT_EQ(m.gold(), c.gold);
        EXPECT_EQ(m.w.find("TutorStep1") != nullptr, c.running);
        EXPECT_EQ(steps(m.w), c.running ? std::vector<std::string>{"04_start_tutorial_upgrade"}
                                        : std::vector<std::string>{});
    }

    // A restart of the game during the tutorial loads the menu again: the tutorial runs, the gold not.
    Menu m(due(0, 1));
    EXPECT_EQ(m.gold(), 300);
    for (int restart = 0; restart < 2; ++restart) {
        Profile::MenuLoad(m.w.store);
        m.w.load(upgrade_menu::scene(), "Menu");
        m.w.frames(1);
        EXPECT_EQ(m.gold(), 300);
        EXPECT_NE(m.w.find("TutorStep1"), nullptr);
    }
}

TEST(TutorialMenu, ShipsPanelThenAnUpgradeWindowCompleteIt) {
    Menu m(due(0, 1));
    m.w.frames(5);
    EXPECT_EQ(m.w.find("TutorialMenu")->getComponent<TutorialMenu>()->step, 1);
    m.mm().ButtonMenu("Ships");
    m.w.frames(1);
    EXPECT_EQ(m.w.find("TutorialMenu")->getComponent<TutorialMenu>()->step, 2);
    EXPECT_EQ(m.w.find("TutorStep1"), nullptr);
    EXPECT_NE(m.w.find("TutorStep2"), nullptr);

    // A window opened and closed within 0.3 s of step 2 does not count.
    m.row("damage").UpgradeThis();
    m.w.run(0.1f);
    m.win().CancelButton();
    m.w.run(0.4f);
    EXPECT_EQ(m.w.store.getInt("TutorMenu"), 0);
    EXPECT_NE(m.w.find("TutorialMenu"), nullptr);

    // One still open later completes it (no purchase needed).
    m.row("damage").UpgradeThis();
    m.w.frames(1);
    EXPECT_EQ(m.w.store.getInt("TutorMenu"), 1);
    EXPECT_EQ(m.w.store.getInt("StartCounts"), 2);
    EXPECT_EQ(m.w.find("TutorialMenu"), nullptr);
    EXPECT_EQ(m.gold(), 300);
    m.w.frames(10);
    EXPECT_EQ(steps(m.w), (std::vector<std::string>{"04_start_tutorial_upgrade", "05_tap_to_ships_button",
                                                    "06_item_upgraded"}));
    EXPECT_EQ(m.w.analytics->flushes, 3);
}

TEST(TutorialMenu, AnEarlyWindowCountsOnceTheDelayHasPassed) {
    Menu m(due(0, 1));
    m.mm().ButtonMenu("Ships");
    m.w.frames(1);
    m.row("damage").UpgradeThis();
    m.w.run(0.25f);
    EXPECT_EQ(m.w.store.getInt("TutorMenu"), 0);
    m.w.run(0.1f);
    EXPECT_EQ(m.w.store.getInt("TutorMenu"), 1);
}
