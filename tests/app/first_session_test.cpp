// A new player's first session, played from the boot scene by the kept input script: the profile at
// the end and the analytics events in the order the game sent them.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "support/temp_dir.h"

namespace {

// The "damage" row of the menu: its price and its bonus per step.
std::pair<int, int> damageRow(const nlohmann::json& o) {
    for (const auto& c : o.value("components", nlohmann::json::array()))
        if (c.value("type", "") == "ButtonUpgrade" && c.value("PrefName", "") == "damage")
            return {c.value("Price", 0), c.value("numberPlus", 0)};
    for (const auto& child : o.value("children", nlohmann::json::array()))
        if (auto r = damageRow(child); r.second != 0) return r;
    return {0, 0};
}

}  // namespace

TEST(FirstSession, FreshProfileReachesBattle2WithTheMenuTutorialAndAnUpgrade) {
    const std::string dir = processTempDir("first_session");
    const std::string profile = dir + "/profile.db", dump = dir + "/dump.json";
    std::remove(profile.c_str());
    std::ostringstream out, err;
    const int status =
        naval::runMain({"--headless", "--input", NAVAL_SOURCE_DIR "/tools/input/first_session.input",
                        "--seconds", "50", "--seed", "1", "--profile", profile, "--dump", dump},
                       out, err);
    ASSERT_EQ(status, 0) << err.str();

    std::ifstream in(dump);
    const nlohmann::json d = nlohmann::json::parse(in);
    EXPECT_EQ(d["scene"], "2");
    const nlohmann::json& p = d["profile"];
    std::ifstream menuFile(NAVAL_SOURCE_DIR "/scenes/Menu.json");
    const nlohmann::json menu = nlohmann::json::parse(menuFile);
    std::pair<int, int> row{0, 0};
    for (const auto& o : menu["objects"])
        if (row.second == 0) row = damageRow(o);
    ASSERT_GT(row.second, 0);
    // Battle "1" left through the pause panel: place 10, which the reward pays with 5 gold; the menu
    // tutorial's 300; one damage step.
    EXPECT_EQ(p["place"], 10);
    EXPECT_EQ(p["Gold"], 5 + 300 - row.first);
    EXPECT_EQ(p["Ship0damage"], row.second);
    EXPECT_EQ(p["TutorMenu"], 1);
    EXPECT_EQ(p["StartCounts"], 3);  // battle "2" started from the menu moved the rotation on
    EXPECT_EQ(p["level_count"], 2);  // battles "1" and "2"; the tutorial battle does not count

    std::vector<std::string> events;
    std::istringstream log(out.str());
    for (std::string line; std::getline(log, line);)
        if (line.rfind("analytics ", 0) == 0) events.push_back(line.substr(10));
    ASSERT_EQ(events.size(), 9u) << out.str().substr(0, 3000);
    const std::string battle1 =
        "level_name=ice level_count=1 level_diff=easy level_loop=1 level_random=1 level_type=normal "
        "game_mode=classic";
    EXPECT_EQ(events[0], "tutorial step_name=01_start_tutorial");
    EXPECT_EQ(events[1], "tutorial step_name=02_movement_completed");
    EXPECT_EQ(events[2], "tutorial step_name=03_attack_completed");
    EXPECT_EQ(events[3], "level_start " + battle1);
    ASSERT_EQ(events[4].rfind("level_finish " + battle1 + " result=leave progress=-1 time=", 0), 0u)
        << events[4];
    const int time = std::stoi(events[4].substr(events[4].find("time=") + 5));
    EXPECT_GT(time, 5);
    EXPECT_LT(time, 25);
    EXPECT_NE(events[4].find(" continue=0"), std::string::npos);
    EXPECT_EQ(events[5], "tutorial step_name=04_start_tutorial_upgrade");
    EXPECT_EQ(events[6], "tutorial step_name=05_tap_to_ships_button");
    EXPECT_EQ(events[7], "tutorial step_name=06_item_upgraded");
    EXPECT_EQ(events[8].rfind("level_start level_name=summer level_count=2 ", 0), 0u) << events[8];
}
