// The painter against the display model: a seeded battle is drawn in a window on a virtual display
// (Mesa in software), the picture read back, and what the model says is in view is looked for where the
// main camera puts it.
#include "platform/backends/sdl/painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/sim.h"
#include "battle/controll.h"
#include "battle/game_manager.h"
#include "platform/backends/sdl/window.h"
#include "platform/display.h"
#include "platform/engine.h"
#include "support/virtual_display.h"

namespace fs = std::filesystem;

namespace {

using eng::Vec2;
using eng::Vec3;

constexpr int kWidth = 1280, kHeight = 720;

// The framebuffer as RGBA bytes, rows bottom-up (as GL reads them).
struct Frame {
    std::vector<unsigned char> px;
    const unsigned char* at(int x, int y) const { return &px[(size_t(y) * kWidth + size_t(x)) * 4]; }
};

struct Rect {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;  // window pixels from the lower-left corner
    void add(Vec2 p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    bool overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool inside(float w, float h) const { return x0 >= 0 && y0 >= 0 && x1 <= w && y1 <= h; }
};

// Where the main camera puts a world point, worked out here from the camera's own fields (not the
// painter's matrices): window pixels from the lower-left corner; false behind the eye.
struct Projector {
    Vec3 eye, right, up, forward;
    float tanHalf = 1, aspect = 1;
    explicit Projector(const eng::Camera& cam) {
        eng::Quat q;
        cam.object().worldPose(&eye, &q, nullptr);
        q = q.normalized();
        right = q.right(), up = q.up(), forward = q.forward();
        tanHalf = std::tan(0.5f * cam.fieldOfView * eng::kDeg2Rad);
        aspect = float(kWidth) / float(kHeight);
    }
    bool project(Vec3 p, Vec2* out) const {
        const Vec3 d = p - eye;
        const float z = Vec3::dot(d, forward);
        if (z <= 0.01f) return false;
        const float x = Vec3::dot(d, right) / (z * tanHalf * aspect), y = Vec3::dot(d, up) / (z * tanHalf);
        *out = {(x + 1) * 0.5f * float(kWidth), (y + 1) * 0.5f * float(kHeight)};
        return true;
    }
};

const eng::Object* findChild(const eng::Object& o, const std::string& name) {
    for (const eng::ObjectRef& r : o.children())
        if (const eng::Object* c = r.get()) {
            if (c->name == name) return c;
            if (const eng::Object* d = findChild(*c, name)) return d;
        }
    return nullptr;
}

// Runs `work` in a child process and returns what it wrote. Mesa keeps its allocations until the
// process ends, which the leak checker would blame on the test: the child leaves without the check.
std::string inChild(const std::function<std::string()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return "error: no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        try {
            out = work();
        } catch (const std::exception& e) {
            out = std::string("error: ") + e.what();
        }
        for (size_t at = 0; at < out.size();) {
            const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) out += "\nerror: the child died with signal " + std::to_string(WTERMSIG(status));
    return out;
}

// The enabled mesh renderers of an object and everything under it.
void meshesUnder(eng::Object& o, std::vector<eng::MeshRenderer*>& out) {
    for (const auto& c : o.components())
        if (auto* mr = dynamic_cast<eng::MeshRenderer*>(c.get()); mr && mr->enabled) out.push_back(mr);
    for (const eng::ObjectRef& r : o.children())
        if (eng::Object* ch = r.get()) meshesUnder(*ch, out);
}

// The enabled mesh renderers of the effects (objects named as an effect template) under `o`.
void effectMeshes(eng::Object& o, const std::set<std::string>& names, std::vector<eng::MeshRenderer*>& out) {
    if (names.count(o.name)) return meshesUnder(o, out);
    for (const eng::ObjectRef& r : o.children())
        if (eng::Object* ch = r.get()) effectMeshes(*ch, names, out);
}

class PainterTest : public ::testing::Test {
protected:
    static inline VirtualDisplay* display_ = nullptr;
    static void SetUpTestSuite() {
        display_ = new VirtualDisplay();
        if (display_->number() > 0) {
            setenv("DISPLAY", display_->name().c_str(), 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        }
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(display_->number(), 0) << "Xvfb could not be started";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(NAVAL_BINARY_DIR) / "screenshots" / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    fs::path dir_;
};

struct Gfx {
    eng::sdl::Window window{{"painter test", kWidth, kHeight, false}};
    eng::sdl::TextCache text{window.gl(), "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
    eng::sdl::Painter painter{
        window.gl(), text,
        eng::sdl::loadSpriteShapes(std::string(NAVAL_SOURCE_DIR) + "/assets/sprites.json")};
    // Draws the frame and reads it back; `keep`, when given, also gets it as a picture file.
    Frame draw(const eng::Engine& e, double clock, const std::string& keep = "") {
        if (window.width() != kWidth || window.height() != kHeight)
            throw std::runtime_error("the window is not " + std::to_string(kWidth) + "x" +
                                     std::to_string(kHeight));
        painter.draw(e, kWidth, kHeight, clock);
        Frame f;
        f.px.resize(size_t(kWidth) * kHeight * 4);
        window.gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
        window.gl().ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, f.px.data());
        if (!keep.empty()) window.saveScreenshot(keep);
        window.swap();
        return f;
    }
};

// The UI's rectangles in window pixels: a ship under a label or a button is not expected to show.
std::vector<Rect> uiRects(const eng::Engine& e) {
    std::vector<Rect> out;
    eng::walkUi(e, [&](const eng::Object& o, const eng::UiPlacement& at) {
        for (const auto& c : o.components()) {
            if (!c->enabled) continue;
            Vec2 size;
            if (auto* img = dynamic_cast<const eng::Image*>(c.get()))
                size = img->size;
            else if (auto* t = dynamic_cast<const eng::Text*>(c.get()))
                size = t->size;
            else
                continue;
            const Vec2 centre{0.5f * kWidth + at.centre.x, 0.5f * kHeight + at.centre.y};
            const Vec2 half{0.5f * std::fabs(size.x * at.scale.x), 0.5f * std::fabs(size.y * at.scale.y)};
            Rect r;
            r.add(centre - half);
            r.add(centre + half);
            out.push_back(r);
        }
    });
    return out;
}

// The share of the pixels in the rectangle for which `pred` holds.
template <class Pred>
double share(const Frame& f, Vec2 mid, float hw, float hh, Pred pred) {
    int n = 0, yes = 0;
    for (int y = int(mid.y - hh); y <= int(mid.y + hh); ++y)
        for (int x = int(mid.x - hw); x <= int(mid.x + hw); ++x, ++n)
            if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && pred(f.at(x, y))) ++yes;
    return n ? double(yes) / n : 0;
}

// The window rectangle of a unit box under the object's world pose; false when part of it is behind
// the eye or off the window, or under the UI.
bool onScreen(const eng::Object& o, const Projector& proj, const std::vector<Rect>& ui, Rect* out) {
    Vec3 p, s;
    eng::Quat q;
    o.worldPose(&p, &q, &s);
    Rect r;
    for (int k = 0; k < 8; ++k) {
        const Vec3 c = p + q.right() * (s.x * ((k & 1) ? 0.5f : -0.5f)) +
                       q.up() * (s.y * ((k & 2) ? 0.5f : -0.5f)) +
                       q.forward() * (s.z * ((k & 4) ? 0.5f : -0.5f));
        Vec2 w;
        if (!proj.project(c, &w)) return false;
        r.add(w);
    }
    if (!r.inside(kWidth, kHeight)) return false;
    for (const Rect& u : ui)
        if (u.overlaps(r)) return false;
    *out = r;
    return true;
}

// What the picture shows where the display model puts things, one line each, "SHARE WHAT", SHARE the
// share of the pixels that are right (a line is wrong below one half):
// - every ship the model has in view, clear of the UI and inside the window: the middle half of its
//   hull differs from the same frame drawn with the ships' models switched off (`bare`);
// - every island in view: around the middle of its highest top face, the colour of that face in full
//   sun (seen from inside, or missing, it is dark or the sea).
std::string lookAtFrame(eng::Engine& e, const Frame& f, const Frame& bare, int frame) {
    std::ostringstream out;
    const eng::Camera* cam = e.mainCamera();
    const GameManager* gm = GameManager::Find(e);
    if (!cam || !gm) return "error: no camera or no GameManager\n";
    const Projector proj(*cam);
    const std::vector<Rect> ui = uiRects(e);
    auto seen = [](const eng::Object& o) {
        const auto* mr = o.getComponent<eng::MeshRenderer>();
        return mr && mr->enabled && o.activeInHierarchy() && mr->isVisible();
    };
    for (const eng::ObjectRef& ref : gm->allPlayers) {
        const eng::Object* ship = ref.get();
        const eng::Object* hull = ship ? findChild(*ship, "Hull") : nullptr;
        Rect r;
        if (!hull || !seen(*hull) || !onScreen(*hull, proj, ui, &r)) continue;
        Vec2 mid;
        proj.project(hull->position(), &mid);
        const double s =
            share(f, mid, 0.25f * (r.x1 - r.x0), 0.25f * (r.y1 - r.y0), [&](const unsigned char* c) {
                const unsigned char* b =
                    bare.at(int(c - f.px.data()) / 4 % kWidth, int(c - f.px.data()) / 4 / kWidth);
                return std::abs(c[0] - b[0]) + std::abs(c[1] - b[1]) + std::abs(c[2] - b[2]) > 30;
            });
        out << s << " hull of " << ship->name << " at " << int(mid.x) << ',' << int(kHeight - mid.y)
            << ", frame " << frame << '\n';
    }
    const eng::Object* islands = e.find("Islands");
    for (const eng::ObjectRef& ref : islands ? islands->children() : eng::ChildList{}) {
        const eng::Object* island = ref.get();
        if (!island || !seen(*island)) continue;
        // The highest box of the island and its children.
        const eng::Object* top = island;
        float topY = -1e9f;
        auto highest = [&](auto& self, const eng::Object& o) -> void {
            Vec3 p, s;
            o.worldPose(&p, nullptr, &s);
            if (o.getComponent<eng::MeshRenderer>() && p.y + 0.5f * s.y > topY)
                top = &o, topY = p.y + 0.5f * s.y;
            for (const eng::ObjectRef& c : o.children())
                if (const eng::Object* x = c.get()) self(self, *x);
        };
        highest(highest, *island);
        Vec3 p = top->position();
        p.y = topY;
        Vec2 mid;
        if (!proj.project(p, &mid)) continue;
        Rect patch;
        patch.add(mid - Vec2{8, 8});
        patch.add(mid + Vec2{8, 8});
        bool clear = patch.inside(kWidth, kHeight);
        for (const Rect& u : ui) clear = clear && !u.overlaps(patch);
        if (!clear) continue;
        // In full sun a face that looks up is lit at 0.45 + 0.6 x 0.908 of its colour.
        const eng::Color c = top->getComponent<eng::MeshRenderer>()->color;
        const int want[3] = {int(std::lround(std::min(1.0f, c.r * 0.9948f) * 255)),
                             int(std::lround(std::min(1.0f, c.g * 0.9948f) * 255)),
                             int(std::lround(std::min(1.0f, c.b * 0.9948f) * 255))};
        const double s = share(f, mid, 3, 3, [&](const unsigned char* px) {
            return std::abs(px[0] - want[0]) < 24 && std::abs(px[1] - want[1]) < 24 &&
                   std::abs(px[2] - want[2]) < 24;
        });
        out << s << " top of " << island->name << " at " << int(mid.x) << ',' << int(kHeight - mid.y)
            << ", frame " << frame << '\n';
    }
    return out.str();
}

TEST_F(PainterTest, EveryShipAndIslandInViewIsDrawnWhereTheCameraPutsIt) {
    const fs::path dir = dir_;
    const std::string report = inChild([&] {
        naval::SimOptions o;
        o.scene = "1";
        naval::BattleSim sim(o, 11);
        sim.start();
        Gfx gfx;
        eng::Engine& e = sim.engine();
        std::string lines;
        // Twenty seconds of battle, a picture every half second: the camera follows the player's ship
        // over the sea, so each picture sees the ships from another place.
        for (int frame = 1; frame <= 1200 && sim.step(); ++frame) {
            if (frame % 30 != 0) continue;
            const std::string keep = (dir / ("frame" + std::to_string(frame) + ".bmp")).string();
            // Effects (splinters of an impact, smoke) may hide a hull for a moment: both pictures leave
            // them out. The second leaves out the ships' models (under their Body; not the range disc,
            // which tints the sea all round) too, to tell their pixels from what is
            // behind them.
            const GameManager* gm = GameManager::Find(e);
            std::vector<eng::MeshRenderer*> effects, ships;
            std::set<std::string> names;
            for (const eng::ObjectRef& t : gm->Effects)
                if (t.get()) names.insert(t.get()->name);
            for (eng::Object* root : e.roots()) effectMeshes(*root, names, effects);
            for (const eng::ObjectRef& ref : gm->allPlayers)
                if (const eng::Object* ship = ref.get())
                    if (const Controll* c = ship->getComponent<Controll>(); c && c->Body.get())
                        meshesUnder(*c->Body.get(), ships);
            for (eng::MeshRenderer* mr : effects) mr->enabled = false;
            const Frame f = gfx.draw(e, e.time().gameTime, frame % 300 == 0 ? keep : "");
            for (eng::MeshRenderer* mr : ships) mr->enabled = false;
            const Frame bare = gfx.draw(e, e.time().gameTime);
            for (eng::MeshRenderer* mr : ships) mr->enabled = true;
            for (eng::MeshRenderer* mr : effects) mr->enabled = true;
            lines += lookAtFrame(e, f, bare, frame);
        }
        return lines;
    });
    ASSERT_EQ(report.find("error:"), std::string::npos) << report;
    std::istringstream in(report);
    int hulls = 0, tops = 0;
    std::string wrong;
    for (std::string line; std::getline(in, line);) {
        (line.find(" hull of ") != std::string::npos ? hulls : tops)++;
        if (std::stod(line) < 0.5) wrong += line + "\n";
    }
    EXPECT_GE(hulls, 40) << "too few ships were in view to tell";
    EXPECT_GE(tops, 10) << "too few islands were in view to tell";
    EXPECT_EQ(wrong, "") << "not drawn where the display model has them (share of the right pixels, what):\n";
}

// The battle's effects are seen where the game makes them, at the battle camera's distance: each changes
// at least a spot of 150 pixels (about 12 x 12) of the picture. The muzzle flash is made a child of the
// firing mount, as the gunnery makes it, and takes on the mount's scale.
TEST_F(PainterTest, EachEffectIsSeenWhereTheGameMakesIt) {
    const std::string report = inChild([&] {
        naval::SimOptions o;
        o.scene = "1";
        o.idle = true;
        naval::BattleSim sim(o, 3);
        sim.start();
        for (int i = 0; i < 60; ++i) sim.step();
        Gfx gfx;
        eng::Engine& e = sim.engine();
        const GameManager* gm = GameManager::Find(e);
        const eng::Object* player = gm ? gm->Character.get() : nullptr;
        const Controll* c = player ? player->getComponent<Controll>() : nullptr;
        eng::Object* mount = c && c->Cannons.get() ? c->Cannons.get()->findChild("1") : nullptr;
        if (!mount || gm->Effects.size() < 5) return std::string("error: no player's mount or no effects");
        const double clock = e.time().gameTime;
        const Frame before = gfx.draw(e, clock);
        const Vec3 at = player->position();
        const Vec3 m = mount->position();
        struct Made {
            const char* what;
            size_t index;
            Vec3 pos;
            eng::Object* parent;
        };
        // Where the gunnery and the ship actor put them: a splash on the water, a flash at a shot's
        // start above the mount, an impact and a pickup half a unit up, the sinking smoke 3 units up.
        const Made made[] = {{"splash", 0, {at.x - 7, 0, at.z}, nullptr},
                             {"muzzle", 1, eng::Vec3{m.x, 1.7f, m.z} + mount->forward() * 0.7f, mount},
                             {"impact", 2, at + Vec3{7, 0.5f, 0}, nullptr},
                             {"pickup", 3, at + Vec3{0, 0.5f, 7}, nullptr},
                             {"sinking", 4, at + Vec3{0, 3, -9}, nullptr}};
        for (const Made& x : made)
            e.clone(*gm->Effects[x.index].get(), x.pos, gm->Effects[x.index]->rotation(), x.parent);
        const Frame after = gfx.draw(e, clock, (dir_ / "effects.bmp").string());
        const Projector proj(*e.mainCamera());
        std::ostringstream out;
        for (const Made& x : made) {
            Vec2 w;
            if (!proj.project(x.pos, &w)) return std::string("error: ") + x.what + " is behind the camera";
            int changed = 0;
            for (int y = int(w.y) - 40; y <= int(w.y) + 40; ++y)
                for (int px = int(w.x) - 40; px <= int(w.x) + 40; ++px) {
                    if (px < 0 || y < 0 || px >= kWidth || y >= kHeight) continue;
                    const unsigned char *a = before.at(px, y), *b = after.at(px, y);
                    if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) ++changed;
                }
            out << x.what << ' ' << changed << '\n';
        }
        return out.str();
    });
    ASSERT_EQ(report.find("error:"), std::string::npos) << report;
    std::istringstream in(report);
    int effects = 0;
    for (std::string what; in >> what;) {
        int changed = 0;
        in >> changed;
        ++effects;
        EXPECT_GE(changed, 150) << what << " changes " << changed << " pixels";
    }
    EXPECT_EQ(effects, 5) << report;
}

// A sinking ship goes under: once its Body's animator says "death", the hull sinks below the water
// over the clip's seconds (assets/animations.json), drawn from the same game state.
TEST_F(PainterTest, ASinkingShipsHullGoesUnderTheWater) {
    const std::string report = inChild([&] {
        naval::SimOptions o;
        o.scene = "1";
        o.idle = true;
        naval::BattleSim sim(o, 3);
        sim.start();
        for (int i = 0; i < 60; ++i) sim.step();
        Gfx gfx;
        gfx.painter.setClips(eng::sdl::loadClips(std::string(NAVAL_SOURCE_DIR) + "/assets/animations.json"));
        eng::Engine& e = sim.engine();
        const GameManager* gm = GameManager::Find(e);
        eng::Object* player = gm ? gm->Character.get() : nullptr;
        Controll* c = player ? player->getComponent<Controll>() : nullptr;
        eng::Object* body = c ? c->Body.get() : nullptr;
        eng::Animator* anim = body ? body->getComponent<eng::Animator>() : nullptr;
        const eng::Object* hull = player ? findChild(*player, "Hull") : nullptr;
        if (!anim || !hull) return std::string("error: the player's ship has no animated Body or no Hull");
        std::vector<eng::MeshRenderer*> ship;
        meshesUnder(*body, ship);
        const double clock = e.time().gameTime;
        // The share of the hull's middle half that the ship's meshes change, at that clock.
        auto hullShown = [&](double at) {
            const Frame f =
                gfx.draw(e, at, (dir_ / ("sink" + std::to_string(int(at - clock)) + ".bmp")).string());
            for (eng::MeshRenderer* mr : ship) mr->enabled = false;
            const Frame bare = gfx.draw(e, at);
            for (eng::MeshRenderer* mr : ship) mr->enabled = true;
            const Projector proj(*e.mainCamera());
            Rect r;
            Vec2 mid;
            if (!onScreen(*hull, proj, {}, &r) || !proj.project(hull->position(), &mid)) return -1.0;
            return share(f, mid, 0.25f * (r.x1 - r.x0), 0.25f * (r.y1 - r.y0), [&](const unsigned char* px) {
                const size_t i = size_t(px - f.px.data()) / 4;
                const unsigned char* b = bare.at(int(i % kWidth), int(i / kWidth));
                return std::abs(px[0] - b[0]) + std::abs(px[1] - b[1]) + std::abs(px[2] - b[2]) > 30;
            });
        };
        std::ostringstream out;
        out << hullShown(clock) << ' ';
        anim->setBool("death", true);
        out << hullShown(clock) << ' ' << hullShown(clock + 4) << '\n';
        return out.str();
    });
    ASSERT_EQ(report.find("error:"), std::string::npos) << report;
    std::istringstream in(report);
    double afloat = -1, starting = -1, sunk = -1;
    in >> afloat >> starting >> sunk;
    EXPECT_GT(afloat, 0.8) << report;
    EXPECT_GT(starting, 0.8) << "the clip starts where the ship is: " << report;
    EXPECT_LT(sunk, 0.3) << "after the clip the hull is under the water: " << report;
}

}  // namespace
