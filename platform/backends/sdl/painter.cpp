#include "platform/backends/sdl/painter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/engine.h"

namespace eng::sdl {

namespace {

// Column-major, as GL reads it.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    friend Mat4 operator*(const Mat4& a, const Mat4& b) {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
                r.m[c * 4 + row] = s;
            }
        return r;
    }
};

// Columns x, y, z (the axes, already scaled) and the origin.
Mat4 basis(Vec3 x, Vec3 y, Vec3 z, Vec3 o) {
    Mat4 r;
    const Vec3 cols[4] = {x, y, z, o};
    for (int c = 0; c < 4; ++c) {
        r.m[c * 4 + 0] = cols[c].x;
        r.m[c * 4 + 1] = cols[c].y;
        r.m[c * 4 + 2] = cols[c].z;
        r.m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return r;
}

Mat4 trs(Vec3 p, Quat q, Vec3 s) {
    return basis(q.right() * s.x, q.up() * s.y, q.forward() * s.z, p);
}

// The engine looks along +z with +x to the right (left-handed); GL's eye space looks along -z.
Mat4 viewOf(Vec3 eye, Quat q) {
    const Vec3 r = q.right(), u = q.up(), f = q.forward();
    Mat4 v;
    const Vec3 rows[3] = {r, u, -f};
    for (int i = 0; i < 3; ++i) {
        v.m[0 * 4 + i] = rows[i].x;
        v.m[1 * 4 + i] = rows[i].y;
        v.m[2 * 4 + i] = rows[i].z;
        v.m[3 * 4 + i] = -Vec3::dot(rows[i], eye);
    }
    return v;
}

Mat4 perspective(float fovYDeg, float aspect, float n, float f) {
    const float t = 1.0f / std::tan(0.5f * fovYDeg * kDeg2Rad);
    Mat4 p;
    p.m[0] = t / aspect;
    p.m[5] = t;
    p.m[10] = (f + n) / (n - f);
    p.m[11] = -1;
    p.m[14] = 2 * f * n / (n - f);
    p.m[15] = 0;
    return p;
}

Mat4 ortho(float l, float r, float b, float t, float n, float f) {
    Mat4 p;
    p.m[0] = 2 / (r - l);
    p.m[5] = 2 / (t - b);
    p.m[10] = -2 / (f - n);
    p.m[12] = -(r + l) / (r - l);
    p.m[13] = -(t + b) / (t - b);
    p.m[14] = -(f + n) / (f - n);
    return p;
}

Mat4 rect2d(Vec2 centre, Vec2 size) {
    return basis({size.x, 0, 0}, {0, size.y, 0}, {0, 0, 1}, {centre.x, centre.y, 0});
}

const char* kLitVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform vec3 uInvScale;
out vec3 vNormal;
out vec3 vWorld;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    // The inverse transpose of rotation x scale, without a matrix inverse.
    vNormal = mat3(uModel) * (aNormal * uInvScale * uInvScale);
    gl_Position = uViewProj * w;
}
)";

// Compiled in variants (WAVES for the sea, SHINY for a glossy material): software GL shades every
// pixel of every branch, and its sin and pow are library calls per pixel, so what a mesh does not use
// is left out rather than switched off by a uniform.
const char* kLitFragment = R"(
in vec3 vNormal;
in vec3 vWorld;
uniform vec4 uColor;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform float uGloss;
uniform float uMetal;
uniform float uClock;
out vec4 oColor;
// Toward the sun: high, a little to the right and behind the camera.
const vec3 kLight = vec3(0.318, 0.908, -0.272);
#ifdef WAVES
// sin(x) within 4e-6: folded onto [-pi/2, pi/2], then its series to x^9, all inline vector math.
vec3 sin3(vec3 x) {
    x -= 6.2831853 * floor(x * 0.15915494 + 0.5);
    x = mix(x, sign(x) * 3.1415927 - x, step(1.5707963, abs(x)));
    vec3 x2 = x * x;
    return x * (1.0 + x2 * (-0.16666667 + x2 * (0.0083333333 + x2 * (-0.00019841270 + x2 * 2.7557319e-6))));
}
#endif
void main() {
    vec3 n = normalize(vNormal);
    vec3 base = uColor.rgb;
#ifdef WAVES
    vec3 s = sin3(vec3(vWorld.x * 0.35 + uClock * 1.1, vWorld.z * 0.3 - uClock * 0.8,
                       (vWorld.x + vWorld.z) * 0.9 + uClock * 2.0));
    base *= 0.93 + 0.06 * (s.x * s.y + 0.5 * s.z);
#endif
    float diffuse = max(dot(n, kLight), 0.0);
    vec3 c = base * (0.45 + 0.6 * diffuse) * (1.0 - 0.4 * uMetal);
#ifdef SHINY
    vec3 v = normalize(uEye - vWorld);
    vec3 h = normalize(kLight + v);
    float spec = pow(max(dot(n, h), 0.0), 4.0 + 60.0 * uGloss) * uGloss;
    c += spec * mix(vec3(0.5), base, uMetal);
#endif
    float f = clamp((length(uEye - vWorld) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
    oColor = vec4(mix(c, uFogColor, f), uColor.a);
}
)";

const char* kFlatVertex = R"(
layout(location = 0) in vec2 aCorner;
uniform mat4 uMvp;
out vec2 vUv;
void main() {
    vUv = aCorner;
    gl_Position = uMvp * vec4(aCorner - 0.5, 0.0, 1.0);
}
)";

