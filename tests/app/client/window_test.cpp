// The window as a person sees it: `naval` runs on a virtual display (Xvfb, which this suite starts on a
// free display number and stops), draws with Mesa's software GL and plays into SDL's dummy audio; input
// scripts move the mouse and take screenshots, and the checks look at the pictures.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/display.h"
#include "support/test_world.h"
#include "support/virtual_display.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// A screenshot as RGB bytes, rows top-down.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    struct Px {
        int r, g, b;
    };
    Px at(int x, int y) const {
        const unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    // Fraction of the pixels in [x0, x1) x [y0, y1) for which pred holds.
    template <class Pred>
    double share(int x0, int y0, int x1, int y1, Pred pred) const {
        int n = 0, yes = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n)
                if (pred(at(x, y))) ++yes;
        return n ? double(yes) / n : 0;
    }
    // Fraction of the region's pixels that stand out from its most common colour: glyphs on a plain
    // background give some, a filled box or an empty region none or nearly all.
    double standOut(int x0, int y0, int x1, int y1) const {
        const Px bg = commonColour(x0, y0, x1, y1);
        return share(x0, y0, x1, y1, [&](Px p) {
            return std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 120;
        });
    }
    // Lines of text in the region: runs of rows with standing-out pixels, apart by blank rows.
    int textLines(int x0, int y0, int x1, int y1) const {
        const Px bg = commonColour(x0, y0, x1, y1);
        int lines = 0, blank = 3;
        for (int y = y0; y < y1; ++y) {
            bool ink = false;
            for (int x = x0; x < x1 && !ink; ++x) {
                Px p = at(x, y);
                ink = std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 120;
            }
            if (ink && blank >= 3) ++lines;
            blank = ink ? 0 : blank + 1;
        }
        return lines;
    }
    Px commonColour(int x0, int y0, int x1, int y1) const {
        std::map<int, int> counts;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Px p = at(x, y);
                ++counts[(p.r >> 4) << 8 | (p.g >> 4) << 4 | (p.b >> 4)];
            }
        int best = 0, key = 0;
        for (auto [k, n] : counts)
            if (n > best) best = n, key = k;
        return {((key >> 8) << 4) + 8, (((key >> 4) & 15) << 4) + 8, ((key & 15) << 4) + 8};
    }
    // Fraction of the region taken by its most common colour: 1 for a flat fill.
    double flatness(int x0, int y0, int x1, int y1) const {
        const Px c = commonColour(x0, y0, x1, y1);
        return share(x0, y0, x1, y1, [&](Px p) {
            return std::abs(p.r - c.r) < 12 && std::abs(p.g - c.g) < 12 && std::abs(p.b - c.b) < 12;
        });
    }
    int distinctColours() const {
        std::vector<bool> seen(1 << 15);
        int n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            int key = (rgb[i] >> 3) << 10 | (rgb[i + 1] >> 3) << 5 | (rgb[i + 2] >> 3);
            if (!seen[size_t(key)]) seen[size_t(key)] = true, ++n;
        }
        return n;
    }
};

Picture load(const fs::path& path) {
    Picture p;
    SDL_Surface* s = SDL_LoadBMP(path.c_str());
    if (!s) {
        ADD_FAILURE() << path << ": " << SDL_GetError();
        return p;
    }
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    p.w = c->w;
    p.h = c->h;
    p.rgb.resize(size_t(p.w) * size_t(p.h) * 3);
    for (int y = 0; y < p.h; ++y)
        std::memcpy(&p.rgb[size_t(y) * size_t(p.w) * 3],
                    static_cast<unsigned char*>(c->pixels) + y * c->pitch, size_t(p.w) * 3);
    SDL_FreeSurface(c);
    return p;
}

bool bluish(Picture::Px p) {
    return p.b > p.r + 15 && p.b > 50;
}

