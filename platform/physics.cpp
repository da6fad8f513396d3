#include "platform/physics.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/engine.h"

namespace eng {

void RigidBody::describe(TypeBuilder<RigidBody>& b) {
    b.field("isKinematic", &RigidBody::isKinematic);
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
    return c->loaded() && c->enabled && o.activeInHierarchy() && !o.isTemplate();
}

// The first object from o up to the root that carries a rigid body, or null.
static Object* bodyOf(Object* o) {
    for (Object* p = o; p; p = p->parent())
        if (p->getComponent<RigidBody>()) return p;
    return nullptr;
}

// `raw` is the collider's object's raw world pose; `body` the object carrying its rigid body.
static void makeShape(Collider* c, const Object::RawPose& raw, Object* body, Physics::Shape& s) {
    Object& o = c->object();
    s.collider = c;
    s.object = &o;
    s.body = body;
    s.trigger = c->isTrigger;
    s.layer = o.layer;
    const Vec3 wp = raw.position, sc = raw.scale;
    const Quat wr = raw.rotation.normalized();
    s.center = wp + wr.rotate(Vec3::scale(sc, c->center));
    if (auto* sp = componentAs<SphereCollider>(c)) {
        s.sphere = true;
        s.radius = sp->radius * largestAxis(sc);
        Vec3 r{s.radius, s.radius, s.radius};
        s.lo = s.center - r;
        s.hi = s.center + r;
    } else {
        auto* bx = static_cast<BoxCollider*>(c);
        s.sphere = false;
        s.rot = wr;
        s.half = Vec3::scale(bx->size, {std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)}) * 0.5f;
        Vec3 ext;
        for (Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
            Vec3 a = s.rot.rotate(axis);
            float h = axis.x ? s.half.x : (axis.y ? s.half.y : s.half.z);
            ext += Vec3{std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)} * h;
        }
        s.lo = s.center - ext;
        s.hi = s.center + ext;
    }
}

static bool overlap(const Physics::Shape& a, const Physics::Shape& b) {
    if (a.lo.x > b.hi.x || b.lo.x > a.hi.x || a.lo.y > b.hi.y || b.lo.y > a.hi.y || a.lo.z > b.hi.z ||
        b.lo.z > a.hi.z)
        return false;
    if (a.sphere && b.sphere) {
        float r = a.radius + b.radius;
        return (a.center - b.center).lengthSq() <= r * r;
    }
    if (!a.sphere && !b.sphere) return true;  // two boxes: their world bounds overlap
    const Physics::Shape& sp = a.sphere ? a : b;
    const Physics::Shape& bx = a.sphere ? b : a;
    Vec3 local = bx.rot.inverse().rotate(sp.center - bx.center);
    Vec3 q{clampf(local.x, -bx.half.x, bx.half.x), clampf(local.y, -bx.half.y, bx.half.y),
           clampf(local.z, -bx.half.z, bx.half.z)};
    return (local - q).lengthSq() <= sp.radius * sp.radius;
}

static uint64_t cellKey(int32_t ix, int32_t iz) {
    return (uint64_t(uint32_t(ix)) << 32) | uint32_t(iz);
}

// The cell holding coordinate v. Coordinates beyond about a billion cells are held at that edge, so
// the conversion to an integer is always defined.
static int32_t cellOf(float v, float cellSize) {
    constexpr double kEdge = 1 << 30;
    return int32_t(std::clamp(std::floor(double(v) / double(cellSize)), -kEdge, kEdge));
}

static bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void Physics::add(Collider* c) {
    colliders_.push_back(c);
}

void Physics::clear() {
    colliders_.clear();
    shapes_.clear();
    solids_.clear();
    large_.clear();
    sorted_.clear();
    bucketEnd_.clear();
    contacts_.clear();
    found_.clear();
    events_.clear();
}

