/*
 * Builds the vertex and index lists of the primitives in code, with primitive() choosing the
 * function by name. Each function feeds a Builder: add() stores a vertex and hands back its index,
 * tri() and quad() join indices into triangles, and done() sets the closed flag and the radius and
 * gives the mesh away. Indices are 16-bit, so a mesh can hold at most 65536 vertices. Round shapes
 * repeat their first vertices at the full turn, so the step from k to k + 1 needs no wrapping.
 */
#include "platform/backends/sdl/meshes.h"

#include <cmath>
#include <stdexcept>

#include "platform/math.h"

namespace eng::sdl {

namespace {

struct Builder {
    MeshData m;
    uint16_t add(Vec3 p, Vec3 n) {
        m.v.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}});
        return uint16_t(m.v.size() - 1);
    }
    void tri(uint16_t a, uint16_t b, uint16_t c) { m.i.insert(m.i.end(), {a, b, c}); }
    // a, b, c, d in turn around the face, counter-clockwise as seen against the normal's direction
    // (right-handed: (b - a) x (c - a) along the normal).
    void quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        // Split along the diagonal a-c; both halves keep the turning direction of the whole face.
        tri(a, b, c);
        tri(a, c, d);
    }
    MeshData done(bool closed) {
        m.closed = closed;
        // Measured from the vertices as built, such as sqrt(0.75), about 0.87, for the box's
        // corners. The mesh is then moved out, so a builder serves for one mesh.
        for (const MeshVertex& v : m.v)
            m.radius = std::max(m.radius, std::sqrt(v.p[0] * v.p[0] + v.p[1] * v.p[1] + v.p[2] * v.p[2]));
        return std::move(m);
    }
};

