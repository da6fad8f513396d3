#include "platform/object.h"

#include <algorithm>
#include <stdexcept>

#include "platform/engine.h"
#include "platform/registry.h"

namespace eng {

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
    ++engine_->layout_;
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
    ++engine_->layout_;
    parentingChanged();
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
    posesChanged();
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
    out.position =
        parentPose.position + parentPose.rotation.rotate(Vec3::scale(parentPose.scale, localPosition_));
    out.rotation = parentPose.rotation * localRotation_;
    out.scale = Vec3::scale(parentPose.scale, localScale_);
    return out;
}

// Scratch for the walks over the hierarchy below: kept, so a frame's pose work allocates nothing.
static std::vector<const Object*>& poseScratch() {
    static thread_local std::vector<const Object*> scratch;
    return scratch;
}

void Object::posesChanged() {
    if (!worldKept_) return;
    std::vector<const Object*>& todo = poseScratch();
    const size_t base = todo.size();
    todo.push_back(this);
    while (todo.size() > base) {
        const Object* o = todo.back();
        todo.pop_back();
        o->worldKept_ = false;
        for (const ObjectRef& c : o->children_)
            if (const Object* x = c.get(); x && x->worldKept_) todo.push_back(x);
    }
}

Object::RawPose Object::rawWorldPose() const {
    if (worldKept_) return world_;
    // Up to the nearest ancestor whose pose is kept, then folded down from there: a deep child costs
    // its depth once, and the depth has no limit.
    std::vector<const Object*>& chain = poseScratch();
    const size_t base = chain.size();
    const Object* o = this;
    for (; o && !o->worldKept_; o = o->parent()) chain.push_back(o);
    RawPose pose = o ? o->world_ : RawPose{};
    while (chain.size() > base) {
        const Object* x = chain.back();
        chain.pop_back();
        pose = x->foldOnto(pose);
        x->world_ = pose;
        x->worldKept_ = true;
    }
    return pose;
}

void Object::worldPose(Vec3* p, Quat* r, Vec3* s) const {
    RawPose pose = rawWorldPose();
    if (p) *p = pose.position;
    if (r) *r = pose.rotation.normalized();
    if (s) *s = pose.scale;
}

Vec3 Object::position() const {
    if (!parent_.get()) return localPosition_;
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
    if (!parent_.get()) return localRotation_;
    Quat r;
    worldPose(nullptr, &r, nullptr);
    return r;
}

void Object::setRotation(Quat q) {
    Object* p = parent();
    setLocalRotation(p ? (p->rotation().inverse() * q).normalized() : q.normalized());
}

void Object::setRotation(Quat q, const RawPose& parentPose) {
    const Object* p = parent();
    if (!p) {
        setLocalRotation(q.normalized());
        return;
    }
    // The parent's rotation exactly as rotation() gives it: a root's is its local rotation as it stands.
    const Quat pr = p->parent() ? parentPose.rotation.normalized() : p->localRotation_;
    setLocalRotation((pr.inverse() * q).normalized());
}

Vec3 Object::lossyScale() const {
    if (!parent_.get()) return localScale_;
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
