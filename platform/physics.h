// Rigid bodies, sphere and box colliders, trigger contacts and ray casts.
// Contacts are found each physics step through a uniform grid, collected, and only then delivered,
// so that a delivery may destroy objects without disturbing the detection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/registry.h"

namespace eng {

class Engine;
class Object;
class Physics;

// Marks the root of a moving body. Bodies here are moved by their components (kinematic); the body
// receives the trigger contacts of every collider under it.
class RigidBody : public Component {
public:
    bool isKinematic = true;
    static void describe(TypeBuilder<RigidBody>& b);
    // A body made or freed changes which body the colliders at and below its object belong to: those
    // colliders, and only those, look for their body again (a shot's new body leaves every ship's
    // colliders alone).
    RigidBody();
    ~RigidBody() override;

private:
    friend class Physics;
    // Bodies made since the last look: a body is made before it is put on its object, so the next
    // gather finds its object and tells the colliders below.
    static std::vector<RigidBody*>& fresh();
    static void bodiesChanged(const Object& top);
    Object* seenOn_ = nullptr;  // its object, once a gather has told the colliders below
    uint32_t freshAt_ = 0;      // its place in fresh() until then
};

class Collider : public Component {
public:
    bool isTrigger = false;
    Vec3 center;  // local offset
    template <class T>
    static void describeBase(TypeBuilder<T>& b) {
        b.field("isTrigger", &Collider::isTrigger).field("center", &Collider::center);
    }

    // Tells the physics holding it that it is gone, so that a step need not look up its handle.
    ~Collider() override;

private:
    friend class Physics;
    friend class RigidBody;
    // The object carrying the rigid body this collider belongs to, as found when
    // Object::parentingStamp() read bodyStamp_; 0: not looked for since a body above it changed.
    Object* body_ = nullptr;
    uint64_t bodyStamp_ = 0;
    Physics* physics_ = nullptr;  // the physics holding its shape, at shapeAt_
    uint32_t shapeAt_ = 0;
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

// One ray of a fan cast from one origin.
struct Ray {
    Vec3 direction;
    float maxDistance = 0;
};

class Physics {
public:
    // Grid cell size in world units: about the size of a ship keeps cells small and lists short.
    float cellSize = 8.0f;
    // A shape whose bounds cover more cells than this stays out of the grid and is tried against every
    // other shape: a huge collider costs one comparison per shape, not one entry per covered cell.
    static constexpr int64_t kMaxGridCells = 64;

