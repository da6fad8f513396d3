// One registration per component type: its scene name, its fields and its button-callable
// operations. That single declaration drives scene loading, cloning with reference remapping,
// the --dump output and tests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"

namespace eng {

enum class FieldKind {
    Bool,
    Int,
    Float,
    String,
    Vec2,
    Vec3,
    Color,
    Object,      // ObjectRef: a scene object or a template
    Component,   // Ref<T>
    ObjectList,  // std::vector<ObjectRef>
    StringList,  // std::vector<std::string>
    FloatList,   // std::vector<float>
    IntList,     // std::vector<int32_t>
    FloatMap,    // std::map<std::string, float>
    BoolMap,     // std::map<std::string, bool>
};
const char* fieldKindName(FieldKind k);

struct TypeInfo;

struct FieldInfo {
    std::string name;
    FieldKind kind;
    std::function<void*(Component&)> access;
    std::function<bool(const Component*)> accepts;  // for FieldKind::Component: is c of that type?
    // Storage of a text or list field that ended components of the type left, which the next copies
    // take before the field is copied into them (keepFieldStorage, reuseFieldStorage). Only the list
    // of this field's kind is used.
    struct Stash {
        std::vector<std::string> strings;
        std::vector<std::vector<std::string>> stringLists;
        std::vector<std::vector<float>> floatLists;
        std::vector<std::vector<int32_t>> intLists;
        std::vector<std::vector<ObjectRef>> objectLists;
        std::vector<std::map<std::string, float>> floatMaps;
        std::vector<std::map<std::string, bool>> boolMaps;
    };
    mutable Stash stash;
};

// An ending component of type t leaves the storage of its texts and lists to the next copies of the
// type, and a fresh copy takes, for each field, the kept storage that fits the source's value, before
// every field of the source is copied into it (its contents are stale until then): a battle's shots,
// effects and panels reuse the storage of the last ones.
void keepFieldStorage(const TypeInfo& t, Component& ending);
void reuseFieldStorage(const TypeInfo& t, Component& fresh, const Component& source);

enum class ArgKind { None, String, Int, Float };
const char* argKindName(ArgKind k);

struct OpArg {
    std::string s;
    int32_t i = 0;
    float f = 0;
};

// A button's fixed argument as written in the scene, read as `kind`. Returns an empty string or what is
// wrong with it; the loader asks at load, so a press never meets a bad argument.
std::string parseOpArg(ArgKind kind, const std::string& text, OpArg* out);

struct OpInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const OpArg&)> call;
};

struct TypeInfo {
    // Memo of "is a component of this type also a T", by the query id of T: getComponent<T> asks it
    // on every call, and the answer never changes for a type.
    mutable std::vector<int8_t> isA;
    // The type overrides onBecameVisible or onBecameInvisible: only objects carrying such a
    // component need the per-frame view test.
    bool wantsVisibility = false;
    // Likewise for the per-step callbacks: the frame's walks skip components that would do nothing.
    bool wantsPhysicsStep = true, wantsFrame = true, wantsAfterFrame = true;
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    const FieldInfo* field(const std::string& n) const;
    const OpInfo* op(const std::string& n) const;
};

namespace detail {
inline int nextTypeQueryId = 0;
template <class T>
inline const int kTypeQueryId = nextTypeQueryId++;
}  // namespace detail

// c as a T, or null. Same answer as dynamic_cast, asked once per pair of types.
template <class T>
T* componentAs(Component* c);

namespace detail {
template <class M>
struct KindOf;
// clang-format off
template <> struct KindOf<bool> { static constexpr FieldKind value = FieldKind::Bool; };
template <> struct KindOf<int32_t> { static constexpr FieldKind value = FieldKind::Int; };
template <> struct KindOf<float> { static constexpr FieldKind value = FieldKind::Float; };
template <> struct KindOf<std::string> { static constexpr FieldKind value = FieldKind::String; };
template <> struct KindOf<Vec2> { static constexpr FieldKind value = FieldKind::Vec2; };
template <> struct KindOf<Vec3> { static constexpr FieldKind value = FieldKind::Vec3; };
template <> struct KindOf<Color> { static constexpr FieldKind value = FieldKind::Color; };
template <> struct KindOf<ObjectRef> { static constexpr FieldKind value = FieldKind::Object; };
template <class T> struct KindOf<Ref<T>> { static constexpr FieldKind value = FieldKind::Component; };
template <> struct KindOf<std::vector<ObjectRef>> { static constexpr FieldKind value = FieldKind::ObjectList; };
template <> struct KindOf<std::vector<std::string>> { static constexpr FieldKind value = FieldKind::StringList; };
template <> struct KindOf<std::vector<float>> { static constexpr FieldKind value = FieldKind::FloatList; };
template <> struct KindOf<std::vector<int32_t>> { static constexpr FieldKind value = FieldKind::IntList; };
template <> struct KindOf<std::map<std::string, float>> { static constexpr FieldKind value = FieldKind::FloatMap; };
template <> struct KindOf<std::map<std::string, bool>> { static constexpr FieldKind value = FieldKind::BoolMap; };
// clang-format on
template <class M>
struct RefTarget {
    using type = void;
};
template <class T>
struct RefTarget<Ref<T>> {
    using type = T;
};
}  // namespace detail

