// The page's devices as a queue of events, taken once a frame: the mouse and every finger on the canvas
// (positions in CSS pixels from the page's top-left corner, where the canvas that fills the page
// begins; a finger by its touch id), keys by the names the desktop uses, and the page being hidden or
// shown. The first touch, click or key press also runs the unlock hook: a browser lets a page start
// sound only from inside a user's gesture.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace eng::web {

struct PageEvent {
    enum class Kind {
        MouseDown,
        MouseMove,
        MouseUp,
        TouchDown,
        TouchMove,
        TouchUp,
        Key,
        Hidden,
        Shown,
        Resized
    };
    Kind kind = Kind::MouseDown;
    int id = 0;           // the finger (touch events)
    double x = 0, y = 0;  // CSS pixels from the page's top-left corner, where the canvas begins
    std::string key;      // "w", "a", "s", "d", "up", "down", "left", "right", "space", "escape"
    bool down = false;    // the key went down (else up)
};

class PageEvents {
public:
    explicit PageEvents(std::string canvasSelector = "#canvas");
    ~PageEvents();
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    std::vector<PageEvent> take();
    bool hidden() const { return hidden_; }
    // Runs once, inside the first touch, click or key press.
    void onFirstGesture(std::function<void()> hook) { unlock_ = std::move(hook); }
    // Runs as soon as the page is hidden or shown again: a hidden page gets no animation frames, so
    // whatever must happen then (silence, saving) cannot wait for the next one.
    void onVisibility(std::function<void(bool hidden)> hook) { visibility_ = std::move(hook); }

    // The callbacks' way in (html5.h's C callbacks reach the object through these).
    void push(PageEvent e) { events_.push_back(std::move(e)); }
    void gesture();
    void setHidden(bool h);

private:
    void listen(bool on);

    std::string selector_;
    std::vector<PageEvent> events_;
    bool hidden_ = false;
    std::function<void()> unlock_;
    std::function<void(bool)> visibility_;
};

}  // namespace eng::web
