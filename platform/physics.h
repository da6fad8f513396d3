// Rigid bodies, sphere and box colliders, trigger contacts and ray casts.
// Contacts are found each physics step through a uniform grid, collected, and only then delivered,
// so that a delivery may destroy objects without disturbing the detection.
#pragma once

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/registry.h"

namespace eng {

class Engine;
class Object;

// Marks the root of a moving body. Bodies here are moved by their components (kinematic); the body
// receives the trigger contacts of every collider under it.
class RigidBody : public Component {
public:
    bool isKinematic = true;
    static void describe(TypeBuilder<RigidBody>& b);
};

class Collider : public Component {
public:
    bool isTrigger = false;
    Vec3 center;  // local offset
    template <class T>
    static void describeBase(TypeBuilder<T>& b) {
        b.field("isTrigger", &Collider::isTrigger).field("center", &Collider::center);
    }
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;  // scaled by the largest axis of the object's scale
    static void describe(TypeBuilder<SphereCollider>& b);
    // Centre and radius in world space, from the object's pose now.
    struct World {
        Vec3 center;
        float radius = 0;
    };
    World inWorld() const;
};

class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};  // local size, scaled by the object's scale, turned with its rotation
    static void describe(TypeBuilder<BoxCollider>& b);
};

struct RayHit {
    Object* object = nullptr;
    Collider* collider = nullptr;
    Vec3 point;
    float distance = 0;
};

class Physics {
public:
    // Grid cell size in world units: about the size of a ship keeps cells small and lists short.
    float cellSize = 8.0f;
    // A shape (or a ray) over more cells than this is tested against every shape directly instead, so
    // that a huge collider costs one pass over the shapes, not a grid insertion per covered cell.
    static constexpr int64_t kMaxGridCells = 4096;

    void add(Collider* c);
    // Finds the pairs that began to overlap since the previous step and delivers them.
    void step(Engine& engine);
    // Nearest non-trigger collider (or any, with hitTriggers) on layers in mask, within maxDistance.
    std::optional<RayHit> raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask = ~0u,
                                  bool hitTriggers = false);
    // How far a sphere must move along the sea plane (x, z) to leave every solid box on the layers in
    // mask, by the shortest way out of each. Solid boxes are non-trigger box colliders without a rigid
    // body (islands: they never move), as of the last step.
    Vec3 pushOutOfSolids(Vec3 center, float radius, uint32_t layerMask = ~0u) const;
    size_t colliderCount() const { return colliders_.size(); }
    void clear();

    // A collider in world space, as of the last step.
    struct Shape {
        Ref<Collider> collider;
        Object* object = nullptr;
        Object* body = nullptr;  // object carrying the rigid body this collider belongs to, if any
        bool trigger = false;
        bool sphere = true;
        Vec3 center;
        float radius = 0;                        // sphere
        Quat rot;                                // box
        Vec3 half;                               // box half extents
        Vec3 lo, hi;                             // world bounds
        int32_t x0 = 0, x1 = 0, z0 = 0, z1 = 0;  // the grid cells the bounds cover
        bool large = false;                      // covers more than kMaxGridCells: kept out of the grid
        int layer = 0;
    };

private:
    struct PairHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& p) const {
            return std::hash<uint64_t>()(p.first * 0x9e3779b97f4a7c15ull ^ p.second);
        }
    };
    void gather();
    std::vector<Ref<Collider>> colliders_;
    std::vector<Shape> shapes_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> grid_;
    std::unordered_set<std::pair<uint64_t, uint64_t>, PairHash> contacts_;  // overlapping after the last step
    std::vector<uint32_t> large_;   // shapes kept out of the grid, by index
    std::vector<uint32_t> solids_;  // shape indices of the solid boxes
};

}  // namespace eng
