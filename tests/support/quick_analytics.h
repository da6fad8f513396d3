// Analytics settings for tests: short waits everywhere, so that each fault plays out in well under a second.
#pragma once

#include <string>

#include "platform/durable_analytics.h"

inline eng::AnalyticsSettings quickAnalytics(const std::string& url) {
    eng::AnalyticsSettings s;
    s.url = url;
    s.batchSize = 5;
    s.interval = 0.1;
    s.timeout = 0.3;
    s.retryFirst = 0.05;
    s.retryMax = 0.2;
    s.exitGrace = 1;
    return s;
}
