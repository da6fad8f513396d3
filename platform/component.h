// The component base: the callbacks the engine runs, and the enabled flag.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include "platform/handle.h"

namespace eng {

namespace detail {
// Storage for scene objects, components and the objects' lists, recycled by size: a battle makes and
// ends shots and effects all the time, and after the first of each size a new one takes a block the
// last one left instead of asking the heap. Game thread only, like the handle pools; blocks are never
// given back to the system. A block whose size is a multiple of 64 is aligned to 64 (scene objects
// are cache-line aligned).
void* takeBlock(std::size_t size);
void giveBlock(void* p, std::size_t size) noexcept;
// Puts every size's free blocks in address order, lowest first, so that what is made next lies in the
// order it is made, as in a fresh pool (a scene load calls it once the old scene is gone).
void tidyBlocks();

// A standard allocator on those blocks, for the lists an object owns.
template <class T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <class U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(takeBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { giveBlock(p, n * sizeof(T)); }
    friend bool operator==(const BlockAllocator&, const BlockAllocator&) { return true; }
};
}  // namespace detail

class Engine;
class Object;
struct TypeInfo;

class Component {
public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    // Sized delete: the virtual destructor hands over the size of the most derived type.
    static void* operator new(std::size_t size) { return detail::takeBlock(size); }
    static void operator delete(void* p, std::size_t size) noexcept { detail::giveBlock(p, size); }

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
    // Its places in the engine's walked lists (physics step, frame, after frame, visibility), or
    // kNotListed: the lists hold plain pointers, and an ended component blanks its places.
    static constexpr uint32_t kNotListed = UINT32_MAX;
    uint32_t listedAt_[4] = {kNotListed, kNotListed, kNotListed, kNotListed};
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
