// The rewarded video on the desktop: `--ads simulate` through the runner, with an input script that
// presses the rewarded button of a tiny menu.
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
            "component": "MenuManager", "method": "SetGoidAds", "argType": "int", "arg": "100"}]}]})";
    std::ofstream(dir + "/press.input") << "1.0 click b_ads\n";
    return dir;
}

struct MenuRun {
    int status;
    std::string log, err;
    nlohmann::json dump;
};

MenuRun runMenu(const std::vector<std::string>& extra, double seconds) {
    const std::string dir = tinyMenu();
    std::filesystem::remove(dir + "/profile.db");
    std::vector<std::string> args = {"--headless",
                                     "--scenes",
                                     dir,
                                     "--scene",
                                     "Menu",
                                     "--input",
                                     dir + "/press.input",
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

int gold(const MenuRun& r) {
    return r.dump.at("profile").value("Gold", 0);
}

}  // namespace

TEST(DesktopAds, SimulatedAdsPayTheButtonsGoldAfterTheVideo) {
    // Pressed at 1 s: the video ends at 4 s and its gold comes 0.1 s later.
    const MenuRun during = runMenu({"--ads", "simulate"}, 4.05);
    ASSERT_EQ(during.status, 0) << during.err;
    EXPECT_EQ(gold(during), 0);
    EXPECT_NE(during.log.find("ads (simulated): showVideo, a video of 3 s"), std::string::npos) << during.log;

    const MenuRun after = runMenu({"--ads", "simulate"}, 4.2);
    EXPECT_EQ(gold(after), 100) << after.log;
    EXPECT_NE(after.log.find("ads (simulated): the video is over"), std::string::npos);

    const MenuRun desktop = runMenu({}, 6);  // not Android: the request fails at once
    EXPECT_EQ(gold(desktop), 0);
    EXPECT_EQ(desktop.log.find("ads (simulated)"), std::string::npos);
}

TEST(DesktopAds, OnlySimulateIsAccepted) {
    for (const char* value : {"on", ""}) {
        SCOPED_TRACE(value);
        std::ostringstream out, err;
        EXPECT_EQ(naval::runMain({"--headless", "--ads", value, "--frames", "1"}, out, err), 2);
        EXPECT_NE(err.str().find("--ads: expected \"simulate\""), std::string::npos) << err.str();
    }
}
