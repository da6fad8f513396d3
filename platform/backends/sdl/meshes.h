// The display model's named primitives as triangle lists: unit size, centred, with outward normals.
// Every triangle is wound so that (b - a) x (c - a) points along its normals, which lets the painter
// skip the far side of closed meshes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng::sdl {

struct MeshVertex {
    float p[3];
    float n[3];
};

struct MeshData {
    std::vector<MeshVertex> v;
    std::vector<uint16_t> i;
    bool closed = false;  // a solid whose inside is never seen: its far side need not be drawn
    float radius = 0;     // the farthest vertex from the centre
};

// "box", "sphere", "cylinder", "cone", "tube" (a cylinder without caps), "ring" (flat, 1 across, its
// hole 0.96 across), "plane" (x-z, facing up, a grid fine enough for the sea's waves to be worked out
// at its corners) and "quad" (x-y, facing -z).
const std::vector<std::string>& primitiveNames();
// Throws std::out_of_range for a name not in primitiveNames().
MeshData primitive(const std::string& name);

}  // namespace eng::sdl
