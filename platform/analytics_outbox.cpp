#include "platform/analytics_outbox.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "platform/store.h"

namespace eng {

namespace {

// Marks the file as ours, so that another program's database is never taken for an outbox.
constexpr int32_t kOutboxApplicationId = 0x4E41564F;  // "NAVO"

// seq is the rowid: new rows take max + 1, so an emptied table hands out its old values again (a row is
// removed by seq and id together). Rows leave from the oldest batch, one refused event at most leaving a
// gap, so the trim's range (the newest `limit` seq values) keeps at most `limit` events.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS outbox ("
    " seq INTEGER PRIMARY KEY,"
    " id TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL,"
    " properties TEXT NOT NULL,"
    " timestamp TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;";

std::string columnText(sqlite3_stmt* s, int col) {
    const unsigned char* text = sqlite3_column_text(s, col);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(s, col))) : "";
}

void bindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Resets a cached statement on scope exit, so no read transaction outlives a call.
struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

}  // namespace

AnalyticsOutbox::AnalyticsOutbox(const std::string& path, size_t limit, bool autoCheckpoint, double busyWait)
    : path_(path), limit_(limit), autoCheckpoint_(autoCheckpoint), busyWait_(std::max(busyWait, 2.0)) {
    try {
        // Opening happens once, before any frame, so it may wait out a writer like any other start-up.
        open();
        busyWait_ = busyWait;
    } catch (...) {
        close();
        throw;
    }
}

AnalyticsOutbox::~AnalyticsOutbox() {
    close();
}

void AnalyticsOutbox::close() {
    for (sqlite3_stmt* s : {insert_, trim_, oldest_, remove_, count_}) sqlite3_finalize(s);
    insert_ = trim_ = oldest_ = remove_ = count_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void AnalyticsOutbox::open() {
    std::error_code ec;
    if (auto parent = std::filesystem::path(path_).parent_path(); !parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail("cannot open");
    // The game thread and the uploader write through their own connections, and another process may look
    // at the file: a connection that finds the write lock taken polls every 50 us (SQLite's own timeout
    // sleeps a millisecond and more at a time) for up to `busyWait` seconds, measured by the clock, not
    // by the number of tries.
    sqlite3_busy_handler(
        db_,
        [](void* self, int tries) {
            auto* box = static_cast<AnalyticsOutbox*>(self);
            const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
            if (tries == 0) box->busySince_ = now;
            const auto waited = std::chrono::steady_clock::duration(now - box->busySince_);
            if (std::chrono::duration<double>(waited).count() >= box->busyWait_) return 0;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return 1;
        },
        this);
    auto exec = [&](const char* sql, const char* what) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(what);
    };
    // Only reads until the file is known to be an outbox or empty: someone else's database (a profile
    // named by mistake) must stay exactly as it was.
    auto number = [&](const char* sql) {
        sqlite3_stmt* st = prepare(sql);
        int rc = sqlite3_step(st);
        int v = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW) fail("cannot read");
        return v;
    };
    auto mine = [&] {
        int id = number("PRAGMA application_id");
        return id == kOutboxApplicationId || (id == 0 && number("SELECT count(*) FROM sqlite_master") == 0);
    };
    if (!mine()) fail("is not an analytics outbox");
    // WAL with synchronous=NORMAL: a commit is written to the log before append() returns, so a killed
    // process keeps the event, but it costs no fsync on the game thread (the log is synced at its
    // checkpoints). A power cut may lose the last events, never the file.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=1048576",
         "cannot set up");
    // Checkpoints sync the file; a connection that must stay quick leaves them to checkpoint().
    if (!autoCheckpoint_) {
        exec("PRAGMA wal_autocheckpoint=0", "cannot set up");
        // Instead it counts the log's pages after each commit, so that its owner can ask for a
        // checkpoint once the log has grown (the automatic one is a hook of its own).
        sqlite3_wal_hook(
            db_,
            [](void* self, sqlite3*, const char*, int pages) {
                static_cast<AnalyticsOutbox*>(self)->walPages_ = pages;
                return SQLITE_OK;
            },
            this);
    }

    exec("BEGIN IMMEDIATE", "cannot read");
    // Again under the write lock: another program may have written the file meanwhile.
    if (!mine()) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        fail("is not an analytics outbox");
    }
    exec(("PRAGMA application_id=" + std::to_string(kOutboxApplicationId)).c_str(), "cannot create");
    exec(kSchema, "cannot create");
    sqlite3_stmt* addId = prepare("INSERT OR IGNORE INTO meta (key, value) VALUES ('install_id', ?1)");
    bindText(addId, 1, makeUuid4());
    int rc = sqlite3_step(addId);
    sqlite3_finalize(addId);
    if (rc != SQLITE_DONE) fail("cannot create");
    sqlite3_stmt* getId = prepare("SELECT value FROM meta WHERE key = 'install_id'");
    if (sqlite3_step(getId) == SQLITE_ROW) installId_ = columnText(getId, 0);
    sqlite3_finalize(getId);
    exec("COMMIT", "cannot create");

    insert_ = prepare("INSERT INTO outbox (id, name, properties, timestamp) VALUES (?1, ?2, ?3, ?4)");
    trim_ = prepare("DELETE FROM outbox WHERE seq <= ?1");
    oldest_ = prepare("SELECT seq, id, name, properties, timestamp FROM outbox ORDER BY seq LIMIT ?1");
    remove_ = prepare("DELETE FROM outbox WHERE seq = ?1 AND id = ?2");
    count_ = prepare("SELECT count(*) FROM outbox");
}

