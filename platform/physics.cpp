#include "platform/physics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bits.h"
#include "platform/engine.h"

namespace eng {

void RigidBody::describe(TypeBuilder<RigidBody>& b) {
    b.field("isKinematic", &RigidBody::isKinematic);
}

std::vector<RigidBody*>& RigidBody::fresh() {
    // Never freed: a body may outlive this file's statics at exit.
    static auto* bodies = new std::vector<RigidBody*>();
    return *bodies;
}

RigidBody::RigidBody() {
    freshAt_ = uint32_t(fresh().size());
    fresh().push_back(this);
}

RigidBody::~RigidBody() {
    if (seenOn_) {
        // Its object outlives its components (the children are gone first when all of it goes).
        bodiesChanged(*seenOn_);
        return;
    }
    // Never seen on an object by a gather, so no collider found it.
    std::vector<RigidBody*>& f = fresh();
    f[freshAt_] = f.back();
    f[freshAt_]->freshAt_ = freshAt_;
    f.pop_back();
}

void RigidBody::bodiesChanged(const Object& top) {
    top.visit(true, [](const Object& o) {
        for (const auto& c : o.components())
            if (Collider* col = componentAs<Collider>(c.get())) col->bodyStamp_ = 0;
        return true;
    });
}

void SphereCollider::describe(TypeBuilder<SphereCollider>& b) {
    describeBase(b);
    b.field("radius", &SphereCollider::radius);
}

static float largestAxis(Vec3 sc) {
    return std::max({std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)});
}

SphereCollider::World SphereCollider::inWorld() const {
    const Object::RawPose pose = object().rawWorldPose();
    return {pose.position + pose.rotation.normalized().rotate(Vec3::scale(pose.scale, center)),
            radius * largestAxis(pose.scale)};
}

void BoxCollider::describe(TypeBuilder<BoxCollider>& b) {
    describeBase(b);
    b.field("size", &BoxCollider::size);
}

static bool shapeWanted(const Collider* c) {
    const Object& o = c->object();
    return c->loaded() && c->enabled && o.activeInHierarchy();
}

// The first object from o up to the root that carries a rigid body, or null.
static Object* bodyOf(Object* o) {
    for (Object* p = o; p; p = p->parent())
        if (p->getComponent<RigidBody>()) return p;
    return nullptr;
}

// The shape's size in the world and its centre's offset from the object's position, given `raw`, the
// collider's object's raw world pose, and `size`, the box's size or the sphere's radius in x (s.sphere
// tells which); `extent` is the half extent of its world bounds.
template <class Shape>
static void makeShape(Vec3 center, Vec3 size, const Object::RawPose& raw, Shape& s, Vec3* offset,
                      Vec3* extent) {
    const Vec3 sc = raw.scale;
    const Quat wr = raw.rotation.normalized();
    *offset = wr.rotate(Vec3::scale(sc, center));
    if (s.sphere) {
        s.radius = size.x * largestAxis(sc);
        *extent = Vec3{s.radius, s.radius, s.radius};
    } else {
        s.rot = wr;
        s.half = Vec3::scale(size, {std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)}) * 0.5f;
        Vec3 ext;
        for (Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
            Vec3 a = s.rot.rotate(axis);
            float h = axis.x ? s.half.x : (axis.y ? s.half.y : s.half.z);
            ext += Vec3{std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)} * h;
        }
        *extent = ext;
    }
}

template <class Shape>
static bool overlap(const Shape& a, const Shape& b) {
    if (a.lo.x > b.hi.x || b.lo.x > a.hi.x || a.lo.y > b.hi.y || b.lo.y > a.hi.y || a.lo.z > b.hi.z ||
        b.lo.z > a.hi.z)
        return false;
    if (a.sphere && b.sphere) {
        float r = a.radius + b.radius;
        return (a.center - b.center).lengthSq() <= r * r;
    }
    if (!a.sphere && !b.sphere) return true;  // two boxes: their world bounds overlap
    const Shape& sp = a.sphere ? a : b;
    const Shape& bx = a.sphere ? b : a;
    Vec3 local = bx.rot.inverse().rotate(sp.center - bx.center);
    Vec3 q{clampf(local.x, -bx.half.x, bx.half.x), clampf(local.y, -bx.half.y, bx.half.y),
           clampf(local.z, -bx.half.z, bx.half.z)};
    return (local - q).lengthSq() <= sp.radius * sp.radius;
}

static uint64_t cellKey(int32_t ix, int32_t iz) {
    return (uint64_t(uint32_t(ix)) << 32) | uint32_t(iz);
}

// The cell holding q, a coordinate times the cells per unit length. Coordinates beyond about a billion
// cells are held at that edge (NaN at the low one), so the conversion to an integer is always defined.
// Any map that never decreases along an axis finds the same pairs and the same ray candidates; this
// one is exact for a cell size that is a power of two.
static int32_t cellOf(float q) {
    constexpr float kEdge = float(1 << 30);
    if (std::fabs(q) < kEdge) {
        const int32_t i = int32_t(q);  // toward zero, then down to the floor
        return i - int32_t(float(i) > q);
    }
    return q > 0 ? int32_t(kEdge) : -int32_t(kEdge);  // NaN too
}

// Bit for bit (-0 and NaN included), so that a shape kept is exactly the one that would be made again.
static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(Quat) == 4 * sizeof(float) &&
              sizeof(Object::RawPose) == 10 * sizeof(float));

