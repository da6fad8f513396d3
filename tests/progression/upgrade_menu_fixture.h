// A tiny menu for the upgrade and menu-tutorial tests: the ship template (damage 10.6, hull 100,
// speed 6, two cannons), two ship models with their limits, the menu manager with its window
// template, "StatsShip" with "visual" and one row per stat, the gold label, the coin sound and the
// menu tutorial object.
#pragma once

#include <string>

#include "platform/display.h"
#include "progression/menu_manager.h"
#include "progression/tutorial.h"
#include "progression/upgrades.h"
#include "services/profile.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

namespace upgrade_menu {

// One row's stat and its prices and limits, from which row() builds the scene JSON. The stat name
// becomes part of the object name and id as well as the row's PrefName, so the lookups in Menu use
// the same string.
struct RowSpec {
    const char* stat;
    // Price of a step, number of steps, and bonus added per step. For damage, 10 steps of 5 end at
    // a stored bonus of 50; a zero maxLevel marks the counted rows.
    int price, maxLevel, numberPlus;
};
// Row "Row" + stat for each; the counted rows work out their MaxLevel from the model's limit on start.
inline constexpr RowSpec kRows[] = {
    {"damage", 100, 10, 5}, {"maxHp", 120, 8, 10},  {"speed", 90, 4, 1},
    {"cannons", 300, 0, 1}, {"cnippel", 400, 0, 1}, {"backMine", 500, 0, 1},
};

// `tag` tells apart a second row of the same stat.
inline std::string row(const RowSpec& r, const std::string& tag = "") {
    // The id must be unique because the button's target refers back to its own row by it. The tag
    // goes into the id and the name but not into PrefName: "damage" with tag "Zero" gives
    // "row.damageZero" and "RowdamageZero", yet both rows share the stored bonus of damage.
    const std::string id = std::string("row.") + r.stat + tag;
    return R"({"id": ")" + id + R"(", "name": "Row)" + r.stat + tag + R"(", "components": [
        {"type": "Image"},
        {"type": "Button", "target": {"ref": ")" +
           id + R"("}, "component": "ButtonUpgrade", "method": "UpgradeThis"},
        {"type": "ButtonUpgrade", "PrefName": ")" +
           r.stat + R"(", "Price": )" + std::to_string(r.price) + R"(, "MaxLevel": )" +
           std::to_string(r.maxLevel) + R"(, "numberPlus": )" + std::to_string(r.numberPlus) +
           R"(}],
        "children": [{"name": "t_count", "components": [{"type": "Text"}]},
                     {"name": "upgradeArrow", "components": [{"type": "Image"}]},
                     {"name": "BgPrice"},
                     {"name": "ico", "components": [{"type": "Image", "sprite": "ico_)" +
           r.stat + R"("}]},
                     {"name": "t_price", "components": [{"type": "Text"}]}]})";
}

