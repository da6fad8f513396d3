// Rigid bodies, sphere and box colliders, trigger contacts and ray casts.
// Contacts are found each physics step through a uniform grid, collected, and only then delivered,
// so that a delivery may destroy objects without disturbing the detection.
#pragma once

#include <optional>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/object.h"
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
    // A body made or freed changes which body the colliders at and below its object belong to.
    RigidBody();
    ~RigidBody() override;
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
    // A shape whose bounds cover more cells than this stays out of the grid and is tried against every
    // other shape: a huge collider costs one comparison per shape, not one entry per covered cell.
    static constexpr int64_t kMaxGridCells = 64;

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
    // Whether the bounds of a solid box on the layers in mask come within radius of center (per axis,
    // as pushOutOfSolids first tests): when not, no sphere inside that one is pushed.
    bool solidNear(Vec3 center, float radius, uint32_t layerMask = ~0u) const;
    size_t colliderCount() const { return colliders_.size(); }
    void clear();

private:
    // A collider in world space, as of the last step. The fields the pair test reads come first, and
    // those only the gather reads last.
    struct Shape {
        Vec3 lo, hi;  // world bounds
        Vec3 center;
        float radius = 0;  // sphere
        bool trigger = false;
        bool sphere = true;
        bool live = false;   // wanted this step, with finite bounds; the others take part in nothing
        bool inGrid = true;  // false: too large for the grid, tried against every shape
        Object* object = nullptr;
        Object* body = nullptr;  // object carrying the rigid body this collider belongs to, if any
        Ref<Collider> collider;
        int32_t x0 = 0, x1 = 0, z0 = 0, z1 = 0;  // the grid cells the bounds cover
        uint32_t layerBit = 0;                   // its object's layer in a mask
        Quat rot;                                // box
        Vec3 half;                               // box half extents
        bool gridded = false;  // the grid holds its cells gx0..gz1, with the flags gkind and glayerBit
        uint8_t gkind = 0;
        uint32_t glayerBit = 0;
        int32_t gx0 = 0, gx1 = 0, gz0 = 0, gz1 = 0;
    };
    // What a collider's shape was made from: while the object's world pose and the collider's centre and
    // size stay the same, the shape does too and is not made again. Compared bit for bit, so a shape
    // kept is exactly the one that would be made. The body is looked for again only when
    // Object::parentingStamp() has moved.
    struct Made {
        Object::RawPose pose;
        Vec3 center, size;  // size: the box's, or the sphere's radius in x
        // The shape's centre from the object's position, and its bounds' half extent: a move alone
        // (the same rotation and scale) only adds them again.
        Vec3 offset, extent;
        bool built = false;
        bool finite = false;
        bool cellsMade = false;
        // For x0, x1, z0 and z1: the bound times perUnit_ keeps its cell while in [span[0], span[1]).
        float span[4][2] = {};
        uint64_t bodyStamp = 0;  // Object::parentingStamp() when the body was found
        Object* body = nullptr;
    };
    // One grid entry: a shape in one cell. The grid is kept across steps: a shape's entries change only
    // when its cells or flags do. Entries are chained in buckets by a hash of their cell; a bucket may
    // hold several cells, so the cell is kept to tell them apart.
    static constexpr uint32_t kNone = ~0u;
    struct Entry {
        uint64_t cell;
        uint32_t shape;  // index into shapes_
        uint32_t next;   // in the bucket's chain
        uint32_t layerBit;
        // Whether the cell is in the shape's first column (bit 0) or first row (bit 1): a pair is tested
        // only in the cell holding the low corner of the bounds' overlap, the one cell where both bits
        // are set by one shape or the other.
        uint8_t firsts;
        uint8_t kind;  // bit 0: a trigger; bit 1: under a body
    };
    // A bucket chains its solid entries and its trigger entries apart: a pair needs a trigger, and a
    // ray that passes through triggers walks only the solids.
    struct Bucket {
        uint32_t head[2] = {kNone, kNone};  // solids, triggers
        uint32_t layers[2] = {0, 0};        // each chain's layer bits together: a ray masking them skips it
        uint32_t filledAt = 0;              // its place in filled_ while it holds entries
        bool empty() const { return head[0] == kNone && head[1] == kNone; }
    };
    struct Contact {
        uint64_t lo, hi;  // the two colliders' handle keys, lower first
        friend bool operator<(const Contact& a, const Contact& b) {
            return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
        }
        friend bool operator==(const Contact& a, const Contact& b) = default;
    };
    struct Found {
        Contact key;
        uint32_t first, second;  // shape indices, lower first
    };
    struct Event {
        Ref<Collider> a, b;
        uint32_t first, second;
    };
    void gather();
    // Brings shape k up to date with its collider, making it again only when what it is made from
    // changed; false when its bounds are not finite.
    bool update(size_t k, Collider* c);
    void clearGrid();
    // Shape i's cells into the grid, and out again (by the cells it was put in with).
    void linkShape(uint32_t i, Shape& s, uint8_t kind);
    void unlinkShape(uint32_t i, Shape& s);
    void linkEntry(uint32_t e);
    size_t bucketOfCell(uint64_t cell) const {
        return size_t((cell * 0x9e3779b97f4a7c15ull) >> bucketShift_);
    }
    void consider(uint32_t i, uint32_t j);

    // Everything below is kept across steps so that a step allocates nothing once it has warmed up.
    // shapes_[k] and made_[k] belong to colliders_[k], so shape order is the colliders' order of creation.
    std::vector<Ref<Collider>> colliders_;
    std::vector<Shape> shapes_;
    std::vector<Made> made_;
    size_t live_ = 0;                // shapes live after the last gather
    std::vector<uint32_t> solids_;   // shape indices of the solid boxes
    std::vector<uint32_t> large_;    // shapes outside the grid
    std::vector<uint32_t> renamed_;  // a shape's place after the gather, by its place before
    std::vector<Entry> entries_;     // the grid's entries; those with shape kNone are free
    std::vector<uint32_t> freeEntries_;
    std::vector<Bucket> buckets_;   // a power of two of them
    std::vector<uint32_t> filled_;  // the buckets holding entries, in no order
    size_t gridEntries_ = 0;
    float gridCellSize_ = 0;  // the cell size of the entries held
    float perUnit_ = 0;       // 1 / gridCellSize_
    int bucketShift_ = 64;
    std::vector<Contact> contacts_;  // overlapping after the last step, sorted
    std::vector<Found> found_;       // overlapping in this step
    std::vector<Event> events_;
};

}  // namespace eng
