// What the player does this frame: primary pointer, keys, the virtual joystick and the system language.
// A backend (headless script, autopilot, SDL window) fills it before each frame.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/math.h"

namespace eng {

class Input {
public:
    // Primary pointer (first touch, or the left mouse button).
    bool pointerHeld() const { return pointerHeld_; }
    bool pointerReleased() const { return physicsView_ ? releasedSinceStep_ : releasedThisFrame_; }
    bool pointerPressed() const { return pressedThisFrame_; }
    Vec2 pointerPosition() const { return pointerPos_; }
    // Keys that went down; during a physics step this means "since the previous physics step", so that
    // a tap in a frame without a physics step is not lost.
    bool keyDown(const std::string& name) const;
    // Virtual joystick axes "Horizontal" and "Vertical", each in [-1, 1].
    float axis(const std::string& name) const;
    const std::string& systemLanguage() const { return language_; }

    // Backend side.
    void setPointer(bool held, Vec2 pos);
    void pressKey(const std::string& name);
    void setAxis(const std::string& name, float value);
    void setSystemLanguage(const std::string& lang) { language_ = lang; }

    // Engine side.
    void beginPhysicsStep() { physicsView_ = true; }
    void endPhysicsStep() {
        physicsView_ = false;
        keysSinceStep_.clear();
        releasedSinceStep_ = false;
    }
    void endFrame() {
        keysThisFrame_.clear();
        releasedThisFrame_ = false;
        pressedThisFrame_ = false;
    }

private:
    bool pointerHeld_ = false;
    bool releasedThisFrame_ = false;
    bool releasedSinceStep_ = false;
    bool pressedThisFrame_ = false;
    bool physicsView_ = false;
    Vec2 pointerPos_;
    // A few names at most, kept in lists that keep their storage (a set made a node per press).
    std::vector<std::string> keysThisFrame_;
    std::vector<std::string> keysSinceStep_;
    std::map<std::string, float> axes_;
    std::string language_ = "English";
};

}  // namespace eng
