// Scene objects: name, tag, layer, active flags, hierarchy, transform and components.
#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/registry.h"

namespace eng {

class Engine;

// An object's children and components, in storage that ended objects leave for new ones.
using ChildList = std::vector<ObjectRef, detail::BlockAllocator<ObjectRef>>;
using ComponentList =
    std::vector<std::unique_ptr<Component>, detail::BlockAllocator<std::unique_ptr<Component>>>;

// The deepest a hierarchy may nest, a root being level 1. The scene loader refuses deeper data with an
// error and the engine refuses to build deeper at run time, so world poses always fold the whole chain
// and no walk of a hierarchy can exhaust the stack.
inline constexpr int kMaxHierarchyDepth = 64;

class alignas(64) Object {
public:
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    static void* operator new(std::size_t size) { return detail::takeBlock(size); }
    static void operator delete(void* p, std::size_t size) noexcept { detail::giveBlock(p, size); }

    // Finding by name and by tag is indexed, so both change only through their setters; `name` (below
    // the hot fields) reads the name in place.
    void setName(std::string name);
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag);

    Engine& engine() const { return *engine_; }
    ObjectRef ref() const;
    bool isTemplate() const { return template_; }
    bool destroyPending() const { return destroyPending_; }

    // Active flags. Finding by name or tag sees only objects active in the hierarchy.
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);

    // Hierarchy. Children keep their order of insertion.
    Object* parent() const { return parent_; }
    const ChildList& children() const { return children_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    Object* child(int i) const;
    Object* findChild(const std::string& childName) const;  // direct children only
    int depth() const;                                      // 1 for a root
    // keepWorld: keep the world pose (position, rotation, approximate scale) across the change. A
    // change that would make a cycle or nest deeper than kMaxHierarchyDepth is refused with a log line.
    void setParent(Object* newParent, bool keepWorld = true);
    // Counts moves to another parent anywhere in the process: what a walk up the parents found holds
    // while the count does (physics tells its colliders of bodies made and freed itself).
    static uint64_t parentingStamp() { return parentingStamp_; }

    // The world pose as folded from the root, before the rotation is normalised: a child's raw pose is
    // its own transform folded onto its parent's raw pose. It is kept until the transform of the
    // object or of an ancestor changes, or the object moves to another parent; so the local transform
    // is written only through its setters, which drop the kept poses of the object's subtree.
    struct RawPose {
        Vec3 position;
        Quat rotation;
        Vec3 scale{1, 1, 1};
    };

    // Transform. Rotation is kept as a quaternion; Euler angles read back in [0, 360).
    const Vec3& localPosition() const { return localPosition_; }
    const Quat& localRotation() const { return localRotation_; }
    const Vec3& localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p) {
        localPosition_ = p;
        posesChanged();
    }
    void setLocalRotation(Quat q) {
        localRotation_ = q;
        posesChanged();
    }
    void setLocalScale(Vec3 s) {
        localScale_ = s;
        posesChanged();
    }
    Vec3 position() const;
    void setPosition(Vec3 p);
    Quat rotation() const;
    void setRotation(Quat q);
    // The same, given parent()->rawWorldPose() taken since the last change (or any pose when there is
    // no parent), so that a caller needing both its position and a new rotation walks the chain once.
    void setRotation(Quat q, const RawPose& parentPose);
    Vec3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vec3 e) { setRotation(Quat::euler(e)); }
    Vec3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void setLocalEulerAngles(Vec3 e) { setLocalRotation(Quat::euler(e)); }
    Vec3 lossyScale() const;
    // World position, rotation and scale at once (any may be null).
    void worldPose(Vec3* position, Quat* rotation, Vec3* scale) const;
    RawPose rawWorldPose() const;
    // The same pose, to the bit, keeping none of the poses it works out: for a reader whose object is
    // about to move again, where keeping them would only cost the drop.
    RawPose passingWorldPose() const;
    RawPose foldOnto(const RawPose& parentPose) const;  // this object's transform on top of parentPose
    // foldOnto's position alone, to the bit.
    Vec3 positionOnto(const RawPose& parentPose) const;
    // The raw world position and scale, to the bit as rawWorldPose() gives them, without folding (or
    // keeping) this object's rotation when its pose is not kept: for readers that need only where
    // an object is and how large.
    void rawWorldPlace(Vec3* position, Vec3* scale) const;
    Vec3 forward() const { return rotation().forward(); }
    Vec3 right() const { return rotation().right(); }
    // Point given in this object's local space, in world space.
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;

    // Components.
    const ComponentList& components() const { return components_; }
    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = componentAs<T>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = componentAs<T>(c.get())) out.push_back(t);
        return out;
    }
    // This object first, then its descendants depth first; inactive ones only when asked.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        visit(includeInactive, [&](const Object& o) {
            if (!found) found = o.getComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        visit(includeInactive, [&](const Object& o) {
            for (T* t : o.getComponents<T>()) out.push_back(t);
            return true;
        });
        return out;
    }
    Component* getComponentByTypeName(const std::string& typeName) const;
    // Adds a component; its on-load step runs inside this call when the object is active.
    template <class T>
    T* addComponent() {
        return static_cast<T*>(addComponentOfType(typeid(T)));
    }
    Component* addComponentOfType(std::type_index t);

    // Walks this object and its descendants depth first; fn returns false to stop.
    template <class Fn>
    bool visit(bool includeInactive, Fn&& fn) const {
        if (!includeInactive && !activeInHierarchy_ && !template_) return true;
        if (!fn(*this)) return false;
        for (const ObjectRef& c : children_)
            if (Object* o = c.get())
                if (!o->visit(includeInactive, fn)) return false;
        return true;
    }

