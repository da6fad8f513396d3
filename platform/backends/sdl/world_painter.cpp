// The painter's world: the main camera's view of the mesh renderers, sprites and 3-D texts.
//
// A phone's GPU, and Mesa's software rasteriser on a small machine, spend a battle frame's time on
// pixels, so the work is done per vertex: the light, the fog and the sea's waves are worked out at
// the meshes' corners and the pixels only take the colour in between. What lies wholly outside the
// view is left out, the far side of closed meshes is not drawn, and the opaque meshes are drawn
// grouped by program and mesh.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/backends/sdl/list_file.h"
#include "platform/backends/sdl/matrix.h"
#include "platform/backends/sdl/meshes.h"
#include "platform/backends/sdl/painter.h"
#include "platform/engine.h"

namespace eng::sdl {

namespace {

// Compiled in variants (WAVES for the sea, SHINY for a glossy material), so that what a mesh does not
// use costs nothing.
const char* kLitVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform vec3 uInvScale;
uniform vec4 uColor;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform vec2 uMaterial;  // glossiness, metallic
uniform float uClock;
out vec4 vColor;
// Toward the sun: high, a little to the right and behind the camera.
const vec3 kLight = vec3(0.318, 0.908, -0.272);
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    // The inverse transpose of rotation x scale, without a matrix inverse; a flat axis gives no normal.
    vec3 n = mat3(uModel) * (aNormal * uInvScale * uInvScale);
    n *= inversesqrt(max(dot(n, n), 1e-20));
    vec3 base = uColor.rgb;
#ifdef WAVES
    vec3 s = sin(vec3(w.x * 0.35 + uClock * 1.1, w.z * 0.3 - uClock * 0.8, (w.x + w.z) * 0.55 + uClock * 2.0));
    base *= 0.93 + 0.06 * (s.x * s.y + 0.5 * s.z);
#endif
    float diffuse = max(dot(n, kLight), 0.0);
    vec3 c = base * (0.45 + 0.6 * diffuse) * (1.0 - 0.4 * uMaterial.y);
    vec3 toEye = uEye - w.xyz;
    float dist = length(toEye);
#ifdef SHINY
    vec3 h = normalize(kLight + toEye / max(dist, 1e-6));
    float spec = pow(max(dot(n, h), 0.0), 4.0 + 60.0 * uMaterial.x) * uMaterial.x;
    c += spec * mix(vec3(0.5), base, uMaterial.y);
#endif
    float f = clamp((dist - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
    vColor = vec4(mix(c, uFogColor, f), uColor.a);
    gl_Position = uViewProj * w;
}
)";

const char* kLitFragment = R"(
in vec4 vColor;
out vec4 oColor;
void main() {
    oColor = vColor;
}
)";

// Decides the pass: below 0.999 a mesh is blended in the late pass, and from there up it is drawn
// with blending off, so its alpha has no effect.
bool transparent(Color c) {
    return c.a < 0.999f;
}

// Grows a bounding radius to cover a stretched object whatever its rotation: a scale of (1, -3, 2)
// gives 3.
float maxAbs(Vec3 s) {
    return std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
}

// `what` opens the error message, so callers pass the file, the clip and the key.
Vec3 vec3(const nlohmann::json& v, const std::string& what) {
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
        throw std::runtime_error(what + " must be [x, y, z]");
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

}  // namespace

std::map<std::string, Clip> loadClips(const std::string& path) {
    const nlohmann::json clips = readListFile(path, "clips", "{\"clips\": {\"controller\": {...}, ...}}");
    std::map<std::string, Clip> out;
    for (auto& [name, v] : clips.items()) {
        const std::string what = path + ": clip \"" + name + "\"";
        // contains() comes before each lookup because reading a missing key of a const json object
        // is undefined. The seconds must be above 0 since animated() divides by them.
        if (!v.is_object() || !v.contains("bool") || !v["bool"].is_string() || !v.contains("seconds") ||
            !v["seconds"].is_number() || v["seconds"].get<float>() <= 0)
            throw std::runtime_error(what + ": needs \"bool\" (a name) and \"seconds\" (above 0)");
        Clip c;
        c.boolName = v["bool"].get<std::string>();
        c.seconds = v["seconds"].get<float>();
        c.move = v.contains("move") ? vec3(v["move"], what + ": \"move\"") : Vec3{};
        c.turn = v.contains("turn") ? vec3(v["turn"], what + ": \"turn\"") : Vec3{};
        out[name] = c;
    }
    return out;
}

void Painter::buildWorld() {
    auto at = [&](GLuint p, const char* n) { return gl_.GetUniformLocation(p, n); };
    for (int v = 0; v < kLitVariants; ++v) {
        // The index is a set of bits, the same ones variantOf() in drawWorld() combines, so
        // lit_[kWaves | kShiny] is the program with both defines.
        const std::string defines =
            std::string(v & kWaves ? "#define WAVES\n" : "") + (v & kShiny ? "#define SHINY\n" : "");
        const GLuint p = gl_.program(defines + kLitVertex, kLitFragment);
        // The locations must follow the order of the struct's fields, as a swap would compile and
        // feed the wrong uniform. One that a variant does not use is -1, which GL ignores when it
        // is set, so drawWorld() can treat the variants alike.
        lit_[v] = {p,
                   {at(p, "uModel"), at(p, "uViewProj"), at(p, "uInvScale"), at(p, "uColor"), at(p, "uEye"),
                    at(p, "uFogColor"), at(p, "uFog"), at(p, "uMaterial"), at(p, "uClock")}};
    }
    for (const std::string& name : primitiveNames()) {
        const MeshData d = primitive(name);
        Mesh m;
        gl_.GenVertexArrays(1, &m.vao);
        gl_.BindVertexArray(m.vao);
        gl_.GenBuffers(1, &m.vbo);
        gl_.BindBuffer(GL_ARRAY_BUFFER, m.vbo);
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.v.size() * sizeof(MeshVertex)), d.v.data(),
                       GL_STATIC_DRAW);
        gl_.GenBuffers(1, &m.ibo);
        // The vertex array records this binding, so it must be bound by now, and the index buffer
        // must not be unbound before it is.
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.i.size() * sizeof(uint16_t)), d.i.data(),
                       GL_STATIC_DRAW);
        // Locations 0 and 1 are the position and normal of the shader above and of the portraits'
        // shader, which draws these same vertex arrays.
        gl_.EnableVertexAttribArray(0);
        gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
        gl_.EnableVertexAttribArray(1);
        gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                                reinterpret_cast<const void*>(offsetof(MeshVertex, n)));
        m.count = GLsizei(d.i.size());
        m.closed = d.closed;
        m.radius = d.radius;
        // Unbinding here keeps later buffer bindings from changing this mesh's recorded state.
        gl_.BindVertexArray(0);
        meshes_[name] = m;
    }
}

