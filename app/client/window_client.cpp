// The window client: `naval` without --headless plays in a window (eng::Window; the desktop's is SDL2's).
// It is the runner's last input source: before each frame it draws the state the previous frames left
// (unless it is catching up), waits until the frame is due, turns the devices' events into input-script
// events and applies them (writing them to --record), and plays the sounds the frame's audio sources
// asked for.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/client/device_input.h"
#include "app/client/frame_stats.h"
#include "app/runner.h"
#include "platform/backends/sdl/front_end.h"
#include "platform/backends/sdl/pacer.h"
#include "platform/engine.h"
#include "platform/window.h"

#ifndef NAVAL_ASSETS_DIR
#define NAVAL_ASSETS_DIR "assets"
#endif
#ifndef NAVAL_ICONS_DIR
#define NAVAL_ICONS_DIR "icons"
#endif

namespace naval {

namespace {

// The window's own flags, filled by clientOptions(). An empty `record` means no recording, and the
// size holds when --window-size is not given.
struct ClientOptions {
    std::string record;
    bool frameStats = false;
    int width = 1280, height = 720;
};

// Seconds on a clock that never goes back. The pacer and the frame stats are both fed from it, so
// their times can be compared.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Two cursors walk the same `scripted_` list: `shotsTaken_` moves while a picture is drawn,
// `next_` just before the devices' events are taken. Each passes over the kinds the other one
// handles, so a frame that is not drawn can still play its mouse lines.
class WindowClient : public InputSource {
public:
    // `stats_` reads the flag from `options_`, not from `o`, which has been moved from by then.
    // This relies on `options_` being declared before `stats_`.
    WindowClient(Runner& runner, ClientOptions o)
        : runner_(runner), options_(std::move(o)), stats_(options_.frameStats) {
        // Only the lines that InputApplier skips are kept. The loop owns the loaded list, so its
        // events can be moved out.
        if (!runner.options().inputPath.empty())
            for (InputEvent& ev : loadInputScript(runner.options().inputPath))
                if (ev.windowOnly()) scripted_.push_back(std::move(ev));
        // Opened here, before there is a window, so that a path that cannot be written ends the
        // run at once. An existing file is emptied.
        if (!options_.record.empty()) {
            record_.open(options_.record, std::ios::trunc);
            if (!record_) throw UsageError("--record: " + options_.record + " cannot be written");
            const RunOptions& r = runner.options();
            // The leading "#" makes this a comment to the script parser, so the recording can be
            // replayed as it stands.
            record_ << "# recorded by naval: seed " << r.seed << ", first scene \""
                    << (r.scene.empty() ? "(boot)" : r.scene) << "\"\n";
        }
    }

    // After finish() the file is already closed, so the last line is not written twice. The result
    // of closeRecord() is dropped here because a destructor must not throw.
    ~WindowClient() override {
        // A run that failed still leaves what was recorded, as well as it can.
        if (record_.is_open()) closeRecord();
        if (options_.frameStats) std::fprintf(stderr, "%s\n", stats_.summary(framesRun_).c_str());
    }

    // The recording's last line and its close are checked too: a full disk fails there, not at the open.
    void finish() override {
        if (!record_.is_open()) return;
        if (!closeRecord()) throw recordError();
    }

