// The game on a web page (build/wasm/page/): the runner driven one frame at a time from the browser's
// animation frames, drawn by the desktop's painter on a WebGL 2 canvas, played with the mouse, the keys
// or several fingers, with sound through OpenAL, the profile on IndexedDB, the ad SDK a JavaScript
// object and analytics posted to the page's endpoint.
//
// The game's clock follows the wall clock in whole frames of --frame-time (at most four a drawing, so a
// stall does not make it race): a page drawn at 30 fps plays two frames a drawing. While the page is
// hidden, or a phone held upright is asked to turn, the game stands still and is silent.
//
// The page passes its URL's query as arguments: ?seed=N, ?scene=NAME, ?analytics=URL (posted to),
// ?language=NAME (default: the browser's). For tests, `Module.naval` tells the scene, frames, game
// time and whether the game is paused; `Module.ccall("naval_page_dump", "string")` gives the --dump JSON,
// "naval_page_layout" the UI's layout.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/client/device_input.h"
#include "app/runner.h"
#include "battle/game_manager.h"
#include "battle/gunnery.h"
#include "platform/backends/web/front_end.h"
#include "platform/backends/web/page_transport.h"
#include "platform/backends/web/profile_sync.h"
#include "platform/backends/web/web_java_bridge.h"
#include "platform/dump.h"
#include "platform/engine.h"
#include "platform/window.h"

namespace naval {

namespace {

constexpr const char* kGameDir = "/game";        // preloaded: scenes/, assets/, font.ttf
constexpr const char* kProfileDir = "/profile";  // on IndexedDB
constexpr int kMaxFramesPerDraw = 4;

// clang-format off
EM_JS(int, naval_page_portrait, (), {
    return window.matchMedia && matchMedia("(orientation: portrait) and (pointer: coarse)").matches ? 1 : 0;
});

EM_JS(void, naval_page_report, (const char* scene, double frames, double gameTime, int paused, int sounds,
                                const char* audio, int durable), {
    const n = Module.naval || (Module.naval = {});
    n.scene = UTF8ToString(scene);
    n.frames = frames;
    n.gameTime = gameTime;
    n.paused = !!paused;
    n.sounds = sounds;
    n.audio = UTF8ToString(audio);
    n.profileDurable = !!durable;
    if (paused) return;
    n.draws = (n.draws || 0) + 1;
    if (!n.firstFrameMs) {
        n.firstFrameMs = performance.now();
        const l = document.getElementById("loading");
        if (l) l.remove();
    }
});

// The browser's language as a POSIX locale ("zh-CN" -> "zh_CN").
EM_JS(char*, naval_page_locale, (), {
    const l = (navigator.language || "C").replace("-", "_");
    const n = lengthBytesUTF8(l) + 1, p = _malloc(n);
    stringToUTF8(l, p, n);
    return p;
});

EM_JS(void, naval_page_failed, (const char* what), {
    const m = UTF8ToString(what);
    console.error("naval: " + m);
    (Module.naval || (Module.naval = {})).error = m;
    const l = document.getElementById("loading");
    if (l) l.textContent = m;
});
// clang-format on

// Listens, draws and plays for the page through its window (eng::Window): the runner's last input
// source, as the desktop's window client is; the page's animation frame calls draw().
class PageClient : public InputSource {
public:
    PageClient() {
        eng::WindowOptions wo;
        wo.title = "海战";
        wo.assetsDir = std::string(kGameDir) + "/assets";
        wo.iconsDir = std::string(kGameDir) + "/icons";
        wo.log = [this](const std::string& line) { notices_.push_back(line); };
        window_ = eng::web::PageWindow::open(wo, std::string(kGameDir) + "/font.ttf");
    }

    void start(eng::Engine& engine) {
        engine.log().write("page: " + window_->description());
        if (std::string why = window_->silence(); !why.empty()) engine.log().write("page: silent, " + why);
        devices_.setWindow(window_->width(), window_->height(), engine.screen());
    }

    // Runs when the page is hidden or shown (PageWindow::onVisibility).
    void onVisibility(std::function<void(bool hidden)> hook) { window_->onVisibility(std::move(hook)); }

    // The page stands still while hidden, or while a phone held upright is asked to turn.
    bool paused() {
        const bool upright = naval_page_portrait() != 0;
        if (upright != upright_) {
            upright_ = upright;
            window_->mute(upright);
        }
        return window_->hidden() || upright;
    }

    void beforeFrame(eng::Engine& engine, double runTime) override {
        for (std::string& line : notices_) engine.log().write(std::move(line));
        notices_.clear();
        poll(engine);
        for (InputEvent& ev : devices_.take()) {
            ev.time = runTime;
            applier_.apply(engine, ev);
        }
        if (std::string m = window_->playSounds(engine); !m.empty())
            engine.log().write("page: no sound file for " + m);
    }

    void draw(eng::Engine& engine, double clock) {
        poll(engine);  // a resize since the frame: draw at the new size
        window_->draw(engine, clock);
        devices_.drawStick(*window_, engine.screen());
        window_->present();
    }

    nlohmann::json layout(const eng::Engine& engine) const {
        return layoutOf(engine, devices_, window_->height());
    }

    int soundsStarted() const { return window_->soundsStarted(); }
    std::string audioState() const { return window_->audioState(); }

private:
    void poll(eng::Engine& engine) {
        using Kind = eng::WindowEvent::Kind;
        eng::WindowEvent e;
        while (window_->poll(e)) {
            if (devices_.apply(engine, e)) continue;
            switch (e.kind) {
                case Kind::Resized:
                    devices_.setWindow(window_->width(), window_->height(), engine.screen());
                    break;
                case Kind::Quit:
                case Kind::FocusLost:  // the page's pause follows the page itself (paused())
                case Kind::FocusGained:
                    break;
                default:  // pointers and keys, which apply() took
                    break;
            }
        }
    }

