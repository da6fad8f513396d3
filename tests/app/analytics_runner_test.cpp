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

// A scenes folder with the probe's scene, and headless runs of it against the profile beside it.
struct ProbeRuns {
    fs::path dir;
    std::string profile;
    explicit ProbeRuns(const std::string& tag) : dir(processTempDir(tag)), profile((dir / "p.db").string()) {
        fs::remove_all(dir);
        fs::create_directories(dir / "scenes");
        std::ofstream(dir / "scenes/probe.json")
            << R"({"objects": [{"name": "P", "components": [{"type": "AnalyticsProbe"}]}]})";
    }
    int run(std::vector<std::string> extra, std::string* printed = nullptr) const {
        std::vector<std::string> args = {"--headless", "--scenes", (dir / "scenes").string(),
                                         "--scene",    "probe",    "--profile",
                                         profile,      "--frames", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, err;
        int status = naval::runMain(args, out, err);
        if (printed) *printed = out.str();
        return status;
    }
};

TEST(AnalyticsRunner, EventsKeptWithoutAUrlArePrintedAndGoOutWithTheNextRunThatHasOne) {
    ProbeRuns r("analytics_runner");
    const std::string& profile = r.profile;
    std::string printed;
    ASSERT_EQ(r.run({}, &printed), 0);
    EXPECT_NE(printed.find("analytics probe scene=probe frame=1\n"), std::string::npos) << printed;

    std::ostringstream listing, err;
    ASSERT_EQ(naval::runMain({"outbox", "--profile", profile}, listing, err), 0) << err.str();
    EXPECT_NE(listing.str().find(": 1 event, install id "), std::string::npos) << listing.str();
    EXPECT_NE(listing.str().find(R"( probe {"scene":"probe","frame":1})"), std::string::npos)
        << listing.str();

    TrackingServer server;
    ASSERT_EQ(r.run({"--analytics-url", server.url()}), 0);
    // The exit's bounded try has delivered both: the kept event and this run's.
    EXPECT_EQ(server.acknowledgedIds().size(), 2u);
    listing.str("");
    ASSERT_EQ(naval::runMain({"outbox", "--profile", profile}, listing, err), 0);
    EXPECT_NE(listing.str().find(": 0 events"), std::string::npos) << listing.str();

    EXPECT_EQ(r.run({"--analytics-url", "ftp://x"}), 2);
}

TEST(AnalyticsRunner, AnUnreadableOutboxLeavesTheGamePlayingAndSaysSo) {
    ProbeRuns r("analytics_runner_bad");
    const fs::path outbox = r.dir / "p.analytics.db";
    std::ofstream(outbox) << "not a database, and long enough to be taken for one's header";
    std::string out;
    ASSERT_EQ(r.run({}, &out), 0);
    EXPECT_NE(out.find("analytics: analytics outbox '" + outbox.string() + "' "), std::string::npos) << out;
    EXPECT_NE(out.find("; events are only logged in this run"), std::string::npos);
    EXPECT_NE(out.find("analytics probe scene=probe frame=1"), std::string::npos);
    // The file is left as it was for whoever wants to look at it.
    std::ifstream kept(outbox);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}).rfind("not a database", 0), 0u);
}

// Opting out, by flag or by environment, keeps nothing, sends nothing and deletes what was kept.
TEST(AnalyticsRunner, OptingOutDeletesTheOutboxAndKeepsNothing) {
    ProbeRuns r("analytics_runner_opt_out");
    const fs::path outbox = r.dir / "p.analytics.db";
    TrackingServer server;
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        const char* env;
    };
    const Case cases[] = {{"--analytics-opt-out", {"--analytics-opt-out"}, nullptr},
                          {"NAVAL_ANALYTICS_OPT_OUT=1", {}, "1"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(r.run({}), 0);
        ASSERT_TRUE(fs::exists(outbox));
        if (k.env) setenv("NAVAL_ANALYTICS_OPT_OUT", k.env, 1);
        std::vector<std::string> flags = k.flags;
        flags.insert(flags.end(), {"--analytics-url", server.url()});
        std::string out;
        EXPECT_EQ(r.run(flags, &out), 0);
        unsetenv("NAVAL_ANALYTICS_OPT_OUT");
        EXPECT_NE(out.find("analytics: off (opted out); nothing is kept or sent, and the outbox " +
                           outbox.string() + " is deleted\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("analytics probe scene=probe frame=1"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(outbox));
        EXPECT_FALSE(fs::exists(outbox.string() + "-wal"));
        EXPECT_EQ(server.requests(), 0);
    }
}
