// Profile writes: the latency of one durable write through our store next to the same write done with
// raw SQLite in WAL mode with synchronous=FULL, in the same folder (so on the same disk). p50 and p99
// are over 1,000 writes per side, in microseconds; p99_ratio is ours over raw (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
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

std::vector<double> percentiles(std::vector<double> us, std::initializer_list<double> qs) {
    std::sort(us.begin(), us.end());
    std::vector<double> out;
    for (double q : qs)
        out.push_back(us[std::min(us.size() - 1, static_cast<size_t>(q * double(us.size())))]);
    return out;
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The same write done straight on SQLite: a key-value table, WAL, synchronous=FULL, one prepared
// INSERT OR REPLACE per write in autocommit.
class RawSqlite {
public:
    explicit RawSqlite(const std::string& path) {
        check(db_, sqlite3_open(path.c_str(), &db_));
        check(db_, sqlite3_exec(db_,
                                "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                                "CREATE TABLE kv (key TEXT PRIMARY KEY, value INTEGER)",
                                nullptr, nullptr, nullptr));
        check(db_, sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO kv VALUES (?1, ?2)", -1, &put_, nullptr));
    }
    ~RawSqlite() {
        sqlite3_finalize(put_);
        sqlite3_close(db_);
    }
    void setInt(const std::string& key, int value) {
        sqlite3_bind_text(put_, 1, key.data(), int(key.size()), SQLITE_STATIC);
        sqlite3_bind_int(put_, 2, value);
        check(db_, sqlite3_step(put_));
        sqlite3_reset(put_);
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
};

// Each iteration writes one key through our store and the same key through raw SQLite, so both see
// the same disk at the same moment; the percentiles are per side.
void BM_ProfileWriteVsRawSqlite(benchmark::State& state) {
    BenchDir dir;
    auto store = eng::openSqliteStore(dir.file("profile.db"));
    RawSqlite raw(dir.file("raw.db"));
    const auto keys = keyNames();
    for (const auto& k : keys) {
        store->setInt(k, 0);
        raw.setInt(k, 0);
    }
    std::vector<double> ours, theirs;
    auto timed = [](auto&& write) {
        auto t0 = std::chrono::steady_clock::now();
        write();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    };
    int i = 0;
    for (auto _ : state) {
        const std::string& k = keys[size_t(i % kKeys)];
        ours.push_back(timed([&] { store->setInt(k, i); }));
        theirs.push_back(timed([&] { raw.setInt(k, i); }));
        ++i;
    }
    const auto o = percentiles(ours, {0.5, 0.99});
    const auto r = percentiles(theirs, {0.5, 0.99});
    state.counters["ours_p50_us"] = o[0];
    state.counters["ours_p99_us"] = o[1];
    state.counters["raw_p50_us"] = r[0];
    state.counters["raw_p99_us"] = r[1];
    state.counters["p99_ratio"] = o[1] / r[1];
}

}  // namespace

// A fixed count, so that p99 always rests on the same number of samples.
BENCHMARK(BM_ProfileWriteVsRawSqlite)->Iterations(1000)->Unit(benchmark::kMillisecond);