// A layer's bit in a ray or push mask; a layer outside 0..31 (set in code, the loader refuses it) is in
// no mask.
static uint32_t layerBit(int layer) {
    return layer >= 0 && layer < 32 ? 1u << layer : 0;
}

static bool isNegativeZero(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u == 0x80000000u;
}

static bool hasNegativeZero(Vec3 v) {
    return isNegativeZero(v.x) || isNegativeZero(v.y) || isNegativeZero(v.z);
}

static bool finite(Vec3 v) {
    // A product with zero is NaN exactly for a factor that is infinite or NaN.
    const float zero = v.x * 0.0f + v.y * 0.0f + v.z * 0.0f;
    return zero == zero;
}

// Whether the bound times the cells per unit length, q, is in the span of its cell: [span, span + 1).
static bool inSpan(float span, float q) {
    return span <= q && q < span + 1.0f;
}

// inSpan for the four bounds at once.
static bool inSpans(const float span[4], const float q[4]) {
#if defined(__SSE2__)
    const __m128 s = _mm_loadu_ps(span), v = _mm_loadu_ps(q);
    const __m128 in = _mm_and_ps(_mm_cmple_ps(s, v), _mm_cmplt_ps(v, _mm_add_ps(s, _mm_set1_ps(1.0f))));
    return _mm_movemask_ps(in) == 0xF;
#else
    return inSpan(span[0], q[0]) && inSpan(span[1], q[1]) && inSpan(span[2], q[2]) && inSpan(span[3], q[3]);
#endif
}

// Whether adding zeros of any signs to p leaves it as it is: only a -0 turns (to +0), and a product of
// the coordinates that is not zero has none.
static bool originKeeps(Vec3 p) {
    return p.x * p.y * p.z != 0 || !hasNegativeZero(p);
}

// Whether each part of a and of b is under 2^60: the product of two such turns is finite (four terms
// under 2^120 each), and so is each turn. For a parent's raw turn and a child's own: then the child's raw
// turn is finite, and turns a zero vector to zeros.
static bool bounded(const Quat& a, const Quat& b) {
#if defined(__SSE2__)
    const __m128 bound = _mm_set1_ps(0x1p60f), sign = _mm_set1_ps(-0.0f);
    const __m128 inA = _mm_cmplt_ps(_mm_andnot_ps(sign, _mm_loadu_ps(&a.w)), bound);
    const __m128 inB = _mm_cmplt_ps(_mm_andnot_ps(sign, _mm_loadu_ps(&b.w)), bound);
    return _mm_movemask_ps(_mm_and_ps(inA, inB)) == 0xF;
#else
    constexpr float kBound = 0x1p60f;
    for (const Quat* q : {&a, &b})
        if (!(std::fabs(q->w) < kBound && std::fabs(q->x) < kBound && std::fabs(q->y) < kBound &&
              std::fabs(q->z) < kBound))
            return false;
    return true;
#endif
}

Collider::~Collider() {
    if (physics_) physics_->shapes_[shapeAt_].held = nullptr;
}

Physics::~Physics() {
    clear();
}

void Physics::add(Collider* c) {
    static_assert(sizeof(Shape) == 128 && sizeof(Made) == 128, "two cache lines each");
    // With 4-byte pointers the first line of a shape has room to spare.
    static_assert(offsetof(Shape, object) == (sizeof(void*) == 8 ? 64 : 56) && offsetof(Made, position) == 64,
                  "a move reads one of each");
    c->physics_ = this;
    c->shapeAt_ = uint32_t(shapes_.size());
    Shape& s = shapes_.emplace_back();
    s.held = c;
    s.collider = c;
    s.object = &c->object();
    s.sphere = componentAs<SphereCollider>(c) != nullptr;
    made_.emplace_back();
}

void Physics::clear() {
    for (const Shape& s : shapes_)
        if (s.held) s.held->physics_ = nullptr;
    shapes_.clear();
    made_.clear();
    live_ = 0;
    solids_.clear();
    large_.clear();
    clearGrid();
    seenMade_ = false;
    gatheredAtStamp_ = 0;
    contacts_.clear();
    found_.clear();
    events_.clear();
}

void Physics::takeFlags(size_t k, uint32_t was, const Collider* c) {
    Shape& s = shapes_[k];
    const bool trigger = c->isTrigger;
    const uint32_t bit = layerBit(c->object().layer);
    if (s.gridded &&
        (trigger != s.trigger || (c->body_ != nullptr) != (s.body != nullptr) || bit != s.layerBit))
        unlinkShape(was, s);
    // The shapes a ray mask sees are chosen by these flags, and by whether they are live (wherever
    // update and placeCells set it).
    if (trigger != s.trigger || bit != s.layerBit) seenMade_ = false;
    s.trigger = trigger;
    s.body = c->body_;
    s.layerBit = bit;
}

Vec3 Physics::offsetOf(size_t k, const Collider* c, const Object::RawPose& pose, Vec3 size, bool sameSize) {
    Shape& s = shapes_[k];
    Made& m = made_[k];
    // A sphere on its origin keeps the offset of the turn it was made with only until now.
    if (!sameSize || s.onOrigin || !s.turnKnown || !sameBits(pose.rotation, m.rotation)) {
        makeShape(c->center, size, pose, s, &m.offset, &m.extent);
        m.built = true;
        m.center = c->center;
        m.size = size;
        const Vec3 v = Vec3::scale(pose.scale, c->center);
        s.onOrigin = s.sphere && v.x == 0 && v.y == 0 && v.z == 0;
    }
    return m.offset;
}

