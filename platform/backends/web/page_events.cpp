/*
 * Turns the browser's input, visibility and resize callbacks into PageEvent records that wait in a
 * queue until take() empties it. The constructor registers the C callbacks with the object's
 * address as their user pointer, and the destructor takes them back, since they would otherwise
 * keep that address. A left press, a touch start or a listed key going down passes through
 * gesture() before it is queued, so the unlock hook runs inside the browser's own event call.
 */
#include "platform/backends/web/page_events.h"

#include <emscripten/html5.h>

#include <cstring>

namespace eng::web {

namespace {

// Compares `code`, which names the physical key: "KeyW" gives "w" whatever letter the user's
// layout prints there. An unlisted key gives an empty name.
std::string keyName(const EmscriptenKeyboardEvent* k) {
    static const struct {
        const char* code;
        const char* name;
    } keys[] = {{"ArrowUp", "up"},  {"ArrowDown", "down"}, {"ArrowLeft", "left"}, {"ArrowRight", "right"},
                {"Space", "space"}, {"Escape", "escape"},  {"KeyW", "w"},         {"KeyA", "a"},
                {"KeyS", "s"},      {"KeyD", "d"}};
    for (const auto& k2 : keys)
        if (std::strcmp(k->code, k2.code) == 0) return k2.name;
    return "";
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* m, void* user) {
    auto* self = static_cast<PageEvents*>(user);
    PageEvent e;
    if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
        // Only the left button (0) counts: any other press is left to the browser and does not run
        // the unlock hook.
        if (m->button != 0) return EM_FALSE;
        self->gesture();
        e.kind = PageEvent::Kind::MouseDown;
    } else if (type == EMSCRIPTEN_EVENT_MOUSEUP) {
        if (m->button != 0) return EM_FALSE;
        e.kind = PageEvent::Kind::MouseUp;
    } else {
        e.kind = PageEvent::Kind::MouseMove;
    }
    // Moves and releases are heard on the window, so a drag can give positions outside the canvas.
    e.x = m->clientX;
    e.y = m->clientY;
    self->push(e);
    return EM_TRUE;
}

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* t, void* user) {
    auto* self = static_cast<PageEvents*>(user);
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) self->gesture();
    // A touch the browser cancels also ends as TouchUp, so a finger that went down does not stay
    // down in the game.
    const PageEvent::Kind kind = type == EMSCRIPTEN_EVENT_TOUCHSTART  ? PageEvent::Kind::TouchDown
                                 : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? PageEvent::Kind::TouchMove
                                                                      : PageEvent::Kind::TouchUp;
    for (int i = 0; i < t->numTouches; ++i) {
        const EmscriptenTouchPoint& p = t->touches[i];
        // The list also holds fingers that did not change. When a second finger lands beside a
        // resting one, numTouches is 2 but only the new finger queues a TouchDown.
        if (!p.isChanged) continue;
        PageEvent e;
        e.kind = kind;
        e.id = int(p.identifier);
        e.x = double(p.clientX);
        e.y = double(p.clientY);
        self->push(e);
    }
    // Handled: the browser neither scrolls nor zooms, nor makes mouse events of the touches.
    return EM_TRUE;
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* k, void* user) {
    auto* self = static_cast<PageEvents*>(user);
    const std::string name = keyName(k);
    // False leaves unlisted keys, such as the browser's shortcuts, to the browser.
    if (name.empty()) return EM_FALSE;
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) self->gesture();
    // Auto-repeats are consumed but not queued: a key held down gives one down event and, when let
    // go, one up.
    if (k->repeat) return EM_TRUE;
    PageEvent e;
    e.kind = PageEvent::Kind::Key;
    e.key = name;
    e.down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    self->push(e);
    return EM_TRUE;
}

EM_BOOL visibilityChanged(int, const EmscriptenVisibilityChangeEvent* v, void* user) {
    static_cast<PageEvents*>(user)->setHidden(v->hidden != 0);
    return EM_FALSE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent*, void* user) {
    PageEvent e;
    // The event carries no size, so whoever takes it must ask for the new one.
    e.kind = PageEvent::Kind::Resized;
    static_cast<PageEvents*>(user)->push(e);
    return EM_FALSE;
}

}  // namespace

// Hands the page's events to this object's callbacks, or (listening off) takes them all back.
void PageEvents::listen(bool on) {
    const char* c = selector_.c_str();
    void* me = on ? this : nullptr;
    // A null callback makes html5.h remove the handler for that target and event, so one list
    // serves both to register and to remove.
    auto pick = [on](auto callback) { return on ? callback : nullptr; };
    emscripten_set_mousedown_callback(c, me, EM_TRUE, pick(onMouse));
    // Moves and releases anywhere: a drag that leaves the canvas still ends.
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, me, EM_TRUE, pick(onMouse));
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, me, EM_TRUE, pick(onMouse));
    emscripten_set_touchstart_callback(c, me, EM_TRUE, pick(onTouch));
    emscripten_set_touchmove_callback(c, me, EM_TRUE, pick(onTouch));
    emscripten_set_touchend_callback(c, me, EM_TRUE, pick(onTouch));
    emscripten_set_touchcancel_callback(c, me, EM_TRUE, pick(onTouch));
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, me, EM_TRUE, pick(onKey));
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, me, EM_TRUE, pick(onKey));
    emscripten_set_visibilitychange_callback(me, EM_TRUE, pick(visibilityChanged));
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, me, EM_TRUE, pick(onResize));
}

PageEvents::PageEvents(std::string canvasSelector) : selector_(std::move(canvasSelector)) {
    listen(true);
    EmscriptenVisibilityChangeEvent v;
    // The browser reports only changes, so the starting state is read here. It is stored directly:
    // a page opened in the background starts hidden with no Hidden event queued.
    if (emscripten_get_visibility_status(&v) == EMSCRIPTEN_RESULT_SUCCESS) hidden_ = v.hidden != 0;
}

PageEvents::~PageEvents() {
    listen(false);
}

std::vector<PageEvent> PageEvents::take() {
    std::vector<PageEvent> out;
    out.swap(events_);
    return out;
}

void PageEvents::gesture() {
    if (!unlock_) return;
    // The hook leaves unlock_ before it runs, so it cannot run twice, and a new hook it sets
    // through onFirstGesture() is kept.
    auto hook = std::move(unlock_);
    unlock_ = nullptr;
    hook();
}

void PageEvents::setHidden(bool h) {
    if (h == hidden_) return;
    // Stored before the hook runs, so hidden() already gives the new state inside it.
    hidden_ = h;
    PageEvent e;
    e.kind = h ? PageEvent::Kind::Hidden : PageEvent::Kind::Shown;
    push(e);
    if (visibility_) visibility_(h);
}

}  // namespace eng::web