// Handed to T::describe(TypeBuilder<T>&) once, when the type is registered.
template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    template <class M, class Owner>
    TypeBuilder& field(const char* name, M Owner::*member) {
        static_assert(std::is_base_of_v<Owner, T>);
        FieldInfo f;
        f.name = name;
        f.kind = detail::KindOf<M>::value;
        f.access = [member](Component& c) -> void* { return &(static_cast<T&>(c).*member); };
        using Target = typename detail::RefTarget<M>::type;
        if constexpr (!std::is_void_v<Target>)
            f.accepts = [](const Component* c) { return dynamic_cast<const Target*>(c) != nullptr; };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    template <class Owner>
    TypeBuilder& op(const char* name, void (Owner::*fn)()) {
        return addOp(name, ArgKind::None, [fn](Component& c, const OpArg&) { (static_cast<T&>(c).*fn)(); });
    }
    template <class Owner>
    TypeBuilder& op(const char* name, void (Owner::*fn)(std::string)) {
        return addOp(name, ArgKind::String,
                     [fn](Component& c, const OpArg& a) { (static_cast<T&>(c).*fn)(a.s); });
    }
    template <class Owner>
    TypeBuilder& op(const char* name, void (Owner::*fn)(const std::string&)) {
        return addOp(name, ArgKind::String,
                     [fn](Component& c, const OpArg& a) { (static_cast<T&>(c).*fn)(a.s); });
    }
    template <class Owner>
    TypeBuilder& op(const char* name, void (Owner::*fn)(int32_t)) {
        return addOp(name, ArgKind::Int,
                     [fn](Component& c, const OpArg& a) { (static_cast<T&>(c).*fn)(a.i); });
    }
    template <class Owner>
    TypeBuilder& op(const char* name, void (Owner::*fn)(float)) {
        return addOp(name, ArgKind::Float,
                     [fn](Component& c, const OpArg& a) { (static_cast<T&>(c).*fn)(a.f); });
    }

private:
    TypeBuilder& addOp(const char* name, ArgKind k, std::function<void(Component&, const OpArg&)> call) {
        info_.ops.push_back({name, k, std::move(call)});
        return *this;
    }
    TypeInfo& info_;
};

class Registry {
public:
    // Registers T under `name`; T provides `static void describe(TypeBuilder<T>&)`.
    // Registering the same type again is a no-op, so every subsystem's register function is idempotent.
    template <class T>
    void add(const std::string& name) {
        if (byType_.count(typeid(T))) return;
        auto info = std::make_unique<TypeInfo>();
        info->name = name;
        info->type = typeid(T);
        info->create = [] { return std::unique_ptr<Component>(new T()); };
        // A type that does not override a callback names the base's member here.
        info->wantsVisibility = !std::is_same_v<decltype(&T::onBecameVisible), void (Component::*)()> ||
                                !std::is_same_v<decltype(&T::onBecameInvisible), void (Component::*)()>;
        info->wantsPhysicsStep = !std::is_same_v<decltype(&T::onPhysicsStep), void (Component::*)()>;
        info->wantsFrame = !std::is_same_v<decltype(&T::onFrame), void (Component::*)()>;
        info->wantsAfterFrame = !std::is_same_v<decltype(&T::onAfterFrame), void (Component::*)()>;
        TypeBuilder<T> b(*info);
        T::describe(b);
        insert(std::move(info));
    }
    const TypeInfo* find(const std::string& name) const;
    const TypeInfo* find(std::type_index t) const;
    std::vector<std::string> names() const;

private:
    void insert(std::unique_ptr<TypeInfo> info);
    std::map<std::string, std::unique_ptr<TypeInfo>> byName_;
    std::map<std::type_index, const TypeInfo*> byType_;
};

template <class T>
T* componentAs(Component* c) {
    const TypeInfo& t = c->type();
    const size_t id = size_t(detail::kTypeQueryId<T>);
    if (id >= t.isA.size()) t.isA.resize(std::max<size_t>(id + 1, 64), -1);  // room for the usual queries
    int8_t& m = t.isA[id];
    if (m < 0) m = dynamic_cast<T*>(c) != nullptr ? 1 : 0;
    return m ? static_cast<T*>(c) : nullptr;
}

// The process-wide registry; the engine's own components are registered on first use.
Registry& registry();

}  // namespace eng

// Registers a game component under its own class name, at static initialisation. The game's
// subsystems are object libraries, so no registration is dropped by the linker.
#define REGISTER_COMPONENT(Type) \
    static const bool registered_##Type##_ = (::eng::registry().add<Type>(#Type), true)
