// The game's "Menu" scene as a player meets it: the grids hold every ship and captain of the
// templates, the four cameras see the showcase, and in every view the UI that is on screen lies
// inside a 1280x720 screen with no two buttons and no two labels on top of each other.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "battle/controll.h"
#include "battle/game_manager.h"
#include "battle/ship_loadout.h"
#include "platform/display.h"
#include "progression/menu_manager.h"
#include "progression/shop.h"
#include "progression/tutorial.h"
#include "progression/upgrades.h"
#include "services/profile.h"
#include "tests/support/test_world.h"

using eng::Object;

namespace {

struct Menu {
    TestWorld w;
    // `prepare` edits the profile after its first-start values, before the menu loads.
    template <class Prepare>
    explicit Menu(Prepare prepare) {
        Profile::MenuLoad(w.store);
        prepare(w.store);
        w.e().loadSceneNow("Menu");
        w.run(1);
    }
    Menu() {
        w.e().loadSceneNow("Menu");
        w.run(1);
    }
    MenuManager& mm() { return *MenuManager::Find(w.e()); }
    void press(const std::string& name) {
        Object* o = w.find(name);
        ASSERT_TRUE(o) << name;
        ASSERT_TRUE(o->getComponent<eng::Button>()->press()) << name;
        w.frames(1);
    }
};

// A UI element's rectangle in canvas pixels, folded through its parents' positions and scales.
struct Rect {
    const Object* object;
    float x0, y0, x1, y1;
    bool overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

std::string path(const Object* o) {
    return o->parent() ? path(o->parent()) + "/" + o->name : o->name;
}

bool isAncestor(const Object* a, const Object* b) {
    for (const Object* p = b->parent(); p; p = p->parent())
        if (p == a) return true;
    return false;
}

// The on-screen rectangles of one component type under the canvas: objects moved far away (hidden
// panels) and folded ones (zero scale: the message plane at rest) are not on screen.
template <class T>
std::vector<Rect> onScreen(Object& canvas) {
    std::vector<Rect> out;
    struct Walk {
        std::vector<Rect>& out;
        void operator()(const Object& o, eng::Vec2 at, eng::Vec2 scale) {
            if (!o.activeSelf()) return;
            at = {at.x + o.localPosition().x * scale.x, at.y + o.localPosition().y * scale.y};
            scale = {scale.x * o.localScale().x, scale.y * o.localScale().y};
            if (std::abs(at.y) > 5000 || scale.x == 0 || scale.y == 0) return;
            if (const T* c = o.getComponent<T>(); c && c->enabled) {
                const float hw = c->size.x * scale.x / 2, hh = c->size.y * scale.y / 2;
                out.push_back({&o, at.x - hw, at.y - hh, at.x + hw, at.y + hh});
            }
            for (const eng::ObjectRef& r : o.children())
                if (const Object* c = r.get()) (*this)(*c, at, scale);
        }
    };
    Walk{out}(canvas, {0, 0}, {1, 1});
    return out;
}

template <class T>
size_t expectLaidOut(Object& root, const std::string& view) {
    const std::vector<Rect> rects = onScreen<T>(root);
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& a = rects[i];
        EXPECT_TRUE(a.x0 >= -640 && a.x1 <= 640 && a.y0 >= -360 && a.y1 <= 360)
            << view << ": " << path(a.object) << " leaves the screen";
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const Rect& b = rects[j];
            if (isAncestor(a.object, b.object) || isAncestor(b.object, a.object)) continue;
            EXPECT_FALSE(a.overlaps(b)) << view << ": " << path(a.object) << " overlaps " << path(b.object);
        }
    }
    return rects.size();
}

// `root` is the canvas, or an overlay (a window, the loading hint) checked on its own.
void expectLayout(Menu& m, const std::string& view, const std::string& root = "Canvas") {
    Object* o = m.w.find(root);
    ASSERT_TRUE(o) << root;
    if (root != "Canvas") {
        EXPECT_EQ(o->parent(), m.w.find("Canvas")) << root;
    }
    const size_t buttons = expectLaidOut<eng::Button>(*o, view);
    EXPECT_GT(buttons + expectLaidOut<eng::Text>(*o, view), 0u) << view;
}

