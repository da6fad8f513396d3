// The menu manager on a tiny menu scene: the battle rotation of the start, sound, the views and their
// camera positions, the ship and captain showcase, the buy arrows, the gold label, and a profile or
// scene that is not what the game wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "menu_fixture.h"
#include "progression/tutorial.h"

using namespace menu_fixture;
using eng::Object;

namespace {

bool logHas(TestWorld& w, const std::string& part) {
    const auto& lines = w.e().log().lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

eng::Vec3 cameraAt(Menu& m) {
    return m.w.e().mainCamera()->object().position();
}

void expectNear(eng::Vec3 a, eng::Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

}  // namespace

// --- Start: the battle rotation --------------------------------------------------------------------

TEST(MenuStart, RotationAndLoadingHint) {
    struct Case {
        int32_t counter;
        const char* level;  // the scene the loading hint loads
        int32_t after;
        bool logged;  // a counter no battle is named by
    };
    // clang-format off
    const Case cases[] = {
        {0, "0", 1, false},          // fresh profile: the tutorial battle, then 1
        {1, "1", 2, false},
        {3, "3", 1, false},          // the last battle wraps to 1
        {-7, "1", 2, true},          // edited store: battle 1, not a scene that does not exist
        {INT32_MAX, "1", 2, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        Menu m([&](eng::ProfileStore& s) { s.setInt(ProfileKey::StartCounts, c.counter); });
        Object* canvas = m.w.find("Canvas");
        const int before = canvas->childCount();
        m.mm().StartGame();
        EXPECT_EQ(m.store().getInt(ProfileKey::StartCounts), c.after);
        ASSERT_EQ(canvas->childCount(), before + 1);
        EXPECT_EQ(canvas->child(before)->getComponent<MiniTutor>()->level, c.level);
        EXPECT_EQ(logHas(m.w, "names no battle"), c.logged);
    }
}

// --- Sound -----------------------------------------------------------------------------------------

TEST(MenuSound, StartStateAndToggle) {
    const eng::Color sceneColour{0.8f, 0.6f, 0.4f, 1};
    {
        Menu m([](eng::ProfileStore& s) { s.setInt(ProfileKey::Sounds, 1); });
        eng::Image* b = m.w.find("b_sounds")->getComponent<eng::Image>();
        EXPECT_EQ(m.w.e().listenerVolume, 0);
        EXPECT_FLOAT_EQ(b->color.a, 0.3f);
        m.mm().ButtonSounds();
        EXPECT_EQ(m.w.e().listenerVolume, 1);
        EXPECT_EQ(b->color, (eng::Color{1, 1, 1, 1}));
        EXPECT_EQ(m.store().getInt(ProfileKey::Sounds), 0);
        m.mm().ButtonSounds();
        EXPECT_EQ(m.store().getInt(ProfileKey::Sounds), 1);
        EXPECT_EQ(m.w.e().listenerVolume, 0);
    }
    {
        Menu m;  // sound on: the button keeps the scene's colour
        EXPECT_EQ(m.w.e().listenerVolume, 1);
        EXPECT_EQ(m.w.find("b_sounds")->getComponent<eng::Image>()->color, sceneColour);
    }
    {
        // An edited value at the end of the range counts as muted and toggles to sound on (1 - value
        // would overflow).
        Menu m([](eng::ProfileStore& s) { s.setInt(ProfileKey::Sounds, INT32_MIN); });
        EXPECT_EQ(m.w.e().listenerVolume, 0);
        m.mm().ButtonSounds();
        EXPECT_EQ(m.store().getInt(ProfileKey::Sounds), 0);
        EXPECT_EQ(m.w.e().listenerVolume, 1);
    }
}

// --- Views -----------------------------------------------------------------------------------------

TEST(MenuViews, PanelsCameraAndMode) {
    Menu m;
    MenuManager& mm = m.mm();
    Object* ships = mm.Ships.get();
    Object* capitan = mm.Capitan.get();
    EXPECT_EQ(mm.curMode, "Main");
    EXPECT_FLOAT_EQ(mm.menuY, 40);
    EXPECT_TRUE(mm.MainScene.get()->activeSelf());
    EXPECT_GT(ships->localPosition().y, 9000);
    expectNear(cameraAt(m), {-1, 43, -36});

    struct Step {
        const char* name;
        const char* mode;
        eng::Vec3 camera;
        bool shipsShown, capitanShown, cannons, main;
    };
    const Step steps[] = {
        {"Ships", "Ships", {-5.9f, 41, -36}, true, false, false, false},
        {"Cannons", "None", {-6.5f, 45, -36}, false, false, true, false},
        {"Capitan", "Capitan", {-40, 45, -36}, false, true, false, false},
        {"Menu", "Main", {-1, 43, -36}, false, false, false, true},
        {"Ships", "Ships", {-5.9f, 41, -36}, true, false, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const int clicks = m.clicks();
        mm.ButtonMenu(s.name);
        EXPECT_EQ(m.clicks(), clicks + 1);
        EXPECT_EQ(mm.curMode, s.mode);
        expectNear(cameraAt(m), s.camera);
        EXPECT_EQ(ships->localPosition().y == 40, s.shipsShown);
        EXPECT_EQ(capitan->localPosition().y == 40, s.capitanShown);
        EXPECT_FLOAT_EQ(ships->localPosition().x, 10);
        EXPECT_FLOAT_EQ(capitan->localPosition().x, 20);
        EXPECT_EQ(mm.Cannons.get()->activeSelf(), s.cannons);
        EXPECT_EQ(mm.MainScene.get()->activeSelf(), s.main);
        EXPECT_FALSE(mm.ButtonBuy.get()->activeSelf());
        EXPECT_TRUE(mm.StatsShip.get()->activeSelf());
        // The grids stay active while moved away, so their items keep counting.
        EXPECT_TRUE(ships->activeSelf() && capitan->activeSelf());
    }

    // Any other name only clicks.
    const int clicks = m.clicks();
    mm.ButtonMenu("menu");
    EXPECT_EQ(m.clicks(), clicks + 1);
    EXPECT_EQ(mm.curMode, "Ships");
    expectNear(cameraAt(m), {-5.9f, 41, -36});
}

// --- Showcase --------------------------------------------------------------------------------------

TEST(MenuShowcase, MountsFollowTheBoughtLevels) {
    Menu m([](eng::ProfileStore& s) {
        s.setInt(Profile::ShipStatKey(4, ShipStat::cannons), 4);
        s.setInt(Profile::ShipStatKey(4, ShipStat::cnippel), 0);
        s.setInt(Profile::ShipStatKey(4, ShipStat::backMine), 2);
        s.setInt(ProfileKey::CurCapitan, 2);
    });
    MenuManager& mm = m.mm();
    mm.RespShip(4);
    Object* model = mm.modelShip.get();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->parent(), mm.ShipResp.get());
    EXPECT_FLOAT_EQ(model->localScale().x, 0.35f);
    EXPECT_EQ(model->localPosition(), (eng::Vec3{}));
    const std::vector<std::string> kept = {"Deck", "ab", "1", "2", "3", "4", "mineCannon", "mineCannon2"};
    EXPECT_EQ(m.shownMounts(), kept);
    // The selected captain sits on the new model and stands alone at its anchor.
    EXPECT_EQ(m.liveChildren(mm.capitanPlace.get()), std::vector<std::string>{"Cap2"});
    EXPECT_EQ(mm.capitanPlace.get()->parent(), model);
    EXPECT_EQ(m.liveChildren(mm.CapitanResp.get()), std::vector<std::string>{"Cap2"});

    // Rebuilds within one frame leave one set once the frame ends.
    mm.RespShip(1);
    mm.RespShip(2);
    m.w.frames(1);
    EXPECT_EQ(mm.ShipResp.get()->childCount(), 1);
    EXPECT_EQ(mm.CapitanResp.get()->childCount(), 1);

    struct Scale {
        int ship;
        float scale;
    };
    for (Scale s :
         {Scale{0, 0.55f}, Scale{1, 0.55f}, Scale{2, 0.4f}, Scale{3, 0.4f}, Scale{5, 0.35f}, Scale{6, 2}}) {
        mm.RespShip(s.ship);
        EXPECT_FLOAT_EQ(mm.modelShip.get()->localScale().y, s.scale) << "ship " << s.ship;
    }
}

TEST(MenuShowcase, CaptainsViewKeepsTheShowcase) {
    Menu m;
    MenuManager& mm = m.mm();
    mm.RespShip(3);  // a ship only looked at
    Object* shown = mm.modelShip.get();
    mm.ButtonMenu("Capitan");
    EXPECT_EQ(mm.modelShip.get(), shown);
    EXPECT_FALSE(shown->destroyPending());
    mm.ButtonMenu("Menu");  // the main view shows the selected ship again
    EXPECT_NE(mm.modelShip.get(), shown);
    EXPECT_EQ(mm.modelShip.get()->name, "Model0");
}

// --- Arrows and gold -------------------------------------------------------------------------------

TEST(MenuArrows, FollowGoldAndCheapestPrices) {
    Menu m([](eng::ProfileStore& s) { s.setInt(ProfileKey::Gold, 300); });
    MenuManager& mm = m.mm();
    auto lit = [&](const char* name) { return m.w.e().find(name) != nullptr; };
    m.w.run(0.65f);
    EXPECT_EQ(mm.minShipPrice, 300);
    EXPECT_EQ(mm.minCapitanPrice, 150);
    EXPECT_TRUE(lit("upgradeArrowS1") && lit("upgradeArrowS2"));  // gold equal to the price lights them
    EXPECT_TRUE(lit("upgradeArrowC1") && lit("upgradeArrowC2"));
    mm.SetGold(-1);
    m.w.frames(1);
    EXPECT_FALSE(lit("upgradeArrowS1") || lit("upgradeArrowS2"));
    EXPECT_TRUE(lit("upgradeArrowC1"));
}

TEST(MenuArrows, EverythingOwnedLightsOnlyFrom9999) {
    Menu m([](eng::ProfileStore& s) {
        for (int i = 0; i < kShips; ++i) s.setInt(Profile::ShipKey(i), 1);
        s.setInt(ProfileKey::Gold, 9998);
    });
    // The first half second keeps the scene's state (lit), though no ship is left to buy.
    m.w.run(0.45f);
    EXPECT_TRUE(m.w.find("upgradeArrowS1") && m.w.find("upgradeArrowS2"));
    m.w.run(0.55f);
    EXPECT_EQ(m.mm().minShipPrice, MenuManager::kNoPrice);
    EXPECT_FALSE(m.w.find("upgradeArrowS1"));
    EXPECT_TRUE(m.w.find("upgradeArrowC1"));  // captain 1 is still for sale
    m.mm().SetGold(1);
    m.w.frames(1);
    EXPECT_TRUE(m.w.find("upgradeArrowS1"));
}

TEST(MenuGold, LabelAndSums) {
    Menu m([](eng::ProfileStore& s) { s.setInt(ProfileKey::Gold, 120); });
    eng::Text* label = m.w.find("t_gold")->getComponent<eng::Text>();
    EXPECT_EQ(label->text, "120");  // on start
    m.store().setInt(ProfileKey::Gold, 7);
    m.mm().SetGold(0);  // refreshes only
    EXPECT_EQ(label->text, "7");
    EXPECT_EQ(m.gold(), 7);
    m.mm().SetGold(-10);  // callers check the balance; the sum itself has no floor
    EXPECT_EQ(m.gold(), -3);
    EXPECT_EQ(label->text, "-3");
    // An edited store near the top of the range cannot be wrapped round to a debt.
    m.store().setInt(ProfileKey::Gold, INT32_MAX - 5);
    m.mm().SetGold(300);
    EXPECT_EQ(m.gold(), INT32_MAX);
}

// --- Profiles and scenes that are not what the game wrote --------------------------------------------

TEST(MenuFaults, IndicesOutsideTheTemplateLists) {
    struct Case {
        int32_t ship, capitan;
    };
    for (Case c : {Case{99, 0}, Case{-1, 0}, Case{0, 11}, Case{0, -3}, Case{INT32_MIN, INT32_MAX}}) {
        SCOPED_TRACE(std::to_string(c.ship) + "/" + std::to_string(c.capitan));
        Menu m([&](eng::ProfileStore& s) {
            s.setInt(ProfileKey::CurShips, c.ship);
            s.setInt(ProfileKey::CurCapitan, c.capitan);
            s.setInt(ProfileKey::Gold, 50);
        });
        m.w.run(1);
        EXPECT_TRUE(logHas(m.w, "is not in the list"));
        EXPECT_EQ(m.gold(), 50);
        m.mm().ButtonMenu("Ships");
        m.mm().ButtonMenu("Capitan");
        // A grid press picks a real item and the menu goes on from there.
        m.button("Ship1").ButtonPress();
        EXPECT_EQ(m.mm().modelShip.get()->name, "Model1");
        m.button("Ship0").ButtonPress();
        EXPECT_EQ(m.store().getInt(ProfileKey::CurShips), 0);
        m.button("Capitan0").ButtonPress();
        EXPECT_EQ(m.store().getInt(ProfileKey::CurCapitan), 0);
        EXPECT_EQ(m.liveChildren(m.mm().CapitanResp.get()), std::vector<std::string>{"Cap0"});
        m.w.frames(2);
    }
}

TEST(MenuFaults, MissingSceneObjectsStopOnlyTheirStep) {
    Parts none;
    none.labels = none.arrows = none.anchors = none.canvas = false;
    Menu m([](eng::ProfileStore& s) { s.setInt(ProfileKey::Gold, 1000); }, none);
    MenuManager& mm = m.mm();
    m.w.run(1);
    EXPECT_TRUE(logHas(m.w, "\"t_gold\""));
    EXPECT_TRUE(logHas(m.w, "\"ShipResp\""));
    // Each operation does what it can without its object.
    mm.SetGold(-100);
    EXPECT_EQ(m.gold(), 900);
    mm.ButtonSounds();
    EXPECT_EQ(m.w.e().listenerVolume, 0);
    mm.InfoText("钱不够", 0);
    EXPECT_TRUE(logHas(m.w, "\"InfoText\""));
    mm.StartGame();
    EXPECT_EQ(m.store().getInt(ProfileKey::StartCounts), 1);
    EXPECT_TRUE(logHas(m.w, "no \"Canvas\""));
    mm.ButtonMenu("Ships");
    m.button("Ship2").ButtonPress();
    EXPECT_EQ(mm.modelShip.get(), nullptr);
    m.buyButton().TryBuy();
    EXPECT_EQ(m.store().getInt(Profile::ShipKey(2)), 1);
    EXPECT_EQ(m.gold(), 100);
    m.w.frames(2);
}

TEST(MenuColours, GridHighlight) {
    Menu m([](eng::ProfileStore& s) { s.setInt(ProfileKey::CurShips, 0); });
    auto colour = [&](const char* n) { return m.item(n)->getComponent<eng::Image>()->color; };
    // The fill highlights the selected item; the others keep the template's colour.
    EXPECT_EQ(colour("Ship0"), shop::kChosenColor);
    EXPECT_EQ(colour("Ship1"), (eng::Color{0.5f, 0.5f, 0.5f, 1}));
    m.mm().RefreshShipColor(3);
    EXPECT_EQ(colour("Ship3"), shop::kChosenColor);
    EXPECT_EQ(colour("Ship0"), shop::kItemColor);
    m.mm().RefreshShipColor(-1);
    EXPECT_EQ(colour("Ship0"), shop::kChosenColor);
    EXPECT_EQ(colour("Ship3"), shop::kItemColor);
    m.store().setInt(ProfileKey::CurCapitan, 2);
    m.mm().RefreshCapitanColor(-1);
    EXPECT_EQ(colour("Capitan2"), shop::kChosenColor);
    EXPECT_EQ(colour("Capitan0"), shop::kItemColor);
}