// The program ids stay in lit_ after deletion, so buildWorld() has to run again before anything
// more is drawn.
void Painter::dropWorld() {
    for (auto& [name, m] : meshes_) {
        gl_.DeleteBuffers(1, &m.vbo);
        gl_.DeleteBuffers(1, &m.ibo);
        gl_.DeleteVertexArrays(1, &m.vao);
    }
    meshes_.clear();
    for (Lit& l : lit_) gl_.DeleteProgram(l.program);
}

// Never returns null, and callers rely on that. The box must exist, so buildWorld() has to run
// first; without it at() throws.
const Painter::Mesh* Painter::mesh(const std::string& name) const {
    auto it = meshes_.find(name);
    // Mesh files under assets/ are not drawn yet: a box stands in, so the object is still seen.
    return it != meshes_.end() ? &it->second : &meshes_.at("box");
}

// Returns the pose moved along the clip while the animator's bool is true. The move is added along
// the axes the pose is given in, while the turn is multiplied on the right and so goes about the
// object's own axes.
Object::RawPose Painter::animated(const Object& o, const Object::RawPose& pose, double clock) {
    if (clips_.empty()) return pose;
    const Animator* a = o.getComponent<Animator>();
    if (!a || !a->enabled) return pose;
    auto clip = clips_.find(a->controller);
    if (clip == clips_.end() || !a->getBool(clip->second.boolName)) return pose;
    // try_emplace keeps the first start time. A two-second clip first seen at clock 10 is halfway
    // at 11 and, being clamped, holds its end from 12 on.
    Playing& p = playing_.try_emplace(a, Playing{clock, 0}).first->second;
    p.seen = frames_;
    const float t = clampf(float((clock - p.start) / double(clip->second.seconds)), 0, 1);
    Object::RawPose out = pose;
    out.position = pose.position + clip->second.move * t;
    out.rotation = pose.rotation * Quat::euler(clip->second.turn * t);
    return out;
}

