/*
 * Joins the canvas, the painter, the sound player and the page's events into one window. The
 * caller drains poll(), which turns page events into window events held in a queue, then draws and
 * plays the sounds of the same engine state. Page visibility takes a second, direct path: a
 * callback pauses the sound and runs the caller's hook without waiting for poll(). Pointer
 * positions and sizes leave here in drawable pixels.
 */
#include "platform/backends/web/front_end.h"

#include <deque>

#include "platform/backends/sdl/painter.h"
#include "platform/backends/sdl/text.h"
#include "platform/backends/sdl/textures.h"
#include "platform/backends/web/canvas.h"
#include "platform/backends/web/openal_sound.h"
#include "platform/backends/web/page_events.h"

namespace eng::web {

namespace {

class FrontEnd : public PageWindow {
public:
    // The order matters: text and painter are built on the canvas's GL functions, which are loaded
    // only once its context exists, and the painter also takes the text cache. The sound player
    // exists before the callbacks that use it are registered.
    FrontEnd(const WindowOptions& o, const std::string& fontPath) {
        canvas_ = std::make_unique<Canvas>("#canvas");
        text_ = std::make_unique<sdl::TextCache>(canvas_->gl(), fontPath);
        painter_ = std::make_unique<sdl::Painter>(canvas_->gl(), *text_,
                                                  sdl::loadSpriteShapes(o.assetsDir + "/sprites.json"));
        if (!o.iconsDir.empty())
            painter_->setPictures(std::make_unique<sdl::Pictures>(
                canvas_->gl(), sdl::loadPictureList(o.assetsDir + "/icons/icons.json", o.iconsDir), o.log));
        sound_ = std::make_unique<SoundPlayer>(o.assetsDir + "/sounds");
        events_ = std::make_unique<PageEvents>("#canvas");
        events_->onFirstGesture([this] { sound_->unlock(); });
        // Showing a muted page keeps it silent, because the pause depends on both flags. The hook
        // may be unset, hence the test.
        events_->onVisibility([this](bool h) {
            sound_->pause(h || muted_);
            if (visibility_) visibility_(h);
        });
    }

    ~FrontEnd() override {
        // GL objects go before their context.
        painter_.reset();
        // The painter was given this cache, so it is released first.
        text_.reset();
    }

    bool poll(WindowEvent& out) override {
        // The page is asked for more only when the queue is empty, so events come out in the order
        // they were queued. fit() runs before the translation, so pointer positions in this batch
        // use the current scale and a Resized event precedes them.
        if (pending_.empty()) {
            // The page's size may change without an event the canvas sees (a phone turned, a zoom).
            if (canvas_->fit()) {
                WindowEvent r;
                r.kind = WindowEvent::Kind::Resized;
                pending_.push_back(r);
            }
            for (const PageEvent& e : events_->take()) translate(e);
        }
        if (pending_.empty()) return false;
        out = pending_.front();
        pending_.pop_front();
        return true;
    }

    bool wait(double) override { return false; }
    int width() const override { return canvas_->width(); }
    int height() const override { return canvas_->height(); }

    void draw(const Engine& engine, double clock) override {
        painter_->draw(engine, width(), height(), clock);
    }
    void overlayDisc(Vec2 centre, float diameter, Color color) override {
        painter_->overlay(centre, {diameter, diameter}, color, sdl::Shape::Circle);
    }
    bool screenshot(const std::string&, std::string& why) override {
        why = "the page writes no files: take the browser's own screenshot";
        return false;
    }
    void present() override {}
    std::string playSounds(const Engine& engine) override {
        // Updating first lets a clip that fails to load now be reported by this same call.
        sound_->update(engine);
        return sound_->takeMissing();
    }
    std::string description() const override { return canvas_->description(); }
    std::string silence() const override { return sound_->available() ? "" : sound_->problem(); }

    void onVisibility(std::function<void(bool)> hook) override { visibility_ = std::move(hook); }
    bool hidden() const override { return events_->hidden(); }
    std::string audioState() const override { return sound_->state(); }
    // Remembers the wish, so that the visibility callback can apply it later; unmuting while the
    // page is hidden leaves the sound paused.
    void mute(bool muted) override {
        muted_ = muted;
        sound_->pause(muted || events_->hidden());
    }
    int soundsStarted() const override { return sound_->started(); }

private:
    // Page events are in CSS pixels; the contract's are the drawable's.
    void translate(const PageEvent& e) {
        using P = PageEvent::Kind;
        using K = WindowEvent::Kind;
        WindowEvent w;
        const float k = float(canvas_->pixelsPerCss());
        // At a scale of 2, a touch at CSS (100, 50) becomes (200, 100) in the drawable.
        w.position = {float(e.x) * k, float(e.y) * k};
        switch (e.kind) {
            case P::MouseDown:
            case P::TouchDown:
                w.kind = K::PointerDown;
                break;
            case P::MouseMove:
            case P::TouchMove:
                w.kind = K::PointerMove;
                break;
            case P::MouseUp:
            case P::TouchUp:
                w.kind = K::PointerUp;
                break;
            case P::Key:
                w.kind = e.down ? K::KeyDown : K::KeyUp;
                w.key = e.key;
                break;
            case P::Hidden:
                w.kind = K::FocusLost;
                break;
            case P::Shown:
                w.kind = K::FocusGained;
                break;
            case P::Resized:
                // When poll() has already fitted the canvas, this finds no change and queues
                // nothing, so one resize is not reported twice.
                if (!canvas_->fit()) return;
                w.kind = K::Resized;
                break;
        }
        // Only touches carry a finger id; mouse and key events keep the field's default.
        if (e.kind == P::TouchDown || e.kind == P::TouchMove || e.kind == P::TouchUp) w.finger = e.id;
        pending_.push_back(std::move(w));
    }

    std::unique_ptr<Canvas> canvas_;
    std::unique_ptr<sdl::TextCache> text_;
    std::unique_ptr<sdl::Painter> painter_;
    std::unique_ptr<SoundPlayer> sound_;
    std::unique_ptr<PageEvents> events_;
    std::function<void(bool)> visibility_;
    bool muted_ = false;
    std::deque<WindowEvent> pending_;
};

}  // namespace

std::unique_ptr<PageWindow> PageWindow::open(const WindowOptions& options, const std::string& fontPath) {
    return std::make_unique<FrontEnd>(options, fontPath);
}

}  // namespace eng::web
