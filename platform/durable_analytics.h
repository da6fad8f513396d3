// The analytics client for real runs: each event goes first into the durable outbox, and the uploader
// sends the outbox in batches to a tracking endpoint, removing events only once the server has
// acknowledged them. The uploader is a worker thread where threads are cheap, so the game thread never
// waits on the network, nor more than a few milliseconds on the outbox; in the single-threaded web build
// it runs one step per frame (frame()).
//
// Threads: the game thread owns `outbox_` (its SQLite connection: appends only, waiting at most
// `gameWait` for the lock) and calls every public operation; the worker owns `uploaderOutbox_` (reads,
// removes, checkpoints, and writes what waits in memory, waiting no longer than the game does) until
// close() has joined it, after which the game thread writes through it what still waits in memory. The
// two share only what `mutex_` guards. Without the thread, the game thread runs the uploader's steps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/analytics.h"
#include "platform/analytics_outbox.h"
#include "platform/http.h"

namespace eng {

class Log;

// Who sends: goes with every event as its "context", and as the requests' User-Agent.
struct AnalyticsContext {
    std::string appName = "naval";
    std::string appVersion = "0";
    std::string osName;     // empty: this machine's (uname)
    std::string osVersion;  // empty: this machine's
    std::string locale;     // empty: from LC_ALL, LC_MESSAGES, LANG ("zh_CN.UTF-8" is "zh-CN")
};

// The client's own name and version, as the context's "library".
inline constexpr const char* kAnalyticsLibraryName = "naval-analytics";
inline constexpr const char* kAnalyticsLibraryVersion = "1.1.0";

struct AnalyticsSettings {
    std::string url;             // the batch endpoint; empty: events are kept, nothing is sent
    std::string writeKey;        // sent as the basic-auth user name; never logged
    size_t outboxLimit = 10000;  // events kept at most; past it the oldest go
    size_t batchSize = 100;
    size_t batchBytes = 500 * 1024;  // a batch's JSON at most, before compression; a larger event goes alone
    bool gzip = true;                // compress request bodies (Content-Encoding: gzip)
    double interval = 30;            // seconds between timed uploads (flush uploads at once)
    double timeout = 10;             // seconds one request may take
    double retryFirst = 1;           // seconds before the first retry; doubles per failure...
    double retryMax = 300;           // ...up to this; each wait is drawn from its upper half
    double retryAfterMax = 3600;     // a server's Retry-After is honoured up to this many seconds
    double exitGrace = 2;            // seconds close() keeps trying to deliver what is queued
    double gameWait = 0.002;         // seconds the game thread waits at most for the outbox's lock
    size_t memoryLimit = 1000;       // events kept in memory while the outbox cannot be written
    int checkpointPages = 256;       // the game's write-ahead log past this many pages asks for a checkpoint
#if NAVAL_THREADS
    bool thread = true;  // false: the uploader runs from frame(), as in the web build
#else
    bool thread = false;
#endif
    AnalyticsContext context;
};

class DurableAnalytics : public AnalyticsClient {
public:
    // Opens (creating) the outbox at `outboxPath`; throws StoreError naming it. Without a URL (or a
    // transport) nothing is sent. `log` (may be null) gets one line per event, as the recording client
    // writes, and the uploader's notices; it is only written on the calling (game) thread.
    DurableAnalytics(const std::string& outboxPath, AnalyticsSettings settings,
                     std::unique_ptr<HttpTransport> transport, Log* log);
    ~DurableAnalytics() override;  // close()

    // Durable when it returns, or, when the outbox cannot be written at once (another process holds it,
    // the disk is full), kept in memory and written with the next report, flush or upload, or at close.
    void reportEvent(const std::string& name, const AnalyticsParams& params) override;
    // Asks the uploader to send what is queued now (after any retry wait that is running).
    void flush() override;
    // As flush(), and tells when that upload is over: `delivered` when the outbox was emptied, false
    // when an attempt failed (the uploader goes on retrying), nothing is sent (no URL) or the client
    // closed first; `left`: events still waiting then.
    struct Flushed {
        bool delivered = false;
        size_t left = 0;
    };
    std::future<Flushed> flushed();
    // Hands the uploader's notices to the log; reportEvent, flush and close do it too.
    void deliverLog();
    // Once a frame: without the worker thread, one step of the uploader (at most one request); then
    // deliverLog().
    void frame();
    // Tries once at once to deliver what is queued, retries within `exitGrace` seconds while a retry is
    // due before then, then stops the uploader; what is left goes out on the next start. Idempotent.
    void close();

