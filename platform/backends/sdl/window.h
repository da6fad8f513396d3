// The SDL2 window and its GL context: OpenGL ES 3.0 first, desktop OpenGL 3.3 core where ES is missing.
#pragma once

#include <string>

#include "platform/backends/sdl/gl.h"

struct SDL_Window;

namespace eng::sdl {

class Window {
public:
    struct Options {
        std::string title = "window";
        int width = 1280, height = 720;
        bool vsync = true;
    };
    // Throws std::runtime_error with SDL's reason when no window or context can be made.
    explicit Window(const Options& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Gl& gl() { return gl_; }
    SDL_Window* handle() const { return window_; }
    // The drawable size in pixels (it follows resizing).
    int width() const;
    int height() const;
    void swap();
    // Saves what was drawn into the back buffer (call before swap) as a BMP file; false on failure.
    bool saveScreenshot(const std::string& path) const;
    // "OpenGL ES 3.0 Mesa ..." or "OpenGL 3.3 (Core Profile) Mesa ...", for the log.
    std::string description() const;

private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    Gl gl_;
};

}  // namespace eng::sdl