bool seen(Object* o) {
    if (!o) return false;
    for (auto* r : o->getComponentsInChildren<eng::MeshRenderer>())
        if (r->isVisible()) return true;
    return false;
}

}  // namespace

TEST(MenuScene, GridsHoldEveryTemplate) {
    Menu m;
    MenuManager& mm = m.mm();
    GameManager* gm = GameManager::Find(m.w.e());
    ASSERT_TRUE(gm);
    ASSERT_EQ(gm->skinShip.size(), size_t(Profile::kShipModels));
    ASSERT_EQ(gm->skinCapitan.size(), size_t(Profile::kCapitans));
    EXPECT_EQ(mm.ContentShip.get()->childCount(), Profile::kShipModels);
    EXPECT_EQ(mm.ContentCapitan.get()->childCount(), Profile::kCapitans);
    for (int i = 0; i < Profile::kShipModels; ++i) EXPECT_TRUE(m.w.find(Profile::ShipKey(i))) << i;
    for (int i = 0; i < Profile::kCapitans; ++i) EXPECT_TRUE(m.w.find(Profile::CapitanKey(i))) << i;
    // Every object the menu finds by name is there.
    EXPECT_TRUE(mm.uaS1.get() && mm.uaS2.get() && mm.uaC1.get() && mm.uaC2.get());
    EXPECT_TRUE(mm.ShipResp.get() && mm.CapitanResp.get() && mm.modelShip.get() && mm.capitanPlace.get());
    for (const char* n : {"t_gold", "InfoText", "b_sounds", "Canvas", "s_coins", "GameManager"})
        EXPECT_TRUE(m.w.find(n)) << n;
    EXPECT_EQ(m.w.find("t_gold")->getComponent<eng::Text>()->text, "0");
    // A fresh profile can afford nothing, so the arrows are out.
    EXPECT_FALSE(m.w.find("upgradeArrowS1") || m.w.find("upgradeArrowC2"));
    EXPECT_GT(mm.minShipPrice, 0);
    EXPECT_LT(mm.minShipPrice, MenuManager::kNoPrice);
}

TEST(MenuScene, EveryViewIsLaidOutAndSeesItsShowcase) {
    Menu m;
    MenuManager& mm = m.mm();
    expectLayout(m, "main");
    EXPECT_TRUE(seen(mm.modelShip.get()));
    EXPECT_FALSE(seen(mm.CapitanResp.get()));

    m.press("b_ships");
    expectLayout(m, "ships");
    EXPECT_TRUE(seen(mm.modelShip.get()));
    EXPECT_TRUE(mm.StatsShip.get()->activeInHierarchy());
    m.press("Ship3");  // not owned: the buy button takes the upgrade rows' place
    EXPECT_TRUE(mm.ButtonBuy.get()->activeSelf());
    expectLayout(m, "ships, offer");
    EXPECT_TRUE(seen(mm.modelShip.get()));

    m.press("b_back_ships");
    m.press("b_cannons");
    expectLayout(m, "cannons");
    EXPECT_TRUE(seen(mm.modelShip.get()));

    m.press("b_back_cannons");
    m.press("b_capitan");
    m.press("Capitan2");
    expectLayout(m, "captains, offer");
    EXPECT_TRUE(seen(mm.CapitanResp.get()));
    EXPECT_FALSE(seen(mm.ShipResp.get()));

    m.press("b_back_capitan");
    EXPECT_EQ(mm.curMode, "Main");
}