private:
    friend class Engine;
    friend class SceneBuilder;
    friend class ObjectRef;
    Object() = default;
    void updateActiveInHierarchy(bool parentActive);
    // Drops the kept world pose of this object and of everything below it. An object whose pose is
    // not kept has none kept below it either, so the walk stops there.
    void posesChanged();
    template <bool Keep>
    RawPose worldPoseFolded() const;
    // The object's place in the pose table (see object.cpp): joined when it is made, under its parent
    // if any, and left when it is freed.
    void joinPoses(const Object* parent);
    void leavePoses();

    // A crowd's objects are mostly out of cache, so what a frame reads of many of them shares the
    // object's first cache line (objects are line-aligned): the pose table slot, the flags a walk
    // tests, the local transform a fold reads, the engine its components reach and the parent. The
    // second holds the handle generation, the layer, the components and the children. Members lie in
    // the order declared, so the public `layer` and `name` are declared among these.
    uint32_t slot_ = 0;
    bool template_ : 1 = false;
    bool activeSelf_ : 1 = true;
    bool activeInHierarchy_ : 1 = true;
    bool destroyPending_ : 1 = false;
    bool persistent_ : 1 = false;  // kept across scene loads
    // Set whenever the world pose is kept, cleared by posesChanged and by any read that finds the pose
    // table saying it is not (a drop leaves it set below the object it starts from): a crowd's setters
    // and reads mostly find no kept pose, and then need not read the table's line.
    mutable bool poseMayBeKept_ : 1 = false;
    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_{1, 1, 1};
    Engine* engine_ = nullptr;
    // A plain pointer: a parent outlives its children (a subtree is freed from the leaves up, and an
    // object leaves its parent only through setParent), and "has it a parent" is asked all the time.
    Object* parent_ = nullptr;
    uint32_t gen_ = 0;

public:
    int layer = 0;  // 0..31, tested against ray-cast masks

private:
    ComponentList components_;
    ChildList children_;

public:
    const std::string& name{name_};

private:
    std::string name_;
    std::string tag_;
    static inline uint64_t parentingStamp_ = 1;  // bumped by setParent alone
};

}  // namespace eng
