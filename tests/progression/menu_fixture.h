// A tiny menu scene for the menu manager and shop tests: seven ship models (the seventh beyond the
// showcase's scale table), three captains, both grids, the buy button, the arrows, the labels and
// the sounds. The arrows are lit in the scene. Each ship model's mount dummies are "1" to "10", the five
// chain-shot and the five mine dummies, a long name and a short name that is not a number.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "progression/menu_manager.h"
#include "progression/shop.h"
#include "services/profile.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

namespace menu_fixture {

inline constexpr int kShips = 7;
inline constexpr int kCapitans = 3;
inline constexpr int kShipPrice[kShips] = {0, 300, 800, 1600, 2800, 4500, 6000};
inline constexpr int kCapitanPrice[kCapitans] = {0, 150, 250};

inline std::string shipModel(int i) {
    const std::string id = "model" + std::to_string(i);
    std::string mounts;
    std::vector<std::string> names = {"Deck", "ab"};
    for (int k = 1; k <= 10; ++k) names.push_back(std::to_string(k));
    for (const char* stem : {"cnippelCannon", "mineCannon"})
        for (int k = 1; k <= 5; ++k) names.push_back(stem + (k == 1 ? std::string() : std::to_string(k)));
    for (const std::string& n : names)
        mounts += (mounts.empty() ? "" : ",") + std::string(R"({"name": ")") + n + "\"}";
    return R"({"id": ")" + id + R"(", "name": "Model)" + std::to_string(i) + R"(", "scale": [2, 2, 2],
        "components": [{"type": "OnModelShip", "maxCannons": )" +
           std::to_string(4 + i) + R"(, "Icon": "ship)" + std::to_string(i) + R"(", "Price": )" +
           std::to_string(kShipPrice[i]) + R"(, "CannonsPos": {"ref": ")" + id + R"(.cp"},
            "Capitan": {"ref": ")" +
           id + R"(.seat"}}],
        "children": [{"id": ")" +
           id + R"(.cp", "name": "CannonsPos", "children": [)" + mounts + R"(]},
                     {"id": ")" +
           id + R"(.seat", "name": "Seat"}]})";
}

inline std::string capitan(int i) {
    return R"({"id": "cap)" + std::to_string(i) + R"(", "name": "Cap)" + std::to_string(i) +
           R"(", "components": [{"type": "CharacterIcon", "Icon": "cap)" + std::to_string(i) +
           R"(", "Price": )" + std::to_string(kCapitanPrice[i]) + "}]}";
}

inline constexpr const char* kItem = R"({"id": "item", "name": "Item",
    "components": [
        {"type": "Image", "color": [0.5, 0.5, 0.5, 1]},
        {"type": "Button", "target": {"ref": "item"}, "component": "OnGridButton", "method": "ButtonPress"},
        {"type": "OnGridButton", "Icon": {"ref": "item.icon"}, "Price": {"ref": "item.price"},
         "CannonPanel": {"ref": "item.cp"}, "MaxCannon": {"ref": "item.max"}}],
    "children": [
        {"id": "item.icon", "name": "Icon", "components": [{"type": "Image"}]},
        {"name": "PriceTag", "children": [{"id": "item.price", "name": "Price", "components": [{"type": "Text"}]}]},
        {"id": "item.cp", "name": "CannonPanel",
         "children": [{"id": "item.max", "name": "MaxCannon", "components": [{"type": "Text"}]}]}]})";

// The scene objects the menu finds by name, each of which a test may leave out.
struct Parts {
    bool labels = true;   // "t_gold", "InfoText", "b_sounds"
    bool arrows = true;   // the four buy arrows
    bool anchors = true;  // "ShipResp", "CapitanResp"
    bool canvas = true;   // "Canvas" (the UI lives under "UI" either way)
};