TEST(MenuScene, BuyingThroughTheButtons) {
    Menu m;
    MenuManager& mm = m.mm();
    const int price = m.w.find("Ship1")->getComponent<OnGridButton>()->price;
    m.w.store.setInt(ProfileKey::Gold, price);
    m.w.frames(1);
    EXPECT_TRUE(m.w.find("upgradeArrowS1"));  // the gold covers the cheapest ship
    m.press("b_ships");
    auto shownHp = [&] {
        return m.w.find("up_maxHp")->findChild("t_count")->getComponent<eng::Text>()->text;
    };
    const float baseHp = GameManager::Find(m.w.e())->ShipController.get()->getComponent<Controll>()->maxHp;
    EXPECT_EQ(shownHp(), std::to_string(int(baseHp)));
    m.press("Ship1");
    m.press("b_buy");
    // The rows now show the bought ship's own bonuses.
    EXPECT_EQ(shownHp(),
              std::to_string(int(baseHp) + m.w.store.getInt(Profile::ShipStatKey(1, ShipStat::maxHp))));
    EXPECT_EQ(m.w.store.getInt(ProfileKey::Gold), 0);
    EXPECT_EQ(m.w.store.getInt(Profile::ShipKey(1)), 1);
    EXPECT_EQ(m.w.store.getInt(ProfileKey::CurShips), 1);
    EXPECT_EQ(m.w.find("t_gold")->getComponent<eng::Text>()->text, "0");
    EXPECT_FALSE(mm.ButtonBuy.get()->activeSelf());
    expectLayout(m, "ships, after buying");
}

TEST(MenuScene, UpgradeThroughItsWindow) {
    Menu m([](eng::ProfileStore& s) { s.setInt(ProfileKey::Gold, 1000); });
    m.press("b_ships");
    // One row per stat; each reads the current ship's values.
    for (const char* stat : Profile::kStats) EXPECT_TRUE(m.w.find(std::string("up_") + stat)) << stat;
    const std::string cannons = m.w.find("up_cannons")->findChild("t_count")->getComponent<eng::Text>()->text;
    EXPECT_NE(cannons.find(" / 4"), std::string::npos) << cannons;  // ship 0's limit
    const int price = m.w.find("up_maxHp")->getComponent<ButtonUpgrade>()->Price;
    m.press("up_maxHp");
    ASSERT_TRUE(m.w.find("UpgradeWindow"));
    // The window names the stat it raises, as the row does.
    EXPECT_EQ(m.w.find("UpgradeWindow")->findChild("t_name")->getComponent<eng::Text>()->text, "升级船体");
    expectLayout(m, "upgrade window", "UpgradeWindow");
    m.press("b_upgrade");
    EXPECT_EQ(m.w.store.getInt(ProfileKey::Gold), 1000 - price);
    EXPECT_GT(m.w.store.getInt(Profile::ShipStatKey(0, ShipStat::maxHp)), 0);
    m.press("b_close");
    EXPECT_FALSE(m.w.find("UpgradeWindow"));
    expectLayout(m, "ships after an upgrade");
}

TEST(MenuScene, TutorialAndLoadingHintAreLaidOut) {
    Menu m([](eng::ProfileStore& s) { s.setInt(ProfileKey::StartCounts, 1); });
    EXPECT_EQ(m.w.store.getInt(ProfileKey::Gold), TutorialMenu::kGrant);
    EXPECT_TRUE(m.w.find("TutorStep1"));
    expectLayout(m, "main, tutorial step 1");
    m.press("b_ships");
    EXPECT_TRUE(m.w.find("TutorStep2"));
    EXPECT_FALSE(m.w.find("TutorStep1"));
    expectLayout(m, "ships, tutorial step 2");
    m.press("b_back_ships");
    m.press("b_start");
    Object* hint = m.w.find("LoadingHint");
    ASSERT_TRUE(hint);
    int shown = 0;
    for (const eng::ObjectRef& r : hint->children())
        if (r.get()->name.rfind("Hint", 0) == 0) shown += r.get()->activeSelf();
    EXPECT_EQ(shown, 1);
    expectLayout(m, "loading hint", "LoadingHint");
}