// Works in three steps: send the frame's values to the lit programs, walk the object tree into
// opaque_ and late_, then draw the two lists in that order. The opaque meshes fill the depth
// buffer first, so the blended items after them are hidden where something solid stands in front.
// Without a main camera it only clears the screen to the default background.
void Painter::drawWorld(const Engine& engine, int width, int height, double clock) {
    const Camera* cam = engine.mainCamera();
    const Color bg = cam ? cam->background : Camera{}.background;
    gl_.ClearColor(bg.r, bg.g, bg.b, 1);
    // The late pass and other drawing may switch depth writing off, and glClear would then leave
    // the old depths in place.
    gl_.DepthMask(GL_TRUE);
    gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!cam) return;

    Vec3 eye;
    Quat camRot;
    cam->object().worldPose(&eye, &camRot, nullptr);
    camRot = camRot.normalized();
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    // Keeps the near plane above zero and the far plane beyond it, so the projection has a depth
    // range to divide by: 0 and 0 become 0.01 and 0.02.
    const float nearClip = std::max(cam->nearClip, 0.01f), farClip = std::max(cam->farClip, nearClip + 0.01f);
    const Mat4 proj = cam->orthographic
                          ? ortho(-cam->orthographicSize * aspect, cam->orthographicSize * aspect,
                                  -cam->orthographicSize, cam->orthographicSize, nearClip, farClip)
                          : perspective(cam->fieldOfView, aspect, nearClip, farClip);
    const Mat4 viewProj = proj * viewOf(eye, camRot);
    const Frustum view(viewProj);

    // Uniforms belong to a program, so each variant gets the values shared by the whole frame
    // here; drawMesh() then sets just those of the object.
    for (const Lit& l : lit_) {
        gl_.UseProgram(l.program);
        gl_.UniformMatrix4fv(l.u.viewProj, 1, GL_FALSE, viewProj.m);
        gl_.Uniform3f(l.u.eye, eye.x, eye.y, eye.z);
        gl_.Uniform3f(l.u.fogColor, bg.r, bg.g, bg.b);
        // With a far plane of 200 the fog starts at 70, is half at 135 and full at 200, where
        // meshes have faded into the background colour.
        gl_.Uniform2f(l.u.fog, 0.35f * farClip, farClip);
        // Wrapping the clock before it becomes a float keeps its small steps: near 100000 seconds
        // a float moves in steps of 1/128 second.
        gl_.Uniform1f(l.u.clock, float(std::fmod(clock, 1000.0)));
    }

    // Gather: opaque meshes to draw grouped, the rest (translucent meshes, sprites, texts) after them.
    opaque_.clear();
    late_.clear();
    // Any renderer with the plane mesh is drawn as the sea.
    auto variantOf = [](const MeshRenderer& r) {
        return (r.mesh == "plane" ? kWaves : 0) | (clampf(r.getFloat("_Glossiness"), 0, 1) > 0 ? kShiny : 0);
    };
    // Counted up before the walk, so the marks animated() leaves in this frame differ from those
    // of the last one.
    ++frames_;
    // The lambda is handed itself as `self` so that it can recurse. Returning at a Canvas leaves
    // out everything below it as well.
    auto walk = [&](auto& self, const Object& o, const Object::RawPose& placed) -> void {
        if (o.getComponent<Canvas>()) return;  // the UI is drawn on the screen, after the world
        const Object::RawPose pose = animated(o, placed, clock);
        bool anyDrawn = false;
        for (const auto& c : o.components())
            if (c->enabled && dynamic_cast<const eng::Renderer*>(c.get())) anyDrawn = true;
        if (anyDrawn) {
            const float dist = Vec3::distance(pose.position, eye);
            const float size = maxAbs(pose.scale);
            bool haveModel = false;
            Mat4 model;
            // Builds the matrix at most once per object, and not at all when its renderers are all
            // out of view.
            auto modelOf = [&]() -> const Mat4& {
                if (!haveModel) model = trs(pose.position, pose.rotation.normalized(), pose.scale);
                haveModel = true;
                return model;
            };
            for (const auto& c : o.components()) {
                if (!c->enabled) continue;
                if (auto* mr = dynamic_cast<const MeshRenderer*>(c.get())) {
                    const Mesh* m = mesh(mr->mesh);
                    // Tests a sphere round the object's position: the mesh's own radius times the
                    // largest scale.
                    if (!view.touches(pose.position, m->radius * size)) continue;
                    const int variant = variantOf(*mr);
                    const Item item{mr->sortingOrder, dist, mr, m, variant, modelOf(), pose.scale};
                    (transparent(mr->color) ? late_ : opaque_).push_back(item);
                } else if (auto* sr = dynamic_cast<const SpriteRenderer*>(c.get())) {
                    // 0.71 is just over half the square root of 2, so the radius reaches a
                    // square's corners: a 2 by 2 sprite gets 1.42 where 1.414 is needed.
                    const float r = 0.71f * std::max(std::fabs(sr->size.x), std::fabs(sr->size.y)) * size;
                    if (!view.touches(pose.position, r)) continue;
                    late_.push_back({sr->sortingOrder, dist, sr, nullptr, 0, modelOf(), pose.scale});
                } else if (auto* r = dynamic_cast<const eng::Renderer*>(c.get())) {
                    // The remaining renderers, such as texts, skip the view test. This branch has
                    // to come last, since it would match meshes and sprites too.
                    late_.push_back({r->sortingOrder, dist, r, nullptr, 0, modelOf(), pose.scale});
                }
            }
        }
        // Children are folded onto the animated pose, so they follow their parent's clip.
        for (const ObjectRef& ref : o.children())
            if (const Object* ch = ref.get(); ch && ch->activeInHierarchy())
                self(self, *ch, ch->foldOnto(pose));
    };
    for (const Object* root : engine.roots())
        if (root->activeInHierarchy()) walk(walk, *root, root->rawWorldPose());
    // Drops the animators that did not play in this frame. A clip whose bool went false therefore
    // starts over next time, and the pointer of a destroyed animator does not stay behind as a
    // key.
    for (auto it = playing_.begin(); it != playing_.end();)
        it = it->second.seen == frames_ ? std::next(it) : playing_.erase(it);

    // The state a draw needs, set only when it changes.
    GLuint program = 0;
    const Mesh* bound = nullptr;
    // -1 stands for not known yet, so the first mesh sets the state whatever earlier drawing left.
    int cull = -1;    // GL_CULL_FACE on (1) or off (0)
    int mirror = -1;  // the model turns the winding over (1)
    auto use = [&](GLuint p) {
        if (program == p) return;
        program = p;
        gl_.UseProgram(p);
        // Forgetting the bound mesh makes the next drawMesh() bind its vertex array again, which
        // is needed once the flat program has bound the quad's.
        bound = nullptr;
        if (p == flatProgram_) {
            // drawPicture() binds no vertex array of its own, so its six vertices come from the
            // one bound here.
            gl_.BindVertexArray(quad_.vao);
            if (cull != 0) gl_.Disable(GL_CULL_FACE);
            cull = 0;
        }
    };
    auto drawMesh = [&](const Item& it) {
        const auto& r = static_cast<const MeshRenderer&>(*it.what);
        const Lit& l = lit_[it.variant];
        use(l.program);
        // An open mesh can be seen from behind, so culling is for closed ones alone.
        const int wantCull = it.mesh->closed ? 1 : 0;
        if (wantCull != cull) {
            wantCull ? gl_.Enable(GL_CULL_FACE) : gl_.Disable(GL_CULL_FACE);
            cull = wantCull;
        }
        // The meshes are wound counter-clockwise round their outward normals in the engine's frame;
        // the view's change to GL's handedness shows them clockwise, and a model with an odd number of
        // negative scales turns that over again.
        const int wantMirror = (it.scale.x * it.scale.y * it.scale.z < 0) ? 1 : 0;
        // A scale of (-1, 1, 1) has a negative product and needs GL_CCW, while (-1, -1, 1) is
        // positive and keeps GL_CW. The winding is left alone while culling is off, where it makes
        // no difference.
        if (wantCull && wantMirror != mirror) {
            gl_.FrontFace(wantMirror ? GL_CCW : GL_CW);
            mirror = wantMirror;
        }
        // An axis scaled to nothing gives 0 instead of a division by zero.
        auto inv = [](float v) { return std::fabs(v) > 1e-6f ? 1.0f / v : 0.0f; };
        gl_.UniformMatrix4fv(l.u.model, 1, GL_FALSE, it.model.m);
        gl_.Uniform3f(l.u.invScale, inv(it.scale.x), inv(it.scale.y), inv(it.scale.z));
        gl_.Uniform4f(l.u.color, r.color.r, r.color.g, r.color.b, r.color.a);
        gl_.Uniform2f(l.u.material, clampf(r.getFloat("_Glossiness"), 0, 1),
                      clampf(r.getFloat("_Metallic"), 0, 1));
        if (bound != it.mesh) {
            gl_.BindVertexArray(it.mesh->vao);
            bound = it.mesh;
        }
        gl_.DrawElements(GL_TRIANGLES, it.mesh->count, GL_UNSIGNED_SHORT, nullptr);
        ++drawCalls_;
    };

    gl_.Enable(GL_DEPTH_TEST);
    gl_.DepthFunc(GL_LEQUAL);
    gl_.Disable(GL_BLEND);
    // Grouped by program and mesh; the sea (under everything) last, so the depth test spares the pixels
    // the rest covers.
    std::sort(opaque_.begin(), opaque_.end(), [](const Item& a, const Item& b) {
        // When just one of the two is the sea, a goes first exactly if b is the sea.
        const bool seaA = a.variant & kWaves, seaB = b.variant & kWaves;
        if (seaA != seaB) return seaB;
        if (a.variant != b.variant) return a.variant < b.variant;
        // The order of the pointers means nothing; it brings equal meshes together, so drawMesh()
        // can skip binding them again.
        return a.mesh < b.mesh;
    });
    for (const Item& it : opaque_) drawMesh(it);

    // By sorting order, then farthest first.
    std::stable_sort(late_.begin(), late_.end(), [](const Item& a, const Item& b) {
        // An item of order 1 is drawn after one of order 0 at whatever distance. Ties keep the
        // order of the walk because the sort is stable, so they do not swap from frame to frame.
        return a.order != b.order ? a.order < b.order : a.distance > b.distance;
    });
    gl_.Enable(GL_BLEND);
    gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The depth test stays on, but blended items write no depth, so one does not cut a hole in
    // another drawn after it.
    gl_.DepthMask(GL_FALSE);
    const Vec3 camRight = camRot.right(), camUp = camRot.up();
    for (const Item& l : late_) {
        // The mesh is null for sprites and texts, so this picks out the translucent meshes.
        if (l.mesh) {
            drawMesh(l);
        } else if (auto* sr = dynamic_cast<const SpriteRenderer*>(l.what)) {
            use(flatProgram_);
            // The basis stretches the quad to the sprite's size before the model places it, so a
            // sprite turns with its object, unlike a text, which faces the camera.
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
            // At character size 1 a pixel is 0.05 units, so a texture 96 pixels wide spans 4.8.
            // The absolute scale keeps a mirrored object from mirroring its text.
            const float w = float(tex->width) * perPixel * std::fabs(l.scale.x);
            const float h = float(tex->height) * perPixel * std::fabs(l.scale.y);
            // Elements 12 to 14 are the translation column; the object's rotation is left out
            // because the camera's axes replace it.
            const Vec3 at{l.model.m[12], l.model.m[13], l.model.m[14]};
            Mat4 mvp = viewProj * basis(camRight * w, camUp * h, Vec3::cross(camRight, camUp), at);
            quad(mvp.m, tm->color, Shape::Rect, {}, 1, tex);
        }
    }
    // Culling goes off and depth writing back on for whatever draws next; blending and the depth
    // test are left on.
    gl_.Disable(GL_CULL_FACE);
    gl_.DepthMask(GL_TRUE);
    gl_.BindVertexArray(0);
}

}  // namespace eng::sdl
