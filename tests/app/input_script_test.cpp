#include "app/input_script.h"

#include <gtest/gtest.h>

#include <sstream>

using naval::InputError;
using naval::InputEvent;
using naval::parseInputLine;
using naval::parseInputScript;
using Kind = InputEvent::Kind;

TEST(InputScript, ParsesEveryKindOfLine) {
    struct Case {
        const char* text;
        double time;
        Kind kind;
        float x, y;
        const char* name;
    };
    const Case cases[] = {
        {"0 joystick 0.5 -1", 0, Kind::Joystick, 0.5f, -1, ""},
        {"  1.25\tjoystick 0 0   # let go", 1.25, Kind::Joystick, 0, 0, ""},
        {"2 pointer down 640 360", 2, Kind::PointerDown, 640, 360, ""},
        {"2.5 pointer up 10.5 -3", 2.5, Kind::PointerUp, 10.5f, -3, ""},
        {"3 key space", 3, Kind::Key, 0, 0, "space"},
        {"4 click b_start", 4, Kind::Click, 0, 0, "b_start"},
        {"4 click Start Button  # names may hold spaces", 4, Kind::Click, 0, 0, "Start Button"},
        {"1e1 key escape", 10, Kind::Key, 0, 0, "escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<InputEvent> ev = parseInputLine(c.text, "s.txt", 7);
        ASSERT_TRUE(ev.has_value());
        EXPECT_DOUBLE_EQ(ev->time, c.time);
        EXPECT_EQ(ev->kind, c.kind);
        EXPECT_FLOAT_EQ(ev->value.x, c.x);
        EXPECT_FLOAT_EQ(ev->value.y, c.y);
        EXPECT_EQ(ev->name, c.name);
        EXPECT_EQ(ev->line, 7);
    }
    for (const char* blank : {"", "   ", "# only a comment", "\t# indented comment"})
        EXPECT_FALSE(parseInputLine(blank, "s.txt", 1).has_value()) << blank;
}

TEST(InputScript, RejectsMalformedLinesNamingFileAndLine) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"soon key space", "\"soon\" is not a time"},
        {"-1 key space", "is not a time"},
        {"nan key space", "is not a time"},
        {"1", "missing after the time"},
        {"1 jump", "unknown event \"jump\""},
        {"1 joystick 0.5", "expected two numbers"},
        {"1 joystick 0.5 0 0", "expected two numbers"},
        {"1 joystick 1.5 0", "axes must be in [-1, 1]"},
        {"1 joystick a b", "expected two numbers"},
        {"1 pointer 3 4", "expected \"down\" or \"up\""},
        {"1 pointer down 3", "expected two numbers"},
        {"1 pointer down 1e39 0", "pointer: X Y beyond the float range"},
        {"1 pointer up 0 -1e300", "pointer: X Y beyond the float range"},
        {"1 key", "expected one key name"},
        {"1 key left shift", "expected one key name"},
        {"1 click", "expected an object name"},
        {"1 click # nothing", "expected an object name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseInputLine(c.text, "play.txt", 12);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            std::string m = e.what();
            EXPECT_EQ(m.rfind("play.txt:12: ", 0), 0u) << m;
            EXPECT_NE(m.find(c.says), std::string::npos) << m;
        }
    }
}

TEST(InputScript, ScriptKeepsOrderAndRejectsTimeGoingBack) {
    std::istringstream good("# warm up\n0 joystick 1 0\n\n0 key space\n0.5 joystick 0 0\n");
    std::vector<InputEvent> evs = parseInputScript(good, "good.txt");
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[0].line, 2);
    EXPECT_EQ(evs[1].line, 4);
    EXPECT_EQ(evs[2].line, 5);

    std::istringstream bad("1 key a\n0.5 key b\n");
    try {
        parseInputScript(bad, "bad.txt");
        ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("bad.txt:2: "), std::string::npos) << e.what();
    }
    EXPECT_THROW(naval::loadInputScript("/nonexistent/script.txt"), InputError);
}
