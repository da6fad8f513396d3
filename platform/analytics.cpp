#include "platform/analytics.h"

#include "platform/log.h"

namespace eng {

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
    if (log_) log_->write(format(name, params));
}

}  // namespace eng
