// Profile writes: the latency of one durable write through our store next to the same write done with
// raw SQLite in WAL mode with synchronous=FULL, in the same folder (so on the same disk). Each
// iteration is one write; p50 and p99 are over the iterations, in microseconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/store.h"

namespace {

namespace fs = std::filesystem;

// A private folder under $TMPDIR (or /tmp), removed afterwards.
class BenchDir {
public:
    BenchDir() {
        std::string tmpl = (fs::temp_directory_path() / "naval_store_bench_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// About as many keys as a profile has, so the table stays profile-sized.
constexpr int kKeys = 64;

std::vector<std::string> keyNames() {
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back("Ship" + std::to_string(i % 6) + "key" + std::to_string(i));
    return keys;
}

// Times `write(i)` once per iteration and reports the latency percentiles.
template <class Write>
void timeWrites(benchmark::State& state, Write write) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(state.max_iterations));
    int i = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        write(i++);
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        return us[std::min(us.size() - 1, static_cast<size_t>(q * double(us.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

void BM_ProfileStoreWrite(benchmark::State& state) {
    BenchDir dir;
    auto store = eng::openSqliteStore(dir.file("profile.db"));
    const auto keys = keyNames();
    for (const auto& k : keys) store->setInt(k, 0);
    timeWrites(state, [&](int i) { store->setInt(keys[size_t(i % kKeys)], i); });
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void BM_RawSqliteWalFullWrite(benchmark::State& state) {
    BenchDir dir;
    sqlite3* db = nullptr;
    check(db, sqlite3_open(dir.file("raw.db").c_str(), &db));
    check(db, sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                           "CREATE TABLE kv (key TEXT PRIMARY KEY, value INTEGER)",
                           nullptr, nullptr, nullptr));
    sqlite3_stmt* put = nullptr;
    check(db, sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv VALUES (?1, ?2)", -1, &put, nullptr));
    const auto keys = keyNames();
    auto write = [&](int i) {
        const std::string& k = keys[size_t(i % kKeys)];
        sqlite3_bind_text(put, 1, k.data(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_int(put, 2, i);
        check(db, sqlite3_step(put));
        sqlite3_reset(put);
    };
    for (int i = 0; i < kKeys; ++i) write(i);
    timeWrites(state, write);
    sqlite3_finalize(put);
    sqlite3_close(db);
}

}  // namespace

// Fixed counts: the percentiles need the same number of samples on both sides.
BENCHMARK(BM_ProfileStoreWrite)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSqliteWalFullWrite)->Iterations(1000)->Unit(benchmark::kMicrosecond);
