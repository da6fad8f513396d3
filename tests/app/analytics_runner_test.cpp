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

TEST(AnalyticsRunner, AnUnreadableOutboxLeavesTheGamePlayingAndSaysSo) {
    const fs::path dir = processTempDir("analytics_runner_bad");
    fs::remove_all(dir);
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes/probe.json")
        << R"({"objects": [{"name": "P", "components": [{"type": "AnalyticsProbe"}]}]})";
    std::ofstream(dir / "analytics.db") << "not a database, and long enough to be taken for one's header";
    std::ostringstream out, err;
    ASSERT_EQ(naval::runMain({"--headless", "--scenes", (dir / "scenes").string(), "--scene", "probe",
                              "--profile", (dir / "p.db").string(), "--frames", "2"},
                             out, err),
              0)
        << err.str();
    EXPECT_NE(out.str().find("analytics: analytics outbox '" + (dir / "analytics.db").string() + "' "),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("; events are only logged in this run"), std::string::npos);
    EXPECT_NE(out.str().find("analytics probe scene=probe frame=1"), std::string::npos);
    // The file is left as it was for whoever wants to look at it.
    std::ifstream kept(dir / "analytics.db");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}).rfind("not a database", 0), 0u);
}
