// The on-screen joystick: a finger that goes down in the lower-left area (and not on a button) puts the
// stick's base there; the knob follows the finger up to the base's radius, and the axes are the knob's
// offset over that radius. Positions are the engine's screen pixels (from the lower-left corner).
#pragma once

#include "platform/display.h"
#include "platform/math.h"

namespace eng::sdl {

class VirtualStick {
public:
    float radius = 90;  // screen pixels of the 1280 x 720 reference
    // The area where a finger takes the stick: the left 40% of the screen, its lower 60%.
    static bool inArea(Vec2 p, const Screen& screen) {
        return p.x >= 0 && p.y >= 0 && p.x < 0.4f * float(screen.width) && p.y < 0.6f * float(screen.height);
    }
    void press(Vec2 p) {
        held_ = true;
        base_ = knob_ = p;
    }
    void move(Vec2 p);
    void release() {
        held_ = false;
        knob_ = base_;
    }
    bool held() const { return held_; }
    Vec2 base() const { return base_; }
    Vec2 knob() const { return knob_; }
    // "Horizontal", "Vertical", each in [-1, 1]; zero when not held.
    Vec2 axes() const;

private:
    bool held_ = false;
    Vec2 base_, knob_;
};

}  // namespace eng::sdl
