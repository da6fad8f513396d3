// Analytics settings for tests: short waits, so that each fault plays out in well under a second. The
// request timeout stays generous: an answer the server gives after the client gave up would count as
// acknowledged on one side only, so only the tests of that fault shorten it.
#pragma once

#include <string>

#include "platform/durable_analytics.h"

inline eng::AnalyticsSettings quickAnalytics(const std::string& url) {
    eng::AnalyticsSettings s;
    s.url = url;
    s.batchSize = 5;
    s.interval = 0.1;
    s.timeout = 2;
    s.retryFirst = 0.05;
    s.retryMax = 0.2;
    s.exitGrace = 1;
    return s;
}
