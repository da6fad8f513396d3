// Weak, generation-checked handles to scene objects and components.
// A handle holds a slot index and the slot's generation; once the thing it named is destroyed the
// slot's generation moves on, so the handle reads as absent instead of dangling. Generation 0 is null.
#pragma once

#include <cstdint>
#include <vector>

namespace eng {

class Object;
class Component;

namespace detail {

template <class T>
class SlotPool {
public:
    struct Slot {
        T* ptr = nullptr;
        uint32_t gen = 1;
    };
    uint32_t add(T* p, uint32_t* genOut) {
        uint32_t i;
        if (!free_.empty()) {
            i = free_.back();
            free_.pop_back();
        } else {
            i = static_cast<uint32_t>(slots_.size());
            slots_.push_back({});
        }
        slots_[i].ptr = p;
        *genOut = slots_[i].gen;
        return i;
    }
    void remove(uint32_t i) {
        slots_[i].ptr = nullptr;
        if (++slots_[i].gen == 0) slots_[i].gen = 1;
        free_.push_back(i);
    }
    // The free slots taken lowest first from here on, so that things made together sit together in
    // the tables indexed by slot. A slot is free exactly when it holds nothing, so one pass finds them
    // in order.
    void tidy() {
        free_.clear();
        for (uint32_t i = static_cast<uint32_t>(slots_.size()); i-- > 0;)
            if (!slots_[i].ptr) free_.push_back(i);
    }
    T* get(uint32_t i, uint32_t gen) const {
        if (gen == 0 || i >= slots_.size()) return nullptr;
        const Slot& s = slots_[i];
        return s.gen == gen ? s.ptr : nullptr;
    }

private:
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

// One pool of each kind for the process: all engines share it, so a handle needs no engine pointer.
// Plain inline variables: every handle read goes through them, so no initialisation guard.
inline SlotPool<Object> gObjectPool;
inline SlotPool<Component> gComponentPool;
inline SlotPool<Object>& objectPool() {
    return gObjectPool;
}
inline SlotPool<Component>& componentPool() {
    return gComponentPool;
}

}  // namespace detail

// Weak handle to a scene object (or a template).
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(const Object* o);  // NOLINT: implicit from a pointer, null gives a null handle
    Object* get() const { return detail::objectPool().get(index_, gen_); }
    Object* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool isNull() const { return gen_ == 0; }
    friend bool operator==(const ObjectRef& a, const ObjectRef& b) {
        return a.index_ == b.index_ && a.gen_ == b.gen_;
    }
    uint64_t key() const { return (uint64_t(index_) << 32) | gen_; }

private:
    friend class Object;
    uint32_t index_ = 0;
    uint32_t gen_ = 0;
};

// Untyped part of a component handle; Ref<T> adds the type.
class ComponentRefBase {
public:
    Component* getBase() const { return detail::componentPool().get(index_, gen_); }
    void setBase(const Component* c);
    uint64_t key() const { return (uint64_t(index_) << 32) | gen_; }

protected:
    uint32_t index_ = 0;
    uint32_t gen_ = 0;
};

// Weak handle to a component of type T (T derives from Component).
template <class T>
class Ref : public ComponentRefBase {
public:
    Ref() = default;
    Ref(const T* c) { setBase(c); }  // NOLINT: implicit from a pointer
    T* get() const { return static_cast<T*>(getBase()); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.index_ == b.index_ && a.gen_ == b.gen_; }
};

using ObjectList = std::vector<ObjectRef>;

}  // namespace eng
