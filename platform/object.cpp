#include "platform/object.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bits.h"
#include "platform/engine.h"
#include "platform/registry.h"

namespace eng {

namespace {

constexpr uint32_t kNoSlot = UINT32_MAX;

// The hot part of every object's transform, in one table indexed by object slot: the kept world pose
// and the links a drop walk follows. A frame's pose work reads and writes these nodes, a cache line
// each, and of an object itself reads only its first line (the local transform and the parent); a
// crowd's objects are far larger than that and spread over the heap. A pose is kept only below a kept parent,
// and each kept node lists its kept children (in no particular order), so a drop walks exactly the kept poses
// it drops.
struct alignas(64) PoseNode {
    // Not kept: the pose is worked out afresh when next read. A kept node's prevKept is its
    // predecessor in the parent's kept list, or kNoSlot at its head.
    static constexpr uint32_t kLoose = UINT32_MAX - 1;
    Object::RawPose world;
    uint32_t parent = kNoSlot;
    uint32_t firstKept = kNoSlot;  // kept children
    uint32_t nextKept = kNoSlot;   // siblings in the parent's kept list
    uint32_t prevKept = kLoose;
    bool kept() const { return prevKept != kLoose; }
};
static_assert(sizeof(PoseNode) == 64);

std::vector<PoseNode> gPoseNodes;

// Three whole lines (two with 4-byte pointers): the pool then hands objects out line-aligned, and
// growing past them costs another line for every object.
static_assert(sizeof(Object) == (sizeof(void*) == 8 ? 192 : 128) && alignof(Object) == 64);

// A fold: `local` on top of `parent`. Folds are most of a frame's arithmetic, so with SSE a pose is
// folded in lanes (math.h) while it is carried down a chain, with the scalar fold's bits.
#if defined(__SSE2__)
struct Folded {
    __m128 position, rotation, scale;  // x y z -, w x y z, x y z -
};

static_assert(sizeof(Object::RawPose) == 40 && offsetof(Object::RawPose, rotation) == 12);

// Two floats, in the low lanes (an unaligned 8-byte load).
__m128 load2(const float* f) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)));
}

// A stored pose moves as 16 + 16 + 8 bytes both ways, the pieces a copy of it takes too: a load that
// spans two smaller stores still in flight waits for them, and a pose is often read just after it was
// kept.
Folded carry(const Object::RawPose& p) {
    const float* f = &p.position.x;
    const __m128 a = _mm_loadu_ps(f);                                 // px py pz rw
    const __m128 b = _mm_loadu_ps(f + 4);                             // rx ry rz sx
    const __m128 c = load2(f + 8);                                    // sy sz
    const __m128 wx = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));  // rw rw rx rx
    const __m128 xy = _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 0, 3, 3));  // sx sx sy sy
    return {a, _mm_shuffle_ps(wx, b, _MM_SHUFFLE(2, 1, 2, 0)),
            _mm_shuffle_ps(xy, c, _MM_SHUFFLE(1, 1, 2, 0))};
}

void put(Object::RawPose& out, const Folded& f) {
    float* o = &out.position.x;
    const __m128 zw = _mm_shuffle_ps(f.position, f.rotation, _MM_SHUFFLE(0, 0, 2, 2));  // pz pz rw rw
    const __m128 zx = _mm_shuffle_ps(f.rotation, f.scale, _MM_SHUFFLE(0, 0, 3, 3));     // rz rz sx sx
    _mm_storeu_ps(o, _mm_shuffle_ps(f.position, zw, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(o + 4, _mm_shuffle_ps(f.rotation, zx, _MM_SHUFFLE(2, 0, 2, 1)));
    _mm_storel_pi(reinterpret_cast<__m64*>(o + 8), _mm_shuffle_ps(f.scale, f.scale, _MM_SHUFFLE(3, 3, 2, 1)));
}

__m128 load3(const Vec3& v) {
    return _mm_movelh_ps(load2(&v.x), _mm_load_ss(&v.z));
}

static_assert(sizeof(Quat) == 4 * sizeof(float));

void store3(Vec3* v, __m128 a) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&v->x), a);
    _mm_store_ss(&v->z, _mm_movehl_ps(a, a));
}

// Object::positionOnto: the parent's position plus its rotation of the scaled local position.
__m128 positionLanes(const Folded& parent, __m128 localPosition) {
    return _mm_add_ps(parent.position, rotateLanes(parent.rotation, _mm_mul_ps(parent.scale, localPosition)));
}

