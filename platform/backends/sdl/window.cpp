/*
 * Opens a window with a GL context, presents its frames and can write the back buffer to a BMP
 * file. The constructor settles on a context first, then sets the swap interval, which needs that
 * context current, and then loads the GL functions. Once it has finished, window_ and context_ are
 * both set, and the other methods use them unchecked.
 */
#include "platform/backends/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace eng::sdl {

Window::Window(const Options& o) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("SDL: no video: ") + SDL_GetError());
    // One attempt at a window and context. SDL reads these attributes when it creates the window,
    // so a failed attempt destroys its window and the next one starts over with its own set.
    auto open = [&](bool es) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ =
            SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                             o.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) return false;
        context_ = SDL_GL_CreateContext(window_);
        if (context_) return true;
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    };
    gl_.es = open(true);
    if (!gl_.es && !open(false)) {
        // Copied before the subsystem shuts down, since later SDL calls may replace the error
        // text.
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw std::runtime_error("SDL: no OpenGL ES 3.0 or OpenGL 3.3 context: " + why);
    }
    // Adaptive vsync where the driver has it, else plain vsync; without either the client's own cap holds.
    if (o.vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    if (!o.vsync) SDL_GL_SetSwapInterval(0);
    // A constructor that throws never reaches its destructor, so the context, window and subsystem
    // are undone here by hand, in the destructor's order.
    try {
        gl_.load();
    } catch (...) {
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw;
    }
}

Window::~Window() {
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

int Window::width() const {
    int w = 0, h = 0;
    // With high DPI allowed, the drawable can have more pixels than the window's nominal size, and
    // viewports and ReadPixels count in these pixels.
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int Window::height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

void Window::swap() {
    SDL_GL_SwapWindow(window_);
}

bool Window::saveScreenshot(const std::string& path) const {
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return false;
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl_.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows run bottom-up; a picture file's run top-down.
    std::vector<unsigned char> flipped(pixels.size());
    const size_t row = size_t(w) * 4;
    // With h = 720, row 0 lands in row 719 and row 719 in row 0.
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.begin() + std::ptrdiff_t(size_t(y) * row), row,
                    flipped.begin() + std::ptrdiff_t(size_t(h - 1 - y) * row));
    // Alpha is the fourth byte of each pixel; whatever blending left there is made opaque so the
    // saved picture has no see-through parts.
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    // The surface borrows the memory of `flipped`, which must outlive it; freeing the surface
    // leaves the vector's storage alone.
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(flipped.data(), w, h, 32, int(row), SDL_PIXELFORMAT_ABGR8888);
    if (!s) return false;
    const bool ok = SDL_SaveBMP(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

std::string Window::description() const {
    auto str = [&](GLenum n) {
        const GLubyte* s = gl_.GetString(n);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return str(GL_VERSION) + ", " + str(GL_RENDERER);
}

}  // namespace eng::sdl
