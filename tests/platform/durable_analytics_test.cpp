// The durable analytics client against a real HTTP server on the loopback address: what goes on the
// wire, and that every event arrives once in an acknowledged batch whatever the server or the network do.
#include "platform/durable_analytics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/backends/http/curl_transport.h"
#include "platform/log.h"
#include "support/quick_analytics.h"
#include "support/temp_dir.h"
#include "support/tracking_server.h"

using eng::AnalyticsParams;
using eng::DurableAnalytics;
using Fault = TrackingServer::Fault;
using Answer = TrackingServer::Answer;

namespace {

struct Client {
    std::string path;
    eng::Log log;
    std::unique_ptr<DurableAnalytics> analytics;
    Client(const std::string& tag, eng::AnalyticsSettings s) : path(processTempDir(tag) + "/analytics.db") {
        std::filesystem::remove(path);
        open(std::move(s));
    }
    void open(eng::AnalyticsSettings s) {
        analytics.reset();
        analytics = std::make_unique<DurableAnalytics>(path, std::move(s), eng::makeCurlTransport(), &log);
    }
    void report(int from, int to) {
        for (int n = from; n < to; ++n) analytics->reportEvent("e", {{"n", int64_t{n}}});
        analytics->flush();
    }
    size_t left() { return eng::AnalyticsOutbox(path, 100).count(); }
    bool logged(const std::string& part) const {
        for (const std::string& l : log.lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Every id acknowledged exactly once.
void expectOnce(const TrackingServer& server, size_t events) {
    auto seen = server.acknowledgedIds();
    EXPECT_EQ(seen.size(), events);
    for (const auto& [id, times] : seen) EXPECT_EQ(times, 1) << id;
}

}  // namespace

TEST(DurableAnalytics, SendsOrderedTrackCallsWithIdsAndTheKeyAsBasicAuth) {
    TrackingServer server;
    eng::AnalyticsSettings s = quickAnalytics(server.url());
    s.writeKey = "wk-secret-123";
    Client c("analytics_wire", s);
    const std::string install = c.analytics->installId();
    // Sorted, "time" would come before "progress" and "level_name" before both.
    c.analytics->reportEvent("level_finish",
                             {{"time", int64_t{93}}, {"progress", int64_t{100}}, {"level_name", "ice"}});
    c.analytics->reportEvent("tutorial", {{"step_name", "01_start_tutorial"}});
    c.analytics->flush();
    ASSERT_TRUE(server.waitForAcknowledged(2));
    c.analytics->close();

    // The worker may have taken the first event alone, at its start: the calls in the order sent.
    nlohmann::ordered_json calls = nlohmann::ordered_json::array();
    const std::regex iso("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");

    for (const auto& b : server.batches()) {
        // "wk-secret-123:" in base64: the key is the user name, the password empty.
        EXPECT_EQ(b.authorization, "Basic d2stc2VjcmV0LTEyMzo=");
        auto body = nlohmann::ordered_json::parse(b.body);
        EXPECT_TRUE(std::regex_match(body["sentAt"].get<std::string>(), iso));
        for (auto& call : body["batch"]) calls.push_back(call);
    }
    ASSERT_EQ(calls.size(), 2u);
    const auto& e = calls[0];
    EXPECT_EQ(e["type"], "track");
    EXPECT_EQ(e["event"], "level_finish");
    EXPECT_EQ(e["properties"].dump(), R"({"time":93,"progress":100,"level_name":"ice"})");
    EXPECT_EQ(e["anonymousId"], install);
    EXPECT_EQ(calls[1]["event"], "tutorial");
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& ev : calls) {
        EXPECT_TRUE(std::regex_match(ev["messageId"].get<std::string>(), uuid4)) << ev["messageId"];
        EXPECT_TRUE(std::regex_match(ev["timestamp"].get<std::string>(), iso)) << ev["timestamp"];
    }
    EXPECT_NE(calls[0]["messageId"], calls[1]["messageId"]);

    // The log shows each event as the recording client does, and never the key.
    EXPECT_TRUE(c.log.contains("analytics level_finish time=93 progress=100 level_name=ice"));
    for (const std::string& l : c.log.lines()) EXPECT_EQ(l.find("wk-secret"), std::string::npos) << l;
    // The install id stays with the outbox file.
    c.open(quickAnalytics(""));
    EXPECT_EQ(c.analytics->installId(), install);
    EXPECT_EQ(c.left(), 0u);
}

TEST(DurableAnalytics, EveryEventArrivesOnceThroughServerAndNetworkFaults) {
    struct Case {
        const char* what;
        std::function<Answer(int)> plan;
        bool downAtFirst;
        double timeout = 2;  // the client's, per request
    };
    const Case cases[] = {
        {"server down, then up", [](int) { return Answer{}; }, true},
        {"500s",
         [](int i) {
             return i < 3 ? Answer{Fault::None, 500} : Answer{};
         },
         false},
        {"429 and 503",
         [](int i) {
             return i % 2 == 0 && i < 4 ? Answer{Fault::None, i ? 503 : 429} : Answer{};
         },
         false},
        {"answers past the timeout",
         [](int i) {
             return i < 2 ? Answer{Fault::Slow, 200, 0.6} : Answer{};
         },
         false, 0.3},
        {"connection reset mid-body",
         [](int i) { return i % 2 == 0 && i < 6 ? Answer{Fault::Reset} : Answer{}; }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TrackingServer server;
        server.plan = k.plan;
        if (k.downAtFirst) server.stop();
        eng::AnalyticsSettings s = quickAnalytics(server.url());
        s.timeout = k.timeout;
        Client c("analytics_faults", s);
        c.report(0, 12);
        if (k.downAtFirst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_GT(c.analytics->counts().failures, 0u);
            server.start();
        }
        c.report(12, 14);
        ASSERT_TRUE(server.waitForAcknowledged(14));
        c.analytics->close();
        expectOnce(server, 14);
        EXPECT_EQ(c.left(), 0u);
        EXPECT_GT(c.analytics->counts().failures, 0u);  // the fault did happen
        EXPECT_TRUE(c.logged("analytics: upload failed ("));
    }
}

TEST(DurableAnalytics, ARefusedBatchIsDroppedWithItsStatusAndTheRestGoesOn) {
    TrackingServer server;
    server.plan = [](int i) { return i == 0 ? Answer{Fault::None, 400} : Answer{}; };
    Client c("analytics_refused", quickAnalytics(""));
    c.report(0, 7);
    c.open(quickAnalytics(server.url()));  // sends what is kept at once: batches of 5 and 2
    ASSERT_TRUE(server.waitForAcknowledged(2));
    c.analytics->close();
    EXPECT_EQ(c.analytics->counts().refused, 5u);
    EXPECT_EQ(c.analytics->counts().sent, 2u);
    EXPECT_EQ(server.requests(), 2);  // a refused batch is not retried
    EXPECT_TRUE(c.logged("the server refused 5 events with HTTP status 400; they are dropped"));
    EXPECT_EQ(c.left(), 0u);
}

TEST(DurableAnalytics, WithoutAUrlTheNewestEventsAreKeptUpToTheLimit) {
    eng::AnalyticsSettings s = quickAnalytics("");
    s.outboxLimit = 3;
    Client c("analytics_nourl", s);
    c.report(0, 5);
    c.analytics->close();
    EXPECT_TRUE(
        c.log.contains("analytics: the outbox keeps at most 3 events; dropped the oldest 1 (2 in this run)"));
    auto kept = eng::AnalyticsOutbox(c.path, 3).oldest(10);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].properties, R"({"n":2})");
    EXPECT_EQ(kept[2].properties, R"({"n":4})");
}

TEST(DurableAnalytics, ExitGivesUpAfterItsGraceAndTheNextStartDeliversTheRest) {
    TrackingServer server;
    server.plan = [](int i) { return i == 0 ? Answer{Fault::Slow, 200, 2.5} : Answer{}; };
    eng::AnalyticsSettings hanging = quickAnalytics(server.url());
    hanging.timeout = 30;  // only the exit's grace can end the hanging request
    hanging.exitGrace = 0.3;
    Client c("analytics_exit", hanging);
    c.report(0, 3);
    while (server.requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto before = std::chrono::steady_clock::now();
    c.analytics->close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_EQ(c.left(), 3u);
    EXPECT_TRUE(c.log.contains("analytics: 3 events wait in the outbox for the next start"));

    c.open(quickAnalytics(server.url()));  // no report, no flush: the start alone sends what was left
    ASSERT_TRUE(server.waitForAcknowledged(3));
    c.analytics->close();
    expectOnce(server, 3);
}

TEST(DurableAnalytics, AnEventNobodyFlushesGoesOutWithTheTimer) {
    TrackingServer server;
    Client c("analytics_timer", quickAnalytics(server.url()));
    c.report(0, 1);  // flushed: once it has arrived, the uploader is past its start
    ASSERT_TRUE(server.waitForAcknowledged(1));
    // A purchase is reported without a flush; the timer (0.1 s here, 30 s in the game) still sends it.
    c.analytics->reportEvent("skin_unlock", {{"skin_type", "ship"}});
    EXPECT_TRUE(server.waitForAcknowledged(2, 5));
    c.analytics->close();
    EXPECT_EQ(c.left(), 0u);
}

// The web build has no thread: the uploader runs a step per frame. Nothing goes out between frames, a
// failure is retried on a later frame, every event still arrives once, and close() sends what is left.
TEST(DurableAnalytics, WithoutAThreadTheFramesDriveTheUploadsAndCloseSendsTheRest) {
    TrackingServer server;
    server.plan = [](int i) { return i == 0 ? Answer{Fault::None, 500} : Answer{}; };
    eng::AnalyticsSettings s = quickAnalytics(server.url());
    s.thread = false;
    Client c("analytics_frames", s);
    c.report(0, 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(server.batches().empty()) << "sent without a frame";
    for (int frame = 0; frame < 2000 && server.acknowledgedIds().size() < 10; ++frame) {
        c.analytics->frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(c.analytics->counts().failures, 0u);
    EXPECT_TRUE(c.logged("analytics: upload failed (HTTP status 500)"));
    c.report(12, 14);
    c.analytics->close();
    expectOnce(server, 14);
    EXPECT_EQ(c.left(), 0u);
}