void Physics::placeCells(size_t k, uint32_t was, const float q[4]) {
    Shape& s = shapes_[k];
    Made& m = made_[k];
    const bool live = finite(s.lo) && finite(s.hi);
    if (live != s.live) seenMade_ = false;
    s.live = s.finite = live;
    if (!s.live) return;
    int32_t cells[4] = {s.x0, s.x1, s.z0, s.z1};
    for (int a = 0; a < 4; ++a) {
        if (s.cellsMade && inSpan(m.span[a], q[a])) continue;
        cells[a] = cellOf(q[a]);
        m.span[a] = float(cells[a]);
    }
    s.cellsMade = true;
    if (s.gridded && (cells[0] != s.x0 || cells[1] != s.x1 || cells[2] != s.z0 || cells[3] != s.z1))
        unlinkShape(was, s);
    s.x0 = cells[0];
    s.x1 = cells[1];
    s.z0 = cells[2];
    s.z1 = cells[3];
    s.inGrid = (int64_t(s.x1) - s.x0 + 1) * (int64_t(s.z1) - s.z0 + 1) <= kMaxGridCells;
    if (s.gridded && !s.inGrid) unlinkShape(was, s);
}

// Inlined: it runs for every collider in every step, and is called from the gather alone.
[[gnu::always_inline]] inline void Physics::update(size_t k, uint32_t was, Collider* c, Above& above) {
    Shape& s = shapes_[k];
    Made& m = made_[k];
    Object& o = c->object();
    if (shapeWanted(c)) {
        if (c->bodyStamp_ != Object::parentingStamp()) {
            c->body_ = bodyOf(&o);
            c->bodyStamp_ = Object::parentingStamp();
        }
        // The grid holds a shape's cells with the flags the pair and ray walks filter on.
        if (c->isTrigger != s.trigger || c->body_ != s.body || layerBit(o.layer) != s.layerBit)
            takeFlags(k, was, c);
        bool placed = false;  // s.center is where it is now, and its bounds are to be made from it
        if (s.onOrigin && sameBits(static_cast<SphereCollider*>(c)->radius, m.size.x) &&
            sameBits(c->center, m.center)) {
            // A ship's hull spheres, mostly: where the object is and how large is all they need, folded
            // from its parent's pose as rawWorldPose() would fold them, so its own pose is neither read,
            // folded nor kept. (s.onOrigin is set only on a sphere made.) Nor are the parent's and its
            // ancestors' poses kept: a ship that moves in its steps moves again before the next gather,
            // and dropping them then walked a crowd's table lines for nothing.
            Object* const parent = o.parent();
            if (!above.read || above.parent != parent) {
                above.pose = parent ? parent->passingWorldPose() : Object::RawPose{};
                above.parent = parent;
                above.read = true;
            }
            const Object::RawPose& up = above.pose;
            if (sameBits(Vec3::scale(up.scale, o.localScale()), m.scale) &&
                bounded(up.rotation, o.localRotation())) {
                const Vec3 p = o.positionOnto(up);
                if (originKeeps(p)) {
                    s.center = p;
                    s.turnKnown = false;
                    placed = true;
                }
            }
        }
        if (!placed) {
            const Object::RawPose pose = o.rawWorldPose();
            const Vec3 size = s.sphere ? Vec3{static_cast<SphereCollider*>(c)->radius, 0, 0}
                                       : static_cast<BoxCollider*>(c)->size;
            const bool sameSize = m.built && sameBits(pose.scale, m.scale) && sameBits(c->center, m.center) &&
                                  (s.sphere ? sameBits(size.x, m.size.x) : sameBits(size, m.size));
            const Quat& r = pose.rotation;
            const Vec3& p = pose.position;
            if (sameSize && s.turnKnown && sameBits(p, m.position) && sameBits(r, m.rotation) &&
                (s.cellsMade || !s.finite)) {
                // Nothing it is made from changed (a still island, a barrel): its shape and cells stand.
                if (s.live != s.finite) {
                    s.live = s.finite;
                    seenMade_ = false;
                }
            } else {
                if (sameSize && s.onOrigin && std::isfinite(r.w * r.x * r.y * r.z) && originKeeps(p))
                    // A finite turn (a finite product has no infinite or NaN factor) gives a zero vector an
                    // offset of zeros of some signs, which leave a coordinate as it is (see originKeeps):
                    // the turn need not be normalised nor applied.
                    s.center = p;
                else
                    s.center = p + offsetOf(k, c, pose, size, sameSize);
                m.position = p;
                m.rotation = r;
                m.scale = pose.scale;
                s.turnKnown = true;
                placed = true;
            }
        }
        if (placed) {
            s.lo = s.center - m.extent;
            s.hi = s.center + m.extent;
            // The bounds mostly stay in their cells: only a bound that left its cell's span looks again. A
            // bound in its span is finite, so then only the height needs the test.
            const float q[4] = {s.lo.x * perUnit_, s.hi.x * perUnit_, s.lo.z * perUnit_, s.hi.z * perUnit_};
            if (s.cellsMade && inSpans(m.span, q) && std::isfinite(s.lo.y) && std::isfinite(s.hi.y)) {
                if (!s.live) seenMade_ = false;
                s.live = s.finite = true;
            } else
                placeCells(k, was, q);
        }
    } else {
        if (s.live) seenMade_ = false;
        s.live = false;
    }
    if (s.live && s.inGrid && !s.gridded)
        linkShape(was, s);
    else if (s.gridded && !(s.live && s.inGrid))
        unlinkShape(was, s);
}

