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
#include "platform/backends/sdl/portraits.h"
#include "platform/backends/sdl/text.h"
#include "platform/backends/sdl/textures.h"
#include "platform/math.h"

namespace eng {
class Engine;
}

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
};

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
    // The sprites' pictures (icons and portraits); without them every sprite is drawn as its shape.
    void setPictures(std::unique_ptr<Pictures> pictures);

private:
    struct Mesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei count = 0;
    };
    void buildMeshes();
    void drawWorld(const Engine& engine, int width, int height, double clock);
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
        GLint model, viewProj, invScale, color, eye, fogColor, fog, gloss, metal, clock;
    };
    // The lit program's variants, indexed by these bits.
    static constexpr int kWaves = 1, kShiny = 2, kLitVariants = 4;
    struct Lit {
        GLuint program = 0;
        LitUniforms u{};
    } lit_[kLitVariants];
    struct FlatUniforms {
        GLint mvp, color, shape, sizePx, fill, textured, tex;
    } flat_{};
    int width_ = 0, height_ = 0;
    int drawCalls_ = 0;
    std::unique_ptr<Pictures> pictures_;
    std::unique_ptr<PortraitRenderer> portraitRenderer_;
    std::set<std::string> wantedPortraits_;
};

}  // namespace eng::sdl