inline std::string scene(const Parts& parts = {}) {
    std::string templates = kItem;
    for (int i = 0; i < kShips; ++i) templates += "," + shipModel(i);
    for (int i = 0; i < kCapitans; ++i) templates += "," + capitan(i);
    templates +=
        R"(, {"id": "window", "name": "UpgradeWindowTemplate"}, {"id": "hint", "name": "LoadingHint", "components": [{"type": "MiniTutor"}]})";
    std::string skinShip, skinCapitan;
    for (int i = 0; i < kShips; ++i)
        skinShip += std::string(i ? "," : "") + R"({"ref": "model)" + std::to_string(i) + "\"}";
    for (int i = 0; i < kCapitans; ++i)
        skinCapitan += std::string(i ? "," : "") + R"({"ref": "cap)" + std::to_string(i) + "\"}";

    std::string ui = R"(
        {"id": "main", "name": "MainView"},
        {"id": "ships", "name": "ShipsPanel", "position": [10, 40, 0], "children": [
            {"id": "contentShip", "name": "ContentShip",
             "components": [{"type": "FillGrid", "itemTemplate": {"ref": "item"}, "Ships": true}]}]},
        {"id": "cannons", "name": "CannonsPanel"},
        {"id": "capitan", "name": "CapitanPanel", "position": [20, 40, 0], "children": [
            {"id": "contentCapitan", "name": "ContentCapitan",
             "components": [{"type": "FillGrid", "itemTemplate": {"ref": "item"}, "Capitan": true}]}]},
        {"id": "buy", "name": "b_buy", "components": [
            {"type": "ButtonBuy", "textPrice": {"ref": "buy.price"}},
            {"type": "Button", "target": {"ref": "buy"}, "component": "ButtonBuy", "method": "TryBuy"}],
         "children": [{"id": "buy.price", "name": "t_buyPrice", "components": [{"type": "Text"}]}]},
        {"id": "stats", "name": "StatsShip", "children": [{"name": "visual"}]})";
    if (parts.arrows)
        for (const char* a : {"upgradeArrowS1", "upgradeArrowS2", "upgradeArrowC1", "upgradeArrowC2"})
            ui += std::string(R"(, {"name": ")") + a + R"("})";
    if (parts.labels)
        ui += R"(,
        {"name": "t_gold", "components": [{"type": "Text"}]},
        {"name": "b_sounds", "components": [{"type": "Image", "color": [0.8, 0.6, 0.4, 1]}]},
        {"id": "info", "name": "InfoText", "components": [
            {"type": "InfoPlane", "t_info": {"ref": "info.text"}, "ColorTemplate": [1, 0, 0, 1], "speed": 4}],
         "children": [{"id": "info.text", "name": "t_info", "components": [{"type": "Text"}]}]})";

    std::string objects = R"(
        {"name": "GameManager", "components": [{"type": "GameManager", "GameScene": false,
            "skinShip": [)" +
                          skinShip + R"(], "skinCapitan": [)" + skinCapitan + R"(]}]},
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, 1, 0], "components": [{"type": "Camera"}]},
        {"name": "s_coins", "components": [{"type": "AudioSource"}]},
        {"name": "AnalyticsHost", "components": [{"type": "Metrica"}]},
        {"name": ")" + std::string(parts.canvas ? "Canvas" : "UI") +
                          R"(", "components": [{"type": "Canvas"}], "children": [)" + ui + R"(]},
        {"name": "MenuManager", "components": [{"type": "AudioSource"}, {"type": "MenuManager",
            "MainScene": {"ref": "main"}, "Ships": {"ref": "ships"}, "Cannons": {"ref": "cannons"},
            "Capitan": {"ref": "capitan"}, "ButtonBuy": {"ref": "buy"}, "StatsShip": {"ref": "stats"},
            "ContentShip": {"ref": "contentShip"}, "ContentCapitan": {"ref": "contentCapitan"},
            "UpgradeWindow": {"ref": "window"}, "miniTutor": {"ref": "hint"}}]})";
    if (parts.anchors) objects += R"(, {"name": "ShipResp", "position": [0, 0, 5]}, {"name": "CapitanResp"})";
    return R"({"templates": [)" + templates + R"(], "objects": [)" + objects + "]}";
}

// A menu with the profile set up by `prepare` (after the first-start values) and the scene started.
struct Menu {
    // A scenes folder of its own: the analytics host's move on to "Menu" finds no file and the test's
    // scene stays.
    TestWorld w{1, processTempDir("menu_scenes")};
    template <class Prepare>
    explicit Menu(Prepare prepare, const Parts& parts = {}) {
        Profile::MenuLoad(w.store);
        prepare(w.store);
        w.load(scene(parts), "Menu");
        w.frames(1);
    }
    Menu() : Menu([](eng::ProfileStore&) {}) {}
    MenuManager& mm() { return *MenuManager::Find(w.e()); }
    eng::ProfileStore& store() { return w.store; }
    int gold() { return w.store.getInt(ProfileKey::Gold); }
    eng::Object* item(const std::string& name) { return w.find(name); }
    OnGridButton& button(const std::string& name) { return *item(name)->getComponent<OnGridButton>(); }
    ButtonBuy& buyButton() { return *mm().ButtonBuy.get()->getComponent<ButtonBuy>(); }
    int clicks() { return mm().object().getComponent<eng::AudioSource>()->playCount; }
    // Names of the mount dummies the showcase keeps (those not waiting to be destroyed).
    std::vector<std::string> shownMounts() {
        std::vector<std::string> out;
        eng::Object* model = mm().modelShip.get();
        if (!model) return out;
        for (const eng::ObjectRef& r : model->findChild("CannonsPos")->children())
            if (eng::Object* m = r.get(); m && !m->destroyPending()) out.push_back(m->name);
        return out;
    }
    // The captains shown: the template names of the live clones on the seat and at "CapitanResp".
    std::vector<std::string> liveChildren(eng::Object* o) {
        std::vector<std::string> out;
        if (o)
            for (const eng::ObjectRef& r : o->children())
                if (eng::Object* c = r.get(); c && !c->destroyPending()) out.push_back(c->name);
        return out;
    }
};

}  // namespace menu_fixture