sqlite3_stmt* AnalyticsOutbox::prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
        fail("cannot read");
    return s;
}

void AnalyticsOutbox::fail(const std::string& what) {
    std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    throw StoreError("analytics outbox '" + path_ + "' " + what + ": " + reason);
}

OutboxEvent AnalyticsOutbox::makeEvent(const std::string& name, const AnalyticsParams& params) {
    OutboxEvent e;
    e.id = makeUuid4();
    e.name = name;
    e.properties = paramsJson(params);
    e.timestamp = isoTimestampNow();
    return e;
}

size_t AnalyticsOutbox::append(const std::string& name, const AnalyticsParams& params) {
    return appendAll({makeEvent(name, params)});
}

size_t AnalyticsOutbox::appendAll(const std::vector<OutboxEvent>& events, double busyWait) {
    if (events.empty()) return 0;
    struct Wait {
        double& wait;
        double saved;
        ~Wait() { wait = saved; }
    } restore{busyWait_, busyWait_};
    if (busyWait >= 0) busyWait_ = busyWait;
    // One transaction with the trim: a failed trim must not leave its event written, or the caller,
    // told it failed, would keep it and write it twice.
    const std::string what = "cannot keep event \"" + events.front().name + "\"";
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail(what);
    auto undo = [&](const std::string& why) {
        std::string reason = sqlite3_errmsg(db_);  // before the rollback replaces it
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError("analytics outbox '" + path_ + "' " + why + ": " + reason);
    };
    int64_t seq = 0;
    for (const OutboxEvent& e : events) {
        Reset r{insert_};
        bindText(insert_, 1, e.id);
        bindText(insert_, 2, e.name);
        bindText(insert_, 3, e.properties);
        bindText(insert_, 4, e.timestamp);
        if (sqlite3_step(insert_) != SQLITE_DONE) undo("cannot keep event \"" + e.name + "\"");
        seq = sqlite3_last_insert_rowid(db_);
    }
    size_t dropped = 0;
    if (seq > int64_t(limit_)) {
        Reset r{trim_};
        sqlite3_bind_int64(trim_, 1, seq - int64_t(limit_));
        if (sqlite3_step(trim_) != SQLITE_DONE) undo("cannot drop old events");
        dropped = size_t(sqlite3_changes(db_));
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) undo(what);
    return dropped;
}

std::vector<OutboxEvent> AnalyticsOutbox::oldest(size_t n) {
    Reset r{oldest_};
    sqlite3_bind_int64(oldest_, 1, int64_t(n));
    std::vector<OutboxEvent> out;
    int rc;
    while ((rc = sqlite3_step(oldest_)) == SQLITE_ROW)
        out.push_back({sqlite3_column_int64(oldest_, 0), columnText(oldest_, 1), columnText(oldest_, 2),
                       columnText(oldest_, 3), columnText(oldest_, 4)});
    if (rc != SQLITE_DONE) fail("cannot read");
    return out;
}

void AnalyticsOutbox::remove(const std::vector<OutboxEvent>& events) {
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot remove events");
    for (const OutboxEvent& e : events) {
        Reset r{remove_};
        sqlite3_bind_int64(remove_, 1, e.seq);
        bindText(remove_, 2, e.id);
        if (sqlite3_step(remove_) != SQLITE_DONE) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            fail("cannot remove events");
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot remove events");
}

void AnalyticsOutbox::checkpoint(bool restart) {
    // Only a finished checkpoint lets the log start again from its top, and a passive one may never
    // finish while writers keep writing.
    sqlite3_wal_checkpoint_v2(db_, nullptr, restart ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE,
                              nullptr, nullptr);
}

size_t AnalyticsOutbox::count() {
    Reset r{count_};
    if (sqlite3_step(count_) != SQLITE_ROW) fail("cannot read");
    return size_t(sqlite3_column_int64(count_, 0));
}

std::string outboxPathFor(const std::string& profilePath) {
    std::filesystem::path profile(profilePath);
    // A profile that is itself called analytics.db keeps its outbox under its own name.
    if (profile.filename() == "analytics.db") return profilePath + ".outbox";
    // The player's own profile keeps the name its outbox has always had.
    if (profile.filename() == "profile.db") return (profile.parent_path() / "analytics.db").string();
    return (profile.parent_path() / (profile.stem().string() + ".analytics.db")).string();
}

bool removeOutbox(const std::string& path) {
    std::error_code ec;
    bool existed = std::filesystem::remove(path, ec);
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
    return existed;
}

std::string makeUuid4() {
    unsigned char b[16];
    // One getrandom call for all 16 bytes; std::random_device may use RDSEED, tens of microseconds a word.
    if (getentropy(b, sizeof b) != 0) {
        std::random_device fallback;
        for (unsigned char& c : b) c = static_cast<unsigned char>(fallback());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::string isoTimestampNow() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  int(ms < 0 ? ms + 1000 : ms));
    return text;
}

std::string paramsJson(const AnalyticsParams& params) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    // clang 14 cannot capture a structured binding in a lambda, so the pair is taken whole.
    for (const auto& kv : params) std::visit([&](const auto& v) { o[kv.first] = v; }, kv.second);
    // A text that is not UTF-8 is sent with replacement characters rather than failing the report.
    return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace eng
