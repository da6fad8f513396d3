#include "platform/input.h"

namespace eng {

float Input::axis(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second;
}

void Input::setPointer(bool held, Vec2 pos) {
    if (pointerHeld_ && !held) {
        releasedThisFrame_ = true;
        releasedSinceStep_ = true;
    }
    if (!pointerHeld_ && held) pressedThisFrame_ = true;
    pointerHeld_ = held;
    pointerPos_ = pos;
}

void Input::pressKey(const std::string& name) {
    keysThisFrame_.insert(name);
    keysSinceStep_.insert(name);
}

void Input::setAxis(const std::string& name, float value) {
    axes_[name] = clampf(value, -1.0f, 1.0f);
}

}  // namespace eng
