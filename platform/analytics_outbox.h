// The analytics outbox: every reported event is kept in an SQLite file of its own (beside the profile)
// until the server has acknowledged it, so that neither a crash nor a missing network loses an event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/analytics.h"

struct sqlite3;
struct sqlite3_stmt;

namespace eng {

struct OutboxEvent {
    int64_t seq = 0;  // reporting order; assigned by append()
    std::string id;   // UUID v4, the message id the server de-duplicates on
    std::string name;
    std::string properties;  // a JSON object, keys in the order they were filled
    std::string timestamp;   // ISO 8601, UTC, milliseconds
};

// One connection to the outbox file. The game thread appends through one, the uploader reads and
// removes through another: SQLite's write-ahead log lets them work side by side. Errors throw
// StoreError naming the file.
class AnalyticsOutbox {
public:
    // Creates the file (and its folder) when missing. `limit`: events kept at most; past it the oldest go.
    // Without `autoCheckpoint` the connection never syncs the write-ahead log into the file itself (a
    // sync can take milliseconds); another connection calls checkpoint() instead.
    AnalyticsOutbox(const std::string& path, size_t limit, bool autoCheckpoint = true);
    ~AnalyticsOutbox();
    AnalyticsOutbox(const AnalyticsOutbox&) = delete;
    AnalyticsOutbox& operator=(const AnalyticsOutbox&) = delete;

    // The event, with a fresh id and the current time, is durable when this returns: a killed process
    // keeps it. Returns how many of the oldest events were dropped to stay within the limit.
    size_t append(const std::string& name, const AnalyticsParams& params);
    // The `n` oldest events, oldest first.
    std::vector<OutboxEvent> oldest(size_t n);
    // Removes these events (those already gone are skipped).
    void remove(const std::vector<OutboxEvent>& events);
    size_t count();
    // Copies the write-ahead log into the file as far as readers allow, without blocking writers.
    void checkpoint();
    // The anonymous install id, made with the file and kept in it.
    const std::string& installId() const { return installId_; }
    const std::string& path() const { return path_; }

private:
    void open();
    void close();
    sqlite3_stmt* prepare(const char* sql);
    [[noreturn]] void fail(const std::string& what);
    sqlite3* db_ = nullptr;
    std::string path_;
    size_t limit_;
    bool autoCheckpoint_;
    std::string installId_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* trim_ = nullptr;
    sqlite3_stmt* oldest_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
};

// `profile.db` -> `analytics.db` in the same folder (`analytics.db` -> `analytics.db.outbox`).
std::string outboxPathFor(const std::string& profilePath);
// A random (version 4) UUID from the operating system's random source, never the game's seeded one.
std::string makeUuid4();
// Now, as "2026-12-24T06:15:22.123Z".
std::string isoTimestampNow();
// The parameters as a JSON object in their order; integers as JSON numbers.
std::string paramsJson(const AnalyticsParams& params);

}  // namespace eng
