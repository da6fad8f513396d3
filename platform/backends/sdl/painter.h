// Draws the engine's display model with OpenGL ES 3: the main camera's view of the mesh renderers
// (named unit primitives, lit by one directional light and an ambient term, fogged with distance),
// sprites, 3-D texts turned to the camera, then the UI canvases in screen pixels scaled from the
// 1280 x 720 reference to the window. It only reads the engine.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/backends/sdl/gl.h"
#include "platform/backends/sdl/matrix.h"
#include "platform/backends/sdl/portraits.h"
#include "platform/backends/sdl/text.h"
#include "platform/backends/sdl/textures.h"
#include "platform/display.h"
#include "platform/math.h"
#include "platform/object.h"

namespace eng {
class Component;
class Engine;
}  // namespace eng

namespace eng::sdl {

// How a sprite without a picture (textures.h) is drawn: its name maps to a flat shape
// (assets/sprites.json); unnamed sprites are plain rectangles.
enum class Shape { Rect = 0, Round = 1, Circle = 2, Ring = 3 };
// Reads {"shapes": {"sprite name": "rect" | "round" | "circle" | "ring"}}; throws std::runtime_error
// naming the file and the entry.
std::map<std::string, Shape> loadSpriteShapes(const std::string& path);

// Where the 1280 x 720 reference screen lies in a window: uniformly scaled to fit, centred.
struct UiFrame {
    float scale = 1;
    Vec2 origin;  // window pixel of the reference centre (from the lower-left corner)
    static UiFrame fit(int windowWidth, int windowHeight, int refWidth, int refHeight);
    // A window pixel (from the top-left corner, as devices report it) in reference pixels from the
    // reference screen's lower-left corner (the engine's pointer space).
    Vec2 toReference(Vec2 windowPixel, int windowHeight, int refWidth, int refHeight) const;
    // A reference pixel (from the lower-left corner) in window pixels from the window's lower-left corner.
    Vec2 toWindow(Vec2 reference, int refWidth, int refHeight) const {
        return origin +
               Vec2{reference.x - 0.5f * float(refWidth), reference.y - 0.5f * float(refHeight)} * scale;
    }
    // Where the painter puts a UI element's rectangle: window pixels from the top-left corner, as a
    // pointer on it reports them.
    struct Rect {
        float left, top, right, bottom;
    };
    Rect place(const UiElement& e, int windowHeight) const;
};

// How an animator's controller is played (assets/animations.json): while the animator's bool is true,
// the object is drawn moved by `move` and turned by `turn` (degrees about its own axes) in proportion
// to the time since it became true, all of it after `seconds`. Drawing only: the game's poses stay.
struct Clip {
    std::string boolName;
    float seconds = 1;
    Vec3 move, turn;
};
// Reads {"clips": {"controller": {"bool", "seconds", "move", "turn"}}}; throws std::runtime_error naming
// the file and the clip.
std::map<std::string, Clip> loadClips(const std::string& path);

class Painter {
public:
    Painter(Gl& gl, TextCache& text, std::map<std::string, Shape> shapes);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Draws a whole frame into the current framebuffer of that size (pixels).
    void draw(const Engine& engine, int width, int height, double clock);
    // A flat shape in window pixels from the lower-left corner, over what is drawn (the virtual joystick).
    void overlay(Vec2 centre, Vec2 size, Color color, Shape shape);
    int drawCalls() const { return drawCalls_; }
    void setClips(std::map<std::string, Clip> clips) { clips_ = std::move(clips); }
    // The sprites' pictures (icons and portraits); without them every sprite is drawn as its shape.
    void setPictures(std::unique_ptr<Pictures> pictures);

private:
    struct Mesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei count = 0;
        bool closed = false;  // its far side is never seen
        float radius = 0;     // of the unit mesh, around its centre
    };
    // Something of the world to draw once the opaque meshes are gathered (world_painter.cpp).
    struct Item {
        int order;
        float distance;
        const Component* what;
        const Mesh* mesh;  // null for sprites and texts
        int variant;       // of the lit program, for meshes
        Mat4 model;
        Vec3 scale;
    };
    void buildWorld();
    void dropWorld();
    void drawWorld(const Engine& engine, int width, int height, double clock);
    // The pose to draw `o` at: its own, or as a playing clip of its animator moves it.
    Object::RawPose animated(const Object& o, const Object::RawPose& pose, double clock);
    void drawUi(const Engine& engine, int width, int height);
    void quad(const float* mvp, Color color, Shape shape, Vec2 sizePx, float fill,
              const TextCache::Texture* tex);
    const Mesh* mesh(const std::string& name) const;
    // Draws the sprite's picture on the unit quad under `mvp`; false when it has none (yet), so the
    // caller draws its shape. A portrait not made yet is made at the start of the next frame.
    bool drawPicture(const std::string& sprite, const float* mvp, Color color, float fill);
    void makeWantedPortraits(const Engine& engine);
    Shape shapeOf(const std::string& sprite) const;

    Gl& gl_;
    TextCache& text_;
    std::map<std::string, Shape> shapes_;
    std::map<std::string, Mesh> meshes_;
    Mesh quad_;
    GLuint flatProgram_ = 0;
    struct LitUniforms {
        GLint model, viewProj, invScale, color, eye, fogColor, fog, material, clock;
    };
    // The lit program's variants, indexed by these bits.
    static constexpr int kWaves = 1, kShiny = 2, kLitVariants = 4;
    struct Lit {
        GLuint program = 0;
        LitUniforms u{};
    } lit_[kLitVariants];
    struct FlatUniforms {
        GLint mvp, color, shape, sizePx, fill, textured, tex;
    } flat_{};  // of the flat variant bound last
    // The flat program's variants: one per shape (Shape's values), a text and a picture. Software GL
    // works every branch of a shader for every pixel, so each variant has its own branch only.
    static constexpr int kFlatText = 4, kFlatPicture = 5, kFlatVariants = 6;
    struct Flat {
        GLuint program = 0;
        FlatUniforms u{};
    } flatVariants_[kFlatVariants];
    // Binds the variant and makes flat_ its uniforms.
    void useFlat(int variant);
    std::vector<Item> opaque_, late_;  // kept from frame to frame for their storage
    std::map<std::string, Clip> clips_;
    // Where each playing clip started (the clock), by animator, and the frame it was last seen.
    struct Playing {
        double start;
        uint64_t seen;
    };
    std::map<const Component*, Playing> playing_;
    uint64_t frames_ = 0;
    int width_ = 0, height_ = 0;
    int drawCalls_ = 0;
    std::unique_ptr<Pictures> pictures_;
    std::unique_ptr<PortraitRenderer> portraitRenderer_;
    std::set<std::string> wantedPortraits_;
    std::vector<UiElement> ui_;  // this frame's UI, kept for its storage
};

}  // namespace eng::sdl