    // Draws, waits, then applies input, in that order: the picture shows the state before this
    // frame, and input that arrives during the wait still counts for it.
    void beforeFrame(eng::Engine& engine, double runTime) override {
        // The window is opened on the first frame because opening needs the engine, which the
        // constructor is not given.
        if (!window_) open(engine);
        bool shotDue = false;
        // Looks ahead without moving `shotsTaken_`; present() moves it. Both use the same 1e-6
        // tolerance, so a shot found due here is also taken there.
        for (size_t i = shotsTaken_; i < scripted_.size() && scripted_[i].time <= runTime + 1e-6; ++i)
            shotDue = shotDue || scripted_[i].kind == InputEvent::Kind::Screenshot ||
                      scripted_[i].kind == InputEvent::Kind::Layout;
        // Reports the frame before this one, so there is nothing to report on the first call.
        if (framesRun_ > 0) pacer_.ran(now());
        // Pictures and layouts are taken only inside present(), so a due one forces a draw even
        // when the pacer would let it be skipped.
        if (framesRun_ == 0 || shotDue || !pacer_.maySkipDraw(now())) present(engine, runTime);

        // Wait for the frame's time; whatever the devices do meanwhile lands on this frame.
        for (;;) {
            // Polled before the time is checked, so a frame that is already late still gets its
            // input and notices a quit.
            poll(engine);
            // Quitting ends only the wait. The rest of this frame's input is still applied,
            // recorded and counted.
            if (quit_) {
                runner_.requestStop();
                break;
            }
            const double wait = pacer_.wait(now());
            if (wait <= 0) break;
            // While paused, each turn of the loop draws again with the same `runTime`, as the game
            // does not advance.
            if (pacer_.paused()) present(engine, runTime);
            if (!window_->wait(wait)) break;
        }
        // Played before devices_.take() below, so what the scripted mouse causes is applied and
        // recorded in this same frame.
        while (next_ < scripted_.size() && scripted_[next_].time <= runTime + 1e-6)
            playScripted(engine, scripted_[next_++]);

        // Every event gets the frame's own time, whenever in the wait it came. A frame at 1/60 s
        // is written as 0.016667, slightly late, but within the 1e-6 tolerance of a replay, so it
        // lands on the same frame.
        for (InputEvent& ev : devices_.take()) {
            ev.time = runTime;
            applier_.apply(engine, ev);
            if (record_.is_open()) record_ << formatInputEvent(ev) << '\n';
        }
        // A recording that has stopped being written stops the run, rather than losing the session.
        if (record_.is_open() && !record_) {
            // Saved before other calls can overwrite errno. The stream buffers its output, so the
            // failure may belong to an event from an earlier frame.
            errno_ = errno;
            throw recordError();
        }
        if (std::string m = window_->playSounds(engine); !m.empty())
            engine.log().write("window: no sound file for " + m);
        // Counted last, so a frame that threw is not in the total that the recording and the stats
        // give.
        ++framesRun_;
    }

private:
    void open(eng::Engine& engine) {
        eng::WindowOptions wo;
        wo.title = "海战";
        wo.width = options_.width;
        wo.height = options_.height;
        wo.assetsDir = NAVAL_ASSETS_DIR;
        // $NAVAL_ICONS_DIR points the client at other pictures (an empty folder shows the shapes).
        const char* icons = std::getenv("NAVAL_ICONS_DIR");
        // A variable that is set but empty counts as not set.
        wo.iconsDir = icons && *icons ? icons : NAVAL_ICONS_DIR;
        // Holds the engine by reference, so the engine must outlive any use of this callback.
        wo.log = [&engine](const std::string& line) { engine.log().write(line); };
        try {
            window_ = eng::sdl::openWindow(wo);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("window: ") + e.what());
        }
        engine.log().write("window: " + window_->description());
        if (std::string why = window_->silence(); !why.empty()) engine.log().write("window: silent, " + why);
        devices_.setWindow(window_->width(), window_->height(), engine.screen());
    }

    // Empties the window's event queue. The devices see each event first, and only those they do
    // not take reach the switch.
    void poll(eng::Engine& engine) {
        using Kind = eng::WindowEvent::Kind;
        eng::WindowEvent e;
        while (window_->poll(e)) {
            if (devices_.apply(engine, e)) continue;
            switch (e.kind) {
                case Kind::Quit:
                    quit_ = true;
                    break;
                case Kind::FocusLost:
                    pacer_.pause();
                    break;
                case Kind::FocusGained:
                    pacer_.resume(now());
                    break;
                case Kind::Resized:
                    // Pointer positions depend on the window's size, so the devices must learn of
                    // each change.
                    devices_.setWindow(window_->width(), window_->height(), engine.screen());
                    break;
                default:  // pointers and keys, which apply() took
                    break;
            }
        }
    }

    // Goes through `devices_` like a real mouse, so the outcome comes back from take() as ordinary
    // input events.
    void playScripted(eng::Engine& engine, const InputEvent& ev) {
        switch (ev.kind) {
            case InputEvent::Kind::MouseDown:
                devices_.mouseDown(engine, ev.value);
                break;
            case InputEvent::Kind::MouseMove:
                devices_.mouseMove(ev.value);
                break;
            case InputEvent::Kind::MouseUp:
                devices_.mouseUp(ev.value);
                break;
            default:
                break;  // screenshots and layouts are taken when drawing
        }
    }

    // The order matters: shots come after the scene and the stick, so both are in the picture, and
    // before window_->present() hands it over.
    void present(eng::Engine& engine, double runTime) {
        const double start = now();
        window_->draw(engine, runTime);
        devices_.drawStick(*window_, engine.screen());
        // Moves past mouse lines and failed shots too. A shot that cannot be written is logged
        // once and not tried again.
        for (; shotsTaken_ < scripted_.size(); ++shotsTaken_) {
            const InputEvent& ev = scripted_[shotsTaken_];
            if (ev.time > runTime + 1e-6) break;
            std::string why;
            if (ev.kind == InputEvent::Kind::Screenshot && !window_->screenshot(ev.name, why))
                engine.log().write("window: screenshot " + ev.name + " cannot be written: " + why);
            if (ev.kind == InputEvent::Kind::Layout) writeLayout(engine, ev.name);
        }
        window_->present();
        pacer_.drawn();
        // The drawing time includes the shots and window_->present().
        stats_.presented(start, now());
    }

