// The component base: the callbacks the engine runs, and the enabled flag.
#pragma once

#include <string>

#include "platform/handle.h"

namespace eng {

class Engine;
class Object;
struct TypeInfo;

class Component {
public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Disabled components get no physics, frame or after-frame steps.
    bool enabled = true;

    Object& object() const { return *owner_; }
    Engine& engine() const;
    const TypeInfo& type() const { return *type_; }
    const std::string& typeName() const;
    // True once destroy() was called on it or its object (it still runs until the end of the frame).
    bool destroyPending() const { return destroyPending_; }
    bool loaded() const { return loaded_; }
    bool started() const { return started_; }

    // The callbacks. Each runs only while the object is active in the hierarchy; the frame steps only
    // while the component is enabled.
    virtual void onLoad() {}
    virtual void onStart() {}
    virtual void onPhysicsStep() {}
    virtual void onTriggerEnter(Object& /*other*/) {}
    virtual void onFrame() {}
    virtual void onAfterFrame() {}
    virtual void onBecameVisible() {}
    virtual void onBecameInvisible() {}

protected:
    Component() = default;

private:
    friend class Engine;
    friend class Object;
    friend class ComponentRefBase;
    Object* owner_ = nullptr;
    const TypeInfo* type_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t gen_ = 0;
    bool loaded_ = false;
    bool started_ = false;
    bool destroyPending_ = false;
};

inline void ComponentRefBase::setBase(const Component* c) {
    if (c) {
        index_ = c->slot_;
        gen_ = c->gen_;
    } else {
        index_ = gen_ = 0;
    }
}

}  // namespace eng