int spawnWait(const std::vector<std::string>& args, const std::vector<std::string>& env,
              const fs::path& out) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings(env);
    for (char** e = environ; *e; ++e) envStrings.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class WindowTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<VirtualDisplay> xvfb_;
    static inline int display_ = -1;

    static void SetUpTestSuite() {
        xvfb_ = std::make_unique<VirtualDisplay>();
        display_ = xvfb_->number();
    }
    static void TearDownTestSuite() {
        xvfb_.reset();
        display_ = -1;
    }

    void SetUp() override {
        ASSERT_GT(display_, 0) << "Xvfb could not be started";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(NAVAL_BINARY_DIR) / "screenshots" / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    fs::path dir_;

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs naval (or, given, another runner such as the web build's under node) with a fresh profile;
    // its output goes to <name>.log.
    int naval(const std::string& name, std::vector<std::string> args, bool window = true,
              const std::vector<std::string>& exe = {NAVAL_EXE}) {
        args.insert(args.begin(), exe.begin(), exe.end());
        args.insert(args.end(),
                    {"--profile", (dir_ / (name + ".db")).string(), "--language", "ChineseSimplified"});
        if (!window) args.push_back("--headless");
        int rc = spawnWait(
            args,
            {"DISPLAY=:" + std::to_string(display_), "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1",
             // Mesa's drivers keep allocations until the process ends; they are not ours.
             "ASAN_OPTIONS=detect_leaks=0"},
            dir_ / (name + ".log"));
        return rc;
    }
    nlohmann::json dump(const std::string& name) { return nlohmann::json::parse(read(name)); }

    // A player's session built up step by step: each step does what a person does on the screen they see
    // (clicks at the place where a label or button is drawn, drags, waits), then the screen is kept: a
    // screenshot and the layout the window wrote. The places come from the layout of the step before,
    // so every step runs the session again from the start (same seed, same frames: the same screens).
    struct Session {
        Session(WindowTest& test, std::vector<std::string> a) : t(test), args(std::move(a)) {}
        WindowTest& t;
        std::vector<std::string> args;
        std::string script;
        double at = 1.0;  // game seconds of the next action
        int steps = 0;
        nlohmann::json layout;  // of the last screen

        // Runs the session so far and keeps the screen reached as <view>.bmp / <view>.json.
        void look(const std::string& view) {
            keep(view);
            t.write("session.input", script);
            // From the start means from a fresh profile too: the run before left its gold and counters.
            for (const char* f : {"session.db", "session.db-wal", "session.db-shm", "session.analytics.db"})
                fs::remove(t.dir_ / f);
            std::vector<std::string> a = args;
            a.insert(a.end(),
                     {"--seconds", std::to_string(at + 0.1), "--input", (t.dir_ / "session.input").string(),
                      "--dump", (t.dir_ / (view + ".dump.json")).string()});
            ASSERT_EQ(t.naval("session", a), 0) << t.read("session.log");
            layout = nlohmann::json::parse(t.read(view + ".json"));
        }
        // Keeps the screen at this point as <view>.bmp / <view>.json when the session next runs.
        void keep(const std::string& view) {
            const std::string shot = (t.dir_ / (view + ".bmp")).string(),
                              json = (t.dir_ / (view + ".json")).string();
            script += line(at, "screenshot " + shot) + line(at, "layout " + json);
            at += 0.15;
        }
        nlohmann::json kept(const std::string& view) const {
            return nlohmann::json::parse(t.read(view + ".json"));
        }
        // The window rectangle of the topmost drawn text that reads `text` (what a person looks for), on
        // the last screen or on an earlier one that looks the same.
        std::array<float, 4> rectOf(const std::string& text) const { return rectOf(text, layout); }
        static std::array<float, 4> rectOf(const std::string& text, const nlohmann::json& on) {
            std::array<float, 4> r{};
            bool found = false;
            for (const auto& e : on)
                if (e["kind"] == "text" && e.value("text", "") == text && onScreen(e)) {
                    r = e["rect"].get<std::array<float, 4>>();
                    found = true;
                }
            EXPECT_TRUE(found) << "nothing on the screen reads \"" << text << "\"";
            return r;
        }
        void clickAt(float x, float y) {
            script += line(at, "mouse down " + num(x) + " " + num(y)) +
                      line(at + 0.05, "mouse up " + num(x) + " " + num(y));
            at += 0.3;
        }
        void click(const std::string& text) { click(text, layout); }
        void click(const std::string& text, const nlohmann::json& on) {
            const auto r = rectOf(text, on);
            clickAt(0.5f * (r[0] + r[2]), 0.5f * (r[1] + r[3]));
        }
        void drag(float x0, float y0, float x1, float y1, double hold) {
            script += line(at, "mouse down " + num(x0) + " " + num(y0)) +
                      line(at + 0.1, "mouse move " + num(x1) + " " + num(y1)) +
                      line(at + hold, "mouse up " + num(x1) + " " + num(y1));
            at += hold + 0.3;
        }
        void wait(double seconds) { at += seconds; }
        static std::string line(double time, const std::string& what) {
            return std::to_string(time) + " " + what + "\n";
        }
        static std::string num(float v) { return std::to_string(int(std::lround(v))); }
    };

    static bool onScreen(const nlohmann::json& e) {
        const auto r = e["rect"].get<std::array<float, 4>>();
        const float cx = 0.5f * (r[0] + r[2]), cy = 0.5f * (r[1] + r[3]);
        return cx >= 0 && cx < 1280 && cy >= 0 && cy < 720;  // not parked out of view
    }
    // Every button on the screen that a player can press (enabled, interactable, bound to an operation,
    // its centre inside the window), clicked at its centre, reaches itself: nothing drawn over it takes
    // the click. While a modal window is open (its path given), that holds for its own buttons, and the
    // buttons under its shade are the ones that must not take a click. Returns how many reached.
    static int expectEveryButtonReachable(const nlohmann::json& layout, const std::string& view,
                                          const std::string& modal = "") {
        int reached = 0;
        for (const auto& e : layout) {
            if (e["kind"] != "button" || !e["interactable"].get<bool>() || !e["bound"].get<bool>() ||
                !onScreen(e))
                continue;
            const std::string path = e["path"];
            if (modal.empty() || path.find(modal) != std::string::npos) {
                ++reached;
                EXPECT_EQ(e["reaches"], path) << view << ": a click on " << path << " (its handler "
                                              << e["handler"] << ") goes elsewhere";
            } else {
                EXPECT_NE(e["reaches"], path) << view << ": " << path << " takes a click through " << modal;
            }
        }
        return reached;
    }
    static std::string modeOf(const nlohmann::json& dump) {
        std::string mode;
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
            if (o.contains("components") && o["components"].contains("MenuManager"))
                mode = o["components"]["MenuManager"]["curMode"];
            for (const auto& c : o.value("children", nlohmann::json::array())) walk(c);
        };
        for (const auto& o : dump["objects"]) walk(o);
        return mode;
    }
};

