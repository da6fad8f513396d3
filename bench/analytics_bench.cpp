// What reporting an analytics event costs the game thread: the in-memory recorder against the durable
// client, whose report is an SQLite append (write-ahead log, no sync) while its worker thread uploads.
//   cmake --preset release && cmake --build --preset release --target analytics_bench
//   ./build/release/bench/analytics_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/backends/http/curl_transport.h"
#include "platform/durable_analytics.h"

namespace {

// The largest event the game sends: "level_finish" with its eleven parameters.
const eng::AnalyticsParams kFinish{
    {"level_name", "ice"},      {"level_count", int64_t{12}}, {"level_diff", "easy"},
    {"level_loop", int64_t{1}}, {"level_random", int64_t{1}}, {"level_type", "normal"},
    {"game_mode", "classic"},   {"result", "lose"},           {"progress", int64_t{76}},
    {"time", int64_t{131}},     {"continue", int64_t{0}}};

std::string freshOutbox(const char* tag) {
    auto dir = std::filesystem::temp_directory_path() /
               ("naval_bench_" + std::string(tag) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return (dir / "analytics.db").string();
}

void BM_RecordingReport(benchmark::State& state) {
    eng::RecordingAnalytics analytics;
    for (auto _ : state) {
        analytics.reportEvent("level_finish", kFinish);
        if (analytics.events.size() > 10000) analytics.events.clear();
    }
}
BENCHMARK(BM_RecordingReport);

// arg 0: no URL (events kept); arg 1: a URL nobody answers, so the worker keeps failing and retrying
// beside the reports; in both the outbox fills to its limit and each report also drops the oldest.
void BM_DurableReport(benchmark::State& state) {
    eng::AnalyticsSettings s;
    if (state.range(0) == 1) {
        s.url = "http://127.0.0.1:9/v1/batch";
        s.retryFirst = 0.001;
        s.retryMax = 0.01;
    }
    s.exitGrace = 0;
    std::string path = freshOutbox(state.range(0) ? "down" : "nourl");
    {
        eng::DurableAnalytics analytics(path, s, eng::makeCurlTransport(), nullptr);
        for (auto _ : state) analytics.reportEvent("level_finish", kFinish);
    }
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK(BM_DurableReport)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Another process holds the outbox's write lock (here: another connection in a transaction) while the
// game reports: the longest a report kept the game thread, as `max_ms`.
void BM_LockedOutboxReport(benchmark::State& state) {
    eng::AnalyticsSettings s;
    s.exitGrace = 0;
    std::string path = freshOutbox("locked");
    {
        eng::DurableAnalytics analytics(path, s, nullptr, nullptr);
        sqlite3* holder = nullptr;
        sqlite3_open(path.c_str(), &holder);
        sqlite3_busy_timeout(holder, 5000);
        sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        double longest = 0;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            analytics.reportEvent("level_finish", kFinish);
            longest = std::max(
                longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["max_ms"] = longest * 1000;
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
// Few iterations: before the fix each report waited 5 s.
BENCHMARK(BM_LockedOutboxReport)->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace
