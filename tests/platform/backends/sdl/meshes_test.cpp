#include "platform/backends/sdl/meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using eng::sdl::MeshData;

namespace {

struct V3 {
    double x, y, z;
};
V3 sub(const float* a, const float* b) {
    return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The painter skips the far side of closed meshes by their winding: a triangle wound against its
// normals would leave a hole where the mesh faces the camera.
TEST(Meshes, EveryTriangleIsWoundAlongItsNormalsAndClosedMeshesAreTheSolids) {
    const std::map<std::string, bool> closed = {{"box", true},    {"sphere", true}, {"cylinder", true},
                                                {"cone", true},   {"tube", false},  {"ring", false},
                                                {"plane", false}, {"quad", false}};
    for (const std::string& name : eng::sdl::primitiveNames()) {
        SCOPED_TRACE(name);
        const MeshData m = eng::sdl::primitive(name);
        EXPECT_EQ(m.closed, closed.at(name));
        ASSERT_EQ(m.i.size() % 3, 0u);
        int against = 0, faces = 0;
        for (size_t t = 0; t < m.i.size(); t += 3) {
            const auto &a = m.v.at(m.i[t]), &b = m.v.at(m.i[t + 1]), &c = m.v.at(m.i[t + 2]);
            const V3 n = cross(sub(b.p, a.p), sub(c.p, a.p));
            const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (len < 1e-6) continue;  // no area: at the cone's apex and the sphere's poles
            ++faces;
            const float* vn = a.n;
            if ((n.x * vn[0] + n.y * vn[1] + n.z * vn[2]) / len <= 0) ++against;
        }
        EXPECT_GT(faces, 0);
        EXPECT_EQ(against, 0) << "of " << faces << " triangles";
        // Unit size, centred: every vertex within the radius used to leave the mesh out of view.
        EXPECT_GT(m.radius, 0.49f);
        EXPECT_LT(m.radius, 0.87f);
    }
    EXPECT_THROW(eng::sdl::primitive("teapot"), std::out_of_range);
}

}  // namespace