    Physics() = default;
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;
    ~Physics();
    void add(Collider* c);
    // Finds the pairs that began to overlap since the previous step and delivers them.
    void step(Engine& engine);
    // Nearest non-trigger collider (or any, with hitTriggers) on layers in mask, within maxDistance;
    // none for a direction that is zero or not finite.
    std::optional<RayHit> raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask = ~0u,
                                  bool hitTriggers = false);
    // For callers that need only a yes or no: bit i is set when raycast from origin along rays[i] (at
    // most 32 of them) would find a collider with the same mask and triggers. The same shapes are
    // tried, stopping at the first that counts.
    uint32_t raysHit(Vec3 origin, std::span<const Ray> rays, uint32_t layerMask = ~0u,
                     bool hitTriggers = false);
    // How far a sphere must move along the sea plane (x, z) to leave every solid box on the layers in
    // mask, by the shortest way out of each. Solid boxes are non-trigger box colliders without a rigid
    // body (islands: they never move), as of the last step.
    Vec3 pushOutOfSolids(Vec3 center, float radius, uint32_t layerMask = ~0u) const;
    // Whether the bounds of a solid box on the layers in mask come within radius of center (per axis,
    // as pushOutOfSolids first tests): when not, no sphere inside that one is pushed.
    bool solidNear(Vec3 center, float radius, uint32_t layerMask = ~0u) const;
    void clear();

private:
    friend class Collider;
    static constexpr uint32_t kNone = ~0u;
    // A collider in world space, as of the last step: what the pair, ray and push tests read. Its first
    // cache line is all that a step reads and writes of a shape that only moved (with the flags of what
    // it was made from that such a move reads); the second is read where a shape is made again, where
    // its cells change, and by the walks.
    struct alignas(64) Shape {
        Vec3 lo, hi;  // world bounds
        Vec3 center;
        float radius = 0;          // sphere
        Object* body = nullptr;    // object carrying the rigid body this collider belongs to, if any
        Collider* held = nullptr;  // the collider; null once it is destroyed
        uint32_t layerBit = 0;     // its object's layer in a mask
        bool live = false;         // wanted this step, with finite bounds; the others take part in nothing
        bool finite = false;       // its bounds when last placed
        bool turnKnown = false;    // Made::rotation is the turn it was last placed with (else not read)
        bool trigger : 1 = false;
        bool sphere : 1 = true;
        bool inGrid : 1 = true;    // false: too large for the grid, tried against every shape
        bool gridded : 1 = false;  // the grid holds it, in cells x0..z1 with its kind and layer bit
        // A sphere whose centre is its object's origin: a turn leaves its centre where it is (and its
        // offset is made again whenever it is needed), so it is placed from its object's position alone
        // while its turn is finite.
        bool onOrigin : 1 = false;
        bool cellsMade : 1 = false;
        Object* object = nullptr;
        Ref<Collider> collider;
        int32_t x0 = 0, x1 = 0, z0 = 0, z1 = 0;  // the grid cells the bounds cover
        Quat rot;                                // box
        Vec3 half;                               // box half extents
    };
    // What a collider's shape was made from: while the object's world scale (and turn, where it
    // matters) and the collider's centre and size stay the same, the shape's size does too and is not
    // made again. Compared bit for bit, so a shape kept is exactly the one that would be made. Read and
    // written by the gather alone: a move reads the first cache line, a shape made or kept whole the
    // second too.
    struct alignas(64) Made {
        // For x0, x1, z0 and z1: the bound times perUnit_ keeps its cell while in [span, span + 1) (empty
        // at the held edges and where floats are more than 1 apart, so looked up each time there).
        float span[4] = {};
        Vec3 extent;        // the half extent of its bounds: a move alone only adds it again
        Vec3 center, size;  // the collider's; size: the box's, or the sphere's radius in x
        Vec3 scale{1, 1, 1};
        // The object's raw world pose (with scale above) when the shape was last placed; the
        // position and turn only where the turn is known.
        Vec3 position;
        Quat rotation;
        Vec3 offset;  // the shape's centre from the object's position
        bool built = false;
    };
    // One grid entry: a shape in one cell. The grid is kept across steps: a shape's entries change only
    // when its cells or flags do. Entries are chained in buckets by a hash of their cell; a bucket may
    // hold several cells, so the cell is kept to tell them apart.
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
        uint8_t kinds[2] = {0, 0};          // each chain's kinds together: a pair needs a body
        uint32_t pairingAt = kNone;         // its place in pairing_ while it is there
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
    // The raw world pose of the parent whose children's shapes were placed last in a gather: a ship's
    // hull spheres come one after the other and share it, and no pose changes during a gather.
    struct Above {
        const Object* parent = nullptr;
        bool read = false;
        Object::RawPose pose;
    };
    // Brings shape k (named `was` in the grid) up to date with its collider c, making its size again
    // only when what it is made from changed, and its grid entries when its cells or flags did.
    void update(size_t k, uint32_t was, Collider* c, Above& above);
    // The rarer parts of it: flags that changed, a shape made again, bounds that left their cells.
    void takeFlags(size_t k, uint32_t was, const Collider* c);
    Vec3 offsetOf(size_t k, const Collider* c, const Object::RawPose& pose, Vec3 size, bool sameSize);
    void placeCells(size_t k, uint32_t was, const float q[4]);
    void clearGrid();
    // Shape i's cells into the grid, and out again (by the cells it was put in with).
    void linkShape(uint32_t i, Shape& s);
    void unlinkShape(uint32_t i, Shape& s);
    void linkEntry(uint32_t e);
    // Puts bucket b on pairing_ or takes it off, as its chains now hold.
    void notePairing(Bucket& b);
    size_t bucketOfCell(uint64_t cell) const {
        return size_t((cell * 0x9e3779b97f4a7c15ull) >> bucketShift_);
    }
    void consider(uint32_t i, uint32_t j);
    // A ray ready to walk: its unit direction, its far end and the cells its bounds cover.
    struct RayPath {
        Vec3 origin, d, end;
        float maxDistance;
        int32_t x0, x1, z0, z1;
    };
    // False for a ray that goes nowhere (a direction zero or not finite, no length, an origin not
    // finite); otherwise r, all but its cells.
    bool aimed(Vec3 origin, Vec3 direction, float maxDistance, RayPath* r) const;
    void placeRay(RayPath* r) const;  // r's cells
    // Makes seen_ the shapes a ray with this mask and triggers flag may meet, if it is not.
    void see(uint32_t layerMask, bool hitTriggers);
    // Calls tryShape(i) for each shape i the ray may meet, until it returns true: the same shapes
    // whether from `few` (those of seen_ a ray may meet, when see() found few) or from the walk over
    // the ray's cells.
    template <class Try>
    void walkRay(const RayPath& r, uint32_t layerMask, bool hitTriggers, std::span<const uint32_t> few,
                 Try&& tryShape) const;
    // Whether the ray meets shape i, with the shape on the mask and a trigger only with hitTriggers; t:
    // where.
    bool rayMeets(const RayPath& r, uint32_t i, uint32_t layerMask, bool hitTriggers, float* t) const;

