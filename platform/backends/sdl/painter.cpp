/*
 * Draws a frame in layers: the world first, then the UI over it, then whatever overlay() adds. UI
 * parts and overlays go through one unit quad, which quad() draws with the flat shader variant for
 * the shape or text, placed by a matrix in window pixels from the lower-left corner. UiFrame
 * converts between the reference screen and the window, for drawing as well as for pointer
 * positions. The GL object and the text cache are held by reference and must outlive the painter,
 * whose construction, drawing and destruction all make GL calls.
 */
#include "platform/backends/sdl/painter.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/backends/sdl/list_file.h"
#include "platform/backends/sdl/matrix.h"
#include "platform/engine.h"

namespace eng::sdl {

namespace {

// Corners run from 0 to 1 and serve as texture coordinates too; taking off 0.5 centres the quad on
// the origin, so the matrix scales it about its middle.
const char* kFlatVertex = R"(
layout(location = 0) in vec2 aCorner;
uniform mat4 uMvp;
out vec2 vUv;
void main() {
    vUv = aCorner;
    gl_Position = uMvp * vec4(aCorner - 0.5, 0.0, 1.0);
}
)";

// uShape and uTextured are not declared here: the constructor puts them in front as constants.
// Distances are in pixels, so edges fade over one pixel at whatever size: a circle 40 pixels
// across has R = 20, and alpha is 1 at r = 19.5, 0.5 at 20 and 0 at 20.5. A ring keeps the outer
// fifth of that radius, and a rounded rectangle's corners take a quarter of its shorter side.
// uFill cuts the quad off from the right.
const char* kFlatFragment = R"(
in vec2 vUv;
uniform vec4 uColor;
uniform vec2 uSizePx;
uniform float uFill;
uniform sampler2D uTex;
out vec4 oColor;
void main() {
    if (vUv.x > uFill) discard;
    float a = 1.0;
    vec2 px = max(uSizePx, vec2(1.0));
    if (uTextured == 2) {
        // A picture, premultiplied: back to straight colour for the blend.
        vec4 t = texture(uTex, vec2(vUv.x, 1.0 - vUv.y));
        oColor = vec4(t.rgb / max(t.a, 0.004), t.a) * uColor;
        if (oColor.a <= 0.003) discard;
        return;
    }
    if (uTextured == 1) {
        a = texture(uTex, vec2(vUv.x, 1.0 - vUv.y)).a;
    } else if (uShape == 2 || uShape == 3) {
        float r = length((vUv - 0.5) * px);
        float R = 0.5 * min(px.x, px.y);
        a = clamp(R - r + 0.5, 0.0, 1.0);
        if (uShape == 3) a *= clamp(r - 0.8 * R + 0.5, 0.0, 1.0);
    } else if (uShape == 1) {
        float rad = 0.25 * min(px.x, px.y);
        vec2 q = abs((vUv - 0.5) * px) - (0.5 * px - rad);
        float d = length(max(q, 0.0)) - rad;
        a = clamp(0.5 - d, 0.0, 1.0);
    }
    oColor = vec4(uColor.rgb, uColor.a * a);
    if (oColor.a <= 0.003) discard;
}
)";

}  // namespace

std::map<std::string, Shape> loadSpriteShapes(const std::string& path) {
    const nlohmann::json shapes = readListFile(path, "shapes", "{\"shapes\": {\"sprite\": \"shape\", ...}}");
    static const std::map<std::string, Shape> names = {
        {"rect", Shape::Rect}, {"round", Shape::Round}, {"circle", Shape::Circle}, {"ring", Shape::Ring}};
    std::map<std::string, Shape> out;
    for (auto& [sprite, v] : shapes.items()) {
        // A value that is not a string takes the same path as an unknown name, so the error still
        // names the file and the sprite.
        auto it = v.is_string() ? names.find(v.get<std::string>()) : names.end();
        if (it == names.end())
            throw std::runtime_error(path + ": sprite \"" + sprite +
                                     "\": shape must be rect, round, circle or ring");
        out[sprite] = it->second;
    }
    return out;
}

