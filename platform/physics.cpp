#include "platform/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The grid cell holding coordinate v. Bounds far outside any battle saturate instead of overflowing
// the conversion.
static int32_t cellOf(float v, float cellSize) {
    const float c = std::floor(v / cellSize);
    if (!(c >= -2147483648.0f)) return std::numeric_limits<int32_t>::min();
    if (c >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return int32_t(c);
}

// Cells in the rectangle, or just more than the grid takes when that is already plain on one side.
static int64_t cellSpan(int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
    const int64_t dx = int64_t(x1) - x0 + 1, dz = int64_t(z1) - z0 + 1;
    if (dx > Physics::kMaxGridCells || dz > Physics::kMaxGridCells) return Physics::kMaxGridCells + 1;
    return dx * dz;
}

void Physics::add(Collider* c) {
    colliders_.push_back(c);
}

void Physics::clear() {
    colliders_.clear();
    shapes_.clear();
    solids_.clear();
    large_.clear();
    grid_.clear();
    contacts_.clear();
}

void Physics::gather() {
    colliders_.erase(
        std::remove_if(colliders_.begin(), colliders_.end(), [](const Ref<Collider>& r) { return !r; }),
        colliders_.end());
    shapes_.clear();
    solids_.clear();
    // Colliders of one model are siblings and were created together, so consecutive ones mostly share
    // a parent: its pose and body are worked out once for the run. Nothing moves during the gather,
    // so the remembered parent is never out of date.
    const Object* lastParent = nullptr;
    Object::RawPose parentPose;
    Object* parentBody = nullptr;
    for (auto& r : colliders_) {
        Collider* c = r.get();
        if (!shapeWanted(c)) continue;
        Object& o = c->object();
        Object* parent = o.parent();
        if (!parent) {
            parentPose = Object::RawPose{};
            parentBody = nullptr;
        } else if (parent != lastParent) {
            parentPose = parent->rawWorldPose();
            parentBody = bodyOf(parent);
        }
        lastParent = parent;
        Object* body = o.getComponent<RigidBody>() ? &o : parentBody;
        shapes_.emplace_back();
        makeShape(c, o.foldOnto(parentPose), body, shapes_.back());
        // A shape with a non-finite bound (a NaN scale, an infinite radius) can neither touch nor be hit.
        const Shape& made = shapes_.back();
        if (!(std::isfinite(made.lo.x) && std::isfinite(made.lo.y) && std::isfinite(made.lo.z) &&
              std::isfinite(made.hi.x) && std::isfinite(made.hi.y) && std::isfinite(made.hi.z))) {
            shapes_.pop_back();
            continue;
        }
        if (!made.sphere && !made.trigger && !made.body) solids_.push_back(uint32_t(shapes_.size() - 1));
    }
    for (auto& [k, v] : grid_) v.clear();
    large_.clear();
    for (uint32_t i = 0; i < shapes_.size(); ++i) {
        Shape& s = shapes_[i];
        s.x0 = cellOf(s.lo.x, cellSize);
        s.x1 = cellOf(s.hi.x, cellSize);
        s.z0 = cellOf(s.lo.z, cellSize);
        s.z1 = cellOf(s.hi.z, cellSize);
        s.large = cellSpan(s.x0, s.x1, s.z0, s.z1) > kMaxGridCells;
        if (s.large) {
            large_.push_back(i);
            continue;
        }
        // 64-bit counters: a range may end at the last representable cell.
        for (int64_t x = s.x0; x <= s.x1; ++x)
            for (int64_t z = s.z0; z <= s.z1; ++z) grid_[cellKey(int32_t(x), int32_t(z))].push_back(i);
    }
    // Forget cells that stayed empty, so the map does not grow with everything that ever moved.
    for (auto it = grid_.begin(); it != grid_.end();)
        it = it->second.empty() ? grid_.erase(it) : std::next(it);
}

void Physics::step(Engine& engine) {
    gather();
    std::unordered_set<std::pair<uint64_t, uint64_t>, PairHash> now;
    struct Event {
        Ref<Collider> a, b;
        uint32_t first, second;  // shape indices: the colliders' order of creation in this engine
    };
    std::vector<Event> events;
    // ia < ib: the older collider's side is delivered first.
    auto consider = [&](uint32_t ia, uint32_t ib) {
        const Shape& a = shapes_[ia];
        const Shape& b = shapes_[ib];
        if (!a.trigger && !b.trigger) return;
        if (!a.body && !b.body) return;
        if (a.object == b.object || (a.body && a.body == b.body)) return;
        if (!overlap(a, b)) return;
        uint64_t ka = a.collider.key(), kb = b.collider.key();
        auto pk = ka < kb ? std::make_pair(ka, kb) : std::make_pair(kb, ka);
        now.insert(pk);
        if (!contacts_.count(pk)) events.push_back({a.collider, b.collider, ia, ib});
    };
    for (auto& [key, list] : grid_) {
        int32_t cx = int32_t(key >> 32), cz = int32_t(uint32_t(key));
        for (size_t i = 0; i < list.size(); ++i) {
            for (size_t j = i + 1; j < list.size(); ++j) {
                const Shape& a = shapes_[list[i]];
                const Shape& b = shapes_[list[j]];
                // Each pair is tested only in the cell holding the low corner of the bounds' overlap
                // (the cell of the larger low bound is the larger of the two low cells).
                if (std::max(a.x0, b.x0) != cx || std::max(a.z0, b.z0) != cz) continue;
                consider(std::min(list[i], list[j]), std::max(list[i], list[j]));
            }
        }
    }
    // Shapes too large for the grid meet every other shape directly, two large ones once.
    for (uint32_t i : large_)
        for (uint32_t j = 0; j < shapes_.size(); ++j)
            if (j != i && (!shapes_[j].large || j > i)) consider(std::min(i, j), std::max(i, j));
    contacts_.swap(now);
    // Grid iteration order is not stable; contacts are delivered in the colliders' order of creation
    // (not by handle, whose slots depend on what else ran in the process), so a seed always gives the
    // same battle.
    std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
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
    for (auto& ev : events) {
        for (int side = 0; side < 2; ++side) {
            const Ref<Collider>& selfRef = side == 0 ? ev.a : ev.b;
            const Ref<Collider>& otherRef = side == 0 ? ev.b : ev.a;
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
    Vec3 lo = inv.rotate(o - s.center), ld = inv.rotate(d);
    float tmin = 0, tmax = maxDist;
    const float po[3] = {lo.x, lo.y, lo.z};
    const float pd[3] = {ld.x, ld.y, ld.z};
    const float ph[3] = {s.half.x, s.half.y, s.half.z};
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(pd[i]) < 1e-9f) {
            if (po[i] < -ph[i] || po[i] > ph[i]) return false;
        } else {
            float t1 = (-ph[i] - po[i]) / pd[i], t2 = (ph[i] - po[i]) / pd[i];
            if (t1 > t2) std::swap(t1, t2);
            tmin = std::max(tmin, t1);
            tmax = std::min(tmax, t2);
            if (tmin > tmax) return false;
        }
    }
    *t = tmin;
    return true;
}

std::optional<RayHit> Physics::raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                                       bool hitTriggers) {
    Vec3 d = direction.normalized();
    if (d.lengthSq() == 0 || maxDistance <= 0) return std::nullopt;
    if (shapes_.empty() && !colliders_.empty()) gather();
    Vec3 end = origin + d * maxDistance;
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
    if (cellSpan(x0, x1, z0, z1) > kMaxGridCells) {
        // A ray longer than the grid is worth walking cell by cell tries every shape once instead.
        for (uint32_t i = 0; i < shapes_.size(); ++i) tryShape(i);
        return best;
    }
    for (uint32_t i : large_) tryShape(i);
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t z = z0; z <= z1; ++z) {
            auto it = grid_.find(cellKey(int32_t(x), int32_t(z)));
            if (it == grid_.end()) continue;
            for (uint32_t i : it->second) {
                const Shape& s = shapes_[i];
                // A shape spanning several of the ray's cells is tried once, in the first of them.
                if (std::max(s.x0, x0) != x || std::max(s.z0, z0) != z) continue;
                tryShape(i);
            }
        }
    return best;
}

}  // namespace eng