Folded fold(const Folded& parent, const Object& local) {
    Folded out;
    out.rotation = productLanes(parent.rotation, _mm_loadu_ps(&local.localRotation().w));
    out.position = positionLanes(parent, load3(local.localPosition()));
    out.scale = _mm_mul_ps(parent.scale, load3(local.localScale()));
    return out;
}
#else
using Folded = Object::RawPose;

Folded carry(const Object::RawPose& p) {
    return p;
}

void put(Object::RawPose& out, const Folded& f) {
    out = f;
}

Vec3 positionOnto(const Object::RawPose& parent, const Vec3& local) {
    return parent.position + parent.rotation.rotate(Vec3::scale(parent.scale, local));
}

Folded fold(const Folded& parent, const Object& local) {
    Folded out;
    out.position = positionOnto(parent, local.localPosition());
    out.rotation = parent.rotation * local.localRotation();
    out.scale = Vec3::scale(parent.scale, local.localScale());
    return out;
}
#endif

// Keeps `world` for the node at `slot`, whose parent (if any) is kept.
// `parent` is the node's parent slot, passed in so that keeping a pose only writes its node.
void keepNode(uint32_t slot, uint32_t parent, const Folded& world) {
    PoseNode& n = gPoseNodes[slot];
    put(n.world, world);
    n.firstKept = kNoSlot;
    n.prevKept = kNoSlot;
    n.nextKept = kNoSlot;
    if (parent == kNoSlot) return;
    PoseNode& p = gPoseNodes[parent];
    n.nextKept = p.firstKept;
    if (n.nextKept != kNoSlot) gPoseNodes[n.nextKept].prevKept = slot;
    p.firstKept = slot;
}

// Takes a kept node off its parent's kept list.
void unlistKept(uint32_t slot) {
    PoseNode& n = gPoseNodes[slot];
    if (n.parent == kNoSlot) return;
    if (n.prevKept != kNoSlot)
        gPoseNodes[n.prevKept].nextKept = n.nextKept;
    else
        gPoseNodes[n.parent].firstKept = n.nextKept;
    if (n.nextKept != kNoSlot) gPoseNodes[n.nextKept].prevKept = n.prevKept;
}

}  // namespace

ObjectRef::ObjectRef(const Object* o) {
    if (o) {
        index_ = o->slot_;
        gen_ = o->gen_;
    }
}

Object::~Object() = default;

ObjectRef Object::ref() const {
    return ObjectRef(this);
}

Object* Object::child(int i) const {
    if (i < 0 || i >= childCount()) return nullptr;
    return children_[size_t(i)].get();
}

Object* Object::findChild(const std::string& childName) const {
    for (const ObjectRef& c : children_)
        if (Object* o = c.get())
            if (o->name == childName) return o;
    return nullptr;
}

int Object::depth() const {
    int d = 1;
    for (const Object* p = parent(); p; p = p->parent()) ++d;
    return d;
}

void Object::setName(std::string name) {
    if (name == name_) return;
    engine_->namesChanged(name_);
    engine_->namesChanged(name);
    name_ = std::move(name);
}

void Object::setTag(std::string tag) {
    if (tag == tag_) return;
    engine_->tagsChanged(tag_);
    engine_->tagsChanged(tag);
    tag_ = std::move(tag);
}

void Object::updateActiveInHierarchy(bool parentActive) {
    activeInHierarchy_ = parentActive && activeSelf_;
    for (const ObjectRef& c : children_)
        if (Object* o = c.get()) o->updateActiveInHierarchy(activeInHierarchy_);
}

void Object::setActive(bool active) {
    if (activeSelf_ == active) return;
    engine_->placesChanged(*this);
    bool was = activeInHierarchy_;
    activeSelf_ = active;
    Object* p = parent();
    updateActiveInHierarchy(p ? p->activeInHierarchy_ : true);
    // Components of an object that was never active load when it first becomes active.
    if (!was && activeInHierarchy_ && !template_) engine_->runLoadSteps(*this);
}

