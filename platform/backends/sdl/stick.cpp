/*
 * Keeps the knob within radius of the base while held, and turns its offset into axes from -1 to
 * 1.
 */
#include "platform/backends/sdl/stick.h"

namespace eng::sdl {

void VirtualStick::move(Vec2 p) {
    if (!held_) return;
    Vec2 d = p - base_;
    const float len = d.length();
    if (len > radius && len > 0) d = d * (radius / len);
    knob_ = base_ + d;
}

Vec2 VirtualStick::axes() const {
    if (!held_ || radius <= 0) return {};
    const Vec2 d = (knob_ - base_) * (1.0f / radius);
    return {clampf(d.x, -1, 1), clampf(d.y, -1, 1)};
}

}  // namespace eng::sdl
