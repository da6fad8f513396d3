// The career simulator: one profile from the boot scene through the tutorial, the menu tutorial, the
// shop and the upgrades into the rotation, with the autopilot tapping the menus.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/runner.h"
#include "app/sim.h"
#include "progression/reward_scene.h"
#include "support/temp_dir.h"

namespace {

naval::SimOptions careerOptions(int32_t battles, uint64_t seed) {
    naval::SimOptions o;
    o.career = battles;
    o.seed = seed;
    o.scenesDir = NAVAL_SOURCE_DIR "/scenes";
    return o;
}

}  // namespace

TEST(Career, ShortCareerThroughTheRealMenus) {
    const naval::SimOptions o = careerOptions(3, 1);
    const naval::CareerResult r = naval::playCareer(o);
    ASSERT_EQ(r.stuck, "");
    ASSERT_EQ(r.battles.size(), 4u);  // the tutorial and three battles
    const std::vector<std::string> scenes = {"0", "1", "2", "3"};
    for (size_t i = 0; i < r.battles.size(); ++i) {
        const naval::CareerBattle& b = r.battles[i];
        SCOPED_TRACE("battle " + std::to_string(b.number));
        EXPECT_EQ(b.number, int32_t(i));
        // The menu tutorial moves the rotation on: "1" from the tutorial, then "2" and "3" from the menu.
        EXPECT_EQ(b.scene, scenes[i]);
        EXPECT_FALSE(b.hitCap);
        if (i == 0) continue;
        EXPECT_GE(b.place, 1);
        EXPECT_EQ(b.earned, RewardScene::Reward(b.place));
    }
    // The menu tutorial's 300 gold and the first reward buy at least one upgrade before battle 2.
    EXPECT_FALSE(r.battles[1].bought.empty());
    ASSERT_EQ(r.ships.size(), 6u);
    EXPECT_EQ(r.ships[0].ownedFrom, 0);

    // The same seed plays the same career.
    auto lines = [](const naval::CareerResult& c) {
        std::string out;
        for (const naval::CareerBattle& b : c.battles) out += naval::careerBattleLine(b) + "\n";
        return out;
    };
    EXPECT_EQ(lines(naval::playCareer(o)), lines(r));
}

// `--autoplay` with a length plays the menus too: from the boot scene on a fresh profile it goes on
// from battle to battle through the reward, the menu tutorial and the shop.
TEST(Career, AutoplayWithALengthPlaysOnThroughTheMenus) {
    const std::string dir = processTempDir("autoplay_career");
    const std::string profile = dir + "/profile.db", dump = dir + "/dump.json";
    std::remove(profile.c_str());
    std::ostringstream out, err;
    const int status = naval::runMain(
        {"--headless", "--autoplay", "--seconds", "420", "--profile", profile, "--dump", dump}, out, err);
    ASSERT_EQ(status, 0) << err.str();
    size_t battles = 0;
    for (size_t at = out.str().find("battle over: place "); at != std::string::npos;
         at = out.str().find("battle over: place ", at + 1))
        ++battles;
    EXPECT_GE(battles, 2u) << out.str().substr(0, 2000);
    std::ifstream in(dump);
    const nlohmann::json p = nlohmann::json::parse(in)["profile"];
    EXPECT_EQ(p["TutorMenu"], 1);
    EXPECT_GE(p["level_count"].get<int>(), 2);
    // The menu tutorial's gold and the rewards were spent on something.
    int upgrades = 0;
    for (const char* stat : {"maxHp", "damage", "speed", "cannons", "cnippel", "backMine"})
        upgrades += p[std::string("Ship0") + stat].get<int>();
    EXPECT_GT(upgrades, 1);  // the first-start value is one cannon
}
