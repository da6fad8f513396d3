#include "platform/durable_analytics.h"

#include <sys/utsname.h>
#if NAVAL_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "platform/log.h"
#include "platform/store.h"

namespace eng {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::string secondsText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

std::string eventsText(size_t n) {
    return std::to_string(n) + (n == 1 ? " event" : " events");
}

// "zh_CN.UTF-8" -> "zh-CN"; "C", "POSIX" or nothing set -> "en-US".
std::string systemLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s = v;
        s = s.substr(0, s.find_first_of(".@"));
        if (s.empty() || s == "C" || s == "POSIX") break;
        std::replace(s.begin(), s.end(), '_', '-');
        return s;
    }
    return "en-US";
}

// A gzip member (RFC 1952) of `text`; empty when zlib fails, or where there is no zlib (the web build):
// the body then goes plain.
std::string gzipped(const std::string& text) {
#if !NAVAL_ZLIB
    (void)text;
    return "";
#else
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return "";
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : "";
#endif
}

// What the server says about a batch by its status.
enum class Verdict { Delivered, Retry, TooLarge, Refused, NotAllowed };
Verdict verdictOf(int status) {
    if (status >= 200 && status < 300) return Verdict::Delivered;
    if (status == 413) return Verdict::TooLarge;
    // A refused key refuses every request alike: splitting the batch would only multiply the requests.
    if (status == 401 || status == 403) return Verdict::NotAllowed;
    // A timeout or too many requests may pass later; so may anything that is not a 4xx.
    if (status >= 400 && status < 500 && status != 408 && status != 429) return Verdict::Refused;
    return Verdict::Retry;
}

}  // namespace

DurableAnalytics::DurableAnalytics(const std::string& outboxPath, AnalyticsSettings settings,
                                   std::unique_ptr<HttpTransport> transport, Log* log)
    : settings_(std::move(settings)),
      outbox_(outboxPath, settings_.outboxLimit, false, settings_.gameWait),
      uploaderOutbox_(outboxPath, settings_.outboxLimit),
      transport_(std::move(transport)),
      log_(log) {
    if (settings_.url.empty()) transport_.reset();
    AnalyticsContext& c = settings_.context;
    if (c.osName.empty() || c.osVersion.empty()) {
        utsname u{};
        if (uname(&u) == 0) {
            if (c.osName.empty()) c.osName = u.sysname;
            if (c.osVersion.empty()) c.osVersion = u.release;
        }
    }
    if (c.locale.empty()) c.locale = systemLocale();
    nlohmann::ordered_json context{
        {"app", {{"name", c.appName}, {"version", c.appVersion}}},
        {"os", {{"name", c.osName}, {"version", c.osVersion}}},
        {"locale", c.locale},
        {"library", {{"name", kAnalyticsLibraryName}, {"version", kAnalyticsLibraryVersion}}}};
    contextJson_ = context.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    userAgent_ = c.appName + "/" + c.appVersion + " (" + c.osName + " " + c.osVersion + "; " + c.locale +
                 ") " + kAnalyticsLibraryName + "/" + kAnalyticsLibraryVersion;
    // Jitter spreads the retries of many players; it comes from the system, never the game's seed.
    jitter_.seed(std::random_device{}());
    nextTimer_ = retryAt_ = Clock::now();  // what the last run left goes out at once
    if (settings_.thread) worker_ = std::thread([this] { work(); });
}

DurableAnalytics::~DurableAnalytics() {
    close();
}

std::string DurableAnalytics::userAgent() const {
    return userAgent_;
}

bool DurableAnalytics::writeOut(AnalyticsOutbox& box, const OutboxEvent* fresh, double busyWait,
                                std::string* error) {
    std::vector<OutboxEvent> batch;
    uint64_t last = 0;
    {
        std::lock_guard lock(mutex_);
        if (fresh) {
            pending_.emplace_back(nextPending_++, *fresh);
            if (pending_.size() > settings_.memoryLimit) {
                pending_.pop_front();
                ++lostInMemory_;
            }
        }
        // The other thread is writing what waits: the fresh event waits behind it rather than wait here.
        // So it does while the uploader's checkpoint holds writers off (a write would only wait it out).
        if (writing_ || (&box == &outbox_ && checkpointing_.load(std::memory_order_relaxed))) return false;
        if (pending_.empty()) return true;
        writing_ = true;
        for (const auto& [n, e] : pending_) batch.push_back(e);
        last = pending_.back().first;
    }
    size_t dropped = 0;
    bool ok = true;
    try {
        dropped = box.appendAll(batch, busyWait);
    } catch (const StoreError& e) {
        ok = false;
        if (error) *error = e.what();
    }
    std::lock_guard lock(mutex_);
    writing_ = false;
    if (ok)
        while (!pending_.empty() && pending_.front().first <= last) pending_.pop_front();
    if (dropped > 0) {
        dropped_ += dropped;
        notes_.push_back("analytics: the outbox keeps at most " + eventsText(settings_.outboxLimit) +
                         "; dropped the oldest " + std::to_string(dropped) + " (" + std::to_string(dropped_) +
                         " in this run)");
    }
    return ok && pending_.empty();
}

