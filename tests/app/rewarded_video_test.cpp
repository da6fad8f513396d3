// The rewarded video on the desktop: `--ads simulate` through the runner.
#include <gtest/gtest.h>

#include <sstream>

#include "app/runner.h"
#include "support/temp_dir.h"

TEST(AdsFlag, OnlySimulateIsAccepted) {
    const std::string profile = processTempDir("ads_flag") + "/profile.db";
    for (const char* value : {"simulate", "on", ""}) {
        SCOPED_TRACE(value);
        std::ostringstream out, err;
        const bool ok = std::string(value) == "simulate";
        const int status =
            naval::runMain({"--headless", "--ads", value, "--scenes", stubScenesDir("ads_flag_scenes", {"A"}),
                            "--scene", "A", "--frames", "1", "--profile", profile},
                           out, err);
        EXPECT_EQ(status, ok ? 0 : 2) << err.str();
        if (!ok) {
            EXPECT_NE(err.str().find("--ads: expected \"simulate\""), std::string::npos) << err.str();
        }
    }
}
