/*
 * Renders an object tree into a new square texture through a temporary framebuffer. The
 * constructor builds the shader program; render() then has gather() flatten the tree into parts,
 * measures them along the camera's axes, fits an orthographic projection round them and draws each
 * part through the caller's callback. The framebuffer and its depth buffer last for one call,
 * while the texture passes to the caller, who has to see it deleted.
 */
#include "platform/backends/sdl/portraits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/backends/sdl/matrix.h"
#include "platform/display.h"
#include "platform/object.h"

namespace eng::sdl {

namespace {

// The normal is multiplied by the inverse scale twice because uModel multiplies by the scale once
// more: for a scale of 2, 2 * 0.5 * 0.5 leaves the 0.5 that a normal needs.
const char* kVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform vec3 uInvScale;
out vec3 vNormal;
void main() {
    vNormal = mat3(uModel) * (aNormal * uInvScale * uInvScale);
    gl_Position = uViewProj * (uModel * vec4(aPos, 1.0));
}
)";

// A studio light: a key from above on the viewer's left, a weaker fill from the right, no fog.
const char* kFragment = R"(
in vec3 vNormal;
uniform vec4 uColor;
out vec4 oColor;
const vec3 kKey = vec3(-0.45, 0.75, -0.48);
const vec3 kFill = vec3(0.7, 0.2, -0.68);
void main() {
    vec3 n = normalize(vNormal);
    float light = 0.4 + 0.6 * max(dot(n, kKey), 0.0) + 0.25 * max(dot(n, kFill), 0.0);
    oColor = vec4(uColor.rgb * light, 1.0);
}
)";

// The renderer is borrowed from the object tree, so a Part must not outlive it. The scale is kept
// beside the matrix for the shader's uInvScale.
struct Part {
    const MeshRenderer* renderer;
    Mat4 model;
    Vec3 scale;
};

// Walks depth first, folding each child's pose onto its parent's. An inactive child drops out with
// all below it, but the root's own flag is not asked, so an inactive template still gets a
// portrait.
void gather(const Object& o, const Object::RawPose& pose, std::vector<Part>& out) {
    for (const auto& c : o.components())
        if (auto* mr = dynamic_cast<const MeshRenderer*>(c.get()); mr && mr->enabled && mr->color.a > 0.01f)
            out.push_back({mr, trs(pose.position, pose.rotation.normalized(), pose.scale), pose.scale});
    for (const ObjectRef& ref : o.children())
        if (const Object* ch = ref.get(); ch && ch->activeSelf()) gather(*ch, ch->foldOnto(pose), out);
}

}  // namespace

PortraitRenderer::PortraitRenderer(const Gl& gl) : gl_(gl) {
    program_ = gl_.program(kVertex, kFragment);
    model_ = gl_.GetUniformLocation(program_, "uModel");
    viewProj_ = gl_.GetUniformLocation(program_, "uViewProj");
    invScale_ = gl_.GetUniformLocation(program_, "uInvScale");
    color_ = gl_.GetUniformLocation(program_, "uColor");
}

// The Gl and its context must still be there when this runs, as the program is deleted through
// them.
PortraitRenderer::~PortraitRenderer() {
    if (program_) gl_.DeleteProgram(program_);
}

