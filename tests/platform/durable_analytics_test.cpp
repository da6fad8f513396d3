// The durable analytics client against a real HTTP server on the loopback address: what goes on the
// wire, and that every event arrives once in an acknowledged batch whatever the server or the network do.
#include "platform/durable_analytics.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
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
    s.context = {"naval", "1.2.3", "TestOS", "9.1", "zh-CN"};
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

    // Compressed on the wire (httplib has undone it), and who sent it, in each event and the User-Agent.
    for (const auto& b : server.batches()) {
        EXPECT_EQ(b.contentEncoding, "gzip");
        EXPECT_EQ(b.userAgent, "naval/1.2.3 (TestOS 9.1; zh-CN) naval-analytics/" +
                                   std::string(eng::kAnalyticsLibraryVersion));
    }
    for (const auto& ev : calls)
        EXPECT_EQ(ev["context"].dump(),
                  R"({"app":{"name":"naval","version":"1.2.3"},"os":{"name":"TestOS","version":"9.1"},)"
                  R"("locale":"zh-CN","library":{"name":"naval-analytics","version":")" +
                      std::string(eng::kAnalyticsLibraryVersion) + "\"}}");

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
        TrackingServer server(k.plan);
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

// A batch the server will not take is split until what it refuses is one event: only that one is
// dropped, with its status; the other events of its batch arrive.
TEST(DurableAnalytics, ARefusedOrTooLargeBatchIsSplitAndOnlyABadEventIsDropped) {
    auto holds = [](const TrackingServer::Batch& b, int n) {
        for (auto& e : b.events)
            if (e["properties"]["n"] == n) return true;
        return false;
    };
    struct Case {
        const char* what;
        TrackingServer::Judge judge;
        size_t batchBytes;
        int bad;  // the event dropped, or -1
        const char* logged;
    };
    const Case cases[] = {
        {"400 for any batch holding event 3",
         [&](const TrackingServer::Batch& b) {
             return holds(b, 3) ? Answer{Fault::None, 400} : Answer{};
         },
         500 * 1024, 3, " with HTTP status 400; it is dropped"},
        {"413 above 2 events",
         [](const TrackingServer::Batch& b) {
             return b.events.size() > 2 ? Answer{Fault::None, 413} : Answer{};
         },
         500 * 1024, -1, nullptr},
        {"413 for event 5 even alone",
         [&](const TrackingServer::Batch& b) {
             return holds(b, 5) ? Answer{Fault::None, 413} : Answer{};
         },
         500 * 1024, 5, " with HTTP status 413 (too large); it is dropped"},
        {"a byte cap of about two events", [](const TrackingServer::Batch&) { return Answer{}; }, 900, -1,
         nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TrackingServer server;
        server.setJudge(k.judge);
        eng::AnalyticsSettings s = quickAnalytics("");
        s.batchBytes = k.batchBytes;
        Client c("analytics_refused", s);
        c.report(0, 7);
        s.url = server.url();
        c.open(s);  // sends what is kept at once: batches of 5 and 2
        const size_t dropped = k.bad >= 0 ? 1 : 0;
        ASSERT_TRUE(server.waitForAcknowledged(7 - dropped));
        c.analytics->close();
        EXPECT_EQ(c.analytics->counts().refused, dropped);
        EXPECT_EQ(c.left(), 0u);
        if (k.logged) {
            EXPECT_TRUE(c.logged(k.logged));
        }
        for (const auto& b : server.batches()) {
            EXPECT_TRUE(b.body.size() <= k.batchBytes || b.events.size() == 1) << b.body.size() << " bytes";
            EXPECT_FALSE(b.acknowledged && holds(b, k.bad));
        }
    }
}

TEST(DurableAnalytics, ARefusedKeyDropsEachBatchWholeWithoutSplittingIt) {
    // 401 and 403 refuse the request, not an event in it: one request a batch, as before the split.
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        TrackingServer server;
        server.setJudge([status](const TrackingServer::Batch&) { return Answer{Fault::None, status}; });
        eng::AnalyticsSettings s = quickAnalytics("");
        Client c("analytics_key", s);
        c.report(0, 7);
        s.url = server.url();
        c.open(s);  // batches of 5 and 2
        c.analytics->close();
        EXPECT_EQ(server.batches().size(), 2u);
        EXPECT_EQ(c.analytics->counts().refused, 7u);
        EXPECT_EQ(c.left(), 0u);
        EXPECT_TRUE(c.logged("refused a batch of 5 events with HTTP status " + std::to_string(status)));
    }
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
    TrackingServer server([](int i) { return i == 0 ? Answer{Fault::Slow, 200, 2.5} : Answer{}; });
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

TEST(DurableAnalytics, RetryAfterOn429And503IsHonoured) {
    TrackingServer server([](int i) {
        return i < 2 ? Answer{Fault::None, i == 0 ? 429 : 503, 0, "1"} : Answer{};
    });
    Client c("analytics_retry_after", quickAnalytics(server.url()));  // its own retries: 0.05 to 0.2 s
    c.report(0, 2);
    ASSERT_TRUE(server.waitForAcknowledged(2));
    c.analytics->close();
    auto b = server.batches();
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 1; i < b.size(); ++i)
        EXPECT_GE(std::chrono::duration<double>(b[i].arrived - b[i - 1].arrived).count(), 0.95) << i;
    EXPECT_TRUE(c.logged("analytics: upload failed (HTTP status 429); retrying in 1.0 s"));
}