void Physics::gather() {
    if (buckets_.empty() || !sameBits(gridCellSize_, cellSize)) {
        // The first step, or every shape's cells change: the grid starts again.
        clearGrid();
        for (size_t k = 0; k < shapes_.size(); ++k) {
            shapes_[k].gridded = false;
            shapes_[k].cellsMade = false;
        }
        gridCellSize_ = cellSize;
        perUnit_ = 1.0f / cellSize;
    }
    // Bodies put on objects since the last gather: the colliders below look for their body again. After
    // any reparenting since the last gather, every collider of this world does so anyway (its stamp is
    // old), and the walk below each of a spawn's bodies is spared.
    const bool allLookAgain = Object::parentingStamp() != gatheredAtStamp_;
    gatheredAtStamp_ = Object::parentingStamp();
    std::vector<RigidBody*>& fresh = RigidBody::fresh();
    for (size_t i = 0; i < fresh.size();) {
        RigidBody* b = fresh[i];
        if (!Ref<RigidBody>(b)) {
            ++i;  // not on an object yet
            continue;
        }
        b->seenOn_ = &b->object();
        if (!allLookAgain || &b->engine().physics() != this) RigidBody::bodiesChanged(*b->seenOn_);
        fresh[i] = fresh.back();
        fresh[i]->freshAt_ = uint32_t(i);
        fresh.pop_back();
    }
    // Colliders gone since the last step, and those on templates, leave their places; the others keep
    // their order. The grid names shapes by their places before this pass, renamed at its end (from
    // the first that left: those before it keep theirs).
    size_t kept = 0;
    uint32_t firstGone = kNone;
    live_ = 0;
    solids_.clear();
    large_.clear();
    const size_t count = shapes_.size();
    Above above;
    // Inlined in both loops below: it is the whole of the gather for most shapes.
    auto take = [&](size_t k) __attribute__((always_inline)) {
        Collider* c = shapes_[k].held;
        const uint32_t was = uint32_t(k);
        // An object never stops being a template, so a template's collider (a prefab's) leaves for good.
        if (!c || c->object().isTemplate()) {
            if (c) c->physics_ = nullptr;
            if (shapes_[k].gridded) unlinkShape(was, shapes_[k]);
            if (kept == k) {
                firstGone = uint32_t(k);
                renamed_.resize(count);
            }
            renamed_[k] = kNone;
            return;
        }
        const size_t at = kept++;
        if (at != k) {
            renamed_[k] = uint32_t(at);
            shapes_[at] = shapes_[k];
            made_[at] = made_[k];
            c->shapeAt_ = uint32_t(at);
        }
        update(at, was, c, above);
        const Shape& s = shapes_[at];
        if (!s.live) return;
        ++live_;
        if (!s.inGrid) large_.push_back(uint32_t(at));
        if (!s.sphere && !s.trigger && !s.body)
            solids_.push_back({s.lo.x, s.hi.x, s.lo.z, s.hi.z, s.lo.y, s.hi.y, s.layerBit, uint32_t(at)});
    };
    // A few hundred colliders with their objects stay in a core's cache from step to step (about 500
    // bytes each are read). In a crowd, as in the engine's walks, the shapes still stream in order but
    // their colliders and objects lie anywhere on the heap: each is asked for a few shapes ahead, the
    // collider first and its object once the collider is in (both lines of each), then the object's
    // parents, one level a shape nearer, each once the one below it is in: a hull sphere's pose is
    // folded down its ship's chain, which the ship's move has left to be worked out afresh.
    constexpr size_t kAhead = 4, kCrowd = 1024;
    size_t k = 0;
    if (count >= kCrowd)
        for (; k + 2 * kAhead < count; ++k) {
            if (const Collider* ahead = shapes_[k + 2 * kAhead].held) {
                __builtin_prefetch(ahead);
                __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
            }
            if (const Collider* ahead = shapes_[k + kAhead].held) {
                const Object* o = &ahead->object();
                __builtin_prefetch(o);
                __builtin_prefetch(reinterpret_cast<const char*>(o) + 64);
            }
            if (const Collider* ahead = shapes_[k + 3].held)
                if (const Object* p = ahead->object().parent()) __builtin_prefetch(p);
            if (const Collider* ahead = shapes_[k + 2].held)
                if (const Object* p = ahead->object().parent())
                    if (const Object* g = p->parent()) __builtin_prefetch(g);
            if (const Collider* ahead = shapes_[k + 1].held)
                if (const Object* p = ahead->object().parent())
                    if (const Object* g = p->parent())
                        if (const Object* gg = g->parent()) __builtin_prefetch(gg);
            take(k);
        }
    for (; k < count; ++k) take(k);
    if (kept != count) {
        seenMade_ = false;  // by their places
        for (Entry& e : entries_)
            if (e.shape != kNone && e.shape >= firstGone) e.shape = renamed_[e.shape];
        shapes_.resize(kept);
        made_.resize(kept);
    }
}

void Physics::clearGrid() {
    entries_.clear();
    freeEntries_.clear();
    buckets_.assign(16, Bucket{});
    bucketShift_ = 64 - 4;
    pairing_.clear();
    gridEntries_ = 0;
}

void Physics::notePairing(Bucket& b) {
    const bool pairs = b.head[1] != kNone && ((b.kinds[0] | b.kinds[1]) & 2);
    if (pairs && b.pairingAt == kNone) {
        b.pairingAt = uint32_t(pairing_.size());
        pairing_.push_back(uint32_t(&b - buckets_.data()));
    } else if (!pairs && b.pairingAt != kNone) {
        // Its place in the list goes to the last bucket there.
        const uint32_t moved = pairing_.back();
        pairing_[b.pairingAt] = moved;
        buckets_[moved].pairingAt = b.pairingAt;
        pairing_.pop_back();
        b.pairingAt = kNone;
    }
}

