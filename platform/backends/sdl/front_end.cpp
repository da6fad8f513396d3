/*
 * Ties SDL's window, event queue, text, painting and sound together behind eng::Window. The
 * constructor opens the window first, because the text cache, painter and pictures all take its GL
 * interface. Input comes through poll(), which turns SDL events into WindowEvent values with
 * pointer positions in drawable pixels. Output goes through draw() and overlayDisc() to the
 * painter, and present() then swaps the window; playSounds() drives the sound player separately.
 */
#include "platform/backends/sdl/front_end.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

#include "platform/backends/sdl/audio.h"
#include "platform/backends/sdl/painter.h"
#include "platform/backends/sdl/text.h"
#include "platform/backends/sdl/textures.h"
#include "platform/backends/sdl/window.h"

namespace eng::sdl {

namespace {

// These are keycodes, so a letter goes by the keyboard layout and not by the key's place. A key
// not listed gives "", which makes poll() skip its event.
std::string keyName(SDL_Keycode k) {
    switch (k) {
        case SDLK_UP:
            return "up";
        case SDLK_DOWN:
            return "down";
        case SDLK_LEFT:
            return "left";
        case SDLK_RIGHT:
            return "right";
        case SDLK_SPACE:
            return "space";
        case SDLK_ESCAPE:
            return "escape";
        case SDLK_w:
            return "w";
        case SDLK_a:
            return "a";
        case SDLK_s:
            return "s";
        case SDLK_d:
            return "d";
        default:
            return "";
    }
}

class FrontEnd : public eng::Window {
public:
    explicit FrontEnd(const WindowOptions& o) {
        // With this hint the click that gives the window focus also arrives as a button press,
        // instead of being swallowed.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        sdl::Window::Options wo;
        wo.title = o.title;
        wo.width = o.width;
        wo.height = o.height;
        try {
            window_ = std::make_unique<sdl::Window>(wo);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string(e.what()) + " (no display? run it with --headless)");
        }
        std::string problem;
        const std::string font = findCjkFont(knownCjkFonts(), true, &problem);
        if (font.empty()) throw std::runtime_error(problem);
        text_ = std::make_unique<TextCache>(window_->gl(), font);
        painter_ =
            std::make_unique<Painter>(window_->gl(), *text_, loadSpriteShapes(o.assetsDir + "/sprites.json"));
        painter_->setClips(loadClips(o.assetsDir + "/animations.json"));
        // An empty std::function throws when called, so a callback that does nothing stands in
        // when no log is given.
        painter_->setPictures(std::make_unique<Pictures>(
            window_->gl(), loadPictureList(o.assetsDir + "/icons/icons.json", o.iconsDir),
            o.log ? o.log : [](const std::string&) {}));
        // A sound device that does not open throws nothing here; silence() passes the reason on.
        sound_ = std::make_unique<SoundPlayer>(o.assetsDir + "/sounds");
    }

    ~FrontEnd() override {
        // GL objects go before their context.
        painter_.reset();
        text_.reset();
        sound_.reset();
        window_.reset();
        SDL_Quit();
    }

    // Reads on until an event matters to the game; false means SDL's queue has run empty. Skipped
    // events are gone from the queue and may leave values in out, so read it only after true.
    bool poll(WindowEvent& out) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            out = WindowEvent{};
            using Kind = WindowEvent::Kind;
            switch (e.type) {
                case SDL_QUIT:
                    out.kind = Kind::Quit;
                    return true;
                case SDL_WINDOWEVENT:
                    switch (e.window.event) {
                        case SDL_WINDOWEVENT_FOCUS_LOST:
                        case SDL_WINDOWEVENT_MINIMIZED:
                            out.kind = Kind::FocusLost;
                            return true;
                        case SDL_WINDOWEVENT_FOCUS_GAINED:
                        case SDL_WINDOWEVENT_RESTORED:
                            out.kind = Kind::FocusGained;
                            return true;
                        // SDL sends SIZE_CHANGED for changes made by the user and by the program
                        // alike, but RESIZED only for outside ones. The event carries no size, so
                        // the receiver asks width() and height().
                        case SDL_WINDOWEVENT_SIZE_CHANGED:
                            out.kind = Kind::Resized;
                            return true;
                        default:
                            break;
                    }
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT) {
                        out.kind = e.type == SDL_MOUSEBUTTONDOWN ? Kind::PointerDown : Kind::PointerUp;
                        out.position = pixel(e.button.x, e.button.y);
                        return true;
                    }
                    break;
                case SDL_MOUSEMOTION:
                    out.kind = Kind::PointerMove;
                    out.position = pixel(e.motion.x, e.motion.y);
                    return true;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    // SDL repeats KEYDOWN while a key is held; dropping the repeats leaves one
                    // down and one up for a press.
                    if (!e.key.repeat) {
                        out.key = keyName(e.key.keysym.sym);
                        out.kind = e.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp;
                        if (!out.key.empty()) return true;
                    }
                    break;
                default:
                    break;
            }
        }
        return false;
    }

    bool wait(double seconds) override {
        // Given a null event, SDL leaves what arrived in its queue for poll() to read. The time is
        // cut to whole milliseconds, 0.0166 s to 16, and raised to at least 1, so that 0.0004 s
        // does not become 0 and turn the caller's loop into a busy one.
        SDL_WaitEventTimeout(nullptr, std::max(1, int(seconds * 1000)));
        return true;
    }
    int width() const override { return window_->width(); }
    int height() const override { return window_->height(); }
    void draw(const Engine& engine, double clock) override {
        painter_->draw(engine, width(), height(), clock);
    }
    void overlayDisc(Vec2 centre, float diameter, Color color) override {
        painter_->overlay(centre, {diameter, diameter}, color, Shape::Circle);
    }
    bool screenshot(const std::string& path, std::string& why) override {
        if (window_->saveScreenshot(path)) return true;
        why = SDL_GetError();
        return false;
    }
    void present() override { window_->swap(); }
    std::string playSounds(const Engine& engine) override {
        sound_->update(engine);
        return sound_->takeMissing();
    }
    std::string description() const override { return window_->description(); }
    std::string silence() const override { return sound_->available() ? "" : sound_->problem(); }

private:
    // Device positions are in window points; the drawable may have more pixels (high DPI).
    Vec2 pixel(int x, int y) const {
        // A window 800 points wide with 1600 drawable pixels gives sx = 2, so x = 100 becomes 200.
        // A reported size of zero keeps the scale at 1 and avoids dividing by zero.
        int w = 0, h = 0;
        SDL_GetWindowSize(window_->handle(), &w, &h);
        const float sx = w > 0 ? float(window_->width()) / float(w) : 1.0f;
        const float sy = h > 0 ? float(window_->height()) / float(h) : 1.0f;
        return {float(x) * sx, float(y) * sy};
    }

    // The order matters when the constructor throws: members are then destroyed in reverse, so the
    // painter and text cache still go before the window.
    std::unique_ptr<sdl::Window> window_;
    std::unique_ptr<TextCache> text_;
    std::unique_ptr<Painter> painter_;
    std::unique_ptr<SoundPlayer> sound_;
};

}  // namespace

std::unique_ptr<eng::Window> openWindow(const WindowOptions& options) {
    return std::make_unique<FrontEnd>(options);
}

}  // namespace eng::sdl