// The next retry lies past the exit's grace: close still tries once, at once, and stops.
TEST(DurableAnalytics, AtCloseAFarRetryIsTriedAtOnce) {
    TrackingServer server;
    server.stop();
    eng::AnalyticsSettings s = quickAnalytics(server.url());
    s.retryFirst = s.retryMax = 60;
    Client c("analytics_close_retry", s);
    c.report(0, 3);
    while (c.analytics->counts().failures == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    server.start();
    c.analytics->close();
    expectOnce(server, 3);
    EXPECT_EQ(c.left(), 0u);
}

TEST(DurableAnalytics, FlushTellsWhenItsUploadIsOver) {
    TrackingServer server;
    Client c("analytics_flushed", quickAnalytics(server.url()));
    c.report(0, 7);
    auto done = c.analytics->flushed().get();
    EXPECT_TRUE(done.delivered);
    EXPECT_EQ(done.left, 0u);
    EXPECT_EQ(server.acknowledgedIds().size(), 7u);

    server.setPlan([](int) { return Answer{Fault::None, 503}; });
    c.report(7, 9);
    done = c.analytics->flushed().get();
    EXPECT_FALSE(done.delivered);
    EXPECT_EQ(done.left, 2u);

    c.open(quickAnalytics(""));  // nothing is sent: told at once
    done = c.analytics->flushed().get();
    EXPECT_FALSE(done.delivered);
    EXPECT_EQ(done.left, 2u);
}

// Whatever stops a write (another process holding the outbox, a full disk, a trim the file refuses), the
// game thread does not wait for it: the events wait in memory, in order, and the next write puts them in
// the outbox. Past the memory's limit the oldest go, and the log says how many.
TEST(DurableAnalytics, EventsTheOutboxCannotTakeAtOnceWaitInMemory) {
    struct Case {
        const char* what;
        std::function<void(const std::string&path)> block, unblock;
    };
    sqlite3* holder = nullptr;
    auto exec = [](const std::string& path, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);  // the uploader may be checkpointing
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    rlimit saved{};
    const Case cases[] = {
        {"another process holds the outbox",
         [&](const std::string& path) {
             ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
             sqlite3_busy_timeout(holder, 5000);
             ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         [&](const std::string&) {
             sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(holder);
         }},
        {"the disk is full",
         [&](const std::string&) {
             // Every write past the file's first byte fails, as on a full disk.
             std::signal(SIGXFSZ, SIG_IGN);
             getrlimit(RLIMIT_FSIZE, &saved);
             rlimit one = saved;
             one.rlim_cur = 1;
             setrlimit(RLIMIT_FSIZE, &one);
         },
         [&](const std::string&) { setrlimit(RLIMIT_FSIZE, &saved); }},
        {"the trim fails",
         [&](const std::string& path) {
             exec(path, "CREATE TRIGGER no_trim BEFORE DELETE ON outbox BEGIN SELECT RAISE(FAIL, 'no'); END");
         },
         [&](const std::string& path) { exec(path, "DROP TRIGGER no_trim"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        eng::AnalyticsSettings s = quickAnalytics("");
        s.outboxLimit = 3;
        s.memoryLimit = 4;
        s.interval = 60;  // the uploader would write them too; here the game's next write does
        // Room for the worker's own short writes under a loaded machine: how short the game's wait is
        // belongs to the locked-outbox benchmark, not to this test.
        s.gameWait = 0.2;
        Client c("analytics_blocked", s);
        c.report(0, 3);  // full: every write from here on also trims
        k.block(c.path);
        c.report(3, 8);
        EXPECT_EQ(c.analytics->counts().inMemory, 4u);
        k.unblock(c.path);
        c.report(8, 9);
        EXPECT_EQ(c.analytics->counts().inMemory, 0u);
        c.analytics->close();
        EXPECT_TRUE(c.logged("; events wait in memory (at most 4 events) until it can be written"));
        EXPECT_TRUE(
            c.logged("analytics: 1 event lost: the outbox could not be written and memory keeps at "
                     "most 4 events (1 in this run)"));
        EXPECT_TRUE(c.logged("analytics: the outbox takes events again"));
        EXPECT_FALSE(c.logged("the event is lost"));
        auto kept = eng::AnalyticsOutbox(c.path, 3).oldest(10);
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(kept[0].properties, R"({"n":6})");
        EXPECT_EQ(kept[2].properties, R"({"n":8})");
    }
}

// Offline at the limit, the outbox and its write-ahead log stay small: the log is checkpointed whatever
// the upload's answer, and when the game's writes have grown it.
TEST(DurableAnalytics, OfflineTheOutboxAndItsLogStayWithinAFewMegabytesAtTheLimit) {
    TrackingServer server;
    server.stop();
    eng::AnalyticsSettings s = quickAnalytics(server.url());
    s.outboxLimit = 10000;
    s.batchSize = 100;
    Client c("analytics_offline", s);
    const eng::AnalyticsParams finish{{"level_name", "ice"},  {"level_count", int64_t{12}},
                                      {"level_diff", "easy"}, {"level_loop", int64_t{1}},
                                      {"result", "lose"},     {"progress", int64_t{76}}};
    uintmax_t largest = 0;
    auto size = [](const std::string& p) {
        std::error_code ec;
        auto n = std::filesystem::file_size(p, ec);
        return ec ? uintmax_t{0} : n;
    };
    for (int n = 0; n < 20000; ++n) {
        c.analytics->reportEvent("level_finish", finish);
        if (n % 1000 == 999) largest = std::max(largest, size(c.path) + size(c.path + "-wal"));
    }
    EXPECT_GT(c.analytics->counts().failures, 0u);
    c.analytics->close();
    EXPECT_EQ(c.left(), 10000u);
    std::cout << "offline, 20000 events at the limit of 10000: analytics.db " << size(c.path)
              << " bytes, -wal " << size(c.path + "-wal") << " bytes; largest sum seen " << largest
              << " bytes\n";
    EXPECT_LT(largest, 8u << 20);
}

// The web build has no thread: the uploader runs a step per frame. Nothing goes out between frames, a
// failure is retried on a later frame, every event still arrives once, and close() sends what is left.
TEST(DurableAnalytics, WithoutAThreadTheFramesDriveTheUploadsAndCloseSendsTheRest) {
    TrackingServer server([](int i) { return i == 0 ? Answer{Fault::None, 500} : Answer{}; });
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
