/*
 * Turns mouse, touch and keyboard activity into a queue of input events in reference-screen
 * pixels. setWindow must supply the mapping before positions mean anything; apply then routes each
 * window event to the mouse, touch or key handler. A press either takes the stick or becomes the
 * pointer, while stick and movement keys meet in updateAxes, which queues a joystick event when
 * the result changes. The caller drains the queue with take. drawStick and layoutOf reuse the same
 * mapping in the other direction, from reference to window.
 */
#include "app/client/device_input.h"

#include <cmath>

#include "platform/engine.h"

namespace naval {

namespace {

// Recurses to the root first, so names come out from the top down: a button B in panel P under
// root R gives "R/P/B".
std::string pathOf(const eng::Object& o) {
    return o.parent() ? pathOf(*o.parent()) + "/" + o.name : o.name;
}

}  // namespace

void DeviceInput::setWindow(int width, int height, const eng::Screen& screen) {
    screen_ = screen;
    windowHeight_ = height;
    frame_ = eng::sdl::UiFrame::fit(width, height, screen.width, screen.height);
}

eng::Vec2 DeviceInput::reference(eng::Vec2 windowPixel) const {
    eng::Vec2 r = frame_.toReference(windowPixel, windowHeight_, screen_.width, screen_.height);
    // Whole pixels, so the recorded line is exactly what was applied.
    return {std::round(r.x), std::round(r.y)};
}

void DeviceInput::emit(InputEvent::Kind kind, eng::Vec2 value, const std::string& name) {
    InputEvent ev;
    ev.kind = kind;
    ev.value = value;
    ev.name = name;
    events_.push_back(std::move(ev));
}

eng::Button* DeviceInput::buttonUnder(const eng::Engine& engine, eng::Vec2 windowPixel) const {
    return eng::buttonAt(engine, reference(windowPixel));
}

// One mouse gesture runs at a time: a second press is dropped while the first holds the stick or
// the pointer. Buttons are tested before the stick's area, so one lying inside that area can still
// be tapped. Taking the stick queues nothing and leaves pointerDown_ false, which is how mouseUp
// tells the two gestures apart.
void DeviceInput::mouseDown(const eng::Engine& engine, eng::Vec2 windowPixel) {
    if (pointerDown_ || stick_.held()) return;
    const eng::Vec2 p = reference(windowPixel);
    if (!buttonUnder(engine, windowPixel) && eng::sdl::VirtualStick::inArea(p, screen_)) {
        stick_.press(p);
        return;
    }
    pointerDown_ = true;
    emit(InputEvent::Kind::PointerDown, p);
}

// Dragging the pointer queues nothing; its release carries the final position.
void DeviceInput::mouseMove(eng::Vec2 windowPixel) {
    if (!stick_.held()) return;
    stick_.move(reference(windowPixel));
    updateAxes();
}

void DeviceInput::mouseUp(eng::Vec2 windowPixel) {
    if (stick_.held()) {
        stick_.release();
        updateAxes();
    } else if (pointerDown_) {
        pointerDown_ = false;
        emit(InputEvent::Kind::PointerUp, reference(windowPixel));
    }
}

void DeviceInput::touchDown(const eng::Engine& engine, int finger, eng::Vec2 windowPixel) {
    // A repeated down for a finger already in use must not start a second gesture.
    if (finger == stickFinger_ || finger == pointerFinger_) return;
    const eng::Vec2 p = reference(windowPixel);
    // With the stick already held, another finger in its area falls through and becomes the
    // pointer.
    if (!stick_.held() && !eng::buttonAt(engine, p) && eng::sdl::VirtualStick::inArea(p, screen_)) {
        stick_.press(p);
        stickFinger_ = finger;
        return;
    }
    if (pointerDown_) return;
    pointerDown_ = true;
    pointerFinger_ = finger;
    emit(InputEvent::Kind::PointerDown, p);
}

void DeviceInput::touchMove(int finger, eng::Vec2 windowPixel) {
    if (finger != stickFinger_) return;
    stick_.move(reference(windowPixel));
    updateAxes();
}

void DeviceInput::touchUp(int finger, eng::Vec2 windowPixel) {
    if (finger == stickFinger_) {
        stickFinger_ = kNoFinger;
        stick_.release();
        updateAxes();
    } else if (finger == pointerFinger_) {
        pointerFinger_ = kNoFinger;
        pointerDown_ = false;
        emit(InputEvent::Kind::PointerUp, reference(windowPixel));
        // The game has one pointer, and the tap just let it go: the thumb still on the stick takes it
        // back at once, or the ship would stop steering until the stick moved.
        if (stick_.held() && (axes_.x != 0 || axes_.y != 0)) emit(InputEvent::Kind::Joystick, axes_);
    }
}

void DeviceInput::key(const std::string& name, bool down) {
    static const std::set<std::string> moves = {"w", "a", "s", "d", "up", "down", "left", "right"};
    // Held movement keys form a set, so a repeated down changes nothing. Releases matter only for
    // these keys; space and escape act on the way down.
    if (moves.count(name)) {
        if (down)
            held_.insert(name);
        else
            held_.erase(name);
        updateAxes();
        return;
    }
    if (!down) return;
    if (name == "space" || name == "escape") emit(InputEvent::Kind::Key, {}, name);
}

// Either key of a pair counts once: "d" with "right" still gives x = 1. Opposites cancel, so "a"
// with "d" gives 0, and if y is 0 too the stick's axes apply. Otherwise the keys replace the stick
// entirely.
void DeviceInput::updateAxes() {
    auto on = [&](const char* a, const char* b) { return held_.count(a) || held_.count(b) ? 1.0f : 0.0f; };
    eng::Vec2 keys{on("d", "right") - on("a", "left"), on("w", "up") - on("s", "down")};
    eng::Vec2 axes = keys.x != 0 || keys.y != 0 ? keys : stick_.axes();
    // Unchanged axes queue nothing, which is why touchUp calls emit directly when it has to repeat
    // the current value.
    if (axes == axes_) return;
    axes_ = axes;
    emit(InputEvent::Kind::Joystick, axes);
}

std::vector<InputEvent> DeviceInput::take() {
    std::vector<InputEvent> out;
    out.swap(events_);
    return out;
}

bool DeviceInput::apply(const eng::Engine& engine, const eng::WindowEvent& e) {
    using Kind = eng::WindowEvent::Kind;
    // Finger ids start at 0; a negative one marks the mouse, and kNoFinger relies on that too.
    const bool touch = e.finger >= 0;
    switch (e.kind) {
        case Kind::PointerDown:
            if (touch)
                touchDown(engine, e.finger, e.position);
            else
                mouseDown(engine, e.position);
            // True means the event was of a kind handled here, even if the press itself was
            // ignored.
            return true;
        case Kind::PointerMove:
            if (touch)
                touchMove(e.finger, e.position);
            else
                mouseMove(e.position);
            return true;
        case Kind::PointerUp:
            if (touch)
                touchUp(e.finger, e.position);
            else
                mouseUp(e.position);
            return true;
        case Kind::KeyDown:
        case Kind::KeyUp:
            key(e.key, e.kind == Kind::KeyDown);
            return true;
        default:
            return false;
    }
}

void DeviceInput::drawStick(eng::Window& window, const eng::Screen& screen) const {
    if (!stick_.held()) return;
    const float r = stick_.radius * frame_.scale;
    window.overlayDisc(frame_.toWindow(stick_.base(), screen.width, screen.height), 2.4f * r,
                       {1, 1, 1, 0.3f});
    window.overlayDisc(frame_.toWindow(stick_.knob(), screen.width, screen.height), 1.1f * r,
                       {1, 1, 1, 0.7f});
}

// windowHeight should equal the height last given to setWindow, because buttonUnder converts the
// centre back with that stored height.
nlohmann::json layoutOf(const eng::Engine& engine, const DeviceInput& devices, int windowHeight) {
    nlohmann::json out = nlohmann::json::array();
    for (const eng::UiElement& e : eng::uiElements(engine)) {
        const eng::sdl::UiFrame::Rect r = devices.frame().place(e, windowHeight);
        nlohmann::json j{{"path", pathOf(*e.object)}, {"rect", {r.left, r.top, r.right, r.bottom}}};
        if (auto* t = dynamic_cast<const eng::Text*>(e.part)) {
            j["kind"] = "text";
            j["text"] = t->text;
        } else if (auto* b = dynamic_cast<const eng::Button*>(e.part)) {
            j["kind"] = "button";
            j["interactable"] = b->interactable;
            const eng::Button* reached =
                devices.buttonUnder(engine, {0.5f * (r.left + r.right), 0.5f * (r.top + r.bottom)});
            // Differs from the element's own path when the press lands on another button, and is
            // empty when it reaches none.
            j["reaches"] = reached ? pathOf(reached->object()) : "";
            bool ok = false;
            j["handler"] = b->handler(&ok);
            j["bound"] = ok;
        } else {
            j["kind"] = "image";
        }
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace naval
