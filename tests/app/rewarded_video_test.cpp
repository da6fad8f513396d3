// The rewarded video on the desktop: `--ads simulate` through the runner, with an input script that
// presses the rewarded button of a tiny menu, and the kept script on the game's menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/runner.h"
#include "support/temp_dir.h"

namespace {

// A menu of one gold label and one rewarded button worth 100; whatever else the menu manager looks for
// is missing, which stops only the steps that need it.
std::string tinyMenu() {
    const std::string dir = processTempDir("ads_menu");
    std::ofstream(dir + "/Menu.json") << R"({"objects": [
        {"id": "menu", "name": "MenuManager", "components": [{"type": "MenuManager"}]},
        {"name": "t_gold", "components": [{"type": "Text"}]},
        {"name": "b_ads", "components": [{"type": "Button", "target": {"ref": "menu"},
            "component": "MenuManager", "method": "SetGoidAds", "argType": "int", "arg": "100"}]},
        {"name": "VideoWait", "components": [{"type": "Image", "enabled": false}, {"type": "VideoWaitSign"}],
         "children": [{"name": "Label", "components": [{"type": "Text", "enabled": false}]}]}]})";
    std::ofstream(dir + "/press.input") << "1.0 click b_ads\n";
    return dir;
}

struct MenuRun {
    int status;
    std::string log, err;
    nlohmann::json dump;
};

// Runs `scene` of `scenesDir` from a fresh profile with the input script, and reads the dump.
MenuRun runMenu(const std::string& scenesDir, const std::string& script,
                const std::vector<std::string>& extra, double seconds) {
    const std::string dir = processTempDir("ads_run");
    std::filesystem::remove(dir + "/profile.db");
    std::vector<std::string> args = {"--headless",
                                     "--scenes",
                                     scenesDir,
                                     "--scene",
                                     "Menu",
                                     "--input",
                                     script,
                                     "--seconds",
                                     std::to_string(seconds),
                                     "--profile",
                                     dir + "/profile.db",
                                     "--dump",
                                     dir + "/dump.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    MenuRun r{naval::runMain(args, out, err), out.str(), err.str(), {}};
    std::ifstream(dir + "/dump.json") >> r.dump;
    return r;
}
MenuRun runTinyMenu(const std::vector<std::string>& extra, double seconds) {
    const std::string dir = tinyMenu();
    return runMenu(dir, dir + "/press.input", extra, seconds);
}

// The fixed argument of the scene's button on the object `name`, or -1.
int buttonArg(const nlohmann::json& node, const std::string& name) {
    if (node.is_object() && node.value("name", "") == name)
        for (const auto& c : node.value("components", nlohmann::json::array()))
            if (c.value("type", "") == "Button") return std::stoi(c.value("arg", "-1"));
    if (node.is_structured())
        for (const auto& child : node)
            if (int a = buttonArg(child, name); a >= 0) return a;
    return -1;
}

int gold(const MenuRun& r) {
    return r.dump.at("profile").value("Gold", 0);
}

}  // namespace

TEST(DesktopAds, SimulatedAdsPayTheButtonsGoldAfterTheVideo) {
    // Pressed at 1 s: the video ends at 4 s and its gold comes 0.1 s later.
    const MenuRun during = runTinyMenu({"--ads", "simulate"}, 4.05);
    ASSERT_EQ(during.status, 0) << during.err;
    EXPECT_EQ(gold(during), 0);
    EXPECT_NE(during.log.find("ads (simulated): showVideo, a video of 3 s"), std::string::npos) << during.log;

    const MenuRun after = runTinyMenu({"--ads", "simulate"}, 4.2);
    EXPECT_EQ(gold(after), 100) << after.log;
    EXPECT_NE(after.log.find("ads (simulated): the video is over"), std::string::npos);

    const MenuRun desktop = runTinyMenu({}, 6);  // not Android: the request fails at once
    EXPECT_EQ(gold(desktop), 0);
    EXPECT_EQ(desktop.log.find("ads (simulated)"), std::string::npos);
}

TEST(DesktopAds, ASignShowsWhileTheVideoIsOnItsWay) {
    struct Case {
        double seconds;
        bool ads;
        bool shown;
    };
    // Pressed at 1 s: the simulated video ends at 4 s; without an SDK the request fails at once.
    for (const Case& c : {Case{3, true, true}, Case{4.2, true, false}, Case{3, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.seconds << (c.ads ? " simulated" : " no SDK"));
        const MenuRun r = runTinyMenu(
            c.ads ? std::vector<std::string>{"--ads", "simulate"} : std::vector<std::string>{}, c.seconds);
        ASSERT_EQ(r.status, 0) << r.err;
        int signs = 0;
        for (const auto& o : r.dump["objects"]) {
            if (o.value("name", "") != "VideoWait") continue;
            ++signs;
            EXPECT_EQ(o["components"]["Image"]["enabled"], c.shown);
            EXPECT_EQ(o["children"][0]["components"]["Text"]["enabled"], c.shown);
        }
        EXPECT_EQ(signs, 1);
    }
}

TEST(DesktopAds, TheKeptScriptEarnsTheMenusRewardedGold) {
    const std::string script = NAVAL_SOURCE_DIR "/tools/input/rewarded_video.input";
    const MenuRun simulated = runMenu(NAVAL_SOURCE_DIR "/scenes", script, {"--ads", "simulate"}, 5);
    ASSERT_EQ(simulated.status, 0) << simulated.err;
    const MenuRun desktop = runMenu(NAVAL_SOURCE_DIR "/scenes", script, {}, 5);
    ASSERT_EQ(desktop.status, 0) << desktop.err;
    nlohmann::json menu;
    std::ifstream(NAVAL_SOURCE_DIR "/scenes/Menu.json") >> menu;
    const int amount = buttonArg(menu, "b_ads");
    ASSERT_GT(amount, 0) << "the menu's rewarded button b_ads pays a fixed amount";
    EXPECT_EQ(gold(simulated) - gold(desktop), amount);
}

TEST(DesktopAds, OnlySimulateIsAccepted) {
    for (const char* value : {"on", ""}) {
        SCOPED_TRACE(value);
        std::ostringstream out, err;
        EXPECT_EQ(naval::runMain({"--headless", "--ads", value, "--frames", "1"}, out, err), 2);
        EXPECT_NE(err.str().find("--ads: expected \"simulate\""), std::string::npos) << err.str();
    }
}