void Physics::linkEntry(uint32_t e) {
    Bucket& b = buckets_[bucketOfCell(entries_[e].cell)];
    const int chain = entries_[e].kind & 1;
    entries_[e].next = b.head[chain];
    b.head[chain] = e;
    b.layers[chain] |= entries_[e].layerBit;
    b.kinds[chain] |= entries_[e].kind;
    notePairing(b);
}

void Physics::linkShape(uint32_t i, Shape& s) {
    const uint8_t kind = uint8_t(unsigned(s.trigger) | unsigned(s.body != nullptr) << 1);
    const size_t cells = size_t(s.x1 - s.x0 + 1) * size_t(s.z1 - s.z0 + 1);
    gridEntries_ += cells;
    if (gridEntries_ * 2 > buckets_.size()) {
        // At least twice as many buckets as entries keeps buckets to about one cell.
        size_t n = buckets_.size();
        while (gridEntries_ * 2 > n) n *= 2;
        buckets_.assign(n, Bucket{});
        bucketShift_ = 64 - std::countr_zero(n);
        pairing_.clear();
        for (uint32_t e = 0; e < entries_.size(); ++e)
            if (entries_[e].shape != kNone) linkEntry(e);
    }
    for (int32_t x = s.x0; x <= s.x1; ++x)
        for (int32_t z = s.z0; z <= s.z1; ++z) {
            uint32_t e;
            if (freeEntries_.empty()) {
                e = uint32_t(entries_.size());
                entries_.emplace_back();
            } else {
                e = freeEntries_.back();
                freeEntries_.pop_back();
            }
            entries_[e] = Entry{
                cellKey(x, z), i, kNone, s.layerBit, uint8_t(unsigned(x == s.x0) | unsigned(z == s.z0) << 1),
                kind};
            linkEntry(e);
        }
    s.gridded = true;
}

void Physics::unlinkShape(uint32_t i, Shape& s) {
    for (int32_t x = s.x0; x <= s.x1; ++x)
        for (int32_t z = s.z0; z <= s.z1; ++z) {
            const uint64_t cell = cellKey(x, z);
            Bucket& b = buckets_[bucketOfCell(cell)];
            const int chain = s.trigger ? 1 : 0;
            uint32_t* link = &b.head[chain];
            while (entries_[*link].shape != i || entries_[*link].cell != cell) link = &entries_[*link].next;
            const uint32_t e = *link;
            *link = entries_[e].next;
            entries_[e].shape = kNone;
            freeEntries_.push_back(e);
            b.layers[chain] = 0;
            b.kinds[chain] = 0;
            for (uint32_t p = b.head[chain]; p != kNone; p = entries_[p].next) {
                b.layers[chain] |= entries_[p].layerBit;
                b.kinds[chain] |= entries_[p].kind;
            }
            notePairing(b);
        }
    gridEntries_ -= size_t(s.x1 - s.x0 + 1) * size_t(s.z1 - s.z0 + 1);
    s.gridded = false;
}

// Records the pair of shapes i < j when it may meet and overlaps.
inline void Physics::consider(uint32_t i, uint32_t j) {
    const Shape& a = shapes_[i];
    const Shape& b = shapes_[j];
    if (!a.trigger && !b.trigger) return;
    if (!a.body && !b.body) return;
    if (a.object == b.object || (a.body && a.body == b.body)) return;
    if (!overlap(a, b)) return;
    const uint64_t ka = a.collider.key(), kb = b.collider.key();
    found_.push_back({ka < kb ? Contact{ka, kb} : Contact{kb, ka}, i, j});
}