void DurableAnalytics::gameWrite(const OutboxEvent* fresh) {
    std::string error;
    const bool written = writeOut(outbox_, fresh, settings_.gameWait, &error);
    if (!written && !error.empty() && !outboxFailing_) {
        outboxFailing_ = true;
        if (log_)
            log_->write("analytics: " + error + "; events wait in memory (at most " +
                        eventsText(settings_.memoryLimit) + ") until it can be written");
    } else if (written && outboxFailing_) {
        outboxFailing_ = false;
        if (log_)
            log_->write("analytics: the outbox takes events again; those that waited in memory are in it");
    }
}

void DurableAnalytics::reportEvent(const std::string& name, const AnalyticsParams& params) {
    const OutboxEvent event = AnalyticsOutbox::makeEvent(name, params);
    gameWrite(&event);
    if (log_) log_->write(RecordingAnalytics::format(name, params));
    if (outbox_.walPages() >= settings_.checkpointPages) {
        std::lock_guard lock(mutex_);
        checkpointAsked_ = true;
        ++wakes_;
        wake_.notify_all();
    }
    deliverLog();
}

void DurableAnalytics::flush() {
    gameWrite(nullptr);
    {
        std::lock_guard lock(mutex_);
        flushAsked_ = true;
        ++wakes_;
        wake_.notify_all();
    }
    deliverLog();
}

std::future<DurableAnalytics::Flushed> DurableAnalytics::flushed() {
    std::promise<Flushed> promise;
    std::future<Flushed> future = promise.get_future();
    gameWrite(nullptr);
    {
        std::lock_guard lock(mutex_);
        if (transport_ && !closing_) {
            waiting_.push_back(std::move(promise));
            flushAsked_ = true;
            ++wakes_;
            wake_.notify_all();
            return future;
        }
    }
    Flushed f;
    try {
        f.left = outbox_.count();
    } catch (const StoreError&) {
    }
    f.left += counts().inMemory;
    promise.set_value(f);
    return future;
}

void DurableAnalytics::deliverLog() {
    std::vector<std::string> lines;
    size_t lost = 0;
    {
        std::lock_guard lock(mutex_);
        lines.swap(notes_);
        lost = lostInMemory_;
    }
    if (lost > lostReported_)
        lines.push_back("analytics: " + eventsText(lost - lostReported_) +
                        " lost: the outbox could not be written and memory keeps at most " +
                        eventsText(settings_.memoryLimit) + " (" + std::to_string(lost) + " in this run)");
    lostReported_ = lost;
    if (log_)
        for (std::string& l : lines) log_->write(std::move(l));
}

void DurableAnalytics::close() {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
        deadline_ = (Clock::now() + seconds(settings_.exitGrace)).time_since_epoch().count();
        ++wakes_;
        wake_.notify_all();
    }
    if (worker_.joinable()) {
        worker_.join();
    } else {
        // Without the thread, the rest of the uploader's loop runs here, up to the same deadline.
        std::unique_lock lock(mutex_);
        while (auto until = step(lock)) {
            lock.unlock();
            std::this_thread::sleep_until(*until);
            lock.lock();
        }
    }
    // The worker is gone, so its connection is this thread's now: a last try for what waits in memory,
    // with that connection's longer wait (this is the exit, not a frame).
    std::string error;
    if (!writeOut(uploaderOutbox_, nullptr, 2, &error)) {
        size_t n = 0;
        {
            std::lock_guard lock(mutex_);
            n = pending_.size();
            pending_.clear();
        }
        note("analytics: " + eventsText(n) + " could not be written to the outbox and are lost (" + error +
             ")");
    }
    if (transport_) {
        size_t left = 0;
        try {
            left = outbox_.count();
        } catch (const StoreError&) {
        }
        if (left > 0) note("analytics: " + eventsText(left) + " wait in the outbox for the next start");
    }
    deliverLog();
}

DurableAnalytics::Counts DurableAnalytics::counts() const {
    std::lock_guard lock(mutex_);
    Counts c = counts_;
    c.inMemory = pending_.size();
    return c;
}