const char* kFlatFragment = R"(
in vec2 vUv;
uniform vec4 uColor;
uniform int uShape;
uniform vec2 uSizePx;
uniform float uFill;
uniform int uTextured;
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

struct Vertex {
    float p[3];
    float n[3];
};

struct MeshData {
    std::vector<Vertex> v;
    std::vector<GLushort> i;
    void add(Vec3 p, Vec3 n) { v.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}}); }
    void quad(GLushort a, GLushort b, GLushort c, GLushort d) { i.insert(i.end(), {a, b, c, a, c, d}); }
};

MeshData boxMesh() {
    MeshData m;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // Two axes across the face.
        Vec3 a = std::fabs(n.y) > 0 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        Vec3 b = Vec3::cross(n, a);
        GLushort base = GLushort(m.v.size());
        for (Vec2 c : {Vec2{-1, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{-1, 1}})
            m.add((n + a * c.x + b * c.y) * 0.5f, n);
        m.quad(base, GLushort(base + 1), GLushort(base + 2), GLushort(base + 3));
    }
    return m;
}

MeshData sphereMesh(int slices = 20, int stacks = 12) {
    MeshData m;
    for (int s = 0; s <= stacks; ++s) {
        float phi = kPi * float(s) / float(stacks);
        for (int k = 0; k <= slices; ++k) {
            float th = 2 * kPi * float(k) / float(slices);
            Vec3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
            m.add(n * 0.5f, n);
        }
    }
    for (int s = 0; s < stacks; ++s)
        for (int k = 0; k < slices; ++k) {
            GLushort a = GLushort(s * (slices + 1) + k), b = GLushort(a + slices + 1);
            m.quad(a, GLushort(a + 1), GLushort(b + 1), b);
        }
    return m;
}

// A cylinder (topRadius 0.5) or a cone (topRadius 0), 1 high, centred; a tube has no caps.
MeshData roundMesh(float topRadius, bool caps = true, int slices = 48) {
    MeshData m;
    const float slope = 0.5f - topRadius;  // the side's radius lost over its height of 1
    for (int k = 0; k <= slices; ++k) {
        float th = 2 * kPi * float(k) / float(slices);
        Vec3 d{std::cos(th), 0, std::sin(th)};
        Vec3 n = Vec3{d.x, slope, d.z}.normalized();
        m.add(d * 0.5f + Vec3{0, -0.5f, 0}, n);
        m.add(d * topRadius + Vec3{0, 0.5f, 0}, n);
    }
    for (int k = 0; k < slices; ++k) {
        GLushort a = GLushort(2 * k);
        m.quad(a, GLushort(a + 2), GLushort(a + 3), GLushort(a + 1));
    }
    for (float y : {-0.5f, 0.5f}) {
        float r = y < 0 ? 0.5f : topRadius;
        if (r <= 0 || !caps) continue;
        Vec3 n{0, y < 0 ? -1.0f : 1.0f, 0};
        GLushort centre = GLushort(m.v.size());
        m.add({0, y, 0}, n);
        for (int k = 0; k <= slices; ++k) {
            float th = 2 * kPi * float(k) / float(slices);
            m.add({std::cos(th) * r, y, std::sin(th) * r}, n);
        }
        for (int k = 0; k < slices; ++k)
            m.i.insert(m.i.end(), {centre, GLushort(centre + 1 + k), GLushort(centre + 2 + k)});
    }
    return m;
}

