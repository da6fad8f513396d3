/*
 * Turns script text into input events and back, and applies events to the engine. Text passes line
 * by line through parseInputLine, and the resulting list, kept in time order, is played by
 * ScriptInput, which hands each due event to an InputApplier. The applier sets axes, pointer and
 * keys or presses buttons, and remembers between events whether the stick holds the pointer and
 * which button it went down on. formatInputEvent is the inverse of the parser, so the words and
 * number formats of the two must change together.
 */
#include "app/input_script.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "platform/engine.h"
#include "platform/text_file.h"

namespace naval {

namespace {

// Splits at any white space, so the carriage return of a Windows line ending disappears as well.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool number(const std::string& s, double& v) {
    // Needed because strtod on an empty string stops at its terminator, which would pass the test
    // below as a valid 0.
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // The whole word must be a finite number: "1.5s" leaves the "s" unread, and "nan" and "1e999"
    // are not finite.
    return *end == '\0' && std::isfinite(v);
}

// The words the parser reads. The two-word ones, such as "pointer down", are split again there
// into the kind and its action.
const char* kindWord(InputEvent::Kind k) {
    switch (k) {
        case InputEvent::Kind::Joystick:
            return "joystick";
        case InputEvent::Kind::PointerDown:
            return "pointer down";
        case InputEvent::Kind::PointerUp:
            return "pointer up";
        case InputEvent::Kind::Key:
            return "key";
        case InputEvent::Kind::Click:
            return "click";
        case InputEvent::Kind::Screenshot:
            return "screenshot";
        case InputEvent::Kind::Layout:
            return "layout";
        case InputEvent::Kind::MouseDown:
            return "mouse down";
        case InputEvent::Kind::MouseMove:
            return "mouse move";
        case InputEvent::Kind::MouseUp:
            return "mouse up";
    }
    return "?";
}

}  // namespace

std::optional<InputEvent> parseInputLine(const std::string& text, const std::string& fileLabel, int line) {
    // Builds the error and leaves the throw to the caller, so each exit is visible where it
    // happens.
    auto fail = [&](const std::string& what) -> InputError {
        return InputError(fileLabel + ":" + std::to_string(line) + ": " + what);
    };
    // Without a "#", find gives npos and the whole line is kept. The cut comes first, so a "#"
    // ends a name as well.
    std::string body = text.substr(0, text.find('#'));
    std::vector<std::string> w = words(body);
    if (w.empty()) return std::nullopt;

    InputEvent ev;
    ev.line = line;
    if (!number(w[0], ev.time) || ev.time < 0)
        throw fail("\"" + w[0] + "\" is not a time (game seconds, 0 or more)");
    if (w.size() < 2) throw fail("an event is missing after the time");
    const std::string& kind = w[1];
    // Reads the two numbers starting at word `at` into ev.value. They must be the last words: "1.5
    // joystick 0.5 -1" has 4 words and `at` is 2, so 2 + 2 fits, while a fifth word is an error.
    // `unit` adds the limit for axes.
    auto pair = [&](size_t at, const char* what, bool unit) {
        double a, b;
        if (w.size() != at + 2 || !number(w[at], a) || !number(w[at + 1], b))
            throw fail(kind + ": expected two numbers " + what);
        if (unit && (std::fabs(a) > 1 || std::fabs(b) > 1)) throw fail(kind + ": axes must be in [-1, 1]");
        // A double beyond the float range has no float value at all.
        const double big = std::numeric_limits<float>::max();
        if (std::fabs(a) > big || std::fabs(b) > big)
            throw fail(kind + ": " + what + " beyond the float range");
        ev.value = {float(a), float(b)};
    };
    if (kind == "joystick") {
        ev.kind = InputEvent::Kind::Joystick;
        pair(2, "H V", true);
    } else if (kind == "pointer") {
        if (w.size() < 3 || (w[2] != "down" && w[2] != "up"))
            throw fail("pointer: expected \"down\" or \"up\"");
        ev.kind = w[2] == "down" ? InputEvent::Kind::PointerDown : InputEvent::Kind::PointerUp;
        // The coordinates start one word later than the joystick's, after "down" or "up".
        pair(3, "X Y", false);
    } else if (kind == "key") {
        if (w.size() != 3) throw fail("key: expected one key name");
        ev.kind = InputEvent::Kind::Key;
        ev.name = w[2];
    } else if (kind == "click" || kind == "screenshot" || kind == "layout") {
        // Object names and file names may hold spaces: the name is the rest of the line.
        if (w.size() < 3)
            throw fail(kind + (kind == "click" ? ": expected an object name" : ": expected a file name"));
        ev.kind = kind == "click"        ? InputEvent::Kind::Click
                  : kind == "screenshot" ? InputEvent::Kind::Screenshot
                                         : InputEvent::Kind::Layout;
        // Cut from the line itself, because the split words have lost the spacing between them.
        // The search starts after the kind, so in "2 click 2" the name is not mistaken for the
        // time. "2 click Main Menu" with blanks at the end gives "Main Menu".
        size_t at = body.find(w[2], body.find(kind) + kind.size());
        size_t end = body.find_last_not_of(" \t\r\n");
        ev.name = body.substr(at, end + 1 - at);
    } else if (kind == "mouse") {
        if (w.size() < 3 || (w[2] != "down" && w[2] != "move" && w[2] != "up"))
            throw fail("mouse: expected \"down\", \"move\" or \"up\"");
        ev.kind = w[2] == "down" ? InputEvent::Kind::MouseDown
                                 : (w[2] == "move" ? InputEvent::Kind::MouseMove : InputEvent::Kind::MouseUp);
        pair(3, "X Y", false);
    } else {
        throw fail("unknown event \"" + kind +
                   "\" (joystick, pointer, key, click, screenshot, layout, mouse)");
    }
    return ev;
}