    // Everything below is kept across steps so that a step allocates nothing once it has warmed up.
    // shapes_[k] and made_[k] belong to one collider; shape order is the colliders' order of creation.
    std::vector<Shape> shapes_;
    std::vector<Made> made_;
    size_t live_ = 0;               // shapes live after the last gather
    uint64_t gatheredAtStamp_ = 0;  // Object::parentingStamp() at the last gather; 0: none
    // The solid boxes' bounds (as boundsMeet reads them) and shapes, packed for the push tests.
    struct Solid {
        float loX, hiX, loZ, hiZ, loY, hiY;
        uint32_t layerBit;
        uint32_t shape;
    };
    std::vector<Solid> solids_;
    std::vector<uint32_t> large_;    // shapes outside the grid
    std::vector<uint32_t> renamed_;  // a shape's place after the gather, by its place before
    std::vector<Entry> entries_;     // the grid's entries; those with shape kNone are free
    std::vector<uint32_t> freeEntries_;
    std::vector<Bucket> buckets_;  // a power of two of them
    // The buckets holding a trigger and something under a body, the only ones where a pair may begin,
    // in no order.
    std::vector<uint32_t> pairing_;
    size_t gridEntries_ = 0;
    float gridCellSize_ = 0;  // the cell size of the entries held
    float perUnit_ = 0;       // 1 / gridCellSize_
    int bucketShift_ = 64;
    // The live shapes a ray mask sees (with or without triggers), found again on the first ray after a
    // shape went live or not, changed its trigger or layer, or left its place: a bot's mask sees islands
    // and not hulls, a few shapes that rays try directly rather than walking their cells. Past kFewSeen
    // of them the rays walk cells.
    static constexpr size_t kFewSeen = 16;
    std::vector<uint32_t> seen_;
    uint32_t seenMask_ = 0;
    bool seenTriggers_ = false;
    bool seenMade_ = false;  // seen_ holds for the shapes as they are, with seenMask_ and seenTriggers_
    bool seenMany_ = false;  // more than kFewSeen: seen_ holds only the first of them
    std::vector<Contact> contacts_;  // overlapping after the last step, sorted
    std::vector<Found> found_;       // overlapping in this step
    std::vector<Event> events_;
};

}  // namespace eng