// Takes the mutex, which is not recursive: code already holding it pushes onto notes_ directly.
void DurableAnalytics::note(std::string line) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(line));
}

void DurableAnalytics::frame() {
    if (!settings_.thread) {
        std::unique_lock lock(mutex_);
        if (!closing_) step(lock);
    }
    deliverLog();
}

void DurableAnalytics::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A flush, checkpoint or close wakes the wait early, also one asked while the step had let go
        // of the lock; the next step finds out what is due.
        const uint64_t seen = wakes_;
        auto until = step(lock);
        if (!until) return;
        wake_.wait_until(lock, *until, [&] { return wakes_ != seen; });
    }
}

void DurableAnalytics::settle(std::vector<std::promise<Flushed>>& list, bool delivered) {
    if (list.empty()) return;
    Flushed f{delivered, 0};
    try {
        f.left = uploaderOutbox_.count();
    } catch (const StoreError&) {
    }
    f.left += counts().inMemory;
    for (auto& p : list) p.set_value(f);
    list.clear();
}

std::nullopt_t DurableAnalytics::stop(std::unique_lock<std::mutex>& lock) {
    stopped_ = true;
    std::vector<std::promise<Flushed>> rest = std::move(waiting_);
    waiting_.clear();
    lock.unlock();
    settle(inFlight_, false);
    settle(rest, false);
    lock.lock();
    return std::nullopt;
}

std::optional<Clock::time_point> DurableAnalytics::step(std::unique_lock<std::mutex>& lock) {
    if (stopped_) return std::nullopt;
    auto now = Clock::now();
    const auto deadline = Clock::time_point(Clock::duration(deadline_));
    if (checkpointAsked_) {
        // The game's log has grown, so writes come faster than passive checkpoints finish: this one
        // holds the game off for its few milliseconds (its events wait in memory meanwhile), and the
        // log starts again from its top.
        checkpointAsked_ = false;
        lock.unlock();
        checkpointing_ = true;
        uploaderOutbox_.checkpoint(true);
        checkpointing_ = false;
        lock.lock();
        return now;
    }
    if (!transport_) {
        // Nothing to send: the events stay; what waits in memory is written, and the log is synced
        // into the file now and then.
        if (closing_) return stop(lock);
        if (now >= nextTimer_) {
            lock.unlock();
            writeOut(uploaderOutbox_, nullptr, settings_.gameWait, nullptr);
            uploaderOutbox_.checkpoint();
            lock.lock();
            nextTimer_ = Clock::now() + seconds(settings_.interval);
        }
        return nextTimer_;
    }
    // At close: one attempt at once, whatever the retry wait said; then only retries that fall
    // before the deadline, and nothing after it.
    if (closing_ && (now >= deadline || (triedAtClose_ && retrying_ && retryAt_ >= deadline)))
        return stop(lock);
    const bool asked = flushAsked_ || retrying_ || closing_ || now >= nextTimer_;
    const bool due = asked && (now >= retryAt_ || (closing_ && !triedAtClose_));
    if (!due) {
        auto until = asked ? retryAt_ : nextTimer_;
        if (closing_) until = std::min(until, deadline);
        return until;
    }
    if (closing_) triedAtClose_ = true;
    flushAsked_ = false;
    for (auto& p : waiting_) inFlight_.push_back(std::move(p));
    waiting_.clear();
    lock.unlock();
    writeOut(uploaderOutbox_, nullptr, settings_.gameWait, nullptr);
    Upload result = uploadOnce();
    // Whatever the answer: offline, the log would otherwise grow with every event.
    uploaderOutbox_.checkpoint();
    if (result != Upload::Sent) settle(inFlight_, result != Upload::Failed);
    lock.lock();
    now = Clock::now();
    if (result == Upload::Failed) {
        ++failuresInRow_;
        double base =
            std::min(settings_.retryMax, settings_.retryFirst * pow(2.0, double(failuresInRow_ - 1)));
        double wait = base / 2 + std::uniform_real_distribution<double>(0, base / 2)(jitter_);
        // A server that says when to come back is taken at its word (within reason).
        if (lastRetryAfter_ > 0) wait = std::min(lastRetryAfter_, settings_.retryAfterMax);
        retryAt_ = now + seconds(wait);
        retrying_ = true;
        notes_.push_back("analytics: upload failed (" + lastError_ + "); retrying in " + secondsText(wait));
        return now;
    }
    failuresInRow_ = 0;
    retrying_ = false;
    if (result == Upload::Sent) {
        // After a full batch the next one follows at once, until the outbox is empty.
        flushAsked_ = true;
        return now;
    }
    // Events reported while the last batch was on its way wait for the next flush or the timer.
    if (closing_ && result == Upload::Empty) return stop(lock);
    nextTimer_ = now + seconds(settings_.interval);
    return now;
}

