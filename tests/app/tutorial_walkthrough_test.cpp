// The tutorial battle played from the kept input script, end to end through the runner.
#include <gtest/gtest.h>

#include <sstream>

#include "app/runner.h"
#include "support/temp_dir.h"

TEST(TutorialWalkthrough, ScriptFinishesTheTutorialAndGoesOnToBattle1) {
    std::string profile = processTempDir("walkthrough") + "/profile.db";
    std::remove(profile.c_str());
    std::ostringstream out, err;
    int status = naval::runMain(
        {"--headless", "--scene", "0", "--input", NAVAL_SOURCE_DIR "/tools/input/tutorial_walkthrough.input",
         "--seconds", "45", "--seed", "1", "--profile", profile},
        out, err);
    ASSERT_EQ(status, 0) << err.str();
    std::string log = out.str();
    size_t a = log.find("step_name=01_start_tutorial");
    size_t b = log.find("step_name=02_movement_completed");
    size_t c = log.find("step_name=03_attack_completed");
    ASSERT_NE(a, std::string::npos) << log.substr(0, 2000);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // The run's closing line names the scene it ended in: battle "1", loaded when the tutorial closed.
    std::string all = log + err.str();
    EXPECT_NE(all.find("scene \"1\""), std::string::npos)
        << all.substr(all.size() > 300 ? all.size() - 300 : 0);
}