MeshData box() {
    Builder b;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Each face has its own four vertices, 24 in all, because a shared corner could not carry
    // three different normals.
    for (const Vec3& n : normals) {
        // Two axes across the face, a x b = n.
        const Vec3 a = std::fabs(n.y) > 0 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        // For n = +x, a is +y and c is +z, and y x z gives +x again, so the corners below wind
        // outward.
        const Vec3 c = Vec3::cross(n, a);
        uint16_t k[4];
        int j = 0;
        for (Vec2 s : {Vec2{-1, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{-1, 1}})
            k[j++] = b.add((n + a * s.x + c * s.y) * 0.5f, n);
        b.quad(k[0], k[1], k[2], k[3]);
    }
    return b.done(true);
}

// Rows run from the top pole to the bottom one, by default 13 rows of 21 vertices. A quad at a
// pole has two corners in one place, so one of its triangles covers nothing.
MeshData sphere(int slices = 20, int stacks = 12) {
    Builder b;
    for (int s = 0; s <= stacks; ++s) {
        const float phi = kPi * float(s) / float(stacks);
        for (int k = 0; k <= slices; ++k) {
            const float th = 2 * kPi * float(k) / float(slices);
            const Vec3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
            b.add(n * 0.5f, n);
        }
    }
    for (int s = 0; s < stacks; ++s)
        for (int k = 0; k < slices; ++k) {
            const uint16_t a = uint16_t(s * (slices + 1) + k), below = uint16_t(a + slices + 1);
            b.quad(a, uint16_t(a + 1), uint16_t(below + 1), below);
        }
    return b.done(true);
}

// A cylinder (topRadius 0.5) or a cone (topRadius 0), 1 high, centred; a tube has no caps.
MeshData round(float topRadius, bool caps, int slices = 48) {
    Builder b;
    const float slope = 0.5f - topRadius;  // the side's radius lost over its height of 1
    for (int k = 0; k <= slices; ++k) {
        const float th = 2 * kPi * float(k) / float(slices);
        const Vec3 d{std::cos(th), 0, std::sin(th)};
        // The normal tilts up by as much as the side narrows: a cone has slope 0.5 and a normal
        // about 0.89 outward and 0.45 up, a cylinder slope 0 and a level normal.
        const Vec3 n = Vec3{d.x, slope, d.z}.normalized();
        b.add(d * 0.5f + Vec3{0, -0.5f, 0}, n);
        b.add(d * topRadius + Vec3{0, 0.5f, 0}, n);
    }
    for (int k = 0; k < slices; ++k) {
        const uint16_t a = uint16_t(2 * k);
        b.quad(a, uint16_t(a + 1), uint16_t(a + 3), uint16_t(a + 2));
    }
    // Caps add their own rim vertices, since those of the side carry sideways normals. A cone's
    // top has radius 0 and gets no cap.
    for (float y : {-0.5f, 0.5f}) {
        const float r = y < 0 ? 0.5f : topRadius;
        if (r <= 0 || !caps) continue;
        const Vec3 n{0, y < 0 ? -1.0f : 1.0f, 0};
        const uint16_t centre = b.add({0, y, 0}, n);
        for (int k = 0; k <= slices; ++k) {
            const float th = 2 * kPi * float(k) / float(slices);
            b.add({std::cos(th) * r, y, std::sin(th) * r}, n);
        }
        for (int k = 0; k < slices; ++k) {
            const uint16_t p = uint16_t(centre + 1 + k), q = uint16_t(centre + 2 + k);
            // The angle runs from +x towards +z, and x x z is -y, so rising order faces down and
            // the top cap swaps p and q.
            if (y < 0)
                b.tri(centre, p, q);
            else
                b.tri(centre, q, p);
        }
    }
    return b.done(caps);
}

MeshData ring(float inner = 0.48f, int slices = 96) {
    Builder b;
    for (int k = 0; k <= slices; ++k) {
        const float th = 2 * kPi * float(k) / float(slices);
        const Vec3 d{std::cos(th), 0, std::sin(th)};
        b.add(d * inner, {0, 1, 0});
        b.add(d * 0.5f, {0, 1, 0});
    }
    for (int k = 0; k < slices; ++k) {
        // Even indices lie on the inner edge, odd ones on the outer.
        const uint16_t a = uint16_t(2 * k);
        b.quad(a, uint16_t(a + 2), uint16_t(a + 3), uint16_t(a + 1));
    }
    return b.done(false);
}

// The sea is a plane hundreds of units across whose waves are worked out at the vertices, so the grid
// is fine enough for the shortest wave (about 8 units at the battle's scale of 320).
MeshData plane(int cells = 128) {
    // At a scale of 320 a cell is 320 / 128 = 2.5 units, so a wave of 8 units spans about three
    // cells. The grid has 129 x 129 = 16641 vertices; more than 255 cells would overflow the
    // 16-bit indices.
    Builder b;
    for (int r = 0; r <= cells; ++r)
        for (int c = 0; c <= cells; ++c)
            b.add({float(c) / float(cells) - 0.5f, 0, float(r) / float(cells) - 0.5f}, {0, 1, 0});
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c) {
            const uint16_t a = uint16_t(r * (cells + 1) + c), next = uint16_t(a + cells + 1);
            b.quad(a, next, uint16_t(next + 1), uint16_t(a + 1));
        }
    return b.done(false);
}

MeshData quad() {
    Builder b;
    // The corners go up first, then right: y x x is -z.
    const Vec3 n{0, 0, -1};
    uint16_t k[4];
    int j = 0;
    for (Vec2 c : {Vec2{-0.5f, -0.5f}, Vec2{-0.5f, 0.5f}, Vec2{0.5f, 0.5f}, Vec2{0.5f, -0.5f}})
        k[j++] = b.add({c.x, c.y, 0}, n);
    b.quad(k[0], k[1], k[2], k[3]);
    return b.done(false);
}

}  // namespace

const std::vector<std::string>& primitiveNames() {
    static const std::vector<std::string> names = {"box",  "sphere", "cylinder", "cone",
                                                   "tube", "ring",   "plane",    "quad"};
    return names;
}

// Builds the mesh anew on each call. A new shape needs both a branch here and its name in
// primitiveNames().
MeshData primitive(const std::string& name) {
    if (name == "box") return box();
    if (name == "sphere") return sphere();
    if (name == "cylinder") return round(0.5f, true);
    if (name == "cone") return round(0, true);
    if (name == "tube") return round(0.5f, false);
    if (name == "ring") return ring();
    if (name == "plane") return plane();
    if (name == "quad") return quad();
    throw std::out_of_range("no primitive mesh \"" + name + "\"");
}

}  // namespace eng::sdl
