/*
 * Checks input scripts in two stages: text to InputEvent values, then events to button presses.
 * The parsing tests feed single lines or whole scripts and compare the fields, or the file and
 * line that an InputError names; the round trip also formats each event and parses it again. The
 * tap tests build small canvases from JSON whose buttons call a probe, send events through an
 * InputApplier, and compare the probe's log with the presses expected. Each test builds its own
 * world or stream, so they share no state and can run in any order.
 */
#include "app/input_script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/engine.h"
#include "support/button_probe.h"
#include "support/test_world.h"

using naval::InputError;
using naval::InputEvent;
using naval::parseInputLine;
using naval::parseInputScript;
using Kind = InputEvent::Kind;

// The rows cover what the format tolerates as well as its kinds: leading blanks, a tab as
// separator, an exponent in the time (1e1 is 10), a trailing comment cut off along with the blanks
// before it, and pointer positions below zero.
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
        // Stops the test when no event came back, because the lines below dereference the
        // optional.
        ASSERT_TRUE(ev.has_value());
        EXPECT_DOUBLE_EQ(ev->time, c.time);
        EXPECT_EQ(ev->kind, c.kind);
        EXPECT_FLOAT_EQ(ev->value.x, c.x);
        EXPECT_FLOAT_EQ(ev->value.y, c.y);
        EXPECT_EQ(ev->name, c.name);
        // The parser sees a single line and cannot know its place in a script, so the number
        // passed in has to come back in the event.
        EXPECT_EQ(ev->line, 7);
    }
    // Blank and comment-only lines give an empty optional instead of an error, so a caller can
    // tell "nothing here" from a malformed line.
    for (const char* blank : {"", "   ", "# only a comment", "\t# indented comment"})
        EXPECT_FALSE(parseInputLine(blank, "s.txt", 1).has_value()) << blank;
}

// Each row pairs a bad line with a fragment of its message, so a line refused for the wrong reason
// fails too. The two out-of-range pointer rows hold numbers that fit a double but not a float,
// whose largest value is about 3.4e38. A key is a single word, so "left shift" is refused, while a
// click name may hold spaces.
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
            // Reached only when the parser did not throw; without it an accepted bad line would
            // pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            std::string m = e.what();
            // rfind with start 0 can match only at the beginning, so the message must open with
            // the file and line, not merely contain them.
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
    // A script that cannot be opened raises the same exception type as a malformed one, so one
    // handler covers both.
    EXPECT_THROW(naval::loadInputScript("/nonexistent/script.txt"), InputError);
}

TEST(InputScript, WindowLinesParseAndEveryEventFormatsBackToItself) {
    struct Case {
        const char* text;
        Kind kind;
    };
    const Case cases[] = {
        {"1 screenshot shots/menu one.bmp", Kind::Screenshot},
        {"1 layout shots/menu one.json", Kind::Layout},
        {"2 mouse down 100 650", Kind::MouseDown},
        {"2 mouse move 120.5 600", Kind::MouseMove},
        {"2 mouse up 0 0", Kind::MouseUp},
        {"0.016666 joystick 0.123 -1", Kind::Joystick},
        {"3 pointer down 640 360", Kind::PointerDown},
        {"3 pointer up 1.25 2", Kind::PointerUp},
        {"4 key space", Kind::Key},
        {"5 click Start Button", Kind::Click},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<InputEvent> ev = parseInputLine(c.text, "s.txt", 1);
        ASSERT_TRUE(ev.has_value());
        EXPECT_EQ(ev->kind, c.kind);
        // Relies on the order of the enum: window-only kinds stand from Screenshot onwards. A new
        // kind put on the wrong side of it breaks this comparison.
        EXPECT_EQ(ev->windowOnly(), c.kind >= Kind::Screenshot);
        std::optional<InputEvent> back = parseInputLine(naval::formatInputEvent(*ev), "s.txt", 1);
        ASSERT_TRUE(back.has_value()) << naval::formatInputEvent(*ev);
        EXPECT_EQ(back->kind, ev->kind);
        // Exact equality, unlike the tolerant comparison in the first test: text that loses the
        // last digits of a time would fail here.
        EXPECT_EQ(back->time, ev->time);
        EXPECT_EQ(back->value, ev->value);  // bit for bit: a replay must see the same axes
        EXPECT_EQ(back->name, ev->name);
    }
    EXPECT_EQ(parseInputLine("7 screenshot a.bmp", "s.txt", 1)->name, "a.bmp");
    EXPECT_THROW(parseInputLine("1 mouse press 1 2", "s.txt", 1), InputError);
    EXPECT_THROW(parseInputLine("1 screenshot", "s.txt", 1), InputError);
    // Axes the window reads from a stick are arbitrary floats; they survive the text too.
    InputEvent stick;
    // Neither axis has a short decimal form, so the formatter must write enough digits (nine
    // significant ones are enough for a float) for the parser to land on the same value.
    stick.kind = Kind::Joystick;
    stick.time = 12.345678;
    stick.value = {0.70710677f, -0.1f / 3.0f};
    EXPECT_EQ(parseInputLine(naval::formatInputEvent(stick), "s.txt", 1)->value, stick.value);
}

