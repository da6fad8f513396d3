#include "platform/object.h"

#include <algorithm>
#include <stdexcept>

#include "platform/engine.h"
#include "platform/registry.h"

namespace eng {

namespace detail {
SlotPool<Object>& objectPool() {
    static SlotPool<Object> pool;
    return pool;
}
SlotPool<Component>& componentPool() {
    static SlotPool<Component> pool;
    return pool;
}
}  // namespace detail

ObjectRef::ObjectRef(const Object* o) {
    if (o) {
        index_ = o->slot_;
        gen_ = o->gen_;
    }
}

Object::~Object() = default;

ObjectRef Object::ref() const { return ObjectRef(this); }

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

void Object::updateActiveInHierarchy(bool parentActive) {
    activeInHierarchy_ = parentActive && activeSelf_;
    for (const ObjectRef& c : children_)
        if (Object* o = c.get()) o->updateActiveInHierarchy(activeInHierarchy_);
}

void Object::setActive(bool active) {
    if (activeSelf_ == active) return;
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
        localScale = {safe(ws.x, ps.x), safe(ws.y, ps.y), safe(ws.z, ps.z)};
    }
    bool was = activeInHierarchy_;
    updateActiveInHierarchy(newParent ? newParent->activeInHierarchy_ : true);
    if (!was && activeInHierarchy_ && !template_) engine_->runLoadSteps(*this);
}

Vec3 Object::position() const {
    Object* p = parent();
    if (!p) return localPosition;
    return p->transformPoint(localPosition);
}

Vec3 Object::transformPoint(Vec3 local) const {
    Vec3 v = position() + rotation().rotate(Vec3::scale(lossyScale(), local));
    return v;
}

Vec3 Object::inverseTransformPoint(Vec3 world) const {
    Vec3 d = rotation().inverse().rotate(world - position());
    Vec3 s = lossyScale();
    auto safe = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : 0.0f; };
    return {safe(d.x, s.x), safe(d.y, s.y), safe(d.z, s.z)};
}

void Object::setPosition(Vec3 p) {
    Object* par = parent();
    localPosition = par ? par->inverseTransformPoint(p) : p;
}

Quat Object::rotation() const {
    Object* p = parent();
    return p ? (p->rotation() * localRotation).normalized() : localRotation;
}

void Object::setRotation(Quat q) {
    Object* p = parent();
    localRotation = p ? (p->rotation().inverse() * q).normalized() : q.normalized();
}

Vec3 Object::lossyScale() const {
    Object* p = parent();
    return p ? Vec3::scale(p->lossyScale(), localScale) : localScale;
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

// --- Component -------------------------------------------------------------------------------------

Component::~Component() = default;

Engine& Component::engine() const { return owner_->engine(); }

const std::string& Component::typeName() const { return type_->name; }

}  // namespace eng