MeshData ringMesh(float inner = 0.48f, int slices = 96) {
    MeshData m;
    for (int k = 0; k <= slices; ++k) {
        float th = 2 * kPi * float(k) / float(slices);
        Vec3 d{std::cos(th), 0, std::sin(th)};
        m.add(d * inner, {0, 1, 0});
        m.add(d * 0.5f, {0, 1, 0});
    }
    for (int k = 0; k < slices; ++k) {
        GLushort a = GLushort(2 * k);
        m.quad(a, GLushort(a + 2), GLushort(a + 3), GLushort(a + 1));
    }
    return m;
}

MeshData planeMesh(bool upright) {
    MeshData m;
    // "plane" lies in x-z facing up; "quad" stands in x-y facing -z.
    Vec3 n = upright ? Vec3{0, 0, -1} : Vec3{0, 1, 0};
    for (Vec2 c : {Vec2{-0.5f, -0.5f}, Vec2{0.5f, -0.5f}, Vec2{0.5f, 0.5f}, Vec2{-0.5f, 0.5f}})
        m.add(upright ? Vec3{c.x, c.y, 0} : Vec3{c.x, 0, c.y}, n);
    m.quad(0, 1, 2, 3);
    return m;
}

bool transparent(Color c) {
    return c.a < 0.999f;
}

}  // namespace

std::map<std::string, Shape> loadSpriteShapes(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": not valid JSON: " + e.what());
    }
    if (!doc.is_object() || !doc.contains("shapes") || !doc["shapes"].is_object())
        throw std::runtime_error(path + ": expected {\"shapes\": {\"sprite\": \"shape\", ...}}");
    static const std::map<std::string, Shape> names = {
        {"rect", Shape::Rect}, {"round", Shape::Round}, {"circle", Shape::Circle}, {"ring", Shape::Ring}};
    std::map<std::string, Shape> out;
    for (auto& [sprite, v] : doc["shapes"].items()) {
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
    if (refWidth > 0 && refHeight > 0)
        f.scale = std::min(float(windowWidth) / float(refWidth), float(windowHeight) / float(refHeight));
    f.origin = {0.5f * float(windowWidth), 0.5f * float(windowHeight)};
    return f;
}

Vec2 UiFrame::toReference(Vec2 windowPixel, int windowHeight, int refWidth, int refHeight) const {
    const float x = windowPixel.x, y = float(windowHeight) - windowPixel.y;
    const float s = scale > 0 ? scale : 1;
    return {(x - origin.x) / s + 0.5f * float(refWidth), (y - origin.y) / s + 0.5f * float(refHeight)};
}

Painter::Painter(Gl& gl, TextCache& text, std::map<std::string, Shape> shapes)
    : gl_(gl), text_(text), shapes_(std::move(shapes)) {
    flatProgram_ = gl_.program(kFlatVertex, kFlatFragment);
    auto at = [&](GLuint p, const char* n) { return gl_.GetUniformLocation(p, n); };
    for (int v = 0; v < kLitVariants; ++v) {
        const std::string defines =
            std::string(v & kWaves ? "#define WAVES\n" : "") + (v & kShiny ? "#define SHINY\n" : "");
        const GLuint p = gl_.program(kLitVertex, defines + kLitFragment);
        lit_[v] = {p,
                   {at(p, "uModel"), at(p, "uViewProj"), at(p, "uInvScale"), at(p, "uColor"), at(p, "uEye"),
                    at(p, "uFogColor"), at(p, "uFog"), at(p, "uGloss"), at(p, "uMetal"), at(p, "uClock")}};
    }
    flat_ = {at(flatProgram_, "uMvp"),    at(flatProgram_, "uColor"), at(flatProgram_, "uShape"),
             at(flatProgram_, "uSizePx"), at(flatProgram_, "uFill"),  at(flatProgram_, "uTextured"),
             at(flatProgram_, "uTex")};
    buildMeshes();
}

Painter::~Painter() {
    auto drop = [&](Mesh& m) {
        gl_.DeleteBuffers(1, &m.vbo);
        gl_.DeleteBuffers(1, &m.ibo);
        gl_.DeleteVertexArrays(1, &m.vao);
    };
    for (auto& [name, m] : meshes_) drop(m);
    drop(quad_);
    for (const Lit& l : lit_) gl_.DeleteProgram(l.program);
    gl_.DeleteProgram(flatProgram_);
}