UiFrame UiFrame::fit(int windowWidth, int windowHeight, int refWidth, int refHeight) {
    UiFrame f;
    // The smaller ratio makes the whole reference fit: a 1600 x 720 window for 1280 x 720 gives
    // min(1.25, 1) = 1 and leaves 160 pixels on either side. Without a reference size the scale
    // stays 1.
    if (refWidth > 0 && refHeight > 0)
        f.scale = std::min(float(windowWidth) / float(refWidth), float(windowHeight) / float(refHeight));
    f.origin = {0.5f * float(windowWidth), 0.5f * float(windowHeight)};
    return f;
}

Vec2 UiFrame::toReference(Vec2 windowPixel, int windowHeight, int refWidth, int refHeight) const {
    // Devices count y downwards, so it is flipped first. In a 1920 x 1080 window (scale 1.5,
    // origin 960, 540) pixel (0, 0) becomes (0, 1080) and then reference (0, 720), the upper-left
    // corner.
    const float x = windowPixel.x, y = float(windowHeight) - windowPixel.y;
    // A window of no width or height gives scale 0, which must not be divided by.
    const float s = scale > 0 ? scale : 1;
    return {(x - origin.x) / s + 0.5f * float(refWidth), (y - origin.y) / s + 0.5f * float(refHeight)};
}

UiFrame::Rect UiFrame::place(const UiElement& e, int windowHeight) const {
    const Vec2 c = origin + e.centre * scale;
    // Sizes may be negative; the absolute value keeps left below right and top below bottom.
    const float hw = 0.5f * std::fabs(e.size.x) * scale, hh = 0.5f * std::fabs(e.size.y) * scale;
    const float h = float(windowHeight);
    return {c.x - hw, h - (c.y + hh), c.x + hw, h - (c.y - hh)};
}

