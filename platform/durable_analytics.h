// The analytics client for real runs: each event goes first into the durable outbox, and the uploader
// sends the outbox in batches to a tracking endpoint, removing events only once the server has
// acknowledged them. The uploader is a worker thread where threads are cheap, so the game thread never
// waits on the network; in the single-threaded web build it runs one step per frame (frame()).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

struct AnalyticsSettings {
    std::string url;             // the batch endpoint; empty: events are kept, nothing is sent
    std::string writeKey;        // sent as the basic-auth user name; never logged
    size_t outboxLimit = 10000;  // events kept at most; past it the oldest go
    size_t batchSize = 100;
    double interval = 30;   // seconds between timed uploads (flush uploads at once)
    double timeout = 10;    // seconds one request may take
    double retryFirst = 1;  // seconds before the first retry; doubles per failure...
    double retryMax = 300;  // ...up to this; each wait is drawn from its upper half
    double exitGrace = 2;   // seconds close() keeps trying to deliver what is queued
#if NAVAL_THREADS
    bool thread = true;  // false: the uploader runs from frame(), as in the web build
#else
    bool thread = false;
#endif
};

class DurableAnalytics : public AnalyticsClient {
public:
    // Opens (creating) the outbox at `outboxPath`; throws StoreError naming it. Without a URL (or a
    // transport) nothing is sent. `log` (may be null) gets one line per event, as the recording client
    // writes, and the uploader's notices; it is only written on the calling (game) thread.
    DurableAnalytics(const std::string& outboxPath, AnalyticsSettings settings,
                     std::unique_ptr<HttpTransport> transport, Log* log);
    ~DurableAnalytics() override;  // close()

    // Durable when it returns; uploaded with the next flush or timer.
    void reportEvent(const std::string& name, const AnalyticsParams& params) override;
    // Asks the uploader to send what is queued now (after any retry wait that is running).
    void flush() override;
    // Hands the uploader's notices to the log; reportEvent, flush and close do it too.
    void deliverLog();
    // Once a frame: without the worker thread, one step of the uploader (at most one request); then
    // deliverLog().
    void frame();
    // Tries for `exitGrace` seconds to deliver what is queued, then stops the uploader; what is left
    // goes out on the next start. Idempotent.
    void close();

    const std::string& installId() const { return outbox_.installId(); }
    // What the uploader has done so far (tests and figures).
    struct Counts {
        size_t sent = 0;      // events acknowledged by the server
        size_t refused = 0;   // events in batches dropped on a 4xx
        size_t failures = 0;  // attempts that will be retried
    };
    Counts counts() const;

private:
    // Sent: a full batch went (acknowledged, or refused and dropped), more may wait; SentAll: what the
    // outbox held went.
    enum class Upload { Empty, Sent, SentAll, Failed };
    void work();
    // One pass of the uploader's loop: what is due now (a checkpoint, one upload), then when to look
    // again; none once it has stopped. Any call is safe whether or not something is due.
    std::optional<std::chrono::steady_clock::time_point> step(std::unique_lock<std::mutex>& lock);
    Upload uploadOnce();
    void note(std::string line);
    std::string batchBody(const std::vector<OutboxEvent>& events) const;

    AnalyticsSettings settings_;
    AnalyticsOutbox outbox_;          // the game thread's connection: appends only, never checkpoints
    AnalyticsOutbox uploaderOutbox_;  // the worker's: reads, removes and checkpoints
    std::unique_ptr<HttpTransport> transport_;
    Log* log_;
    size_t dropped_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool flushAsked_ = false;
    uint64_t wakes_ = 0;  // flushes and the close asked for, so that the worker misses none
    bool closing_ = false;
    // Steady-clock ticks after which close() gives up; the transport polls it off the lock.
    std::atomic<int64_t> deadline_{INT64_MAX};
    std::string lastError_;  // the uploader's own
    std::vector<std::string> notes_;
    Counts counts_;
    int failuresInRow_ = 0;
    std::chrono::steady_clock::time_point nextTimer_;  // timed upload (checkpoint without a transport)
    std::chrono::steady_clock::time_point retryAt_;
    bool retrying_ = false;
    bool stopped_ = false;  // the uploader's loop has ended
    std::mt19937 jitter_;
    std::thread worker_;
};

}  // namespace eng