// Counts blank and comment lines too, so that the numbers in messages match the file.
std::vector<InputEvent> parseInputScript(std::istream& in, const std::string& fileLabel) {
    std::vector<InputEvent> out;
    int line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        std::optional<InputEvent> ev = parseInputLine(text, fileLabel, line);
        if (!ev) continue;
        // Equal times are allowed and keep their order in the file. The players stop at the first
        // event that is not yet due, so an earlier time further down would be held back.
        if (!out.empty() && ev->time < out.back().time)
            throw InputError(fileLabel + ":" + std::to_string(line) + ": time " + std::to_string(ev->time) +
                             " is earlier than the line before");
        out.push_back(std::move(*ev));
    }
    return out;
}

// A file that cannot be read is reported as InputError, like a malformed line, but with the path
// and reason and no line number.
std::vector<InputEvent> loadInputScript(const std::string& path) {
    std::string why;
    std::optional<std::string> text = eng::readTextFile(path, &why);
    if (!text) throw InputError(path + ": " + why);
    std::istringstream in(*text);
    return parseInputScript(in, path);
}

std::string formatInputEvent(const InputEvent& ev) {
    char time[32];
    // Six decimals move the time by at most half a microsecond, which the 1e-6 tolerance in
    // beforeFrame covers.
    std::snprintf(time, sizeof time, "%.6f", ev.time);
    // Shortest text that reads back to the same float, so a replay sees the very same value.
    auto num = [](float v) {
        char b[32];
        // Whole numbers (pointer pixels) as they are; others in the fewest digits that read back.
        if (v == std::floor(v) && std::fabs(v) < 1e7f) {
            // Below 1e7 a whole float prints exactly: 640 gives "640", where the shortest form of
            // "%g" would be "6.4e+02".
            std::snprintf(b, sizeof b, "%.0f", double(v));
            return std::string(b);
        }
        // Nine significant digits are enough to restore any finite float, so the loop ends with an
        // exact text. For 0.1f the first try, "0.1", already reads back the same.
        for (int digits = 1; digits <= 9; ++digits) {
            std::snprintf(b, sizeof b, "%.*g", digits, double(v));
            if (std::strtof(b, nullptr) == v) break;
        }
        return std::string(b);
    };
    // The line number is not written, as it belongs to the file the event came from.
    std::string s = std::string(time) + " " + kindWord(ev.kind);
    switch (ev.kind) {
        case InputEvent::Kind::Key:
        case InputEvent::Kind::Click:
        case InputEvent::Kind::Screenshot:
        case InputEvent::Kind::Layout:
            return s + " " + ev.name;
        default:
            return s + " " + num(ev.value.x) + " " + num(ev.value.y);
    }
}