namespace {

// Builds the JSON of one button whose press calls Hit on the object with id "t", passing the
// button's own name; the scene must therefore hold that object. pos and size are JSON arrays as
// text. extra is pasted straight after the position, so it has to start with a comma.
std::string tapButton(const std::string& name, const std::string& pos, const std::string& size,
                      const std::string& extra = "", bool back = false) {
    return R"({"name": ")" + name + R"(", "position": )" + pos + extra + R"(, "components": [
        {"type": "Image", "size": )" +
           size + R"(},
        {"type": "Button", "size": )" +
           size + R"(, "target": {"ref": "t"}, "component": "ButtonProbe", "back": )" +
           (back ? "true" : "false") + R"(, "method": "Hit", "argType": "string", "arg": ")" + name +
           R"("}]})";
}

// Screen pixels from the lower-left corner, for a point given from the canvas centre.
eng::Vec2 screenAt(float x, float y) {
    // Half of a 1280x720 screen is added, so (-80, 0) becomes (560, 360).
    return {640 + x, 360 + y};
}

}  // namespace

TEST(InputScript, TapPressesTheTopmostElementsButton) {
    TestWorld w;
    // Front overlaps Back's right half and carries a label; Shade lies over Under; Folded is scaled flat;
    // Off is inactive. The canvas sits under another object, as the battle's does.
    w.load(R"({"objects": [{"id": "t", "name": "Target", "components": [{"type": "ButtonProbe"}]},
      {"name": "Host", "position": [9, 9, 9], "children": [{"name": "Canvas", "position": [500, 0, 0],
        "components": [{"type": "Canvas"}], "children": [)" +
           tapButton("Back", "[0, 0, 0]", "[200, 100]") + "," +
           tapButton("Front", "[50, 0, 0]", "[100, 100]",
                     R"(, "children": [{"name": "Label", "position": [0, 0, 0],
                          "components": [{"type": "Text", "text": "开始", "size": [80, 40]}]}])") +
           "," + tapButton("Under", "[300, 0, 0]", "[100, 100]") + R"(,
          {"name": "Shade", "position": [300, 0, 0], "components": [{"type": "Image", "size": [100, 100]}]},
          {"name": "Folded", "position": [-300, 0, 0], "scale": [1, 0, 1], "children": [)" +
           tapButton("Flat", "[0, 0, 0]", "[100, 100]") + R"(]},
          {"name": "Grown", "position": [0, -200, 0], "scale": [2, 2, 1], "children": [)" +
           tapButton("Big", "[10, 0, 0]", "[50, 50]") + R"(]},)" +
           tapButton("Off", "[0, 250, 0]", "[100, 100]", R"(, "active": false)") + R"(]}]}]})");
    struct Case {
        float x, y;
        const char* button;  // "" for none
    };
    // Back spans x from -100 to 100 and Front from 0 to 100, both y from -50 to 50. So x = -80
    // meets Back alone, x = 20 meets both and the later sibling wins, and (0, 80) lies above both.
    // Shade has no button, yet it stops the tap from reaching Under. Big's right edge is at 20 +
    // 50 = 70, between the last two points.
    const Case cases[] = {
        {-80, 0, "Back"},
        {20, 0, "Front"},
        {95, 45, "Front"},
        {50, 0, "Front"},  // the label bubbles up
        {300, 0, ""},
        {-300, 0, ""},
        {0, 250, ""},
        {0, 80, ""},
        // Under Grown (scale 2): Big's centre is 20 to the right and it spans 100 pixels.
        {65, -200, "Big"},
        {75, -200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        eng::Button* b = eng::buttonAt(w.e(), screenAt(c.x, c.y));
        // A null result is turned into "", the table's mark for no button.
        EXPECT_EQ(b ? b->object().name : "", c.button);
    }

    std::string log;
    w.e().log().sink = [&](const std::string& l) { log += l + "\n"; };
    naval::InputApplier tap("tap");
    auto at = [](Kind k, eng::Vec2 p) {
        InputEvent ev;
        ev.kind = k;
        ev.value = p;
        return ev;
    };
    // A tap on the label, a tap that slides from Front onto Back, one from empty sea onto Back, and a
    // window-only line that the applier skips.
    tap.apply(w.e(), at(Kind::PointerDown, screenAt(50, 0)));
    // Released two pixels right and three up from where it went down, but still on Front, so it
    // counts as a press.
    tap.apply(w.e(), at(Kind::PointerUp, screenAt(52, 3)));
    tap.apply(w.e(), at(Kind::PointerDown, screenAt(20, 0)));
    tap.apply(w.e(), at(Kind::PointerUp, screenAt(-80, 0)));
    tap.apply(w.e(), at(Kind::PointerDown, screenAt(0, 80)));
    tap.apply(w.e(), at(Kind::PointerUp, screenAt(-80, 0)));
    tap.apply(w.e(), at(Kind::MouseUp, screenAt(-80, 0)));
    // Comparing the whole log also proves the other taps pressed nothing: a press needs its down
    // and its up on the same button.
    EXPECT_EQ(log, "hit Front\n");
}

// The panel covers x from -500 to 500 and y from -300 to 300. Hidden, centred at x = -300, is
// beneath it; Home starts at x = 550, outside. Other is drawn after Close but is not marked as a
// back button, so the key must pass it over.
TEST(InputScript, TheBackKeyPressesTheTopmostBackButtonATapReaches) {
    TestWorld w;
    // "Hidden" lies under the panel's shade, "Home" beside it; the open panel holds "Close" and a
    // button that is not a back button.
    w.load(R"({"objects": [{"id": "t", "name": "Target", "components": [{"type": "ButtonProbe"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [)" +
           tapButton("Hidden", "[-300, 0, 0]", "[100, 100]", "", true) + "," +
           tapButton("Home", "[590, 320, 0]", "[80, 80]", "", true) + R"(,
          {"name": "Panel", "components": [{"type": "Image", "size": [1000, 600]}], "children": [)" +
           tapButton("Close", "[0, 0, 0]", "[200, 80]", "", true) + "," +
           tapButton("Other", "[0, -150, 0]", "[200, 80]") + "]}]}]}");
    std::string log;
    w.e().log().sink = [&](const std::string& l) { log += l + "\n"; };
    naval::InputApplier keys("keys");
    auto escape = [&] {
        InputEvent ev;
        ev.kind = Kind::Key;
        ev.name = "escape";
        keys.apply(w.e(), ev);
    };
    escape();  // the panel's own back button, on top
    // A button that cannot be pressed must not swallow the key; the search goes on to the next
    // back button within reach.
    w.find("Close")->getComponent<eng::Button>()->interactable = false;
    escape();  // not "Hidden" through the shade: "Home", clear of the panel
    // Uncovers Hidden as well, so two back buttons are now in reach and Home wins as the later
    // sibling. No frame runs between the steps, so the change has to count at once.
    w.find("Panel")->setActive(false);
    escape();  // the panel is shut: "Home" is the topmost back button
    EXPECT_EQ(log, "hit Close\nhit Home\nhit Home\n");
}
