// What reporting an analytics event costs the game thread: the in-memory recorder against the durable
// client, whose report is an SQLite append (write-ahead log, no sync) while its worker thread uploads.
//   cmake --preset release && cmake --build --preset release --target analytics_bench
//   ./build/release/bench/analytics_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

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

}  // namespace