    std::unique_ptr<eng::web::PageWindow> window_;
    std::vector<std::string> notices_;  // the window's, for the game's log
    bool upright_ = false;
    DeviceInput devices_;
    InputApplier applier_{"page"};
};

struct Page {
    std::vector<std::string> args;
    std::unique_ptr<eng::web::ProfileSync> profile;
    std::unique_ptr<Runner> runner;
    PageClient* client = nullptr;  // owned by the runner
    double last = 0;               // wall clock of the previous animation frame, seconds
    double owed = 0;               // wall time the game has not played yet
    bool running = false;
};
Page page;

double now() {
    return emscripten_get_now() / 1000.0;
}

void fail(const std::string& what) {
    page.running = false;
    emscripten_cancel_main_loop();
    naval_page_failed(what.c_str());
}

void report() {
    eng::Engine& e = *page.runner->engine();
    naval_page_report(e.sceneName().c_str(), double(page.runner->framesRun()), e.time().gameTime,
                      page.client->paused() ? 1 : 0, page.client->soundsStarted(),
                      page.client->audioState().c_str(), page.profile->durable() ? 1 : 0);
}

void animationFrame() {
    if (!page.running) return;
    const double t = now();
    const double dt = page.runner->options().frameTime;
    if (page.client->paused()) {
        page.last = t;
        page.owed = 0;
        page.profile->flush();
        report();
        return;
    }
    page.owed = std::min(page.owed + (t - page.last), kMaxFramesPerDraw * dt);
    page.last = t;
    try {
        // The first drawing plays a frame at once, so the menu shows without waiting a frame's time.
        int frames = page.runner->framesRun() == 0 ? 1 : int((page.owed + 1e-9) / dt);
        for (; frames > 0; --frames) {
            page.owed = std::max(0.0, page.owed - dt);
            page.runner->step();
        }
        page.client->draw(*page.runner->engine(), page.runner->engine()->time().gameTime);
        page.profile->afterFrame();
        report();
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void startGame(const std::string& profileProblem) {
    try {
        RunOptions o = parseRunOptions(page.args, extraFlags());
        // The page plays until it is closed, unless the URL says how long.
        if (!o.frames && !o.seconds) o.seconds = std::numeric_limits<double>::infinity();
        if (o.scenesDir.empty()) o.scenesDir = std::string(kGameDir) + "/scenes";
        if (o.profile.empty()) o.profile = std::string(kProfileDir) + "/profile.db";
        if (o.language.empty()) {
            char* locale = naval_page_locale();
            o.language = languageForLocale(locale);
            std::free(locale);
        }
        page.runner = std::make_unique<Runner>(o, std::cout);
        if (!profileProblem.empty()) std::cout << "page: " << profileProblem << std::endl;
        page.runner->setJavaBridge(std::make_unique<eng::web::WebJavaBridge>());
        auto client = std::make_unique<PageClient>();
        page.client = client.get();
        page.runner->addInputSource(std::move(client));
        page.runner->start();
        page.client->start(*page.runner->engine());
        // Hidden, the page gets no animation frames: the pause and the save happen at once.
        page.client->onVisibility([](bool hidden) {
            if (hidden) page.profile->flush();
            report();
        });
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    page.last = now();
    page.running = true;
    emscripten_set_main_loop(animationFrame, 0, 0);
}

}  // namespace

}  // namespace naval

extern "C" EMSCRIPTEN_KEEPALIVE const char* naval_page_dump() {
    static std::string text;
    text = naval::page.runner && naval::page.runner->engine() ? eng::dumpText(*naval::page.runner->engine())
                                                              : "{}";
    return text.c_str();
}

// For tests and whoever taps by position: the UI as drawn, as the desktop's script line "layout" writes
// it, in the canvas's pixels (the page's CSS pixels times the canvas's pixel ratio).
extern "C" EMSCRIPTEN_KEEPALIVE const char* naval_page_layout() {
    static std::string text;
    text = naval::page.runner && naval::page.runner->engine() && naval::page.client
               ? naval::page.client->layout(*naval::page.runner->engine()).dump()
               : "[]";
    return text.c_str();
}

// For tests: the player's ship as --dump writes an object (null outside a battle), and how many shots fly.
extern "C" EMSCRIPTEN_KEEPALIVE const char* naval_page_probe() {
    static std::string text;
    nlohmann::json out = {{"player", nullptr}, {"bullets", 0}};
    if (eng::Engine* e = naval::page.runner ? naval::page.runner->engine() : nullptr) {
        if (GameManager* gm = GameManager::Find(*e))
            if (eng::Object* ship = gm->Character.get()) out["player"] = eng::dumpObject(*ship);
        int bullets = 0;
        for (eng::Object* root : e->roots())
            root->visit(false, [&](const eng::Object& o) {
                bullets += o.getComponent<Bullet>() ? 1 : 0;
                return true;
            });
        out["bullets"] = bullets;
    }
    text = out.dump();
    return text.c_str();
}

int main(int argc, char** argv) {
    naval::page.args.assign(argv + 1, argv + argc);
    naval::setHttpTransport([] { return eng::web::makePageTransport(); });
    // The profile is read back from IndexedDB before the game opens it; main returns meanwhile and the
    // page keeps the program alive.
    naval::page.profile =
        std::make_unique<eng::web::ProfileSync>(naval::kProfileDir, naval::startGame, naval::fail);
    return 0;
}
