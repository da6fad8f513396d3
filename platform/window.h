// The seam between the game's frame loop and a platform's window, devices and sound: one
// implementation per backend folder (the desktop's SDL2 in platform/backends/sdl/front_end.h, the
// browser's canvas), and NullWindow where nothing is shown. The loop that drives it
// (app/client/window_client.cpp) runs one game frame per call; in each it polls the events until none
// is left, draws and presents when a picture is due, and plays the frame's sounds.
#pragma once

#include <functional>
#include <string>

#include "platform/math.h"

namespace eng {

class Engine;

// What the devices did. Pointer positions are drawable pixels from the top-left corner.
struct WindowEvent {
    enum class Kind {
        Quit,
        FocusLost,
        FocusGained,
        Resized,
        PointerDown,
        PointerMove,
        PointerUp,
        KeyDown,
        KeyUp
    };
    Kind kind = Kind::Quit;
    Vec2 position;
    // Pointer events of a touch screen: which finger (each keeps its number while it is down); -1 for
    // the mouse.
    int finger = -1;
    // "w", "a", "s", "d", "up", "down", "left", "right", "space", "escape"; other keys are not reported.
    std::string key;
};

struct WindowOptions {
    std::string title = "window";
    int width = 1280, height = 720;
    std::string assetsDir;                        // sprites.json, icons/icons.json and sounds/
    std::string iconsDir;                         // the pictures icons.json names
    std::function<void(const std::string&)> log;  // the backend's notices for the game's log
};

class Window {
public:
    virtual ~Window() = default;
    // The next device event, oldest first; false when none is waiting.
    virtual bool poll(WindowEvent& event) = 0;
    // Waits up to `seconds` for a device event (the desktop paces its frames so). False where the loop
    // must not wait (a browser calls it when a frame is due): the frame then runs at once.
    virtual bool wait(double seconds) = 0;
    // The drawable's size in pixels (it follows resizing).
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The engine's display model into the back buffer; `clock` is the run's time in seconds (the waves).
    virtual void draw(const Engine& engine, double clock) = 0;
    // A disc over what is drawn, in drawable pixels from the lower-left corner (the virtual joystick).
    virtual void overlayDisc(Vec2 centre, float diameter, Color color) = 0;
    // Saves what was drawn, before present(), as a BMP file; false with the reason in `why`.
    virtual bool screenshot(const std::string& path, std::string& why) = 0;
    virtual void present() = 0;
    // Plays what the frame's audio sources asked for; returns the clips that have no sound file, each
    // once ("" when there are none).
    virtual std::string playSounds(const Engine& engine) = 0;
    // For the log at the start: the drawing context, and why there is no sound ("" when there is).
    virtual std::string description() const = 0;
    virtual std::string silence() const = 0;
};

// No window at all: no events, no pictures, no sound.
class NullWindow : public Window {
public:
    explicit NullWindow(const WindowOptions& o = {}) : width_(o.width), height_(o.height) {}
    bool poll(WindowEvent&) override { return false; }
    bool wait(double) override { return false; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    void draw(const Engine&, double) override {}
    void overlayDisc(Vec2, float, Color) override {}
    bool screenshot(const std::string&, std::string& why) override {
        why = "nothing is drawn without a window";
        return false;
    }
    void present() override {}
    std::string playSounds(const Engine&) override { return ""; }
    std::string description() const override { return "no window"; }
    std::string silence() const override { return "no window"; }

private:
    int width_, height_;
};

}  // namespace eng