TEST_F(WindowTest, BattleShowsTheSeaShipsBarsTheJoystickAndChineseLabels) {
    // Window pixels from the top-left: the finger goes down in the lower-left area and drags up-right.
    write("play.input",
          "0.5 mouse down 200 560\n"
          "0.6 mouse move 260 520\n"
          "2.0 screenshot " +
              (dir_ / "battle.bmp").string() +
              "\n"
              "2.2 mouse up 260 520\n"
              "2.4 screenshot " +
              (dir_ / "released.bmp").string() + "\n");
    ASSERT_EQ(naval("battle", {"--scene", "1", "--frames", "150", "--input", (dir_ / "play.input").string()}),
              0)
        << read("battle.log");
    Picture shot = load(dir_ / "battle.bmp"), after = load(dir_ / "released.bmp");
    ASSERT_EQ(shot.w, 1280);
    ASSERT_EQ(shot.h, 720);
    EXPECT_GT(shot.distinctColours(), 200);
    // The sea fills the middle of the screen, around the ship.
    EXPECT_GT(shot.share(300, 150, 980, 560, bluish), 0.5);
    // Health bars: pure green over the ships.
    EXPECT_GT(shot.share(0, 0, 1280, 720, [](Picture::Px p) { return p.g > 200 && p.r < 80 && p.b < 80; }) *
                  1280 * 720,
              40);
    // The knob under the finger while it is held, gone once it lets go.
    auto bright = [](Picture::Px p) { return p.r + p.g + p.b > 450; };
    EXPECT_GT(shot.share(250, 510, 270, 530, bright), 0.9);
    EXPECT_LT(after.share(250, 510, 270, 530, bright), 0.1);
    // "等级 0" over the experience bar: glyph pixels, not a filled box.
    const double glyphs = shot.standOut(560, 55, 720, 95);
    EXPECT_GT(glyphs, 0.03);
    EXPECT_LT(glyphs, 0.6);
}

TEST_F(WindowTest, BootGoesToTheMenuWithTheShipOnTheSeaAndItsChineseButtons) {
    write("play.input", "1.0 screenshot " + (dir_ / "menu.bmp").string() + "\n");
    ASSERT_EQ(naval("menu", {"--frames", "70", "--input", (dir_ / "play.input").string()}), 0)
        << read("menu.log");
    Picture shot = load(dir_ / "menu.bmp");
    EXPECT_GT(shot.distinctColours(), 200);
    // The showcase's sea on the left of the ship.
    EXPECT_GT(shot.share(0, 150, 400, 550, bluish), 0.6);
    // "开始战斗" on the start button, lower right.
    const double glyphs = shot.standOut(960, 615, 1160, 665);
    EXPECT_GT(glyphs, 0.03);
    EXPECT_LT(glyphs, 0.6);
}

TEST_F(WindowTest, RewardSceneDrawsItsLabelsAndAClickOnAButtonPressesIt) {
    // "下一场" (next) lies at (200, -270) from the centre, 360 wide: window pixel (840, 630).
    write("play.input", "0.3 screenshot " + (dir_ / "reward.bmp").string() +
                            "\n"
                            "0.5 mouse down 845 628\n"
                            "0.55 mouse up 846 630\n");
    ASSERT_EQ(naval("reward", {"--scene", "Reward", "--frames", "60", "--input",
                               (dir_ / "play.input").string(), "--dump", (dir_ / "dump.json").string()}),
              0)
        << read("reward.log");
    Picture shot = load(dir_ / "reward.bmp");
    EXPECT_GT(shot.distinctColours(), 20);
    // The title "战斗结束" at (0, 220) from the centre.
    const double glyphs = shot.standOut(540, 120, 740, 160);
    EXPECT_GT(glyphs, 0.03);
    EXPECT_LT(glyphs, 0.7);
    // The tap went through the window's own handling to the button, which left the scene.
    EXPECT_NE(dump("dump.json")["scene"], "Reward") << read("reward.log");
}

