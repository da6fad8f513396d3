/*
 * Creates a WebGL 2 context on the element the selector names, loads the GL functions and keeps
 * the drawable's pixel size matched to the element's CSS size. The constructor ends with a first
 * fit(), so size and scale are set when it returns. Later fit() calls measure again and report a
 * change.
 */
#include "platform/backends/web/canvas.h"

#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace eng::web {

Canvas::Canvas(std::string selector) : selector_(std::move(selector)) {
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = false;
    a.depth = true;
    a.antialias = false;  // the UI is drawn at the device's own pixels; a software renderer pays 4x for MSAA
    a.premultipliedAlpha = false;
    a.preserveDrawingBuffer = false;
    a.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    context_ = int(emscripten_webgl_create_context(selector_.c_str(), &a));
    if (context_ <= 0)
        throw std::runtime_error("this browser gives the page no WebGL 2 context (error " +
                                 std::to_string(context_) + ")");
    // Loading and every later GL call act on the current context, so this comes first.
    emscripten_webgl_make_context_current(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(context_));
    gl_.es = true;
    gl_.load();
    fit();
}

Canvas::~Canvas() {
    if (context_ > 0) emscripten_webgl_destroy_context(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(context_));
}

bool Canvas::fit() {
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size(selector_.c_str(), &cssW, &cssH);
    // A device ratio of 3 under the default cap gives 2: 390 x 844 CSS pixels become 780 x 1688.
    // std::clamp needs maxPixelRatio to be at least 1.
    scale_ = std::clamp(emscripten_get_device_pixel_ratio(), 1.0, maxPixelRatio);
    const int w = std::max(1, int(std::lround(cssW * scale_)));
    const int h = std::max(1, int(std::lround(cssH * scale_)));
    // Setting a canvas's size clears it, even to the same value, so an unchanged size returns
    // early.
    if (w == width_ && h == height_) return false;
    width_ = w;
    height_ = h;
    emscripten_set_canvas_element_size(selector_.c_str(), w, h);
    return true;
}

std::string Canvas::description() const {
    auto text = [&](GLenum name) {
        const GLubyte* s = gl_.GetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return text(GL_VERSION) + ", " + text(GL_RENDERER);
}

}  // namespace eng::web