void Painter::buildMeshes() {
    auto upload = [&](const MeshData& d) {
        Mesh m;
        gl_.GenVertexArrays(1, &m.vao);
        gl_.BindVertexArray(m.vao);
        gl_.GenBuffers(1, &m.vbo);
        gl_.BindBuffer(GL_ARRAY_BUFFER, m.vbo);
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.v.size() * sizeof(Vertex)), d.v.data(), GL_STATIC_DRAW);
        gl_.GenBuffers(1, &m.ibo);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.i.size() * sizeof(GLushort)), d.i.data(),
                       GL_STATIC_DRAW);
        gl_.EnableVertexAttribArray(0);
        gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        gl_.EnableVertexAttribArray(1);
        gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                reinterpret_cast<const void*>(offsetof(Vertex, n)));
        m.count = GLsizei(d.i.size());
        gl_.BindVertexArray(0);
        return m;
    };
    meshes_["box"] = upload(boxMesh());
    meshes_["sphere"] = upload(sphereMesh());
    meshes_["cylinder"] = upload(roundMesh(0.5f));
    meshes_["cone"] = upload(roundMesh(0));
    meshes_["tube"] = upload(roundMesh(0.5f, false));
    meshes_["ring"] = upload(ringMesh());
    meshes_["plane"] = upload(planeMesh(false));
    meshes_["quad"] = upload(planeMesh(true));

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

const Painter::Mesh* Painter::mesh(const std::string& name) const {
    auto it = meshes_.find(name);
    // Mesh files under assets/ are not drawn yet: a box stands in, so the object is still seen.
    return it != meshes_.end() ? &it->second : &meshes_.at("box");
}

Shape Painter::shapeOf(const std::string& sprite) const {
    auto it = shapes_.find(sprite);
    return it == shapes_.end() ? Shape::Rect : it->second;
}

void Painter::draw(const Engine& engine, int width, int height, double clock) {
    width_ = width;
    height_ = height;
    drawCalls_ = 0;
    makeWantedPortraits(engine);
    gl_.Viewport(0, 0, width, height);
    drawWorld(engine, width, height, clock);
    drawUi(engine, width, height);
    text_.endFrame();
}

void Painter::quad(const float* mvp, Color color, Shape shape, Vec2 sizePx, float fill,
                   const TextCache::Texture* tex) {
    gl_.UniformMatrix4fv(flat_.mvp, 1, GL_FALSE, mvp);
    gl_.Uniform4f(flat_.color, color.r, color.g, color.b, color.a);
    gl_.Uniform1i(flat_.shape, int(shape));
    gl_.Uniform2f(flat_.sizePx, sizePx.x, sizePx.y);
    gl_.Uniform1f(flat_.fill, fill);
    gl_.Uniform1i(flat_.textured, tex ? 1 : 0);
    if (tex) gl_.BindTexture(GL_TEXTURE_2D, tex->id);
    gl_.DrawArrays(GL_TRIANGLES, 0, 6);
    ++drawCalls_;
}

