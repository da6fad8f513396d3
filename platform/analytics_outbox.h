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
    // sync can take milliseconds); another connection calls checkpoint() instead. `busyWait`: seconds a
    // call waits for another connection's (or process's) write lock before it fails.
    AnalyticsOutbox(const std::string& path, size_t limit, bool autoCheckpoint = true, double busyWait = 2);
    ~AnalyticsOutbox();
    AnalyticsOutbox(const AnalyticsOutbox&) = delete;
    AnalyticsOutbox& operator=(const AnalyticsOutbox&) = delete;

    // The event, with a fresh id and the current time, is durable when this returns: a killed process
    // keeps it. Returns how many of the oldest events were dropped to stay within the limit.
    size_t append(const std::string& name, const AnalyticsParams& params);
    // These events (made by makeEvent, in reporting order) in one transaction: all or none. `busyWait`
    // (seconds, when 0 or more) replaces the connection's own for this call.
    size_t appendAll(const std::vector<OutboxEvent>& events, double busyWait = -1);
    // An event with a fresh id and the current time, not yet kept anywhere.
    static OutboxEvent makeEvent(const std::string& name, const AnalyticsParams& params);
    // The `n` oldest events, oldest first.
    std::vector<OutboxEvent> oldest(size_t n);
    // Removes these events (those already gone are skipped). A row goes only when both its seq and its
    // id match: an emptied table hands its seq values out again, to new events.
    void remove(const std::vector<OutboxEvent>& events);
    size_t count();
    // Copies the write-ahead log into the file as far as readers allow, without blocking writers. With
    // `restart` it holds writers off meanwhile (they wait or fail as their busy time says), so that it
    // finishes even while they keep writing and the next write starts the log again from its top.
    void checkpoint(bool restart = false);
    // Pages in the write-ahead log after this connection's last commit (it grows until a checkpoint).
    int walPages() const { return walPages_; }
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
    double busyWait_;
    int64_t busySince_ = 0;  // steady-clock ticks when the current wait for the lock began
    int walPages_ = 0;
    std::string installId_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* trim_ = nullptr;
    sqlite3_stmt* oldest_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
};

// One outbox per profile, in its folder: `profile.db` -> `analytics.db` (the name it always had),
// `NAME.db` (or `NAME`) -> `NAME.analytics.db`, and `analytics.db` -> `analytics.db.outbox`.
std::string outboxPathFor(const std::string& profilePath);
// Deletes the outbox file with its write-ahead log and shared memory file; true when there was one.
bool removeOutbox(const std::string& path);
// A random (version 4) UUID from the operating system's random source, never the game's seeded one.
std::string makeUuid4();
// Now, as "2026-12-24T06:15:22.123Z".
std::string isoTimestampNow();
// The parameters as a JSON object in their order; integers as JSON numbers.
std::string paramsJson(const AnalyticsParams& params);

}  // namespace eng
