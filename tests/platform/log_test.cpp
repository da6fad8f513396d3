#include "platform/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Detail lines stay in the log like any other; only what reaches the sink depends on the switch.
TEST(Log, DetailLinesAreKeptAndReachTheSinkOnlyWhileSwitchedOn) {
    eng::Log log;
    std::vector<std::string> printed;
    log.sink = [&](const std::string& line) { printed.push_back(line); };
    log.write("a");
    log.detail("b way:0  (1.0, 2.0)");
    log.detailToSink = false;
    log.detail("c way:2  (0.5, -1.0)");
    log.write("d");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"a", "b way:0  (1.0, 2.0)", "c way:2  (0.5, -1.0)", "d"}));
    EXPECT_EQ(printed, (std::vector<std::string>{"a", "b way:0  (1.0, 2.0)", "d"}));
}