Painter::Painter(Gl& gl, TextCache& text, std::map<std::string, Shape> shapes)
    : gl_(gl), text_(text), shapes_(std::move(shapes)) {
    auto at = [&](GLuint p, const char* n) { return gl_.GetUniformLocation(p, n); };
    // Variants 0 to 3 are the values of Shape, so quad() can use a shape directly as an index.
    for (int v = 0; v < kFlatVariants; ++v) {
        // The shape and the texturing are constants of the variant, so the compiler drops the rest.
        const int shape = v < kFlatText ? v : 0, textured = v == kFlatText ? 1 : v == kFlatPicture ? 2 : 0;
        const GLuint p = gl_.program(kFlatVertex, "const int uShape = " + std::to_string(shape) +
                                                      ";\nconst int uTextured = " + std::to_string(textured) +
                                                      ";\n" + kFlatFragment);
        // The two -1 entries stand for shape and textured, which are constants here and not
        // uniforms. GL ignores a write to location -1, so quad() can set every value even where a
        // variant has dropped it.
        flatVariants_[v] = {
            p, {at(p, "uMvp"), at(p, "uColor"), -1, at(p, "uSizePx"), at(p, "uFill"), -1, at(p, "uTex")}};
    }
    flatProgram_ = flatVariants_[int(Shape::Rect)].program;
    flat_ = flatVariants_[int(Shape::Rect)].u;
    buildWorld();

    const float corners[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    gl_.GenVertexArrays(1, &quad_.vao);
    gl_.BindVertexArray(quad_.vao);
    gl_.GenBuffers(1, &quad_.vbo);
    gl_.BindBuffer(GL_ARRAY_BUFFER, quad_.vbo);
    gl_.BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    gl_.EnableVertexAttribArray(0);
    gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    quad_.count = 6;
    gl_.BindVertexArray(0);
}

Painter::~Painter() {
    dropWorld();
    gl_.DeleteBuffers(1, &quad_.vbo);
    gl_.DeleteVertexArrays(1, &quad_.vao);
    // flatProgram_ is a copy of one of these names, so it needs no deletion of its own.
    for (const Flat& f : flatVariants_) gl_.DeleteProgram(f.program);
}

void Painter::useFlat(int variant) {
    gl_.UseProgram(flatVariants_[variant].program);
    flat_ = flatVariants_[variant].u;
}

Shape Painter::shapeOf(const std::string& sprite) const {
    auto it = shapes_.find(sprite);
    return it == shapes_.end() ? Shape::Rect : it->second;
}

void Painter::draw(const Engine& engine, int width, int height, double clock) {
    // Kept for overlay(), which has no size of its own to go by and so must come after a draw.
    width_ = width;
    height_ = height;
    drawCalls_ = 0;
    makeWantedPortraits(engine);
    // Set after the portraits are made, so the frame does not depend on the viewport they leave.
    gl_.Viewport(0, 0, width, height);
    drawWorld(engine, width, height, clock);
    drawUi(engine, width, height);
    text_.endFrame();
}

// Expects the caller to have bound quad_.vao and set up blending. With a texture the shape is
// ignored: the text variant takes only alpha from it and the colour from `color`.
void Painter::quad(const float* mvp, Color color, Shape shape, Vec2 sizePx, float fill,
                   const TextCache::Texture* tex) {
    useFlat(tex ? kFlatText : int(shape));
    gl_.UniformMatrix4fv(flat_.mvp, 1, GL_FALSE, mvp);
    gl_.Uniform4f(flat_.color, color.r, color.g, color.b, color.a);
    gl_.Uniform2f(flat_.sizePx, sizePx.x, sizePx.y);
    gl_.Uniform1f(flat_.fill, fill);
    if (tex) gl_.BindTexture(GL_TEXTURE_2D, tex->id);
    gl_.DrawArrays(GL_TRIANGLES, 0, 6);
    ++drawCalls_;
}

void Painter::drawUi(const Engine& engine, int width, int height) {
    const Screen& screen = engine.screen();
    const UiFrame f = UiFrame::fit(width, height, screen.width, screen.height);
    // One unit is one window pixel, with y upwards.
    const Mat4 proj = ortho(0, float(width), 0, float(height), -1, 1);
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Enable(GL_BLEND);
    gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_.UseProgram(flatProgram_);
    gl_.BindVertexArray(quad_.vao);
    // The same list, in the same order, that a click searches from the top (eng::buttonAt).
    uiElements(engine, ui_);
    for (const UiElement& e : ui_) {
        const Vec2 centre = f.origin + e.centre * f.scale;
        if (auto* img = dynamic_cast<const Image*>(e.part)) {
            const Vec2 size = e.size * f.scale;
            // Less than half a pixel across would show nothing, so it costs no draw.
            if (std::fabs(size.x) < 0.5f || std::fabs(size.y) < 0.5f) continue;
            Mat4 mvp = proj * rect2d(centre, size);
            if (!drawPicture(img->sprite, mvp.m, img->color, clampf(img->fillAmount, 0, 1)))
                quad(mvp.m, img->color, shapeOf(img->sprite), {std::fabs(size.x), std::fabs(size.y)},
                     clampf(img->fillAmount, 0, 1), nullptr);
        } else if (auto* t = dynamic_cast<const Text*>(e.part)) {
            // Text is rendered at its final pixel size instead of being stretched: font size 24 at
            // scale 1.5 is asked for as 36.
            const int px = int(std::lround(float(t->fontSize) * f.scale));
            const int wrap = int(std::lround(t->size.x * f.scale));
            const TextCache::Texture* tex = text_.get(t->text, px, wrap);
            if (!tex) continue;
            // The texture already includes the window's scale, so only the element's own scale is
            // applied.
            Vec2 size{float(tex->width) * e.scale.x, float(tex->height) * e.scale.y};
            if (std::fabs(size.x) < 0.5f || std::fabs(size.y) < 0.5f) continue;
            // Whole pixels keep the glyphs sharp.
            Vec2 snapped{std::round(centre.x - 0.5f * size.x) + 0.5f * size.x,
                         std::round(centre.y - 0.5f * size.y) + 0.5f * size.y};
            // The edge was rounded, not the centre: a text 51 wide centred at 100.3 starts at
            // 74.8, moves to 75 and is centred at 100.5.
            Mat4 mvp = proj * rect2d(snapped, size);
            quad(mvp.m, t->color, Shape::Rect, size, 1, tex);
        }
    }
    gl_.BindVertexArray(0);
}

void Painter::overlay(Vec2 centre, Vec2 size, Color color, Shape shape) {
    const Mat4 mvp = ortho(0, float(width_), 0, float(height_), -1, 1) * rect2d(centre, size);
    // Sets all the state quad() relies on, as it runs outside drawUi(). Its draw adds to the count
    // of the last frame.
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Enable(GL_BLEND);
    gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_.UseProgram(flatProgram_);
    gl_.BindVertexArray(quad_.vao);
    quad(mvp.m, color, shape, size, 1, nullptr);
    gl_.BindVertexArray(0);
}

}  // namespace eng::sdl