void Object::setParent(Object* newParent, bool keepWorld) {
    if (newParent == parent()) return;
    for (Object* p = newParent; p; p = p->parent())
        if (p == this) return;  // would make a cycle
    if (newParent) {
        int height = 0;
        visit(true, [&](const Object& o) {
            height = std::max(height, o.depth() - depth() + 1);
            return true;
        });
        if (newParent->depth() + height > kMaxHierarchyDepth) {
            engine_->log().write("\"" + name + "\" not moved under \"" + newParent->name +
                                 "\": it would nest deeper than " + std::to_string(kMaxHierarchyDepth) +
                                 " levels");
            return;
        }
    }
    engine_->placesChanged(*this);
    ++parentingStamp_;
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    if (Object* old = parent()) {
        auto& v = old->children_;
        v.erase(std::remove(v.begin(), v.end(), ref()), v.end());
    } else {
        engine_->roots_.erase(std::remove(engine_->roots_.begin(), engine_->roots_.end(), ref()),
                              engine_->roots_.end());
        engine_->templateRoots_.erase(
            std::remove(engine_->templateRoots_.begin(), engine_->templateRoots_.end(), ref()),
            engine_->templateRoots_.end());
    }
    parent_ = newParent;
    posesChanged();  // before the node takes its new parent: it leaves the old one's kept list
    gPoseNodes[slot_].parent = newParent ? newParent->slot_ : kNoSlot;
    if (newParent) {
        newParent->children_.push_back(ref());
    } else if (template_) {
        engine_->templateRoots_.push_back(ref());
    } else {
        engine_->roots_.push_back(ref());
    }
    if (keepWorld) {
        setPosition(wp);
        setRotation(wr);
        Vec3 ps = newParent ? newParent->lossyScale() : Vec3{1, 1, 1};
        auto safe = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : a; };
        setLocalScale({safe(ws.x, ps.x), safe(ws.y, ps.y), safe(ws.z, ps.z)});
    }
    bool was = activeInHierarchy_;
    updateActiveInHierarchy(newParent ? newParent->activeInHierarchy_ : true);
    if (!was && activeInHierarchy_ && !template_) engine_->runLoadSteps(*this);
}

Object::RawPose Object::foldOnto(const RawPose& parentPose) const {
    RawPose out;
    put(out, fold(carry(parentPose), *this));
    return out;
}

void Object::joinPoses(const Object* parent) {
    if (gPoseNodes.size() <= slot_) gPoseNodes.resize(size_t(slot_) + 1);
    gPoseNodes[slot_] = PoseNode{};
    if (parent) gPoseNodes[slot_].parent = parent->slot_;
}

void Object::leavePoses() {
    // Its children have left already (an object's subtree is freed from the leaves up).
    if (gPoseNodes[slot_].kept()) unlistKept(slot_);
    gPoseNodes[slot_] = PoseNode{};
}

void Object::posesChanged() {
    if (!poseMayBeKept_) return;
    poseMayBeKept_ = false;
    if (!gPoseNodes[slot_].kept()) return;
    unlistKept(slot_);
    // Depth first through the kept lists, each child taken off its list on the way down and each node
    // dropped once its list is empty; the parent links lead back up, so no stack is needed.
    uint32_t at = slot_;
    for (;;) {
        PoseNode& n = gPoseNodes[at];
        if (n.firstKept != kNoSlot) {
            const uint32_t child = n.firstKept;
            n.firstKept = gPoseNodes[child].nextKept;
            at = child;
            continue;
        }
        n.prevKept = PoseNode::kLoose;
        if (at == slot_) return;
        at = n.parent;
    }
}

template <bool Keep>
Object::RawPose Object::worldPoseFolded() const {
    // Up to the nearest ancestor whose pose is kept, then folded down from there: a deep child costs
    // its depth once. No chain is longer than the deepest hierarchy the engine allows. The way up
    // goes through the objects, which the folds read anyway, and looks at an object's line of the
    // pose table only when its hint says the pose may be kept: a crowd's table is out of cache, and
    // on the way down its lines are only written.
    const Object* chain[kMaxHierarchyDepth];
    int length = 0;
    const Object* top = this;
    for (; top; top = top->parent_) {
        if (top->poseMayBeKept_) {
            if (gPoseNodes[top->slot_].kept()) break;
            top->poseMayBeKept_ = false;  // a drop above it left the hint: the next way up skips the line
        }
        if (length == kMaxHierarchyDepth)
            throw std::logic_error("a hierarchy nests deeper than the engine allows");
        chain[length++] = top;
    }
    if (length == 0) return gPoseNodes[slot_].world;
    Folded pose = carry(top ? gPoseNodes[top->slot_].world : RawPose{});
    while (length > 0) {
        const Object& o = *chain[--length];
        pose = fold(pose, o);
        if constexpr (Keep) {
            keepNode(o.slot_, o.parent_ ? o.parent_->slot_ : kNoSlot, pose);
            o.poseMayBeKept_ = true;
        }
    }
    RawPose out;
    put(out, pose);
    return out;
}

Object::RawPose Object::rawWorldPose() const {
    return worldPoseFolded<true>();
}

Object::RawPose Object::passingWorldPose() const {
    return worldPoseFolded<false>();
}