    void writeLayout(eng::Engine& engine, const std::string& path) {
        std::ofstream out(path, std::ios::trunc);
        out << layoutOf(engine, devices_, window_->height()).dump(1) << '\n';
        if (!out) engine.log().write("window: layout " + path + " cannot be written");
    }

    // Writes the last line, closes the file and tells whether all of it succeeded. The line is a
    // script comment and holds the frame count, which is known only now.
    bool closeRecord() {
        record_ << "# " << framesRun_ << " frames: replay with naval --headless --frames " << framesRun_
                << " --seed " << runner_.options().seed
                << (runner_.options().scene.empty() ? "" : " --scene " + runner_.options().scene)
                << " --input FILE\n";
        // Pushes the buffered text out now, so that a write error shows while errno still holds
        // its reason.
        record_.flush();
        errno_ = errno;
        const bool written = bool(record_);
        record_.close();
        // Taken only when the close itself failed, so that the reason from the flush is kept.
        if (written && !record_) errno_ = errno;
        return written && record_;
    }
    // A stream can fail without setting errno; a general I/O error is then named instead of
    // "success".
    std::runtime_error recordError() const {
        return std::runtime_error("--record " + options_.record + ": the recording cannot be written (" +
                                  std::strerror(errno_ ? errno_ : EIO) + ")");
    }

    Runner& runner_;
    ClientOptions options_;
    std::unique_ptr<eng::Window> window_;
    eng::sdl::FramePacer pacer_;
    DeviceInput devices_;
    // The label stands where a script's file name would in the applier's error messages.
    InputApplier applier_{"window"};
    std::vector<InputEvent> scripted_;  // the --input script's window-only lines
    size_t next_ = 0;                   // the next of them to play (mouse) or pass (screenshots)
    size_t shotsTaken_ = 0;             // screenshots are taken when drawing, in the same order
    std::ofstream record_;
    int errno_ = 0;  // the system's reason when the recording failed
    bool quit_ = false;
    int64_t framesRun_ = 0;
    FrameStats stats_;
};

// Picks the window's flags out of the runner's extras. If a flag occurs twice, the later one wins.
ClientOptions clientOptions(const Runner& runner) {
    ClientOptions o;
    for (const auto& [flag, value] : runner.options().extras) {
        if (flag == "--record") o.record = value;
        if (flag == "--frame-stats") o.frameStats = true;
        if (flag == "--window-size") {
            int w = 0, h = 0;
            char x = 0;
            // "1280x720" reads as 1280, 'x', 720 and passes. "1280*720" fails on the separator and
            // "32x720" on the lower limit; each side must be from 64 to 8192.
            if (std::sscanf(value.c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w < 64 || h < 64 ||
                w > 8192 || h > 8192)
                throw UsageError("--window-size: expected WIDTHxHEIGHT such as 1280x720, got \"" + value +
                                 "\"");
            o.width = w;
            o.height = h;
        }
    }
    return o;
}

// Called by each flag's handler, so that a window flag given with --headless is an error rather
// than silently ignored.
void windowOnly(const std::string& flag, Runner& runner) {
    if (runner.options().headless) throw UsageError(flag + ": only in the window (leave out --headless)");
}

// The initializer runs for its side effects at program start, which is how the flags and the
// client reach the runner without main naming them.
const bool registered = [] {
    addExtraFlag({"--record", true, "write what the player does as an input script (window)",
                  [](const std::string&, Runner& r) { windowOnly("--record", r); }});
    addExtraFlag({"--frame-stats", false, "print frames per second and frame times at exit (window)",
                  [](const std::string&, Runner& r) { windowOnly("--frame-stats", r); }});
    addExtraFlag({"--window-size", true, "the window's size, WIDTHxHEIGHT (default 1280x720)",
                  [](const std::string&, Runner& r) { windowOnly("--window-size", r); }});
    // The client is built after setUp(). An error from its constructor, such as a recording that
    // cannot be opened, therefore comes before any window appears.
    setWindowClient([](Runner& runner) {
        runner.setUp();
        runner.addInputSource(std::make_unique<WindowClient>(runner, clientOptions(runner)));
    });
    return true;
}();

}  // namespace

}  // namespace naval
