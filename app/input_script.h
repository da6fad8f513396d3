// Scripted input for the headless runner, and the seam through which any producer of input (a script,
// an autopilot, a window backend) feeds the engine before each frame.
//
// Script format: one event per line; "#" starts a comment; blank lines are skipped.
//   TIME joystick H V        axes "Horizontal"/"Vertical" (each in [-1, 1]), held until the next joystick
//                            line; while H or V is non-zero the primary pointer is held on the stick, and
//                            released when both return to 0
//   TIME pointer down X Y    primary pointer pressed at screen pixel (X, Y), from the lower-left corner
//   TIME pointer up X Y      primary pointer released at (X, Y); when it went down and comes up on the
//                            same button (the topmost UI element there, see eng::buttonAt) it presses it
//   TIME key NAME            key NAME goes down this frame; "escape" is the back key and also presses
//                            the back button on top of the screen (see eng::backButton)
//   TIME click NAME          presses the button on the active scene object NAME
// Window only (the headless run skips them, so one script serves both):
//   TIME screenshot FILE     saves the window's picture as a BMP file
//   TIME layout FILE         writes the UI as drawn, as JSON: every element's window rectangle in painting
//                            order and, for each button, the button a click at its centre reaches
//   TIME mouse down|move|up X Y   the mouse as a device, at window pixel (X, Y) from the top-left corner:
//                            it goes through the window's own handling (buttons, the virtual joystick)
// TIME is in game seconds since the run began (scene loads do not reset it), non-negative and in
// non-decreasing order; an event applies on the first frame that begins at or after it.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/math.h"

namespace eng {
class Engine;
}

namespace naval {

// A script that cannot be used: the message names the file and the line.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct InputEvent {
    enum class Kind {
        Joystick,
        PointerDown,
        PointerUp,
        Key,
        Click,
        Screenshot,
        Layout,
        MouseDown,
        MouseMove,
        MouseUp
    };
    double time = 0;
    Kind kind = Kind::Key;
    eng::Vec2 value;   // joystick axes (H, V) or pointer position (X, Y)
    std::string name;  // key or button object name, or the screenshot's file
    int line = 0;      // 1-based line in the script
    bool windowOnly() const { return kind >= Kind::Screenshot; }
};
// The event as a script line ("1.500000 joystick 0.5 -1"), read back to the same event.
std::string formatInputEvent(const InputEvent& ev);

// Parses one line. Returns nothing for a blank or comment-only line; throws InputError with
// "<fileLabel>:<line>: <what>" on a malformed one.
std::optional<InputEvent> parseInputLine(const std::string& text, const std::string& fileLabel, int line);
// Parses a whole script; events must not go back in time.
std::vector<InputEvent> parseInputScript(std::istream& in, const std::string& fileLabel);
std::vector<InputEvent> loadInputScript(const std::string& path);

// Produces the player's input. The runner calls beforeFrame once before every frame with the game
// time since the run began; a source writes into engine.input() (or presses buttons). A source that
// cannot go on throws InputError; the run then stops with that message.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual void beforeFrame(eng::Engine& engine, double runTime) = 0;
    // After the last frame of a run that has not failed: what the source still has to finish (a
    // recording's last line and its close). Throws when it cannot, so that the run fails.
    virtual void finish() {}
};

// Where the joystick's finger rests, as a fraction of the screen (x from the left, y from the bottom),
// and how far the finger moves from there at full deflection, as a fraction of the screen height.
struct StickLayout {
    eng::Vec2 centre{0.15f, 0.25f};
    float reach = 0.1f;
};

// The button on the first active scene object of that name (what a "click NAME" line presses); null
// when there is none.
eng::Button* findButton(eng::Engine& engine, const std::string& name);

// Applies events to the engine's input: the one way for a script and for the window's player alike,
// so that a recorded session replays to the same input. Window-only events are skipped.
class InputApplier {
public:
    explicit InputApplier(std::string fileLabel, StickLayout stick = {});
    void apply(eng::Engine& engine, const InputEvent& ev);

private:
    std::string fileLabel_;
    StickLayout stick_;
    bool stickHeld_ = false;
    eng::Ref<eng::Button> pressedOn_;  // the button the pointer went down on
};

// Plays a parsed script.
class ScriptInput : public InputSource {
public:
    ScriptInput(std::vector<InputEvent> events, std::string fileLabel, StickLayout stick = {});
    void beforeFrame(eng::Engine& engine, double runTime) override;
    // Events not applied yet.
    size_t pending() const { return events_.size() - next_; }

private:
    std::vector<InputEvent> events_;
    InputApplier applier_;
    size_t next_ = 0;
};

}  // namespace naval