void Painter::drawWorld(const Engine& engine, int width, int height, double clock) {
    const Camera* cam = engine.mainCamera();
    const Color bg = cam ? cam->background : Camera{}.background;
    gl_.ClearColor(bg.r, bg.g, bg.b, 1);
    gl_.DepthMask(GL_TRUE);
    gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!cam) return;

    Vec3 eye;
    Quat camRot;
    cam->object().worldPose(&eye, &camRot, nullptr);
    camRot = camRot.normalized();
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    const float nearClip = std::max(cam->nearClip, 0.01f), farClip = std::max(cam->farClip, nearClip + 0.01f);
    Mat4 proj = cam->orthographic ? ortho(-cam->orthographicSize * aspect, cam->orthographicSize * aspect,
                                          -cam->orthographicSize, cam->orthographicSize, nearClip, farClip)
                                  : perspective(cam->fieldOfView, aspect, nearClip, farClip);
    const Mat4 viewProj = proj * viewOf(eye, camRot);

    // What is drawn after the opaque meshes: translucent meshes, sprites and texts, by sorting order,
    // then farthest first.
    struct Late {
        int order;
        float distance;
        const Component* what;
        Mat4 model;
        Vec3 scale;
    };
    std::vector<Late> late;
    // Wave-shaded meshes (the sea, under everything) are drawn after the other opaque meshes, so the
    // depth test spares the pixels those cover.
    std::vector<Late> under;

    gl_.Enable(GL_DEPTH_TEST);
    gl_.DepthFunc(GL_LEQUAL);
    gl_.Disable(GL_BLEND);
    for (const Lit& l : lit_) {
        gl_.UseProgram(l.program);
        gl_.UniformMatrix4fv(l.u.viewProj, 1, GL_FALSE, viewProj.m);
        gl_.Uniform3f(l.u.eye, eye.x, eye.y, eye.z);
        gl_.Uniform3f(l.u.fogColor, bg.r, bg.g, bg.b);
        gl_.Uniform2f(l.u.fog, 0.35f * farClip, farClip);
        gl_.Uniform1f(l.u.clock, float(std::fmod(clock, 1000.0)));
    }
    GLuint program = lit_[kLitVariants - 1].program;
    auto use = [&](GLuint p) {
        if (program == p) return;
        program = p;
        gl_.UseProgram(p);
        if (p == flatProgram_) gl_.BindVertexArray(quad_.vao);
    };
    auto variantOf = [](const MeshRenderer& r) {
        return (r.mesh == "plane" ? kWaves : 0) | (clampf(r.getFloat("_Glossiness"), 0, 1) > 0 ? kShiny : 0);
    };

    auto drawMesh = [&](const MeshRenderer& r, const Mat4& model, Vec3 s) {
        const Mesh* m = mesh(r.mesh);
        const Lit& l = lit_[variantOf(r)];
        use(l.program);
        auto inv = [](float v) { return std::fabs(v) > 1e-6f ? 1.0f / v : 0.0f; };
        gl_.UniformMatrix4fv(l.u.model, 1, GL_FALSE, model.m);
        gl_.Uniform3f(l.u.invScale, inv(s.x), inv(s.y), inv(s.z));
        gl_.Uniform4f(l.u.color, r.color.r, r.color.g, r.color.b, r.color.a);
        gl_.Uniform1f(l.u.gloss, clampf(r.getFloat("_Glossiness"), 0, 1));
        gl_.Uniform1f(l.u.metal, clampf(r.getFloat("_Metallic"), 0, 1));
        gl_.BindVertexArray(m->vao);
        gl_.DrawElements(GL_TRIANGLES, m->count, GL_UNSIGNED_SHORT, nullptr);
        ++drawCalls_;
    };

    std::function<void(const Object&, const Object::RawPose&)> walk = [&](const Object& o,
                                                                          const Object::RawPose& pose) {
        if (o.getComponent<Canvas>()) return;  // the UI is drawn on the screen, after the world
        bool anyDrawn = false;
        for (const auto& c : o.components())
            if (c->enabled && dynamic_cast<const eng::Renderer*>(c.get())) anyDrawn = true;
        if (anyDrawn) {
            const Quat q = pose.rotation.normalized();
            const Mat4 model = trs(pose.position, q, pose.scale);
            const float dist = Vec3::distance(pose.position, eye);
            for (const auto& c : o.components()) {
                if (!c->enabled) continue;
                if (auto* mr = dynamic_cast<const MeshRenderer*>(c.get())) {
                    if (transparent(mr->color))
                        late.push_back({mr->sortingOrder, dist, mr, model, pose.scale});
                    else if (variantOf(*mr) & kWaves)
                        under.push_back({mr->sortingOrder, dist, mr, model, pose.scale});
                    else
                        drawMesh(*mr, model, pose.scale);
                } else if (auto* r = dynamic_cast<const eng::Renderer*>(c.get())) {
                    late.push_back({r->sortingOrder, dist, r, model, pose.scale});
                }
            }
        }
        for (const ObjectRef& ref : o.children())
            if (const Object* ch = ref.get(); ch && ch->activeInHierarchy()) walk(*ch, ch->foldOnto(pose));
    };
    for (const Object* root : engine.roots())
        if (root->activeInHierarchy()) walk(*root, root->rawWorldPose());
    for (const Late& u : under) drawMesh(static_cast<const MeshRenderer&>(*u.what), u.model, u.scale);

    std::stable_sort(late.begin(), late.end(), [](const Late& a, const Late& b) {
        return a.order != b.order ? a.order < b.order : a.distance > b.distance;
    });
    gl_.Enable(GL_BLEND);
    gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_.DepthMask(GL_FALSE);
    const Vec3 camRight = camRot.right(), camUp = camRot.up();
    for (const Late& l : late) {
        if (auto* mr = dynamic_cast<const MeshRenderer*>(l.what)) {
            drawMesh(*mr, l.model, l.scale);
        } else if (auto* sr = dynamic_cast<const SpriteRenderer*>(l.what)) {
            use(flatProgram_);
            Mat4 mvp = viewProj * l.model * basis({sr->size.x, 0, 0}, {0, sr->size.y, 0}, {0, 0, 1}, {});
            // The shape's edge needs a size in pixels; about 40 per world unit at the battle camera's range.
            if (!drawPicture(sr->sprite, mvp.m, sr->color, 1))
                quad(mvp.m, sr->color, shapeOf(sr->sprite), {sr->size.x * 40, sr->size.y * 40}, 1, nullptr);
        } else if (auto* tm = dynamic_cast<const TextMesh*>(l.what)) {
            constexpr int kPixels = 48;
            const TextCache::Texture* tex = text_.get(tm->text, kPixels);
            if (!tex) continue;
            use(flatProgram_);
            // A line of 48 pixels is 2.4 character sizes high in the world.
            const float perPixel = tm->characterSize * 2.4f / float(kPixels);
            const float w = float(tex->width) * perPixel * std::fabs(l.scale.x);
            const float h = float(tex->height) * perPixel * std::fabs(l.scale.y);
            const Vec3 at{l.model.m[12], l.model.m[13], l.model.m[14]};
            Mat4 mvp = viewProj * basis(camRight * w, camUp * h, Vec3::cross(camRight, camUp), at);
            quad(mvp.m, tm->color, Shape::Rect, {}, 1, tex);
        }
    }
    gl_.DepthMask(GL_TRUE);
    gl_.BindVertexArray(0);
}