void Physics::step(Engine& engine) {
    gather();
    found_.clear();
    // Pairs in the cells the grid holds, each a trigger with a trigger after it in its chain or with a
    // solid: both shapes' flags together must name a trigger and a body.
    const Entry* const all = entries_.data();
    auto pair = [this](const Entry& a, const Entry& b) {
        if (b.cell == a.cell && (a.firsts | b.firsts) == 3 && (a.kind | b.kind) == 3)
            consider(std::min(a.shape, b.shape), std::max(a.shape, b.shape));
    };
    for (uint32_t at : pairing_) {
        const Bucket& bucket = buckets_[at];
        for (uint32_t p = bucket.head[1]; p != kNone; p = all[p].next) {
            const Entry& a = all[p];
            for (uint32_t q = a.next; q != kNone; q = all[q].next) pair(a, all[q]);
            for (uint32_t q = bucket.head[0]; q != kNone; q = all[q].next) pair(a, all[q]);
        }
    }
    // Large shapes meet every grid shape here, and each other once.
    for (size_t k = 0; k < large_.size(); ++k) {
        const uint32_t l = large_[k];
        for (uint32_t i = 0; i < shapes_.size(); ++i)
            if (shapes_[i].live && shapes_[i].inGrid) consider(std::min(i, l), std::max(i, l));
        for (size_t m = k + 1; m < large_.size(); ++m)
            consider(std::min(l, large_[m]), std::max(l, large_[m]));
    }
    std::sort(found_.begin(), found_.end(), [](const Found& x, const Found& y) { return x.key < y.key; });
    // The pairs that were not overlapping after the last step begin now. Contacts are delivered in the
    // colliders' order of creation (not by handle, whose slots depend on what else ran in the
    // process), so a seed always gives the same battle.
    events_.clear();
    auto old = contacts_.begin();
    for (const Found& f : found_) {
        while (old != contacts_.end() && *old < f.key) ++old;
        if (old == contacts_.end() || !(*old == f.key))
            events_.push_back({shapes_[f.first].collider, shapes_[f.second].collider, f.first, f.second});
    }
    contacts_.clear();
    for (const Found& f : found_) contacts_.push_back(f.key);
    std::sort(events_.begin(), events_.end(), [](const Event& x, const Event& y) {
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    });
    // Through the engine's call path, so that a delivery destroying its own object (or the body above
    // it) at once is deferred; the other side is re-checked before each component's turn.
    auto deliver = [&engine](Object& to, const Ref<Collider>& otherRef) {
        for (size_t k = 0; k < to.components().size(); ++k) {
            Component* c = to.components()[k].get();
            Collider* other = otherRef.get();
            if (!other) return;
            if (c->loaded() && to.activeInHierarchy())
                engine.runCallback(*c, [&] { c->onTriggerEnter(other->object()); });
        }
    };
    // By index, re-reading the size: a delivery may clear the physics (a scene loaded at once).
    for (size_t k = 0; k < events_.size(); ++k) {
        const Ref<Collider> selfRefs[2] = {events_[k].a, events_[k].b};
        for (int side = 0; side < 2; ++side) {
            const Ref<Collider>& selfRef = selfRefs[side];
            const Ref<Collider>& otherRef = selfRefs[1 - side];
            // Re-check both before each delivery: an earlier one may have destroyed either. Objects
            // whose destruction is only queued still get the rest of the frame's callbacks.
            auto alive = [&] { return selfRef && otherRef; };
            if (!alive()) break;
            Object& so = selfRef->object();
            deliver(so, otherRef);
            // Found again: an earlier delivery may have moved it or changed its bodies.
            Object* body = bodyOf(&so);
            if (body && body != &so && alive()) deliver(*body, otherRef);
        }
    }
}

// Whether a sphere's bounds meet a solid's, per axis: the first test of a push.
template <class Solid>
static bool boundsMeet(const Solid& b, Vec3 p, float radius) {
    return !(p.x + radius < b.loX || p.x - radius > b.hiX || p.z + radius < b.loZ || p.z - radius > b.hiZ ||
             p.y + radius < b.loY || p.y - radius > b.hiY);
}

bool Physics::solidNear(Vec3 center, float radius, uint32_t layerMask) const {
    for (const Solid& b : solids_)
        if ((layerMask & b.layerBit) && boundsMeet(b, center, radius)) return true;
    return false;
}

Vec3 Physics::pushOutOfSolids(Vec3 center, float radius, uint32_t layerMask) const {
    Vec3 push;
    for (const Solid& solid : solids_) {
        if (!(layerMask & solid.layerBit)) continue;
        const Vec3 p = center + push;
        if (!boundsMeet(solid, p, radius)) continue;
        const Shape& b = shapes_[solid.shape];
        // In the box's frame; the way out stays in the sea plane (a hull never leaves over the top).
        const Vec3 local = b.rot.inverse().rotate(p - b.center);
        if (std::fabs(local.y) > b.half.y + radius) continue;
        const float cx = clampf(local.x, -b.half.x, b.half.x), cz = clampf(local.z, -b.half.z, b.half.z);
        Vec3 out;
        if (cx != local.x || cz != local.z) {
            // Centre outside the box: away from the nearest point of its side.
            const float dx = local.x - cx, dz = local.z - cz;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (d >= radius) continue;
            out = Vec3{dx, 0, dz} * ((radius - d) / d);
        } else {
            // Centre inside: through the nearest side.
            const float ex = b.half.x - std::fabs(local.x), ez = b.half.z - std::fabs(local.z);
            if (ex <= ez)
                out = Vec3{(local.x < 0 ? -1.0f : 1.0f) * (ex + radius), 0, 0};
            else
                out = Vec3{0, 0, (local.z < 0 ? -1.0f : 1.0f) * (ez + radius)};
        }
        Vec3 world = b.rot.rotate(out);
        world.y = 0;
        push += world;
    }
    return push;
}

template <class Shape>
static bool rayShape(const Shape& s, Vec3 o, Vec3 d, float maxDist, float* t) {
    if (s.sphere) {
        Vec3 m = o - s.center;
        float b = Vec3::dot(m, d);
        float c = m.lengthSq() - s.radius * s.radius;
        if (c > 0 && b > 0) return false;
        float disc = b * b - c;
        if (disc < 0) return false;
        float tt = -b - std::sqrt(disc);
        if (tt < 0) tt = 0;
        if (tt > maxDist) return false;
        *t = tt;
        return true;
    }
    Quat inv = s.rot.inverse();
    const Vec3 lo = inv.rotate(o - s.center), ld = inv.rotate(d);
    float tmin = 0, tmax = maxDist;
    // One slab per box axis: the ray's span between the two faces.
    auto slab = [&](float po, float pd, float ph) {
        if (std::fabs(pd) < 1e-9f) return po >= -ph && po <= ph;
        float t1 = (-ph - po) / pd, t2 = (ph - po) / pd;
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        return tmin <= tmax;
    };
    if (!slab(lo.x, ld.x, s.half.x) || !slab(lo.y, ld.y, s.half.y) || !slab(lo.z, ld.z, s.half.z))
        return false;
    *t = tmin;
    return true;
}

