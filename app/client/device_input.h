// The player's devices as input-script events: what the window applies is exactly what --record writes,
// so a recorded session replays headless to the same battle. A press on a button is a pointer tap (the
// tap presses it when it comes up on the same button); a press elsewhere in the lower-left area takes
// the virtual joystick; WASD and the arrow keys are the same axes; space fires; Escape is the back key
// (the input script's "key escape": the back button on top of the screen).
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "platform/backends/sdl/painter.h"
#include "platform/backends/sdl/stick.h"
#include "platform/window.h"

namespace naval {

class DeviceInput {
public:
    // Where the reference screen lies in the window (set on every resize).
    void setWindow(int width, int height, const eng::Screen& screen);
    // Window pixels from the top-left corner, as the devices report them.
    void mouseDown(const eng::Engine& engine, eng::Vec2 windowPixel);
    // The button a press at that window pixel goes to (null: the stick or open sea).
    eng::Button* buttonUnder(const eng::Engine& engine, eng::Vec2 windowPixel) const;
    void mouseMove(eng::Vec2 windowPixel);
    void mouseUp(eng::Vec2 windowPixel);
    // Fingers by their ids (a phone's touch screen, in the web page): the first finger down in the
    // stick's area, not on a button, takes the stick while it stays down; the first other finger is the
    // pointer, its tap pressing the button it went down and came up on. So one thumb steers while the
    // other taps fire; a third finger is ignored until one of them lifts.
    void touchDown(const eng::Engine& engine, int finger, eng::Vec2 windowPixel);
    void touchMove(int finger, eng::Vec2 windowPixel);
    void touchUp(int finger, eng::Vec2 windowPixel);
    // Lower-case key names: "w", "a", "s", "d", "up", "down", "left", "right", "space", "escape".
    void key(const std::string& name, bool down);
    // A window's pointer or key event, as the calls above (a finger's as a touch, else the mouse's); false
    // for the other kinds, which are the caller's.
    bool apply(const eng::Engine& engine, const eng::WindowEvent& e);
    // The held stick's base and knob drawn over the frame, where the thumb is.
    void drawStick(eng::Window& window, const eng::Screen& screen) const;
    // The events since the last call, in order (their time is the caller's).
    std::vector<InputEvent> take();

    const eng::sdl::VirtualStick& stick() const { return stick_; }
    const eng::sdl::UiFrame& frame() const { return frame_; }

private:
    eng::Vec2 reference(eng::Vec2 windowPixel) const;
    void emit(InputEvent::Kind kind, eng::Vec2 value, const std::string& name = "");
    void updateAxes();
    eng::sdl::UiFrame frame_;
    int windowHeight_ = 720;
    eng::Screen screen_;
    eng::sdl::VirtualStick stick_;
    bool pointerDown_ = false;
    static constexpr int kNoFinger = -1;
    int stickFinger_ = kNoFinger, pointerFinger_ = kNoFinger;
    std::set<std::string> held_;
    eng::Vec2 axes_;
    std::vector<InputEvent> events_;
};

// The UI as the painter places it, in its order, for whoever taps by position (tests, a reviewer): each
// element's window rectangle (pixels from the top-left) and, for a button, where a press at its centre
// goes and what it calls.
nlohmann::json layoutOf(const eng::Engine& engine, const DeviceInput& devices, int windowHeight);

}  // namespace naval
