#include "platform/durable_analytics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

}  // namespace

DurableAnalytics::DurableAnalytics(const std::string& outboxPath, AnalyticsSettings settings,
                                   std::unique_ptr<HttpTransport> transport, Log* log)
    : settings_(std::move(settings)),
      outbox_(outboxPath, settings_.outboxLimit, false),
      uploaderOutbox_(outboxPath, settings_.outboxLimit),
      transport_(std::move(transport)),
      log_(log),
      // Jitter spreads the retries of many players; it comes from the system, never the game's seed.
      jitter_(std::random_device{}()) {
    if (settings_.url.empty()) transport_.reset();
    // What the last run left goes out at once.
    nextTimer_ = retryAt_ = Clock::now();
    if (settings_.thread) worker_ = std::thread([this] { work(); });
}

DurableAnalytics::~DurableAnalytics() {
    close();
}

void DurableAnalytics::reportEvent(const std::string& name, const AnalyticsParams& params) {
    deliverLog();
    size_t dropped = 0;
    try {
        dropped = outbox_.append(name, params);
    } catch (const StoreError& e) {
        // The game plays on whatever the outbox does; the line says what was lost.
        if (log_) log_->write(std::string("analytics: ") + e.what() + "; the event is lost");
        return;
    }
    if (log_) log_->write(RecordingAnalytics::format(name, params));
    if (dropped > 0) {
        dropped_ += dropped;
        if (log_)
            log_->write("analytics: the outbox keeps at most " + eventsText(settings_.outboxLimit) +
                        "; dropped the oldest " + std::to_string(dropped) + " (" + std::to_string(dropped_) +
                        " in this run)");
    }
}

void DurableAnalytics::flush() {
    deliverLog();
    std::lock_guard lock(mutex_);
    flushAsked_ = true;
    ++wakes_;
    wake_.notify_all();
}

void DurableAnalytics::deliverLog() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(notes_);
    }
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
        // Without the thread, the rest of the loop runs here, up to the same deadline.
        std::unique_lock lock(mutex_);
        while (auto until = step(lock)) {
            lock.unlock();
            std::this_thread::sleep_until(*until);
            lock.lock();
        }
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
    return counts_;
}

void DurableAnalytics::note(std::string line) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(line));
}

void DurableAnalytics::frame() {
    if (!settings_.thread) {
        std::unique_lock lock(mutex_);
        if (!stopped_ && !closing_) step(lock);
    }
    deliverLog();
}

void DurableAnalytics::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A flush or close wakes the wait early, also one asked while the step had the lock let go;
        // the next step finds out what is due.
        const uint64_t seen = wakes_;
        auto until = step(lock);
        if (!until) return;
        wake_.wait_until(lock, *until, [&] { return wakes_ != seen; });
    }
}

std::optional<Clock::time_point> DurableAnalytics::step(std::unique_lock<std::mutex>& lock) {
    if (stopped_) return std::nullopt;
    auto stop = [this] {
        stopped_ = true;
        return std::nullopt;
    };
    auto now = Clock::now();
    const auto deadline = Clock::time_point(Clock::duration(deadline_));
    if (closing_ && now >= deadline) return stop();
    if (!transport_) {
        // Nothing to send: the events stay, and the log is synced into the file now and then.
        if (closing_) return stop();
        if (now >= nextTimer_) {
            lock.unlock();
            uploaderOutbox_.checkpoint();
            lock.lock();
            nextTimer_ = Clock::now() + seconds(settings_.interval);
        }
        return nextTimer_;
    }
    const bool asked = flushAsked_ || retrying_ || closing_ || now >= nextTimer_;
    if (!asked || now < retryAt_) {
        auto until = asked ? retryAt_ : nextTimer_;
        if (closing_) until = std::min(until, deadline);
        return until;
    }
    flushAsked_ = false;
    lock.unlock();
    Upload result = uploadOnce();
    lock.lock();
    now = Clock::now();
    if (result == Upload::Failed) {
        ++failuresInRow_;
        double base =
            std::min(settings_.retryMax, settings_.retryFirst * pow(2.0, double(failuresInRow_ - 1)));
        double wait = base / 2 + std::uniform_real_distribution<double>(0, base / 2)(jitter_);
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
    if (closing_ && result == Upload::Empty) return stop();
    nextTimer_ = now + seconds(settings_.interval);
    lock.unlock();
    uploaderOutbox_.checkpoint();
    lock.lock();
    return now;
}

DurableAnalytics::Upload DurableAnalytics::uploadOnce() {
    std::vector<OutboxEvent> batch;
    try {
        batch = uploaderOutbox_.oldest(settings_.batchSize);
    } catch (const StoreError& e) {
        lastError_ = e.what();
        return Upload::Failed;
    }
    if (batch.empty()) return Upload::Empty;

    HttpRequest request;
    request.url = settings_.url;
    request.body = batchBody(batch);
    request.basicAuthUser = settings_.writeKey;
    request.timeoutSeconds = settings_.timeout;
    HttpResponse response = transport_->post(request, [this] {
        return Clock::now().time_since_epoch().count() >= deadline_.load(std::memory_order_relaxed);
    });

    const int status = response.status;
    const bool delivered = status >= 200 && status < 300;
    // Only a 4xx other than 429 says the batch itself is wrong; anything else may pass later, and keeping
    // the events is the safe side.
    const bool refused = status >= 400 && status < 500 && status != 429;
    if (!delivered && !refused) {
        lastError_ = status == 0 ? response.error : "HTTP status " + std::to_string(status);
        std::lock_guard lock(mutex_);
        ++counts_.failures;
        return Upload::Failed;
    }
    try {
        uploaderOutbox_.remove(batch);
    } catch (const StoreError& e) {
        // Kept for a resend: the server de-duplicates on the message id.
        lastError_ = e.what();
        return Upload::Failed;
    }
    std::lock_guard lock(mutex_);
    if (delivered) {
        counts_.sent += batch.size();
    } else {
        counts_.refused += batch.size();
        notes_.push_back("analytics: the server refused " + eventsText(batch.size()) + " with HTTP status " +
                         std::to_string(status) + "; they are dropped");
    }
    return batch.size() < settings_.batchSize ? Upload::SentAll : Upload::Sent;
}

std::string DurableAnalytics::batchBody(const std::vector<OutboxEvent>& events) const {
    using nlohmann::ordered_json;
    ordered_json batch = ordered_json::array();
    for (const OutboxEvent& e : events) {
        ordered_json properties = ordered_json::parse(e.properties, nullptr, false);
        if (properties.is_discarded()) properties = ordered_json::object();
        batch.push_back(ordered_json{{"type", "track"},
                                     {"event", e.name},
                                     {"properties", std::move(properties)},
                                     {"messageId", e.id},
                                     {"anonymousId", outbox_.installId()},
                                     {"timestamp", e.timestamp}});
    }
    ordered_json body{{"batch", std::move(batch)}, {"sentAt", isoTimestampNow()}};
    return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace eng