inline bool Physics::aimed(Vec3 origin, Vec3 direction, float maxDistance, RayPath* r) const {
    const Vec3 d = direction.normalized();
    // A direction with an infinite part normalises to NaN (never to an infinity): it has no way to go,
    // like a zero one.
    if (!(d.lengthSq() > 0) || !(maxDistance > 0) || !finite(origin)) return false;
    r->origin = origin;
    r->d = d;
    r->end = origin + d * maxDistance;
    r->maxDistance = maxDistance;
    return true;
}

inline void Physics::placeRay(RayPath* r) const {
    const Vec3 o = r->origin, end = r->end;
    r->x0 = cellOf(std::min(o.x, end.x) * perUnit_);
    r->x1 = cellOf(std::max(o.x, end.x) * perUnit_);
    r->z0 = cellOf(std::min(o.z, end.z) * perUnit_);
    r->z1 = cellOf(std::max(o.z, end.z) * perUnit_);
}

// A first look at a box's world bounds from a ray's (or a fan's) bounds lo..hi in x and z, from o, at
// most maxDistance long: the box's bounds are widened by a thousandth of the sizes at hand, far more than
// the rounding of the box's own test, so a box this passes over is one that test misses too. A fan of
// rays within its bounds, each no longer than its maxDistance, would pass over it with each ray: the
// margin only grows with the length, and the bounds' tests with the margin.
template <class Shape>
static bool boxNear(const Shape& s, Vec3 o, float loX, float hiX, float loZ, float hiZ, float maxDistance) {
    const Vec3 rel = o - s.center;
    const float margin = (std::fabs(rel.x) + std::fabs(rel.y) + std::fabs(rel.z) + maxDistance +
                          (s.hi.x - s.lo.x) + (s.hi.y - s.lo.y) + (s.hi.z - s.lo.z)) *
                         1e-3f;
    return !(loX - margin > s.hi.x || hiX + margin < s.lo.x || loZ - margin > s.hi.z ||
             hiZ + margin < s.lo.z);
}

inline bool Physics::rayMeets(const RayPath& r, uint32_t i, uint32_t layerMask, bool hitTriggers,
                              float* t) const {
    // Shapes are as of the last physics step (at most 0.02 s old): rays are cast every frame by every
    // bot, and rebuilding each candidate's shape here was most of a battle's cost.
    const Shape& s = shapes_[i];
    if (s.trigger && !hitTriggers) return false;
    if (!(layerMask & s.layerBit)) return false;
    // The ray's bounds are NaN (a ray that is not finite) where either end is: then they exclude
    // nothing.
    const Vec3 o = r.origin, end = r.end;
    if (!s.sphere && !boxNear(s, o, o.x < end.x ? o.x : end.x, o.x > end.x ? o.x : end.x,
                              o.z < end.z ? o.z : end.z, o.z > end.z ? o.z : end.z, r.maxDistance))
        return false;
    return rayShape(s, r.origin, r.d, r.maxDistance, t);
}

inline void Physics::see(uint32_t layerMask, bool hitTriggers) {
    if (seenMade_ && seenMask_ == layerMask && seenTriggers_ == hitTriggers) return;
    seen_.clear();
    seenMany_ = false;
    for (uint32_t i = 0; i < shapes_.size(); ++i) {
        const Shape& s = shapes_[i];
        if (!s.live || !(layerMask & s.layerBit) || (s.trigger && !hitTriggers)) continue;
        if (seen_.size() == kFewSeen) {
            seenMany_ = true;
            break;
        }
        seen_.push_back(i);
    }
    seenMask_ = layerMask;
    seenTriggers_ = hitTriggers;
    seenMade_ = true;
}

template <class Try>
void Physics::walkRay(const RayPath& r, uint32_t layerMask, bool hitTriggers, std::span<const uint32_t> few,
                      Try&& tryShape) const {
    const int64_t rayCells = (int64_t(r.x1) - r.x0 + 1) * (int64_t(r.z1) - r.z0 + 1);
    const bool allGrid = rayCells > int64_t(gridEntries_);
    if (!seenMany_) {
        // The shapes the mask sees: a large one is tried wherever it is, a grid shape where its cells
        // meet the ray's (the cells it has entries in), or wherever it is for a ray longer than the grid.
        for (uint32_t i : few) {
            const Shape& s = shapes_[i];
            if (s.inGrid && !allGrid && (s.x0 > r.x1 || s.x1 < r.x0 || s.z0 > r.z1 || s.z1 < r.z0)) continue;
            if (tryShape(i)) return;
        }
        return;
    }
    for (uint32_t i : large_)
        if (tryShape(i)) return;
    if (allGrid) {
        // A ray longer than the grid is worth visiting: every grid shape once, in order.
        for (uint32_t i = 0; i < shapes_.size(); ++i)
            if (shapes_[i].live && shapes_[i].inGrid && tryShape(i)) return;
        return;
    }
    const Entry* const all = entries_.data();
    const int chains = hitTriggers ? 2 : 1;  // solids, then triggers
    for (int32_t x = r.x0; x <= r.x1; ++x)
        for (int32_t z = r.z0; z <= r.z1; ++z) {
            const uint64_t cell = cellKey(x, z);
            const Bucket& bucket = buckets_[bucketOfCell(cell)];
            for (int chain = 0; chain < chains; ++chain) {
                if (!(bucket.layers[chain] & layerMask)) continue;
                for (uint32_t p = bucket.head[chain]; p != kNone; p = all[p].next) {
                    const Entry& e = all[p];
                    if (e.cell != cell || !(layerMask & e.layerBit)) continue;
                    const Shape& s = shapes_[e.shape];
                    // A shape spanning several of the ray's cells is tried once, in the first of them.
                    if (std::max(s.x0, r.x0) != x || std::max(s.z0, r.z0) != z) continue;
                    if (tryShape(e.shape)) return;
                }
            }
        }
}

