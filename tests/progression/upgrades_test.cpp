// The upgrade rows and their window: the values shown, when a step is offered, buying through the
// window, and rows, windows and profiles that must not crash the menu or sell past a limit.
#include <gtest/gtest.h>

#include "upgrade_menu_fixture.h"

using namespace eng;
using upgrade_menu::Menu;

TEST(ButtonUpgrade, RowsShowTheCurrentShipsValues) {
    struct Case {
        int32_t curShips;
        const char* stat;
        int32_t bonus;
        const char* shown;
        int32_t maxLevel;
    };
    const Case cases[] = {
        {0, "damage", 0, "10", 10},  // 10.6 truncated
        {0, "maxHp", 30, "130", 8},     {0, "speed", 2, "8", 4},
        {0, "cannons", 1, "3 / 5", 3},  // template 2 + bonus 1, limit of model 0: 3 steps add a cannon
        {0, "cannons", 4, "5 / 5", 3},  // 6 capped at the limit
        {0, "cnippel", 1, "1 / 2", 2},  {0, "backMine", 0, "0 / 3", 3},
        {1, "cannons", 1, "3 / 8", 6},  // model 1's own limits
        {1, "backMine", 5, "1 / 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stat) + " of ship " + std::to_string(c.curShips));
        Menu m([&](ProfileStore& s) {
            s.setInt("CurShips", c.curShips);
            s.setInt(Profile::ShipStatKey(c.curShips, c.stat), c.bonus);
        });
        EXPECT_EQ(m.count(c.stat), c.shown);
        EXPECT_EQ(m.row(c.stat).MaxLevel, c.maxLevel);
        EXPECT_EQ(m.text(m.rowObject(c.stat), "t_price"), std::to_string(m.row(c.stat).Price));
        EXPECT_EQ(m.row(c.stat).ico.get(), m.rowObject(c.stat)->findChild("ico"));
        EXPECT_EQ(m.row(c.stat).bgPrice.get(), m.rowObject(c.stat)->findChild("BgPrice"));
    }
}

TEST(ButtonUpgrade, StepOfferedOnlyWhenAffordableAndBelowTheLimit) {
    struct Case {
        int32_t gold, bonus;
        bool offered;
    };
    // Row "damage": price 100, 5 per step, 10 steps.
    const Case cases[] = {{100, 0, true},    {99, 0, false},   {1000, 45, true},
                          {1000, 50, false}, {1000, 49, true}, {1000, -5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("gold " + std::to_string(c.gold) + ", bonus " + std::to_string(c.bonus));
        Menu m([&](ProfileStore& s) {
            s.setInt("Gold", c.gold);
            s.setInt("Ship0damage", c.bonus);
        });
        m.w.frames(1);
        EXPECT_EQ(m.offered("damage"), c.offered);
    }
}

// A counted row sells only steps that add a mount the ship fights with: the template's count plus the
// bonus, cut to the model's limit. The stored bonus keeps its meaning; a bonus already past the last
// useful step (bought before) is shown capped and sells nothing more.
TEST(ButtonUpgrade, EveryCountedStepAddsAMountInBattle) {
    struct Case {
        const char* stat;
        int32_t bonus;
        bool offered;
        const char* shown;  // before the step
        const char* after;  // after one step bought through the window ("" when none is offered)
    };
    // Model 0: 5 cannons (template 2), 2 chain shot and 3 mine layers (template 0).
    const Case cases[] = {
        {"cannons", 2, true, "4 / 5", "5 / 5"},  // the last step: the fifth cannon
        {"cannons", 3, false, "5 / 5", ""},      // 2 + 3 is the limit: a sixth step would change nothing
        {"cannons", 7, false, "5 / 5", ""},     {"cnippel", 1, true, "1 / 2", "2 / 2"},
        {"cnippel", 2, false, "2 / 2", ""},     {"backMine", 0, true, "0 / 3", "1 / 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stat) + " bonus " + std::to_string(c.bonus));
        Menu m([&](ProfileStore& s) {
            s.setInt("Gold", 5000);
            s.setInt(Profile::ShipStatKey(0, c.stat), c.bonus);
        });
        m.w.frames(1);
        EXPECT_EQ(m.count(c.stat), c.shown);
        EXPECT_EQ(m.offered(c.stat), c.offered);
        m.row(c.stat).UpgradeThis();
        m.win().BuyThis();
        if (!c.offered) {
            EXPECT_EQ(m.gold(), 5000) << "a step that adds nothing was sold";
            EXPECT_EQ(m.w.store.getInt(Profile::ShipStatKey(0, c.stat)), c.bonus);
            continue;
        }
        EXPECT_EQ(m.gold(), 5000 - m.row(c.stat).Price);
        EXPECT_EQ(m.count(c.stat), c.after);
    }
}

TEST(UpgradeWindow, BuyingStepsUntilTheLimitThenCloses) {
    Menu m([](ProfileStore& s) {
        s.setInt("Gold", 1000);
        s.setInt("Ship0damage", 40);
    });
    m.row("damage").UpgradeThis();
    ASSERT_NE(m.window(), nullptr);
    EXPECT_EQ(m.window()->parent(), m.w.find("Canvas"));
    EXPECT_TRUE(m.w.e().log().contains("Rowdamage"));
    EXPECT_EQ(m.clicks(), 1);
    EXPECT_EQ(m.win().PrefName, "Ship0damage");
    EXPECT_EQ(m.text(m.window(), "t_from"), "50");  // 10.6 + 40
    EXPECT_EQ(m.text(m.window(), "t_to"), "55");
    EXPECT_EQ(m.text(m.window(), "t_price"), "100");
    EXPECT_EQ(m.window()->findChild("ico")->getComponent<Image>()->sprite, "ico_damage");

    // Level 8 of 10: the first step leaves the window open for the next.
    m.win().BuyThis();
    EXPECT_EQ(m.gold(), 900);
    EXPECT_EQ(m.w.store.getInt("Ship0damage"), 45);
    EXPECT_EQ(m.coins(), 1);
    EXPECT_EQ(m.w.find("t_gold")->getComponent<Text>()->text, "900");
    EXPECT_EQ(m.count("damage"), "55");  // every row refreshed
    ASSERT_NE(m.window(), nullptr);
    EXPECT_EQ(m.text(m.window(), "t_from"), "55");
    EXPECT_EQ(m.text(m.window(), "t_to"), "60");

    // Level 9: the last step closes the window and the row stops offering.
    m.win().BuyThis();
    EXPECT_EQ(m.w.store.getInt("Ship0damage"), 50);
    EXPECT_EQ(m.gold(), 800);
    EXPECT_EQ(m.window(), nullptr);
    m.w.frames(1);
    EXPECT_EQ(m.w.find("UpgradeWindow"), nullptr);
    EXPECT_FALSE(m.offered("damage"));
}

TEST(UpgradeWindow, ClosesAfterTheLastAffordableStepAndRefusesWithoutGold) {
    Menu m([](ProfileStore& s) { s.setInt("Gold", 150); });
    m.row("damage").UpgradeThis();
    m.win().BuyThis();
    EXPECT_EQ(m.gold(), 50);
    EXPECT_EQ(m.window(), nullptr);  // still below the limit, but 50 gold buys no more

    m.w.frames(1);
    m.w.store.setInt("Gold", 100);
    m.row("damage").UpgradeThis();
    m.w.store.setInt("Gold", 99);
    const int clicks = m.clicks();
    m.win().BuyThis();
    EXPECT_EQ(m.clicks(), clicks + 1);
    EXPECT_EQ(m.gold(), 99);
    EXPECT_EQ(m.w.store.getInt("Ship0damage"), 5);
    EXPECT_NE(m.window(), nullptr);  // the window stays open
    m.win().CancelButton();
    EXPECT_EQ(m.clicks(), clicks + 2);
    EXPECT_EQ(m.window(), nullptr);
}

TEST(UpgradeWindow, TwoWindowsDoNotSellPastTheLimit) {
    Menu m([](ProfileStore& s) {
        s.setInt("Gold", 1000);
        s.setInt("Ship0damage", 45);
    });
    m.row("damage").UpgradeThis();
    Object* first = m.window();
    m.row("damage").UpgradeThis();
    first->getComponent<UpgradeWindow>()->BuyThis();
    ASSERT_NE(m.window(), nullptr);  // the second one
    m.win().BuyThis();
    EXPECT_EQ(m.w.store.getInt("Ship0damage"), 50);
    EXPECT_EQ(m.gold(), 900);
    EXPECT_EQ(m.window(), nullptr);
}

TEST(ButtonUpgrade, SwitchingTheShipRefreshesEveryRow) {
    Menu m([](ProfileStore& s) {
        s.setInt("Ship0cannons", 1);
        s.setInt("Ship1cannons", 3);
        s.setInt("Ship1maxHp", 70);
    });
    EXPECT_EQ(m.count("cannons"), "3 / 5");
    m.w.store.setInt("CurShips", 1);
    m.mm().RefreshUpgradeRows();
    EXPECT_EQ(m.count("cannons"), "5 / 8");
    EXPECT_EQ(m.count("maxHp"), "170");
    m.row("cannons").UpgradeThis();
    EXPECT_EQ(m.win().PrefName, "Ship1cannons");
}

// A profile edited outside the game, or a row with a zero step, stops only the step that needs it.
// A "CurShips" outside the ship list names no ship: no row reads or writes a key for it, none sells.
TEST(ButtonUpgrade, BadShipIndexAndZeroStepStopOnlyTheirStep) {
    for (int32_t bad : {-1, 2, 7, 1 << 30, INT32_MAX}) {  // the fixture has models 0 and 1 only
        SCOPED_TRACE(bad);
        Menu m([&](ProfileStore& s) {
            s.setInt("CurShips", bad);
            s.setInt("Gold", 5000);
        });
        m.w.frames(2);
        const size_t keys = m.w.store.entries().size();
        for (const upgrade_menu::RowSpec& r : upgrade_menu::kRows) {
            SCOPED_TRACE(r.stat);
            EXPECT_EQ(m.count(r.stat), "");  // nothing to show for a ship that does not exist
            EXPECT_EQ(m.text(m.rowObject(r.stat), "t_price"), std::to_string(r.price));
            EXPECT_FALSE(m.offered(r.stat));
            m.row(r.stat).UpgradeThis();
            EXPECT_EQ(m.window(), nullptr);
        }
        EXPECT_EQ(m.gold(), 5000);
        EXPECT_EQ(m.w.store.entries().size(), keys);
        EXPECT_TRUE(m.w.e().log().contains("ButtonUpgrade Rowcannons: \"CurShips\" " + std::to_string(bad) +
                                           " is not in the ship list (2 entries), nothing is sold"));
    }

    const std::string zeroRow = "," + upgrade_menu::row({"damage", 100, 10, 0}, "Zero");
    Menu m([](ProfileStore& s) { s.setInt("Gold", 5000); }, zeroRow);
    m.w.frames(3);
    Object* zero = m.rowObject("damageZero");
    ASSERT_EQ(zero->getComponent<ButtonUpgrade>()->numberPlus, 0);
    EXPECT_FALSE(zero->getComponent<Button>()->enabled);
    size_t warnings = 0;
    for (const std::string& l : m.w.e().log().lines()) warnings += l.find("numberPlus") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
    // A window opened from it anyway sells nothing.
    zero->getComponent<ButtonUpgrade>()->UpgradeThis();
    m.win().BuyThis();
    EXPECT_EQ(m.gold(), 5000);
    EXPECT_EQ(m.w.store.getInt("Ship0damage"), 0);
}

TEST(UpgradeWindow, WithoutMenuManagerOrTemplateNothingHappens) {
    Menu m([](ProfileStore& s) { s.setInt("Gold", 5000); });
    m.mm().UpgradeWindow = ObjectRef();
    m.row("damage").UpgradeThis();
    EXPECT_EQ(m.window(), nullptr);
    EXPECT_TRUE(m.w.e().log().contains("ButtonUpgrade: no upgrade window template"));
}
