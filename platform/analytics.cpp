/*
 * Parameters sit in a flat list scanned front to back by both filling and lookup, and the
 * recording client stores a copy of that list before formatting its log line from it.
 */
#include "platform/analytics.h"

#include <stdexcept>

#include "platform/log.h"

namespace eng {

AnalyticsParams::AnalyticsParams(std::initializer_list<Entry> entries) {
    // Through add(), a repeated key keeps its first position but takes its last value: a=1, b=2,
    // a=3 becomes a=3, b=2.
    for (const Entry& e : entries) add(e.first, e.second);
}

AnalyticsParams& AnalyticsParams::add(std::string key, AnalyticsValue value) {
    for (Entry& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return *this;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
    return *this;
}

// The pointer refers into the entry vector, so adding a new key may invalidate it.
const AnalyticsValue* AnalyticsParams::find(const std::string& key) const {
    for (const Entry& e : entries_)
        if (e.first == key) return &e.second;
    return nullptr;
}

const AnalyticsValue& AnalyticsParams::at(const std::string& key) const {
    if (const AnalyticsValue* v = find(key)) return *v;
    throw std::out_of_range("analytics parameter \"" + key + "\" is not set");
}

std::string RecordingAnalytics::format(const std::string& name, const AnalyticsParams& params) {
    std::string line = "analytics " + name;
    for (auto& [k, v] : params) {
        line += " " + k + "=";
        if (auto* s = std::get_if<std::string>(&v))
            line += *s;
        else
            line += std::to_string(std::get<int64_t>(v));
    }
    return line;
}

void RecordingAnalytics::reportEvent(const std::string& name, const AnalyticsParams& params) {
    events.push_back({name, params});
    // With a null log the event is still recorded, just not formatted.
    if (log_) log_->write(format(name, params));
}

}  // namespace eng
