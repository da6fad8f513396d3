// The analytics client: one shared instance; report an event with string or integer values, and flush.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace eng {

class Log;

using AnalyticsValue = std::variant<std::string, int64_t>;

// An event's parameters in the order they were added: the order is part of what is sent, so this is
// a list, not a sorted map. Keys are unique; adding a key again replaces its value in place.
class AnalyticsParams {
public:
    using Entry = std::pair<std::string, AnalyticsValue>;
    AnalyticsParams() = default;
    AnalyticsParams(std::initializer_list<Entry> entries);

    AnalyticsParams& add(std::string key, AnalyticsValue value);
    // Null when the key is absent.
    const AnalyticsValue* find(const std::string& key) const;
    // Throws std::out_of_range naming the key when it is absent.
    const AnalyticsValue& at(const std::string& key) const;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // Equal only with the same entries in the same order.
    bool operator==(const AnalyticsParams&) const = default;

private:
    std::vector<Entry> entries_;
};

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void reportEvent(const std::string& name, const AnalyticsParams& params) = 0;
    virtual void flush() = 0;
};

// Default client: keeps every event in memory and writes one log line per event, so that tests and
// the headless runner can see what would have been sent.
class RecordingAnalytics : public AnalyticsClient {
public:
    struct Event {
        std::string name;
        AnalyticsParams params;
    };
    explicit RecordingAnalytics(Log* log = nullptr) : log_(log) {}
    void reportEvent(const std::string& name, const AnalyticsParams& params) override;
    void flush() override { ++flushes; }
    std::vector<Event> events;
    int flushes = 0;
    // "analytics name key=value key=value" with keys in order: the line written to the log.
    static std::string format(const std::string& name, const AnalyticsParams& params);

private:
    Log* log_;
};

}  // namespace eng