ScriptInput::ScriptInput(std::vector<InputEvent> events, std::string fileLabel, StickLayout stick)
    : events_(std::move(events)), applier_(std::move(fileLabel), stick) {}

void ScriptInput::beforeFrame(eng::Engine& engine, double runTime) {
    // The tolerance absorbs the rounding of summed frame times (60 x 1/60 is not exactly 1).
    while (next_ < events_.size() && events_[next_].time <= runTime + 1e-6) {
        const InputEvent& ev = events_[next_++];
        applier_.apply(engine, ev);
    }
}

// An object with the right name but no button does not end the search; a later one of the same
// name can still match.
eng::Button* findButton(eng::Engine& engine, const std::string& name) {
    eng::Button* button = nullptr;
    for (eng::Object* root : engine.roots()) {
        root->visit(false, [&](const eng::Object& o) {
            if (o.name == name) button = o.getComponent<eng::Button>();
            // True asks for the walk to go on, so it continues only until a button is found.
            return button == nullptr;
        });
        if (button) break;
    }
    return button;
}

InputApplier::InputApplier(std::string fileLabel, StickLayout stick)
    : fileLabel_(std::move(fileLabel)), stick_(stick) {}

// Input from a script and from the window both pass through here. Events must come in their
// original order, since a release depends on the press before it.
void InputApplier::apply(eng::Engine& engine, const InputEvent& ev) {
    if (ev.windowOnly()) return;
    eng::Input& in = engine.input();
    switch (ev.kind) {
        case InputEvent::Kind::Joystick: {
            in.setAxis("Horizontal", ev.value.x);
            in.setAxis("Vertical", ev.value.y);
            const eng::Screen& s = engine.screen();
            // Both directions scale with the screen's height, so the finger travels equally far in
            // pixels each way. On a 1280x720 screen with the default layout the centre is (192,
            // 180), and axes (0.5, -1) put the finger at (228, 108).
            eng::Vec2 finger{s.width * stick_.centre.x + ev.value.x * stick_.reach * s.height,
                             s.height * stick_.centre.y + ev.value.y * stick_.reach * s.height};
            if (ev.value.x != 0 || ev.value.y != 0) {
                in.setPointer(true, finger);
                stickHeld_ = true;
            } else if (stickHeld_) {
                // Released only if the stick was holding the pointer, so a joystick line of "0 0"
                // does not lift a pointer that a pointer event pressed.
                in.setPointer(false, finger);
                stickHeld_ = false;
            }
            break;
        }
        case InputEvent::Kind::PointerDown:
            in.setPointer(true, ev.value);
            // Remembered for the release, which presses the button only if it ends on the same
            // one. It is null when there is no button there.
            pressedOn_ = eng::buttonAt(engine, ev.value);
            break;
        case InputEvent::Kind::PointerUp: {
            in.setPointer(false, ev.value);
            // There is one primary pointer, so its release also ends the stick's hold on it. A
            // later return to 0 0 then does not release it again.
            stickHeld_ = false;
            eng::Button* down = pressedOn_.get();
            // Cleared before the press, so a second release without a new press does nothing.
            pressedOn_ = nullptr;
            // A tap that slid off its button presses nothing, as on a phone.
            if (down && eng::buttonAt(engine, ev.value) == down) down->press();
            break;
        }
        case InputEvent::Kind::Key:
            in.pressKey(ev.name);
            // Escape is the phone's back key: it does what the back button on screen does.
            if (ev.name == "escape")
                if (eng::Button* b = eng::backButton(engine)) b->press();
            break;
        case InputEvent::Kind::Screenshot:
        case InputEvent::Kind::Layout:
        case InputEvent::Kind::MouseDown:
        case InputEvent::Kind::MouseMove:
        case InputEvent::Kind::MouseUp:
            break;
        case InputEvent::Kind::Click: {
            eng::Button* button = findButton(engine, ev.name);
            if (!button)
                throw InputError(fileLabel_ + ":" + std::to_string(ev.line) + ": " + kindWord(ev.kind) +
                                 ": no button on an active object named \"" + ev.name + "\" in scene \"" +
                                 engine.sceneName() + "\"");
            // A button that refuses (not interactable, binding gone) says why in the log, as a tap would.
            button->press();
            break;
        }
    }
}

}  // namespace naval