void Physics::gather() {
    colliders_.erase(
        std::remove_if(colliders_.begin(), colliders_.end(), [](const Ref<Collider>& r) { return !r; }),
        colliders_.end());
    shapes_.clear();
    solids_.clear();
    // Colliders of one model are siblings and were created together, so consecutive ones mostly share
    // a parent: its body is looked up once for the run. Nothing moves during the gather, so the
    // remembered parent is never out of date.
    const Object* lastParent = nullptr;
    Object* parentBody = nullptr;
    for (auto& r : colliders_) {
        Collider* c = r.get();
        if (!shapeWanted(c)) continue;
        Object& o = c->object();
        Object* parent = o.parent();
        if (parent != lastParent) parentBody = parent ? bodyOf(parent) : nullptr;
        lastParent = parent;
        Object* body = o.getComponent<RigidBody>() ? &o : parentBody;
        shapes_.emplace_back();
        makeShape(c, o.rawWorldPose(), body, shapes_.back());
        const Shape& made = shapes_.back();
        if (!(finite(made.lo) && finite(made.hi))) {
            shapes_.pop_back();
            continue;
        }
        if (!made.sphere && !made.trigger && !made.body) solids_.push_back(uint32_t(shapes_.size() - 1));
    }
    buildGrid();
}

void Physics::buildGrid() {
    large_.clear();
    size_t entries = 0;
    for (uint32_t i = 0; i < shapes_.size(); ++i) {
        Shape& s = shapes_[i];
        s.x0 = cellOf(s.lo.x, cellSize);
        s.x1 = cellOf(s.hi.x, cellSize);
        s.z0 = cellOf(s.lo.z, cellSize);
        s.z1 = cellOf(s.hi.z, cellSize);
        const int64_t cells = (int64_t(s.x1) - s.x0 + 1) * (int64_t(s.z1) - s.z0 + 1);
        s.inGrid = cells <= kMaxGridCells;
        if (s.inGrid)
            entries += size_t(cells);
        else
            large_.push_back(i);
    }
    // Buckets grouped by a counting sort: a power of two at least twice the entries keeps buckets to
    // about one cell, and the entries of a bucket stay in shape order.
    int bits = 4;
    while ((size_t(1) << bits) < entries * 2) ++bits;
    bucketShift_ = 64 - bits;
    const size_t buckets = size_t(1) << bits;
    bucketEnd_.assign(buckets, 0);
    auto eachEntry = [this](auto&& fn) {
        for (uint32_t i = 0; i < shapes_.size(); ++i) {
            const Shape& s = shapes_[i];
            if (!s.inGrid) continue;
            for (int32_t x = s.x0; x <= s.x1; ++x)
                for (int32_t z = s.z0; z <= s.z1; ++z)
                    fn(Entry{cellKey(x, z), i, uint32_t(x == s.x0) | uint32_t(z == s.z0) << 1});
        }
    };
    eachEntry([&](const Entry& e) { ++bucketEnd_[bucketOfCell(e.cell)]; });
    uint32_t start = 0;
    for (uint32_t& n : bucketEnd_) start += std::exchange(n, start);  // for now, each bucket's start
    sorted_.resize(entries);
    eachEntry([&](const Entry& e) { sorted_[bucketEnd_[bucketOfCell(e.cell)]++] = e; });
}

std::pair<const Physics::Entry*, const Physics::Entry*> Physics::bucketOf(uint64_t cell) const {
    if (bucketEnd_.empty()) return {nullptr, nullptr};
    const size_t b = bucketOfCell(cell);
    const Entry* base = sorted_.data();
    return {base + (b ? bucketEnd_[b - 1] : 0), base + bucketEnd_[b]};
}