std::optional<RayHit> Physics::raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                                       bool hitTriggers) {
    RayPath r;
    if (!aimed(origin, direction, maxDistance, &r)) return std::nullopt;
    if (live_ == 0 && !shapes_.empty()) gather();
    placeRay(&r);
    see(layerMask, hitTriggers);
    Collider* best = nullptr;
    uint32_t bestIndex = 0;
    float bestT = 0;
    walkRay(r, layerMask, hitTriggers, seen_, [&](uint32_t i) {
        float t;
        if (!rayMeets(r, i, layerMask, hitTriggers, &t)) return false;
        // Equal distances go to the older collider, whatever order the cells come in.
        if (best && !(t < bestT || (t == bestT && i < bestIndex))) return false;
        Collider* c = shapes_[i].collider.get();
        if (!c || c->destroyPending()) return false;
        best = c;
        bestIndex = i;
        bestT = t;
        return false;
    });
    if (!best) return std::nullopt;
    return RayHit{shapes_[bestIndex].object, best, origin + r.d * bestT, bestT};
}

uint32_t Physics::raysHit(Vec3 origin, std::span<const Ray> rays, uint32_t layerMask, bool hitTriggers) {
    if (rays.size() > 32)
        throw std::length_error("Physics::raysHit: at most 32 rays at once, given " +
                                std::to_string(rays.size()));
    // Each ray aimed as raycast would aim it, one after the other: each that goes somewhere makes the
    // shapes current if they are not yet. Kept without its cells, found only if a shape is near, and
    // as plain floats: an array of RayPath (whose Vec3s have default values) is zeroed on every call.
    struct Aimed {
        float d[3], end[3], maxDistance;
    } aimed[32];
    if (!finite(origin)) return 0;  // no ray goes anywhere
    uint32_t going = 0;
    float reach = 0;  // the longest
    // The fan's bounds in x and z, as each ray's are (a ray's bounds are within them).
    float loX = origin.x, hiX = origin.x, loZ = origin.z, hiZ = origin.z;
    for (size_t k = 0; k < rays.size(); ++k) {
        RayPath r;
        if (!this->aimed(origin, rays[k].direction, rays[k].maxDistance, &r)) continue;
        if (live_ == 0 && !shapes_.empty()) gather();
        aimed[k] = {{r.d.x, r.d.y, r.d.z}, {r.end.x, r.end.y, r.end.z}, r.maxDistance};
        going |= 1u << k;
        reach = std::max(reach, r.maxDistance);
        loX = std::min(loX, r.end.x);
        hiX = std::max(hiX, r.end.x);
        loZ = std::min(loZ, r.end.z);
        hiZ = std::max(hiZ, r.end.z);
    }
    if (!going) return 0;
    see(layerMask, hitTriggers);
    std::span<const uint32_t> few = seen_;
    uint32_t near[kFewSeen];
    // When the mask sees few shapes, the fan first drops those no ray of it may meet: a grid shape whose
    // cells miss those of the fan's bounds, and a box the fan's bounds pass over at a first look with
    // the longest ray's length. A fan far from every such shape (a bot on open sea, with islands
    // somewhere) costs that one look. Not where the fan's cells would outnumber the grid's entries,
    // where a ray may try every grid shape, nor for bounds that are not finite.
    if (!seenMany_ && std::isfinite(reach) && std::isfinite(loX - hiX + loZ - hiZ)) {
        const int32_t x0 = cellOf(loX * perUnit_), x1 = cellOf(hiX * perUnit_);
        const int32_t z0 = cellOf(loZ * perUnit_), z1 = cellOf(hiZ * perUnit_);
        if ((int64_t(x1) - x0 + 1) * (int64_t(z1) - z0 + 1) <= int64_t(gridEntries_)) {
            size_t n = 0;
            for (uint32_t i : seen_) {
                const Shape& s = shapes_[i];
                if (s.inGrid && (s.x0 > x1 || s.x1 < x0 || s.z0 > z1 || s.z1 < z0)) continue;
                if (!s.sphere && !boxNear(s, origin, loX, hiX, loZ, hiZ, reach)) continue;
                near[n++] = i;
            }
            if (n == 0) return 0;
            few = {near, n};
        }
    }
    uint32_t hits = 0;
    for (uint32_t left = going; left; left &= left - 1) {
        const int k = std::countr_zero(left);
        const Aimed& a = aimed[k];
        RayPath r;
        r.origin = origin;
        r.d = {a.d[0], a.d[1], a.d[2]};
        r.end = {a.end[0], a.end[1], a.end[2]};
        r.maxDistance = a.maxDistance;
        placeRay(&r);
        bool hit = false;
        walkRay(r, layerMask, hitTriggers, few, [&](uint32_t i) {
            float t;
            if (!rayMeets(r, i, layerMask, hitTriggers, &t)) return false;
            // Whatever its distance, a live collider is a hit that raycast would report (or one nearer).
            const Collider* c = shapes_[i].collider.get();
            return hit = c && !c->destroyPending();
        });
        if (hit) hits |= 1u << k;
    }
    return hits;
}

}  // namespace eng