// The showcase shows each ship model with the mounts its ship fights with: the numbered cannons, the
// chain-shot and the mine dummies of the model in the menu match the player's ship of that model in
// battle "1", on the first-start values and with every counted bonus raised to the top.
TEST(MenuScene, ShowcaseShowsTheMountsTheShipFightsWith) {
    struct Mounts {
        int cannons = 0, cnippel = 0, mines = 0;
    };
    for (int32_t n = 0; n < Profile::kShipModels; ++n)
        for (int32_t extra : {0, 1, 20}) {
            SCOPED_TRACE("ship " + std::to_string(n) + ", counted bonuses raised by " +
                         std::to_string(extra));
            auto prepare = [&](eng::ProfileStore& s) {
                s.setInt(ProfileKey::CurShips, n);
                for (const char* stat : {ShipStat::cannons, ShipStat::cnippel, ShipStat::backMine}) {
                    const std::string key = Profile::ShipStatKey(n, stat);
                    s.setInt(key, s.getInt(key) + extra);
                }
            };
            Menu m(prepare);
            m.mm().RespShip(n);
            Mounts shown;
            const Object* model = m.mm().modelShip.get();
            ASSERT_TRUE(model);
            for (const eng::ObjectRef& r : model->getComponent<OnModelShip>()->CannonsPos->children()) {
                const Object* d = r.get();
                if (!d || d->destroyPending()) continue;
                if (d->name.starts_with("cnippelCannon"))
                    ++shown.cnippel;
                else if (d->name.starts_with("mineCannon"))
                    ++shown.mines;
                else if (!d->name.empty() && d->name.size() <= 2 && std::isdigit(d->name[0]))
                    ++shown.cannons;
            }

            TestWorld battle;
            Profile::MenuLoad(battle.store);
            prepare(battle.store);
            battle.store.setInt(ProfileKey::StartCounts, 2);
            battle.e().loadSceneNow("1");
            battle.frames(1);
            const Object* ship = GameManager::Find(battle.e())->Character.get();
            ASSERT_TRUE(ship);
            const Controll* c = ship->getComponent<Controll>();
            const Mounts fights{c->cannons, c->cnippel ? c->cnippelCount : 0,
                                c->backMine ? c->backMineCount : 0};
            EXPECT_EQ(shown.cannons, fights.cannons);
            EXPECT_EQ(shown.cnippel, fights.cnippel);
            EXPECT_EQ(shown.mines, fights.mines);
        }
}

// As a player does it: a tap where a button is drawn, and the phone's back key, from every panel.
TEST(MenuScene, BackButtonsAndTheBackKeyLeadBackToTheMainView) {
    Menu m;
    naval::InputApplier player("player");
    auto event = [&](naval::InputEvent::Kind kind, eng::Vec2 at, const std::string& name = "") {
        naval::InputEvent ev;
        ev.kind = kind;
        ev.value = at;
        ev.name = name;
        player.apply(m.w.e(), ev);
    };
    // Taps the centre of the button's rectangle as it is drawn, in screen pixels from the lower left.
    auto tap = [&](const std::string& name) {
        for (const eng::UiElement& e : eng::uiElements(m.w.e()))
            if (e.object->name == name && dynamic_cast<const eng::Button*>(e.part)) {
                const eng::Vec2 at{640 + e.centre.x, 360 + e.centre.y};
                event(naval::InputEvent::Kind::PointerDown, at);
                event(naval::InputEvent::Kind::PointerUp, at);
                m.w.frames(1);
                return;
            }
        ADD_FAILURE() << name << " is not drawn";
    };
    struct Case {
        const char* open;
        const char* mode;
        const char* back;
    };
    for (const Case& c :
         {Case{"b_ships", "Ships", "b_back_ships"}, Case{"b_cannons", "None", "b_back_cannons"},
          Case{"b_capitan", "Capitan", "b_back_capitan"}}) {
        SCOPED_TRACE(c.open);
        tap(c.open);
        EXPECT_EQ(m.mm().curMode, c.mode);
        tap(c.back);
        EXPECT_EQ(m.mm().curMode, "Main");
        tap(c.open);
        event(naval::InputEvent::Kind::Key, {}, "escape");
        m.w.frames(1);
        EXPECT_EQ(m.mm().curMode, "Main");
    }
    // On the main view there is nothing to go back to: the key changes nothing.
    event(naval::InputEvent::Kind::Key, {}, "escape");
    m.w.frames(1);
    EXPECT_EQ(m.mm().curMode, "Main");
}