// Records the pair of shapes i < j when it may meet and overlaps.
void Physics::consider(uint32_t i, uint32_t j) {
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
    const Entry* const all = sorted_.data();
    for (size_t b = 0, start = 0; b < bucketEnd_.size(); start = bucketEnd_[b++]) {
        const size_t end = bucketEnd_[b];
        for (size_t p = start; p < end; ++p) {
            const Entry& a = all[p];
            for (size_t q = p + 1; q < end; ++q) {
                const Entry& b = all[q];
                if (b.cell == a.cell && (a.firsts | b.firsts) == 3) consider(a.shape, b.shape);
            }
        }
    }
    // Large shapes meet every grid shape here, and each other once.
    for (size_t k = 0; k < large_.size(); ++k) {
        const uint32_t l = large_[k];
        for (uint32_t i = 0; i < shapes_.size(); ++i)
            if (shapes_[i].inGrid) consider(std::min(i, l), std::max(i, l));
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
            Object* body = nullptr;
            for (Object* p = &so; p; p = p->parent())
                if (p->getComponent<RigidBody>()) {
                    body = p;
                    break;
                }
            if (body && body != &so && alive()) deliver(*body, otherRef);
        }
    }
}

Vec3 Physics::pushOutOfSolids(Vec3 center, float radius, uint32_t layerMask) const {
    Vec3 push;
    for (uint32_t i : solids_) {
        const Shape& b = shapes_[i];
        if (!(layerMask & (1u << uint32_t(b.layer)))) continue;
        const Vec3 p = center + push;
        if (p.x + radius < b.lo.x || p.x - radius > b.hi.x || p.z + radius < b.lo.z ||
            p.z - radius > b.hi.z || p.y + radius < b.lo.y || p.y - radius > b.hi.y)
            continue;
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

static bool rayShape(const Physics::Shape& s, Vec3 o, Vec3 d, float maxDist, float* t) {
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

std::optional<RayHit> Physics::raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                                       bool hitTriggers) {
    Vec3 d = direction.normalized();
    if (d.lengthSq() == 0 || !(maxDistance > 0) || !finite(origin)) return std::nullopt;
    if (shapes_.empty() && !colliders_.empty()) gather();
    const Vec3 end = origin + d * maxDistance;
    const int32_t x0 = cellOf(std::min(origin.x, end.x), cellSize),
                  x1 = cellOf(std::max(origin.x, end.x), cellSize);
    const int32_t z0 = cellOf(std::min(origin.z, end.z), cellSize),
                  z1 = cellOf(std::max(origin.z, end.z), cellSize);
    std::optional<RayHit> best;
    uint32_t bestIndex = 0;
    auto tryShape = [&](uint32_t i) {
        // Shapes are as of the last physics step (at most 0.02 s old): rays are cast every frame by
        // every bot, and rebuilding each candidate's shape here was most of a battle's cost.
        const Shape& s = shapes_[i];
        Collider* c = s.collider.get();
        if (!c || c->destroyPending()) return;
        if (s.trigger && !hitTriggers) return;
        if (!(layerMask & (1u << uint32_t(s.layer)))) return;
        float t;
        // Equal distances go to the older collider, whatever order the cells come in.
        if (rayShape(s, origin, d, maxDistance, &t) &&
            (!best || t < best->distance || (t == best->distance && i < bestIndex))) {
            best = RayHit{s.object, c, origin + d * t, t};
            bestIndex = i;
        }
    };
    for (uint32_t i : large_) tryShape(i);
    const int64_t rayCells = (int64_t(x1) - x0 + 1) * (int64_t(z1) - z0 + 1);
    if (rayCells > int64_t(sorted_.size())) {
        // A ray longer than the grid is worth visiting: every grid shape once, in order.
        for (uint32_t i = 0; i < shapes_.size(); ++i)
            if (shapes_[i].inGrid) tryShape(i);
        return best;
    }
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t z = z0; z <= z1; ++z) {
            const uint64_t cell = cellKey(x, z);
            for (auto [e, last] = bucketOf(cell); e != last; ++e) {
                if (e->cell != cell) continue;
                const Shape& s = shapes_[e->shape];
                // A shape spanning several of the ray's cells is tried once, in the first of them.
                if (std::max(s.x0, x0) != x || std::max(s.z0, z0) != z) continue;
                tryShape(e->shape);
            }
        }
    return best;
}

}  // namespace eng
