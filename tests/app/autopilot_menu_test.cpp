// The autopilot outside battle: it taps only buttons a person could tap (enabled, on the screen), one
// per moment of reading, buys the cheapest thing the shown gold covers, and starts the next battle
// once and only once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/autopilot.h"
#include "platform/display.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

namespace {

// Stands in for the menu's components: records which operation each tap reached.
class TapRecorder : public eng::Component {
public:
    // Each button made below carries its own recorder, so the list is static to gather all their
    // taps in one order. It outlives the world, so tapsIn empties it before each run.
    static inline std::vector<std::string> calls;
    // The op names are the strings that button() writes as a Button's "method"; the two must match
    // for a tap to be recorded.
    static void describe(eng::TypeBuilder<TapRecorder>& b) {
        b.op("UpgradeThis", &TapRecorder::UpgradeThis)
            .op("ButtonPress", &TapRecorder::ButtonPress)
            .op("StartGame", &TapRecorder::StartGame)
            .op("ButtonMenu", &TapRecorder::ButtonMenu)
            .op("ButtonMainMenu", &TapRecorder::ButtonMainMenu)
            .op("ButtonNext", &TapRecorder::ButtonNext);
    }
    // Rows share this method, so the object's name is recorded to tell which one was bought.
    void UpgradeThis() { calls.push_back("UpgradeThis " + object().name); }
    void ButtonPress() { calls.push_back("ButtonPress " + object().name); }
    void StartGame() { calls.push_back("StartGame"); }
    void ButtonMenu(std::string v) { calls.push_back("ButtonMenu " + v); }
    void ButtonMainMenu() { calls.push_back("ButtonMainMenu"); }
    void ButtonNext() { calls.push_back("ButtonNext"); }
};
REGISTER_COMPONENT(TapRecorder);

// The Button's target refers back to its own object through the id, which is the name. `extra` is
// spliced in after the name, so it must begin with a comma; `children` is a comma-separated list
// without its brackets.
std::string button(const std::string& name, const std::string& method, const std::string& extra = "",
                   const std::string& arg = "", const std::string& children = "") {
    std::string a = arg.empty() ? "" : R"(, "argType": "string", "arg": ")" + arg + "\"";
    return R"({"id": ")" + name + R"(", "name": ")" + name + "\"" + extra +
           R"(, "components": [{"type": "TapRecorder"},
        {"type": "Button", "target": {"ref": ")" +
           name + R"("}, "component": "TapRecorder", "method": ")" + method + "\"" + a +
           "}], \"children\": [" + children + "]}";
}
std::string label(const std::string& name, int value) {
    return R"({"name": ")" + name + R"(", "components": [{"type": "Text", "text": ")" +
           std::to_string(value) + "\"}]}";
}
// A row carries its price in a direct child, t_price, while a ship's sits one level deeper, in
// PriceTag/Price.
std::string row(const std::string& name, int price, bool enabled = true, const std::string& extra = "") {
    std::string b = button(name, "UpgradeThis", extra, "", label("t_price", price));
    // 16 is the length of `"type": "Button"`. The search relies on button()'s exact spelling: if
    // that changed, find would give npos and replace would throw.
    if (!enabled) b.replace(b.find(R"("type": "Button")"), 16, R"("type": "Button", "enabled": false)");
    return b;
}
std::string ship(const std::string& name, int price) {
    return button(name, "ButtonPress", "", "",
                  R"({"name": "PriceTag", "children": [)" + label("Price", price) + "]}");
}

// A canvas with the gold label and the given UI; the pilot taps every 0.5 s.
std::vector<std::string> tapsIn(const std::string& ui, int gold, float seconds,
                                const char* sceneName = "Menu") {
    TapRecorder::calls.clear();
    TestWorld w{1, processTempDir("autopilot_menu")};
    w.load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}], "children": [)" +
               label("t_gold", gold) + "," + ui + "]}]}",
           sceneName);
    naval::Autopilot pilot(7);
    // The pilot goes before the frame so that the frame handles the input it has just set. At one
    // tap per 0.5 s, a run of 0.6 s leaves room for a single tap.
    while (w.e().time().gameTime < seconds) {
        pilot.beforeFrame(w.e(), w.e().time().gameTime);
        w.frames(1);
    }
    return TapRecorder::calls;
}