TEST_F(WindowTest, SkillPanelShowsItsThreeChoicesWithLineBreaks) {
    // The level-up panel on its own under a canvas, as a battle clones it.
    fs::create_directories(dir_ / "scenes");
    fs::create_directory_symlink(fs::path(NAVAL_SOURCE_DIR) / "scenes" / "templates",
                                 dir_ / "scenes" / "templates");
    write("scenes/panel.json", R"({"templateFiles": ["skill_panel.json"], "objects": [
        {"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera", "background": [0.1, 0.3, 0.5, 1]}]},
        {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [{"prefab": "skillPanel"}]}]})");
    write("play.input", "0.2 screenshot " + (dir_ / "skills.bmp").string() + "\n");
    ASSERT_EQ(naval("panel", {"--scenes", (dir_ / "scenes").string(), "--scene", "panel", "--frames", "20",
                              "--input", (dir_ / "play.input").string()}),
              0)
        << read("panel.log");
    Picture shot = load(dir_ / "skills.bmp");
    EXPECT_GT(shot.distinctColours(), 20);
    // The title "升级！选择一项技能" at (0, 230) from the centre.
    const double glyphs = shot.standOut(340, 105, 940, 155);
    EXPECT_GT(glyphs, 0.03);
    EXPECT_LT(glyphs, 0.6);
    // Three cards, each labelled; a two-word skill ("攻击*距离") is shown on two lines.
    int twoLines = 0;
    for (int x : {340, 640, 940}) {
        SCOPED_TRACE(x);
        const int lines = shot.textLines(x - 80, 420, x + 80, 530);
        EXPECT_GE(lines, 1);
        twoLines += lines == 2;
    }
    EXPECT_GE(twoLines, 1);
}

