// A headless run reports through the durable outbox beside its profile: without a URL the events are
// kept and `naval outbox` prints them; a later run with --analytics-url delivers those and its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/runner.h"
#include "platform/engine.h"
#include "support/temp_dir.h"
#include "support/tracking_server.h"

namespace fs = std::filesystem;

// Reports one event when it starts, as a battle's start would.
class AnalyticsProbe : public eng::Component {
public:
    static void describe(eng::TypeBuilder<AnalyticsProbe>&) {}
    void onStart() override {
        engine().analytics().reportEvent("probe", {{"scene", engine().sceneName()}, {"frame", int64_t{1}}});
        engine().analytics().flush();
    }
};
REGISTER_COMPONENT(AnalyticsProbe);

TEST(AnalyticsRunner, EventsKeptWithoutAUrlArePrintedAndGoOutWithTheNextRunThatHasOne) {
    const fs::path dir = processTempDir("analytics_runner");
    fs::remove_all(dir);
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes/probe.json")
        << R"({"objects": [{"name": "P", "components": [{"type": "AnalyticsProbe"}]}]})";
    const std::string profile = (dir / "p.db").string();
    auto run = [&](std::vector<std::string> extra, std::string* printed = nullptr) {
        std::vector<std::string> args = {"--headless", "--scenes", (dir / "scenes").string(),
                                         "--scene",    "probe",    "--profile",
                                         profile,      "--frames", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, err;
        int status = naval::runMain(args, out, err);
        if (printed) *printed = out.str();
        return status;
    };
    std::string printed;
    ASSERT_EQ(run({}, &printed), 0);
    EXPECT_NE(printed.find("analytics probe scene=probe frame=1\n"), std::string::npos) << printed;

    std::ostringstream listing, err;
    ASSERT_EQ(naval::runMain({"outbox", "--profile", profile}, listing, err), 0) << err.str();
    EXPECT_NE(listing.str().find(": 1 event, install id "), std::string::npos) << listing.str();
    EXPECT_NE(listing.str().find(R"( probe {"scene":"probe","frame":1})"), std::string::npos)
        << listing.str();

    TrackingServer server;
    ASSERT_EQ(run({"--analytics-url", server.url()}), 0);
    // The exit's bounded try has delivered both: the kept event and this run's.
    EXPECT_EQ(server.acknowledgedIds().size(), 2u);
    listing.str("");
    ASSERT_EQ(naval::runMain({"outbox", "--profile", profile}, listing, err), 0);
    EXPECT_NE(listing.str().find(": 0 events"), std::string::npos) << listing.str();

    EXPECT_EQ(run({"--analytics-url", "ftp://x"}), 2);
}