Picture PortraitRenderer::render(const Object& root, int size, const DrawMesh& draw,
                                 std::string* problem) const {
    std::vector<Part> parts;
    gather(root, root.foldOnto(Object::RawPose{}), parts);
    if (parts.empty()) {
        if (problem) *problem = "its template \"" + root.name + "\" draws no mesh";
        return {};
    }
    // The camera's axes: it looks from ahead-left and above toward the model's middle.
    const Vec3 toEye = Vec3{0.8f, 0.55f, -1.0f}.normalized();
    // f points from the eye into the scene and is never parallel to the world's up, so the cross
    // product below has a length to normalise.
    const Vec3 f = -toEye;
    const Vec3 right = Vec3::cross({0, 1, 0}, f).normalized();
    const Vec3 up = Vec3::cross(f, right);
    // Frame every corner of every unit primitive, in the camera's axes.
    float lo[3], hi[3];
    // The box starts inside out, so the first corner sets both ends; parts is known not to be
    // empty here.
    for (int i = 0; i < 3; ++i) lo[i] = std::numeric_limits<float>::max(), hi[i] = -lo[i];
    for (const Part& p : parts)
        for (int k = 0; k < 8; ++k) {
            // The bits of k choose the corner: k = 5 is binary 101 and gives (0.5, -0.5, 0.5).
            const Vec3 w = p.model.apply({k & 1 ? 0.5f : -0.5f, k & 2 ? 0.5f : -0.5f, k & 4 ? 0.5f : -0.5f});
            const float v[3] = {Vec3::dot(w, right), Vec3::dot(w, up), Vec3::dot(w, f)};
            for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], v[i]), hi[i] = std::max(hi[i], v[i]);
        }
    // A figure much taller than wide is shown from its top down, where a captain's hat and face are.
    const float wide = hi[0] - lo[0], tall = hi[1] - lo[1];
    // With wide 1 and tall 3 the span is 2.4, less than tall, so cy hangs the frame from the top
    // and the feet are cut off. When tall is no more than wide, the span is wide and the whole
    // figure is centred.
    const float span = std::max(wide, std::min(tall, 0.7f * tall + 0.3f * wide));
    // Six per cent of margin; the small constant keeps half above zero, since the rows divide by
    // it, even if all corners fall on one point.
    const float half = 0.5f * span * 1.06f + 1e-4f;
    const float cx = 0.5f * (lo[0] + hi[0]);
    const float cy = tall > span ? hi[1] + 0.03f * span - half : 0.5f * (lo[1] + hi[1]);
    // One unit of room at each end keeps fa - n at 2 or more, so flat models do not divide by
    // zero.
    const float n = lo[2] - 1, fa = hi[2] + 1;
    // Orthographic, rows top-down like a picture file's: y is mirrored, so the texture reads upright.
    Mat4 vp;
    // Depths from n to fa map to -1 to 1: with n = -1 and fa = 3 the factor is 0.5 and the offset
    // -0.5.
    const Vec3 rows[3] = {right * (1 / half), up * (-1 / half), f * (2 / (fa - n))};
    const float offs[3] = {-cx / half, cy / half, -(fa + n) / (fa - n)};
    for (int r = 0; r < 3; ++r) {
        // The matrix is stored column by column, as GL reads it when the transpose argument is
        // GL_FALSE.
        vp.m[0 * 4 + r] = rows[r].x;
        vp.m[1 * 4 + r] = rows[r].y;
        vp.m[2 * 4 + r] = rows[r].z;
        vp.m[3 * 4 + r] = offs[r];
    }
    vp.m[3] = vp.m[7] = vp.m[11] = 0;
    vp.m[15] = 1;

    Picture pic;
    pic.width = pic.height = size;
    gl_.GenTextures(1, &pic.id);
    gl_.BindTexture(GL_TEXTURE_2D, pic.id);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint fbo = 0, depth = 0;
    gl_.GenFramebuffers(1, &fbo);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pic.id, 0);
    gl_.GenRenderbuffers(1, &depth);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, depth);
    gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
    gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // An incomplete framebuffer skips the drawing but still reaches the clean-up below, so the
    // temporary objects are freed either way.
    const bool complete = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        gl_.Viewport(0, 0, size, size);
        gl_.ClearColor(0, 0, 0, 0);
        // glClear obeys the depth mask, so writing has to be on before the depth buffer is
        // cleared.
        gl_.DepthMask(GL_TRUE);
        gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl_.Enable(GL_DEPTH_TEST);
        gl_.DepthFunc(GL_LEQUAL);
        gl_.Disable(GL_BLEND);
        // The mirrored projection turns every face's winding round: nothing may be culled by it.
        gl_.Disable(GL_CULL_FACE);
        gl_.UseProgram(program_);
        gl_.UniformMatrix4fv(viewProj_, 1, GL_FALSE, vp.m);
        auto inv = [](float v) { return std::fabs(v) > 1e-6f ? 1.0f / v : 0.0f; };
        for (const Part& p : parts) {
            gl_.UniformMatrix4fv(model_, 1, GL_FALSE, p.model.m);
            gl_.Uniform3f(invScale_, inv(p.scale.x), inv(p.scale.y), inv(p.scale.z));
            const Color c = p.renderer->color;
            gl_.Uniform4f(color_, c.r, c.g, c.b, 1);
            // The callback binds its own vertex array but must leave program_ in use, because the
            // uniforms just set belong to it.
            draw(p.renderer->mesh);
        }
    }
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.DeleteRenderbuffers(1, &depth);
    gl_.DeleteFramebuffers(1, &fbo);
    gl_.BindVertexArray(0);
    if (!complete) {
        gl_.DeleteTextures(1, &pic.id);
        if (problem) *problem = "the driver cannot render into a texture";
        return {};
    }
    // This comes after the drawing because mipmaps hold whatever the texture contained when they
    // were made.
    gl_.BindTexture(GL_TEXTURE_2D, pic.id);
    gl_.smoothSampling(true);
    return pic;
}

}  // namespace eng::sdl