    const std::string& installId() const { return outbox_.installId(); }
    // What the uploader has done so far (tests and figures).
    struct Counts {
        size_t sent = 0;      // events acknowledged by the server
        size_t refused = 0;   // events the server refused one by one (dropped)
        size_t failures = 0;  // attempts that will be retried
        size_t inMemory = 0;  // events waiting in memory for the outbox
    };
    Counts counts() const;
    // The User-Agent of the requests.
    std::string userAgent() const;

private:
    // Sent: a full batch went, more may wait; SentAll: what the outbox held went.
    enum class Upload { Empty, Sent, SentAll, Failed };
    void work();
    // One pass of the uploader's loop: what is due now (a checkpoint, one upload), then when to look
    // again; none once it has stopped. Any call is safe whether or not something is due.
    std::optional<std::chrono::steady_clock::time_point> step(std::unique_lock<std::mutex>& lock);
    std::nullopt_t stop(std::unique_lock<std::mutex>& lock);
    // Fulfils the flushes in `list` (off the lock: the count is a read of the outbox).
    void settle(std::vector<std::promise<Flushed>>& list, bool delivered);
    Upload uploadOnce();
    // Posts `events` (oldest first); on 413 and on a refusal splits them and posts the halves, so only
    // an event the server refuses alone is dropped. False when an attempt is to be retried.
    bool deliver(const std::vector<OutboxEvent>& events, const std::vector<std::string>& json);
    // Writes what waits in memory, then `fresh`, through `box`, in reporting order, waiting at most
    // `busyWait` for the lock; what cannot be written waits in memory. False when something waits.
    bool writeOut(AnalyticsOutbox& box, const OutboxEvent* fresh, double busyWait, std::string* error);
    // writeOut on the game thread, and the log lines for when the outbox stops and starts taking events.
    void gameWrite(const OutboxEvent* fresh);
    void note(std::string line);
    std::string eventJson(const OutboxEvent& e) const;

    AnalyticsSettings settings_;
    AnalyticsOutbox outbox_;          // the game thread's connection: appends only, never checkpoints
    AnalyticsOutbox uploaderOutbox_;  // the worker's: reads, removes and checkpoints
    std::unique_ptr<HttpTransport> transport_;
    Log* log_;
    std::string contextJson_;
    std::string userAgent_;
    bool outboxFailing_ = false;  // game thread: the last write kept events in memory
    size_t lostReported_ = 0;     // game thread: memory losses already logged

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool flushAsked_ = false;
    uint64_t wakes_ = 0;  // flushes, checkpoints and the close asked for, so that the worker misses none
    bool checkpointAsked_ = false;
    bool closing_ = false;
    bool writing_ = false;  // a write of what waits in memory is under way
    // Reported, not yet in the outbox, oldest first, each with a number of its own: a write that
    // succeeds takes out what it wrote, whatever came behind or went from the front meanwhile.
    std::deque<std::pair<uint64_t, OutboxEvent>> pending_;
    uint64_t nextPending_ = 1;
    size_t lostInMemory_ = 0;  // dropped past memoryLimit
    size_t dropped_ = 0;       // trimmed past outboxLimit in this run
    std::vector<std::promise<Flushed>> waiting_;
    // The uploader's checkpoint holds writers off: the game's events wait in memory without trying.
    std::atomic<bool> checkpointing_{false};
    // Steady-clock ticks after which close() gives up; the transport polls it off the lock.
    std::atomic<int64_t> deadline_{INT64_MAX};
    std::string lastError_;      // the uploader's own
    double lastRetryAfter_ = 0;  // the uploader's own
    std::vector<std::string> notes_;
    Counts counts_;
    int failuresInRow_ = 0;
    // The uploader's own state between its steps.
    std::chrono::steady_clock::time_point nextTimer_, retryAt_;
    bool retrying_ = false;
    bool triedAtClose_ = false;
    bool stopped_ = false;
    std::vector<std::promise<Flushed>> inFlight_;  // flushes whose upload is under way
    std::mt19937 jitter_;
    std::thread worker_;
};

}  // namespace eng
