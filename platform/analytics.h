// The analytics client: one shared instance; report an event with string or integer values, and flush.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace eng {

class Log;

using AnalyticsValue = std::variant<std::string, int64_t>;
using AnalyticsParams = std::map<std::string, AnalyticsValue>;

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
    // "name key=value key=value" with keys in order: the line written to the log.
    static std::string format(const std::string& name, const AnalyticsParams& params);

private:
    Log* log_;
};

}  // namespace eng
