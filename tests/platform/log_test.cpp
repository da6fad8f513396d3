#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

namespace {

// A detail line's data as a caller keeps it: a number and a short text, copied in by value.
struct Numbered {
    int32_t n = 0;
    char word[8] = {};
    static void format(std::string& out, const Numbered& d) {
        out += "line ";
        out += std::to_string(d.n);
        out += ' ';
        out += d.word;
    }
};

// A script of writes and reads for a log whose detail lines are formatted when read and for one
// that is given their text at once: 't' a text line, 'd' a detail line, 'r' a read, 'c' clear,
// 's' the sink switched to the other state for detail lines.
struct Case {
    const char* what;
    size_t keep;
    std::string script;
};

}  // namespace

// Deferred detail lines read back exactly as the same lines given as text, in the same order with the
// text lines between them, whatever was dropped by `keep`, read, cleared or printed in between.
TEST(Log, DeferredDetailLinesReadBackAsTheirText) {
    std::string mixed;  // a long run through many drops, with the odd read
    for (uint32_t x = 1, i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = (x >> 16) % 100;
        mixed += r < 70 ? 'd' : r < 95 ? 't' : r < 99 ? 'r' : 's';
    }
    const Case cases[] = {
        {"detail lines only", 100, "dddr"},
        {"between text lines, read twice", 100, "tdtdrdtddr"},
        {"unread detail lines dropped", 4, "dddddddddr"},
        {"text and detail lines dropped together", 5, "tdtddtddtdttdr"},
        {"read, then more written and dropped", 4, "dtdrddtdrdddr"},
        {"cleared with detail lines unread", 100, "tdcdtdr"},
        {"printed while the sink takes detail lines", 6, "dsddtdsdddr"},
        {"keep of one", 1, "dtdddtr"},
        {"a long mixed run", 50, mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eng::Log deferred, eager;
        std::vector<std::string> printed[2];
        deferred.sink = [&](const std::string& l) { printed[0].push_back(l); };
        eager.sink = [&](const std::string& l) { printed[1].push_back(l); };
        for (eng::Log* log : {&deferred, &eager}) {
            log->keep = c.keep;
            log->detailToSink = false;
        }
        Numbered data;
        for (size_t i = 0; i < c.script.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            data.n = int32_t(i);
            std::snprintf(data.word, sizeof data.word, "w%zu", i % 1000);
            std::string text;
            Numbered::format(text, data);
            switch (c.script[i]) {
                case 't':
                    deferred.write("text " + text);
                    eager.write("text " + text);
                    break;
                case 'd':
                    deferred.detail<&Numbered::format>(data);
                    std::snprintf(data.word, sizeof data.word, "gone");  // the log keeps its own copy
                    eager.detail(text);
                    break;
                case 'c':
                    deferred.clear();
                    eager.clear();
                    break;
                case 's':
                    deferred.detailToSink = eager.detailToSink = !eager.detailToSink;
                    break;
                case 'r':
                    ASSERT_EQ(deferred.lines(), eager.lines());
                    if (!eager.lines().empty()) {
                        EXPECT_TRUE(deferred.contains(eager.lines().back()));
                    }
                    break;
            }
            ASSERT_EQ(deferred.dropped(), eager.dropped());
        }
        EXPECT_EQ(deferred.lines(), eager.lines());
        EXPECT_EQ(printed[0], printed[1]);
    }
}
