/*
 * Key presses and pointer releases are recorded twice, per frame and per physics step; each copy
 * is cleared by its own end call, so neither reader loses an event.
 */
#include "platform/input.h"

#include <algorithm>

namespace eng {

float Input::axis(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second;
}

void Input::setPointer(bool held, Vec2 pos) {
    // Only a change raises an edge, so repeated reports of the same state add nothing.
    if (pointerHeld_ && !held) {
        releasedThisFrame_ = true;
        releasedSinceStep_ = true;
    }
    if (!pointerHeld_ && held) pressedThisFrame_ = true;
    pointerHeld_ = held;
    pointerPos_ = pos;
}

bool Input::keyDown(const std::string& name) const {
    const std::vector<std::string>& keys = physicsView_ ? keysSinceStep_ : keysThisFrame_;
    return std::find(keys.begin(), keys.end(), name) != keys.end();
}

void Input::pressKey(const std::string& name) {
    for (std::vector<std::string>* keys : {&keysThisFrame_, &keysSinceStep_})
        if (std::find(keys->begin(), keys->end(), name) == keys->end()) keys->push_back(name);
}

void Input::setAxis(const std::string& name, float value) {
    // An axis of 1.7 is stored as 1.
    axes_[name] = clampf(value, -1.0f, 1.0f);
}

}  // namespace eng