TEST_F(WindowTest, ARecordedSessionReplaysHeadlessToTheSameBattle) {
    // Steer with the stick, then tap the pause button (top right, window pixel (1230, 40)).
    write("play.input",
          "0.2 mouse down 200 560\n"
          "0.3 mouse move 240 500\n"
          "0.9 mouse move 150 530\n"
          "1.5 mouse up 150 530\n"
          "2.0 mouse down 1230 40\n"
          "2.05 mouse up 1231 41\n");
    const std::string rec = (dir_ / "session.input").string();
    ASSERT_EQ(naval("window", {"--scene", "1", "--seed", "7", "--frames", "180", "--input",
                               (dir_ / "play.input").string(), "--record", rec, "--dump",
                               (dir_ / "window.json").string()}),
              0)
        << read("window.log");
    const std::string recorded = read("session.input");
    EXPECT_NE(recorded.find(" joystick "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(" pointer down 1230 680\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(" pointer up 1231 679\n"), std::string::npos) << recorded;
    ASSERT_EQ(naval("replay",
                    {"--scene", "1", "--seed", "7", "--frames", "180", "--input", rec, "--dump",
                     (dir_ / "replay.json").string()},
                    false),
              0)
        << read("replay.log");
    nlohmann::json a = dump("window.json"), b = dump("replay.json");
    EXPECT_TRUE(a == b) << "the replay differs from the window's session";
    // The web build's runner under node (scripts/test names it) replays it to the very same bytes.
    if (const char* web = std::getenv("NAVAL_WASM_RUNNER"); web && *web) {
        ASSERT_EQ(naval("web_replay",
                        {"--scene", "1", "--seed", "7", "--frames", "180", "--input", rec, "--dump",
                         (dir_ / "web_replay.json").string()},
                        false, {"/usr/bin/env", "node", web}),
                  0)
            << read("web_replay.log");
        EXPECT_TRUE(read("window.json") == read("web_replay.json")) << "the web build's replay differs";
    }
    // The tap on the pause button's rectangle opened the pause panel (an active copy of it).
    int open = 0;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
        if (o.value("name", "") == "PausePanel" && o.value("active", false)) ++open;
        for (const auto& c : o.value("children", nlohmann::json::array())) walk(c);
    };
    for (const auto& o : a["objects"]) walk(o);
    EXPECT_EQ(open, 1);
}

// Window pixels (top-left origin, a 1280 x 720 window) of the UI images on the screen, by sprite (the
// first one drawn), as the painter places them: the scene "Menu" of a fresh profile run in this
// process, with the named buttons pressed in turn.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};
std::map<std::string, Rect> drawnImages(const std::vector<std::string>& press) {
    TestWorld w;
    w.e().loadSceneNow("Menu");
    w.frames(60);
    for (const std::string& name : press) {
        eng::Object* o = w.find(name);
        auto* b = o ? o->getComponent<eng::Button>() : nullptr;
        if (!b) ADD_FAILURE() << "no button " << name;
        if (b) b->press();
        w.frames(60);
    }
    std::map<std::string, Rect> out;
    eng::walkUi(w.e(), [&](const eng::Object& o, const eng::UiPlacement& at) {
        const auto* img = o.getComponent<eng::Image>();
        if (!img || !img->enabled || img->sprite.empty()) return;
        const float hw = 0.5f * img->size.x * at.scale.x, hh = 0.5f * img->size.y * at.scale.y;
        const Rect r{int(640 + at.centre.x - hw), int(360 - at.centre.y - hh), int(640 + at.centre.x + hw),
                     int(360 - at.centre.y + hh)};
        if (r.x0 >= 0 && r.y0 >= 0 && r.x1 <= 1280 && r.y1 <= 720 && r.x1 - r.x0 > 8)
            out.emplace(img->sprite, r);
    });
    return out;
}

// Input-script lines that click the centre of the menu's main-view UI object `name` at `time`.
std::string clickWhereDrawn(const std::string& name, double time) {
    TestWorld w;
    w.e().loadSceneNow("Menu");
    w.frames(2);
    eng::Vec2 at{1e6f, 1e6f};
    eng::walkUi(w.e(), [&](const eng::Object& o, const eng::UiPlacement& p) {
        if (o.name == name) at = p.centre;
    });
    EXPECT_LT(std::fabs(at.x), 640.0f) << name << " is not drawn";
    const std::string xy = std::to_string(int(640 + at.x)) + " " + std::to_string(int(360 - at.y));
    return std::to_string(time) + " mouse down " + xy + "\n" + std::to_string(time + 0.05) + " mouse up " +
           xy + "\n";
}

TEST_F(WindowTest, IconsAndPortraitsArePicturesWhereTheyAreDrawn) {
    // Each shop view, opened by a click where its button is drawn: its icons are pictures, not flat
    // fills, and the portraits of the grid tell every model from every other (the items not chosen,
    // so all on the same plate).
    struct View {
        const char* name;
        const char* button;
        std::vector<std::string> icons;
        const char* portrait;  // the items' sprites: this and 1, 2, ...
        int items;
    };
    const View views[] = {
        {"ships",
         "b_ships",
         {"ico_gold", "ico_sound", "ico_maxHp", "ico_damage", "ico_speed", "ico_cannons", "ico_cnippel",
          "ico_backMine"},
         "ship",
         6},
        {"captains", "b_capitan", {"ico_gold", "ico_sound"}, "capitan", 11},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const auto rects = drawnImages({v.button});
        const std::string shot = (dir_ / (std::string(v.name) + ".bmp")).string();
        write(std::string(v.name) + ".input",
              clickWhereDrawn(v.button, 1.0) + "2.0 screenshot " + shot + "\n");
        ASSERT_EQ(naval(v.name, {"--scene", "Menu", "--frames", "130", "--input",
                                 (dir_ / (std::string(v.name) + ".input")).string()}),
                  0)
            << read(std::string(v.name) + ".log");
        Picture p = load(shot);
        ASSERT_EQ(p.w, 1280);
        for (const std::string& icon : v.icons) {
            SCOPED_TRACE(icon);
            ASSERT_TRUE(rects.count(icon));
            const Rect& r = rects.at(icon);
            EXPECT_LT(p.flatness(r.x0, r.y0, r.x1, r.y1), 0.85);
        }
        std::vector<Rect> portraits;
        for (int i = 1; i < v.items; ++i) {
            const std::string sprite = v.portrait + std::to_string(i);
            ASSERT_TRUE(rects.count(sprite)) << sprite;
            const Rect& r = rects.at(sprite);
            EXPECT_LT(p.flatness(r.x0, r.y0, r.x1, r.y1), 0.85) << sprite;
            portraits.push_back(r);
        }
        // The upper part of each (the sails, the hats), clear of the price tags and badges.
        const int w = (portraits[0].x1 - portraits[0].x0) * 8 / 10,
                  h = (portraits[0].y1 - portraits[0].y0) * 6 / 10;
        for (size_t i = 0; i < portraits.size(); ++i)
            for (size_t j = i + 1; j < portraits.size(); ++j) {
                const Rect &a = portraits[i], &b = portraits[j];
                double diff = 0;
                for (int dy = 0; dy < h; ++dy)
                    for (int dx = w / 8; dx < w / 8 + w; ++dx) {
                        const Picture::Px pa = p.at(a.x0 + dx, a.y0 + dy), pb = p.at(b.x0 + dx, b.y0 + dy);
                        diff += std::abs(pa.r - pb.r) + std::abs(pa.g - pb.g) + std::abs(pa.b - pb.b);
                    }
                EXPECT_GT(diff / (3.0 * w * h), 6.0)
                    << v.portrait << i + 1 << " and " << v.portrait << j + 1 << " look alike";
            }
    }
}

TEST_F(WindowTest, AMissingPictureFallsBackToItsShapeAndSaysSo) {
    // No icon files: the game runs, each icon it draws is its flat stand-in, and the log names it.
    fs::create_directories(dir_ / "no_icons");
    const auto rects = drawnImages({"b_ships"});
    write("play.input",
          clickWhereDrawn("b_ships", 1.0) + "2.0 screenshot " + (dir_ / "ships.bmp").string() + "\n");
    std::vector<std::string> args = {NAVAL_EXE,
                                     "--scene",
                                     "Menu",
                                     "--frames",
                                     "130",
                                     "--input",
                                     (dir_ / "play.input").string(),
                                     "--profile",
                                     (dir_ / "p.db").string()};
    ASSERT_EQ(spawnWait(args,
                        {"DISPLAY=:" + std::to_string(display_), "SDL_AUDIODRIVER=dummy",
                         "ASAN_OPTIONS=detect_leaks=0", "NAVAL_ICONS_DIR=" + (dir_ / "no_icons").string()},
                        dir_ / "run.log"),
              0)
        << read("run.log");
    const std::string log = read("run.log");
    EXPECT_NE(log.find("no picture for sprite \"ico_maxHp\""), std::string::npos) << log;
    Picture p = load(dir_ / "ships.bmp");
    const Rect& r = rects.at("ico_maxHp");
    EXPECT_GT(p.flatness(r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2), 0.95);
}

// A recording that cannot be written (a full disk) fails the run and says so, rather than ending well
// with the session lost: the open succeeds there, the writes and the close do not.
TEST_F(WindowTest, ARecordingThatCannotBeWrittenFailsTheRun) {
    ASSERT_NE(naval("full", {"--scene", "1", "--frames", "20", "--record", "/dev/full"}), 0)
        << read("full.log");
    EXPECT_NE(read("full.log")
                  .find("--record /dev/full: the recording cannot be written (No space left on device)"),
              std::string::npos)
        << read("full.log");
}

TEST_F(WindowTest, EveryMenuViewsButtonsTakeTheirOwnClicksAndBackLeadsBack) {
    // A fresh player walks the menu: main view, ships, back, cannons, back, captains, back; then, with
    // the gold of one rewarded video, the ships panel again for an upgrade window.
    Session s(*this, {"--scene", "Menu", "--seed", "3"});
    std::map<std::string, int> checked;
    auto view = [&](const std::string& name, const std::string& mode) {
        SCOPED_TRACE(name);
        s.look(name);
        checked[name] = expectEveryButtonReachable(s.layout, name);
        EXPECT_EQ(modeOf(dump(name + ".dump.json")), mode);
    };
    view("main", "Main");
    // The title reads as gold on the dark bar, not dimmed under it.
    {
        const auto r = s.rectOf("怒海争锋");
        Picture shot = load(dir_ / "main.bmp");
        EXPECT_GT(shot.share(int(r[0]), int(r[1]), int(r[2]), int(r[3]),
                             [](Picture::Px p) { return p.r > 200 && p.g > 170 && p.b < 140; }),
                  0.08);
    }
    for (const char* panel : {"船只", "火炮", "船长"}) {
        s.click(panel);
        view(panel, std::string(panel) == "船只"   ? "Ships"
                    : std::string(panel) == "火炮" ? "None"
                                                   : "Capitan");
        s.click("返回");
        view(std::string(panel) + "_back", "Main");
    }
    // The ship on show in the ships view stands under the top bar: the band just below the bar, on the
    // showcase's side, holds only sea and sky.
    {
        Picture shot = load(dir_ / "船只.bmp");
        EXPECT_GT(shot.share(620, 80, 1280, 96, bluish), 0.97);
    }
    // The rewarded video in a session of its own, so the panel walk above does not wait for it.
    Session v(*this, {"--scene", "Menu", "--seed", "3", "--ads", "simulate"});
    v.look("main_again");
    auto videoView = [&](const std::string& name, const std::string& mode) {
        SCOPED_TRACE(name);
        v.look(name);
        checked[name] = expectEveryButtonReachable(v.layout, name);
        EXPECT_EQ(modeOf(dump(name + ".dump.json")), mode);
    };
    v.click("看视频 +100");
    v.wait(0.5);
    videoView("video", "Main");
    v.rectOf("视频加载中…");  // a sign while the video is on its way
    v.wait(3);
    videoView("video_done", "Main");
    for (const auto& e : v.layout) EXPECT_NE(e.value("text", ""), "视频加载中…");
    v.click("船只");
    videoView("ships_with_gold", "Ships");
    v.click("伤害");
    v.look("upgrade");
    checked["upgrade"] = expectEveryButtonReachable(v.layout, "upgrade", "UpgradeWindow");
    EXPECT_EQ(modeOf(dump("upgrade.dump.json")), "Ships");
    v.rectOf("升级伤害");  // the window names the stat it raises
    v.click("关闭");
    videoView("upgrade_closed", "Ships");
    for (const auto& [name, n] : checked) EXPECT_GT(n, 0) << name;
}

TEST_F(WindowTest, BattleViewsButtonsTakeTheirOwnClicksWithPanelsOpen) {
    // The tutorial battle: its first step, then a drag on the stick brings the second step and the enemy.
    {
        Session s(*this, {"--scene", "0", "--seed", "3"});
        s.look("tutorial_step1");
        expectEveryButtonReachable(s.layout, "tutorial_step1");
        s.drag(200, 560, 200, 500, 0.4);
        s.look("tutorial_step2");
        expectEveryButtonReachable(s.layout, "tutorial_step2");
        // "按开火按钮攻击": the fire button's own label is on the screen to be found.
        s.rectOf("开火");
        // The step's panel lies low, away from the enemy ahead (the upper half of the screen).
        for (const auto& e : s.layout) {
            if (e["path"].get<std::string>().find("STEP2") != std::string::npos) {
                EXPECT_GT(e["rect"][1].get<float>(), 400);
            }
        }
    }
    // Battle "1" with a skill panel open over it.
    {
        fs::create_directories(dir_ / "scenes");
        for (const char* f : {"templates", "build.json", "Reward.json", "Menu.json"})
            fs::create_symlink(fs::path(NAVAL_SOURCE_DIR) / "scenes" / f, dir_ / "scenes" / f);
        nlohmann::json battle =
            nlohmann::json::parse(std::ifstream(fs::path(NAVAL_SOURCE_DIR) / "scenes" / "1.json"));
        // As a level-up clones it: over the battle's controls (a canvas after the battle's draws later).
        battle["objects"].push_back({{"name", "LevelUp"},
                                     {"components", {{{"type", "Canvas"}}}},
                                     {"children", {{{"prefab", "skillPanel"}}}}});
        write("scenes/1.json", battle.dump());
        Session s(*this, {"--scenes", (dir_ / "scenes").string(), "--scene", "1", "--seed", "3"});
        s.look("skill_panel");
        // The battle goes on around the panel, so its controls still take their clicks.
        EXPECT_GE(expectEveryButtonReachable(s.layout, "skill_panel"),
                  6);  // three cards, fire, auto, pause
        std::set<std::string> reached;
        for (const auto& e : s.layout)
            if (e["kind"] == "button") reached.insert(e["reaches"].get<std::string>());
        for (const char* control : {"ButtonFire", "ButtonAuto", "ButtonHome"}) {
            bool found = false;
            for (const std::string& r : reached) found = found || r.find(control) != std::string::npos;
            EXPECT_TRUE(found) << control << " does not take its clicks under the skill panel";
        }
    }
    // Battle "1" and its pause panel.
    {
        Session s(*this, {"--scene", "1", "--seed", "3"});
        s.look("battle");
        EXPECT_GE(expectEveryButtonReachable(s.layout, "battle"), 3);
        // Pause, as a player finds it: the top-right button (a picture, no label).
        for (const auto& e : s.layout)
            if (e["kind"] == "button" &&
                e["path"].get<std::string>().find("ButtonHome") != std::string::npos) {
                const auto r = e["rect"].get<std::array<float, 4>>();
                s.clickAt(0.5f * (r[0] + r[2]), 0.5f * (r[1] + r[3]));
            }
        s.look("pause");
        EXPECT_EQ(expectEveryButtonReachable(s.layout, "pause", "PausePanel"), 2);
        // The battle goes on under the panel; its title says so rather than "paused".
        for (const auto& e : s.layout) EXPECT_NE(e.value("text", ""), "暂停");
        s.rectOf("战斗仍在进行");
        s.click("继续战斗");
        s.look("pause_closed");
        for (const auto& e : s.layout) EXPECT_NE(e.value("text", ""), "继续战斗");
    }
    // The reward scene.
    {
        Session s(*this, {"--scene", "Reward", "--seed", "3"});
        s.look("reward");
        EXPECT_GE(expectEveryButtonReachable(s.layout, "reward"), 2);
    }
}

TEST_F(WindowTest, FireAndAutoFireReadOnTheirDiscsInsideTheScreen) {
    Session s(*this, {"--scene", "1", "--seed", "3"});
    s.look("hud");
    Picture shot = load(dir_ / "hud.bmp");
    // The discs lie wholly on the screen, and their labels stand out from them: glyphs, not a blank disc.
    struct Case {
        const char* button;
        const char* label;
    };
    for (const Case& c : {Case{"ButtonFire", "开火"}, Case{"ButtonAuto", "开"}, Case{"ButtonAuto", "自动"}}) {
        SCOPED_TRACE(c.label);
        for (const auto& e : s.layout)
            if (e["kind"] == "button" && e["path"].get<std::string>().find(c.button) != std::string::npos) {
                const auto r = e["rect"].get<std::array<float, 4>>();
                EXPECT_GE(r[0], 0);
                EXPECT_LE(r[2], 1280);
                EXPECT_GE(r[1], 0);
                EXPECT_LE(r[3], 720);
            }
        const auto t = s.rectOf(c.label);
        // The middle of the label's box, where its glyphs are drawn.
        const float cx = 0.5f * (t[0] + t[2]), cy = 0.5f * (t[1] + t[3]);
        const double glyphs = shot.standOut(int(cx - 22), int(cy - 14), int(cx + 22), int(cy + 14));
        EXPECT_GT(glyphs, 0.08);
        EXPECT_LT(glyphs, 0.7);
    }
}

TEST_F(WindowTest, AFreshPlayerPlaysTheFirstSessionByClicksAndDragsAlone) {
    // From the boot scene on a fresh profile: the tutorial battle, battle "1", its reward, the menu
    // tutorial, the ships panel, an upgrade, back, and the next battle. Every press is a mouse down and
    // up where the thing is drawn on the screen before it; the stick is dragged to steer.
    Session s(*this, {"--seed", "3"});
    auto centre = [](const std::array<float, 4>& r) {
        return std::array<float, 2>{0.5f * (r[0] + r[2]), 0.5f * (r[1] + r[3])};
    };
    auto arrival = [&](const std::string& view, const std::string& scene) {
        const nlohmann::json d = dump(view + ".dump.json");
        EXPECT_EQ(d["scene"], scene) << view;
        return d["profile"];
    };
    auto shows = [](const nlohmann::json& layout, const std::string& part) {
        for (const auto& e : layout)
            if (e["kind"] == "text" && e["path"].get<std::string>().find(part) != std::string::npos &&
                onScreen(e))
                return true;
        return false;
    };

    s.look("menu");
    EXPECT_EQ(modeOf(dump("menu.dump.json")), "Main");
    EXPECT_EQ(arrival("menu", "Menu")["StartCounts"], 0);
    const nlohmann::json menu = s.layout;
    s.click("开始战斗");
    s.wait(2.7);  // the loading hint, then the tutorial battle

    // Steering: the stick's ring is drawn in the lower left; drag from its middle towards the top.
    s.look("tutorial_steer");
    ASSERT_TRUE(shows(s.layout, "STEP1")) << "the tutorial's first step is not shown";
    std::array<float, 4> stick{};
    for (const auto& e : s.layout)
        if (e["kind"] == "image" && e["path"].get<std::string>().ends_with("Joystick"))
            stick = e["rect"].get<std::array<float, 4>>();
    ASSERT_LT(stick[0], stick[2]) << "no stick on the screen";
    const auto [sx, sy] = centre(stick);
    s.drag(sx, sy, sx, sy - 70, 1.5);
    s.look("tutorial_attack");
    EXPECT_EQ(arrival("tutorial_attack", "0")["StartCounts"], 1);
    EXPECT_TRUE(shows(s.layout, "STEP2"));
    EXPECT_FALSE(shows(s.layout, "STEP1"));

    // The attack: the fire button, pressed until the enemy sinks; the tutorial then moves on to battle "1".
    const nlohmann::json hud = s.layout;
    for (int i = 0; i < 16; ++i) {
        s.click("开火", hud);
        s.wait(0.2);
    }
    s.keep("tutorial_done");
    s.wait(2.2);
    // In battle "1": steer and fire a little, then leave through the pause button, the picture in the
    // top-right corner.
    s.keep("battle1");
    s.drag(sx, sy, sx + 60, sy - 40, 1.0);
    s.click("开火", hud);
    std::array<float, 4> pause{};
    for (const auto& e : hud)
        if (e["kind"] == "button" && onScreen(e) && e["rect"][0].get<float>() > pause[0] &&
            e["rect"][3].get<float>() < 120)
            pause = e["rect"].get<std::array<float, 4>>();
    const auto [px, py] = centre(pause);
    s.clickAt(px, py);
    s.look("pause");
    EXPECT_TRUE(shows(s.kept("tutorial_done"), "STEP3")) << "the enemy did not sink";
    EXPECT_FALSE(shows(s.kept("battle1"), "STEP")) << "battle \"1\" did not follow the tutorial";
    EXPECT_EQ(arrival("pause", "1")["level_count"], 1);
    s.click("离开战斗");
    s.wait(2.7);

    s.look("reward");
    EXPECT_EQ(arrival("reward", "Reward")["place"], 10);
    s.click("主菜单");
    s.wait(0.6);

    // The menu tutorial: its hint and 300 gold, then the ships panel where the menu drew its button.
    s.keep("menu_tutorial");
    s.click("船只", menu);
    s.look("ships");
    EXPECT_TRUE(shows(s.kept("menu_tutorial"), "TutorStep1"));
    EXPECT_EQ(modeOf(dump("ships.dump.json")), "Ships");
    const nlohmann::json ships = s.layout;
    {
        const nlohmann::json p = arrival("ships", "Menu");
        EXPECT_EQ(p["Gold"], 305);
        EXPECT_EQ(p.value("TutorMenu", 0), 0);
    }
    EXPECT_TRUE(shows(ships, "TutorStep2"));
    s.click("伤害");
    s.wait(0.3);
    s.look("upgrade");
    EXPECT_EQ(arrival("upgrade", "Menu")["TutorMenu"], 1) << "the upgrade window ends the menu tutorial";
    const nlohmann::json upgrade = s.layout;
    s.click("升级");
    s.keep("bought");
    s.click("关闭", upgrade);
    s.click("返回", ships);
    s.keep("back");
    s.click("开始战斗", menu);
    s.wait(2.7);

    s.look("battle2");
    bool stepShown = false;  // the damage row reads its new value
    for (const auto& e : s.kept("bought"))
        stepShown = stepShown || (e["path"].get<std::string>().ends_with("up_damage/t_count") &&
                                  e.value("text", "") == "13");
    EXPECT_TRUE(stepShown);
    const nlohmann::json p = arrival("battle2", "2");
    EXPECT_EQ(p["Gold"], 245);
    EXPECT_EQ(p["Ship0damage"], 3);
    EXPECT_EQ(p["StartCounts"], 3);
    EXPECT_EQ(p["level_count"], 2);
    EXPECT_FALSE(shows(s.kept("back"), "ShipsPanel")) << "back did not leave the ships panel";
}

}  // namespace