void Object::rawWorldPlace(Vec3* position, Vec3* scale) const {
    // Most objects asked only where they are have no kept pose (this read keeps none): the hint
    // spares them their own line of the pose table.
    if (poseMayBeKept_) {
        if (const PoseNode& n = gPoseNodes[slot_]; n.kept()) {
            *position = n.world.position;
            *scale = n.world.scale;
            return;
        }
        poseMayBeKept_ = false;
    }
    // The parent's kept pose is read where it lies rather than copied out. A root folds onto no pose,
    // as rawWorldPose() does.
    static const RawPose kNoPose{};
    const RawPose* parentPose = &kNoPose;
    if (parent_) {
        const PoseNode& pn = gPoseNodes[parent_->slot_];
        if (!pn.kept()) parent_->rawWorldPose();
        parentPose = &pn.world;
    }
#if defined(__SSE2__)
    const Folded p = carry(*parentPose);
    store3(position, positionLanes(p, load3(localPosition_)));
    store3(scale, _mm_mul_ps(p.scale, load3(localScale_)));
#else
    *position = positionOnto(*parentPose);
    *scale = Vec3::scale(parentPose->scale, localScale_);
#endif
}

Vec3 Object::positionOnto(const RawPose& parentPose) const {
#if defined(__SSE2__)
    Vec3 out;
    store3(&out, positionLanes(carry(parentPose), load3(localPosition_)));
    return out;
#else
    return eng::positionOnto(parentPose, localPosition_);
#endif
}

void Object::worldPose(Vec3* p, Quat* r, Vec3* s) const {
    RawPose pose = rawWorldPose();
    if (p) *p = pose.position;
    if (r) *r = pose.rotation.normalized();
    if (s) *s = pose.scale;
}

Vec3 Object::position() const {
    if (!parent_) return localPosition_;
    Vec3 p;
    worldPose(&p, nullptr, nullptr);
    return p;
}

Vec3 Object::transformPoint(Vec3 local) const {
    Vec3 p, s;
    Quat r;
    worldPose(&p, &r, &s);
    return p + r.rotate(Vec3::scale(s, local));
}

Vec3 Object::inverseTransformPoint(Vec3 world) const {
    Vec3 p, s;
    Quat r;
    worldPose(&p, &r, &s);
    Vec3 d = r.inverse().rotate(world - p);
    auto safe = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : 0.0f; };
    return {safe(d.x, s.x), safe(d.y, s.y), safe(d.z, s.z)};
}

void Object::setPosition(Vec3 p) {
    Object* par = parent();
    setLocalPosition(par ? par->inverseTransformPoint(p) : p);
}

Quat Object::rotation() const {
    if (!parent_) return localRotation_;
    Quat r;
    worldPose(nullptr, &r, nullptr);
    return r;
}

void Object::setRotation(Quat q) {
    Object* p = parent();
    setLocalRotation(p ? (p->rotation().inverse() * q).normalized() : q.normalized());
}

void Object::setRotation(Quat q, const RawPose& parentPose) {
    const Object* p = parent_;
    if (!p) {
        setLocalRotation(q.normalized());
        return;
    }
    // The parent's rotation exactly as rotation() gives it: a root's is its local rotation as it stands.
    // The mounts of one group turn one after another against the same parent pose, so the last inverse
    // is kept, keyed on the raw rotation's bits.
    Quat inverse;
    if (!p->parent_) {
        inverse = p->localRotation_.inverse();
    } else {
        static thread_local struct {
            bool made = false;
            Quat raw, inverse;
        } last;
        if (!last.made || !sameBits(last.raw, parentPose.rotation)) {
            last.made = true;
            last.raw = parentPose.rotation;
            last.inverse = parentPose.rotation.normalized().inverse();
        }
        inverse = last.inverse;
    }
#if defined(__SSE2__)
    setLocalRotation(
        normalizedLanes(productLanes(_mm_loadu_ps(&inverse.w), _mm_setr_ps(q.w, q.x, q.y, q.z))));
#else
    setLocalRotation((inverse * q).normalized());
#endif
}

Vec3 Object::lossyScale() const {
    if (!parent_) return localScale_;
    Vec3 s;
    worldPose(nullptr, nullptr, &s);
    return s;
}

Component* Object::getComponentByTypeName(const std::string& typeName) const {
    for (auto& c : components_)
        if (c->typeName() == typeName) return c.get();
    return nullptr;
}

Component* Object::addComponentOfType(std::type_index t) {
    const TypeInfo* info = registry().find(t);
    if (!info) throw std::logic_error(std::string("component type not registered: ") + t.name());
    auto c = info->create();
    Component* raw = c.get();
    engine_->attachComponent(*this, std::move(c), *info);
    if (!template_ && activeInHierarchy_ && !engine_->staging_) engine_->runLoadSteps(*this);
    return raw;
}

}  // namespace eng