std::string DurableAnalytics::eventJson(const OutboxEvent& e) const {
    using nlohmann::ordered_json;
    ordered_json properties = ordered_json::parse(e.properties, nullptr, false);
    if (properties.is_discarded()) properties = ordered_json::object();
    ordered_json call{{"type", "track"},
                      {"event", e.name},
                      {"properties", std::move(properties)},
                      {"messageId", e.id},
                      {"anonymousId", outbox_.installId()},
                      {"timestamp", e.timestamp}};
    std::string text = call.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    text.pop_back();  // the closing brace: the context, made once, goes last
    return text + ",\"context\":" + contextJson_ + "}";
}

DurableAnalytics::Upload DurableAnalytics::uploadOnce() {
    std::vector<OutboxEvent> batch;
    try {
        batch = uploaderOutbox_.oldest(settings_.batchSize);
    } catch (const StoreError& e) {
        lastError_ = e.what();
        lastRetryAfter_ = 0;
        return Upload::Failed;
    }
    if (batch.empty()) return Upload::Empty;
    std::vector<std::string> json;
    size_t bytes = 64;  // the envelope: {"batch": [...], "sentAt": ...}
    for (const OutboxEvent& e : batch) {
        std::string j = eventJson(e);
        if (!json.empty() && bytes + j.size() + 1 > settings_.batchBytes) break;
        bytes += j.size() + 1;
        json.push_back(std::move(j));
    }
    const bool more = json.size() < batch.size() || batch.size() == settings_.batchSize;
    batch.resize(json.size());
    if (!deliver(batch, json)) return Upload::Failed;
    return more ? Upload::Sent : Upload::SentAll;
}

bool DurableAnalytics::deliver(const std::vector<OutboxEvent>& events, const std::vector<std::string>& json) {
    std::string body = "{\"batch\":[";
    for (size_t i = 0; i < json.size(); ++i) body += (i ? "," : "") + json[i];
    body += "],\"sentAt\":\"" + isoTimestampNow() + "\"}";

    HttpRequest request;
    request.url = settings_.url;
    if (settings_.gzip) {
        if (std::string packed = gzipped(body); !packed.empty()) {
            request.body = std::move(packed);
            request.contentEncoding = "gzip";
        }
    }
    if (request.body.empty()) request.body = std::move(body);
    request.userAgent = userAgent_;
    request.basicAuthUser = settings_.writeKey;
    request.timeoutSeconds = settings_.timeout;
    HttpResponse response = transport_->post(request, [this] {
        return Clock::now().time_since_epoch().count() >= deadline_.load(std::memory_order_relaxed);
    });

    const int status = response.status;
    const Verdict verdict = verdictOf(status);
    if (verdict == Verdict::Retry) {
        lastError_ = status == 0 ? response.error : "HTTP status " + std::to_string(status);
        lastRetryAfter_ = status == 429 || status == 503 ? response.retryAfter : 0;
        std::lock_guard lock(mutex_);
        ++counts_.failures;
        return false;
    }
    if ((verdict == Verdict::TooLarge || verdict == Verdict::Refused) && events.size() > 1) {
        // Too large, or one of them is bad: each half on its own, so only a bad event is dropped.
        const size_t half = events.size() / 2;
        const std::vector<OutboxEvent> a(events.begin(), events.begin() + long(half)),
            b(events.begin() + long(half), events.end());
        const std::vector<std::string> ja(json.begin(), json.begin() + long(half)),
            jb(json.begin() + long(half), json.end());
        return deliver(a, ja) && deliver(b, jb);
    }
    try {
        uploaderOutbox_.remove(events);
    } catch (const StoreError& e) {
        // Kept for a resend: the server de-duplicates on the message id.
        lastError_ = e.what();
        lastRetryAfter_ = 0;
        return false;
    }
    std::lock_guard lock(mutex_);
    if (verdict == Verdict::Delivered) {
        counts_.sent += events.size();
    } else {
        counts_.refused += events.size();
        if (events.size() > 1)
            notes_.push_back("analytics: the server refused a batch of " + std::to_string(events.size()) +
                             " events with HTTP status " + std::to_string(status) + "; it is dropped");
        else
            notes_.push_back("analytics: the server refused event \"" + events[0].name + "\" " +
                             events[0].id + " with HTTP status " + std::to_string(status) +
                             (verdict == Verdict::TooLarge ? " (too large)" : "") + "; it is dropped");
    }
    return true;
}

}  // namespace eng
