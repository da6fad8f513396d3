// The page's canvas and its WebGL 2 context, through emscripten's html5.h. The canvas fills the page;
// it draws at the device's pixel ratio, capped so that a phone's 3x screen does not draw four times
// the pixels a 1280 x 720 UI needs (the software renderers of test machines pay for every pixel).
#pragma once

#include <string>

#include "platform/backends/sdl/gl.h"

namespace eng::web {

class Canvas {
public:
    // Throws std::runtime_error when the page gives no WebGL 2 context.
    explicit Canvas(std::string selector = "#canvas");
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    sdl::Gl& gl() { return gl_; }
    // Follows the page's size; true when the drawable size changed.
    bool fit();
    // The drawable, in pixels.
    int width() const { return width_; }
    int height() const { return height_; }
    // Drawable pixels per CSS pixel (what the page's events report).
    double pixelsPerCss() const { return scale_; }
    // The context's version and renderer, for the log.
    std::string description() const;
    // Caps the drawable at this many pixels per CSS pixel (default 2).
    double maxPixelRatio = 2;

private:
    std::string selector_;
    int context_ = 0;
    sdl::Gl gl_;
    int width_ = 0, height_ = 0;
    double scale_ = 1;
};

}  // namespace eng::web