void Painter::drawUi(const Engine& engine, int width, int height) {
    const Screen& screen = engine.screen();
    const UiFrame f = UiFrame::fit(width, height, screen.width, screen.height);
    const Mat4 proj = ortho(0, float(width), 0, float(height), -1, 1);
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Enable(GL_BLEND);
    gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_.UseProgram(flatProgram_);
    gl_.BindVertexArray(quad_.vao);
    walkUi(engine, [&](const Object& o, const UiPlacement& at) {
        const Vec2 centre = f.origin + at.centre * f.scale;
        for (const auto& c : o.components()) {
            if (!c->enabled) continue;
            if (auto* img = dynamic_cast<const Image*>(c.get())) {
                Vec2 size{img->size.x * at.scale.x * f.scale, img->size.y * at.scale.y * f.scale};
                if (std::fabs(size.x) < 0.5f || std::fabs(size.y) < 0.5f) continue;
                Mat4 mvp = proj * rect2d(centre, size);
                if (!drawPicture(img->sprite, mvp.m, img->color, clampf(img->fillAmount, 0, 1)))
                    quad(mvp.m, img->color, shapeOf(img->sprite), {std::fabs(size.x), std::fabs(size.y)},
                         clampf(img->fillAmount, 0, 1), nullptr);
            } else if (auto* t = dynamic_cast<const Text*>(c.get())) {
                const int px = int(std::lround(float(t->fontSize) * f.scale));
                const int wrap = int(std::lround(t->size.x * f.scale));
                const TextCache::Texture* tex = text_.get(t->text, px, wrap);
                if (!tex) continue;
                Vec2 size{float(tex->width) * at.scale.x, float(tex->height) * at.scale.y};
                if (std::fabs(size.x) < 0.5f || std::fabs(size.y) < 0.5f) continue;
                // Whole pixels keep the glyphs sharp.
                Vec2 snapped{std::round(centre.x - 0.5f * size.x) + 0.5f * size.x,
                             std::round(centre.y - 0.5f * size.y) + 0.5f * size.y};
                Mat4 mvp = proj * rect2d(snapped, size);
                quad(mvp.m, t->color, Shape::Rect, size, 1, tex);
            }
        }
    });
    gl_.BindVertexArray(0);
}

void Painter::overlay(Vec2 centre, Vec2 size, Color color, Shape shape) {
    const Mat4 mvp = ortho(0, float(width_), 0, float(height_), -1, 1) * rect2d(centre, size);
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Enable(GL_BLEND);
    gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_.UseProgram(flatProgram_);
    gl_.BindVertexArray(quad_.vao);
    quad(mvp.m, color, shape, size, 1, nullptr);
    gl_.BindVertexArray(0);
}

}  // namespace eng::sdl
