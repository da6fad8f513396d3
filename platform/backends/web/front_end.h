// The browser's window behind eng::Window: the page's canvas with WebGL 2 and the desktop's painter on
// stb_truetype text, the page's devices (the mouse, the keys, every finger of a touch screen, the page
// hidden or shown as focus lost or gained), and OpenAL's sound. The browser presents what was drawn
// when the animation frame returns, and a page cannot wait: wait() is always false.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window.h"

namespace eng::web {

class PageWindow : public eng::Window {
public:
    // Throws std::runtime_error when the page gives no WebGL 2 context or the font cannot be read.
    // `fontPath`: the build's font subset.
    static std::unique_ptr<PageWindow> open(const WindowOptions& options, const std::string& fontPath);

    // Runs as soon as the page is hidden or shown again, before the event is polled: a hidden page gets
    // no animation frames, so what must happen then (saving) cannot wait for the next one.
    virtual void onVisibility(std::function<void(bool hidden)> hook) = 0;
    virtual bool hidden() const = 0;
    // The sound's state: "suspended" until the first touch, click or key lets it out, then "running"
    // (and "suspended" again while the page is hidden); how many sounds were started.
    virtual std::string audioState() const = 0;
    // Mutes the sound, or lets it out again (once a gesture has unlocked it); the page's own
    // pauses (a phone held upright) use it; a hidden page is muted by itself.
    virtual void mute(bool muted) = 0;
    virtual int soundsStarted() const = 0;
};

}  // namespace eng::web