using Taps = std::vector<std::string>;

}  // namespace

TEST(AutopilotMenu, BuysTheCheapestAffordableThingOnTheScreen) {
    const std::string content =
        R"({"name": "ContentShip", "children": [)" + ship("Ship1", 90) + "," + ship("Ship2", 400) + "]}";
    const std::string dearShip = R"({"name": "ContentShip", "children": [)" + ship("Ship2", 400) + "]}";
    struct Case {
        const char* what;
        std::string ui;
        int gold;
        std::string firstTap;
    };
    // With 200 gold both rows of the first case are affordable, so 90 beats 150. With 80 gold
    // neither the row at 150 nor the ship at 400 is, so the tap falls to the ships button. The 20
    // of the disabled and the off-screen row, and the captain's 10, would each win on price alone.
    const Case cases[] = {
        {"the cheapest row", row("RowA", 150) + "," + row("RowB", 90), 200, "UpgradeThis RowB"},
        {"a ship wins a tie", row("RowA", 90) + "," + content, 200, "ButtonPress Ship1"},
        {"only what the gold covers", row("RowA", 150) + "," + dearShip, 80, "ButtonMenu Ships"},
        {"a disabled row is not offered", row("RowA", 150) + "," + row("RowB", 20, false), 200,
         "UpgradeThis RowA"},
        {"a row off the screen is not seen",
         row("RowA", 150) + "," + row("RowB", 20, true, R"(, "position": [0, 9999, 0])"), 200,
         "UpgradeThis RowA"},
        {"a grid item elsewhere is no ship offer",
         R"({"name": "ContentCapitan", "children": [)" + ship("Cap1", 10) + "]}", 200, "ButtonMenu Ships"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The ships button is added to every case, so a pilot that finds nothing to buy still
        // leaves a tap to check.
        const Taps taps =
            tapsIn(c.ui + "," + button("b_ships", "ButtonMenu", R"(, "position": [0, -300, 0])", "Ships"),
                   c.gold, 0.6f);
        // Must stop the test here, since taps[0] is read next.
        ASSERT_EQ(taps.size(), 1u);
        EXPECT_EQ(taps[0], c.firstTap);
    }
}

TEST(AutopilotMenu, WithNothingToBuyOpensTheShipsPanelOnceThenStartsOnce) {
    // The row's 500 is beyond the 100 gold in both runs, which leaves the two buttons.
    const std::string ui = button("b_ships", "ButtonMenu", "", "Ships") + "," +
                           button("b_start", "StartGame") + "," + row("RowA", 500);
    EXPECT_EQ(tapsIn(ui, 100, 0.4f), Taps{});  // a moment of reading first
    // Five seconds would fit several more taps, so exactly two shows that neither is repeated. The
    // outer parentheses keep the macro from splitting its argument at the comma.
    EXPECT_EQ(tapsIn(ui, 100, 5), (Taps{"ButtonMenu Ships", "StartGame"}));
}

TEST(AutopilotMenu, RewardGoesBackToTheMenu) {
    // The next button is listed first, so the pilot's choice of the menu button can't come from
    // order alone; without a menu button it takes the next one.
    const std::string ui = button("b_next", "ButtonNext") + "," + button("b_menu", "ButtonMainMenu");
    EXPECT_EQ(tapsIn(ui, 0, 0.6f, "Reward"), Taps{"ButtonMainMenu"});
    EXPECT_EQ(tapsIn(button("b_next", "ButtonNext"), 0, 0.6f, "Reward"), Taps{"ButtonNext"});
}