// extraRows is pasted unchanged behind the fixed rows, so a non-empty value must begin with a
// comma.
inline std::string scene(const std::string& extraRows = "") {
    // Starting the list with "visual" lets every row after it be added with a leading comma.
    std::string rows = R"({"name": "visual"})";
    for (const RowSpec& r : kRows) rows += "," + row(r);
    rows += extraRows;
    return R"({
  "templates": [
    {"id": "ship", "name": "Ship", "components": [{"type": "Controll", "damage": 10.6, "maxHp": 100, "speed": 6,
        "cannons": 2, "cnippelCount": 0, "backMineCount": 0}]},
    {"id": "model0", "name": "Model0", "components": [{"type": "OnModelShip", "maxCannons": 5, "maxCnippel": 2, "maxBackMine": 3}]},
    {"id": "model1", "name": "Model1", "components": [{"type": "OnModelShip", "maxCannons": 8, "maxCnippel": 4, "maxBackMine": 1}]},
    {"id": "window", "name": "WindowTemplate", "components": [
        {"type": "UpgradeWindow", "t_from": {"ref": "w.from"}, "t_to": {"ref": "w.to"}, "ico": {"ref": "w.ico"},
         "price": {"ref": "w.price"}}],
     "children": [{"id": "w.from", "name": "t_from", "components": [{"type": "Text"}]},
                  {"id": "w.to", "name": "t_to", "components": [{"type": "Text"}]},
                  {"id": "w.ico", "name": "ico", "components": [{"type": "Image"}]},
                  {"id": "w.price", "name": "t_price", "components": [{"type": "Text"}]}]}
  ],
  "objects": [
    {"name": "GameManager", "components": [{"type": "GameManager", "GameScene": false, "ShipController": {"ref": "ship"},
        "skinShip": [{"ref": "model0"}, {"ref": "model1"}]}]},
    {"name": "s_coins", "components": [{"type": "AudioSource"}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "t_gold", "components": [{"type": "Text"}]},
        {"id": "stats", "name": "StatsShip", "children": [)" +
           rows + R"(]},
        {"id": "ships", "name": "ShipsPanel"},
        {"id": "tut1", "name": "TutorStep1", "active": false},
        {"id": "tut2", "name": "TutorStep2", "active": false}]},
    {"name": "MenuManager", "components": [{"type": "AudioSource"}, {"type": "MenuManager",
        "Ships": {"ref": "ships"}, "StatsShip": {"ref": "stats"}, "UpgradeWindow": {"ref": "window"}}]},
    {"name": "TutorialMenu", "components": [{"type": "TutorialMenu", "step1": {"ref": "tut1"}, "step2": {"ref": "tut2"}}]}
  ]})";
}

// The menu on a profile after its first start, changed by `prepare`, then started.
struct Menu {
    TestWorld w{1, processTempDir("upgrade_menu")};
    template <class Prepare>
    explicit Menu(Prepare prepare, const std::string& extraRows = "") {
        // The order matters: prepare runs after MenuLoad so that its values are the ones that
        // stand, and before the scene loads so that the components start with them.
        Profile::MenuLoad(w.store);
        prepare(w.store);
        w.load(scene(extraRows), "Menu");
        // Tests read row texts, MaxLevel and gold straight after construction, so the components
        // must already have had a frame.
        w.frames(1);
    }
    Menu() : Menu([](eng::ProfileStore&) {}) {}
    MenuManager& mm() { return *MenuManager::Find(w.e()); }
    // Takes the stat plus any tag, so "damageZero" finds the tagged second row.
    eng::Object* rowObject(const std::string& stat) { return w.find("Row" + stat); }
    ButtonUpgrade& row(const std::string& stat) { return *rowObject(stat)->getComponent<ButtonUpgrade>(); }
    std::string text(eng::Object* parent, const char* child) {
        return parent->findChild(child)->getComponent<eng::Text>()->text;
    }
    std::string count(const std::string& stat) { return text(rowObject(stat), "t_count"); }
    // Button and arrow must both be enabled; a row showing only one of them counts as not offered.
    bool offered(const std::string& stat) {
        eng::Object* r = rowObject(stat);
        return r->getComponent<eng::Button>()->enabled &&
               r->findChild("upgradeArrow")->getComponent<eng::Image>()->enabled;
    }
    // The open window, not one already closed (destroyed at the end of its frame).
    eng::Object* window() {
        // Children are searched in order, so with two windows open this gives the first; once that
        // one is closed, its pending destruction makes the search go on to the second.
        for (const eng::ObjectRef& r : w.find("Canvas")->children())
            if (eng::Object* o = r.get(); o && o->name == "UpgradeWindow" && !o->destroyPending()) return o;
        return nullptr;
    }
    // Needs an open window, since the result of window() is used without a check. Call it again
    // after a purchase, which may have closed the window.
    UpgradeWindow& win() { return *window()->getComponent<UpgradeWindow>(); }
    // Reads the stored profile value, not the "t_gold" label, which a test has to check
    // separately.
    int gold() { return w.store.getInt("Gold"); }
    // A running total since the scene was loaded, so later checks compare it with a count taken
    // before the action.
    int clicks() { return mm().object().getComponent<eng::AudioSource>()->playCount; }
    int coins() { return w.find("s_coins")->getComponent<eng::AudioSource>()->playCount; }
};

}  // namespace upgrade_menu
