/*
 * Keeps the table of component types, found by scene name or by C++ type, along with the parsing
 * of button arguments and the recycling of field storage. The table owns each TypeInfo under its
 * name and holds a second index of plain pointers by type. The first call to registry() fills in
 * the engine's own types, and later add() calls extend the same table. For recycling, an ending
 * component moves its strings, lists and maps into stashes in the FieldInfo, and a fresh copy
 * takes them out before its fields are copied.
 */
#include "platform/registry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "platform/display.h"
#include "platform/lifetime.h"
#include "platform/physics.h"

namespace eng {

const char* fieldKindName(FieldKind k) {
    switch (k) {
        case FieldKind::Bool:
            return "bool";
        case FieldKind::Int:
            return "int";
        case FieldKind::Float:
            return "float";
        case FieldKind::String:
            return "string";
        case FieldKind::Vec2:
            return "vec2 [x, y]";
        case FieldKind::Vec3:
            return "vec3 [x, y, z]";
        case FieldKind::Color:
            return "colour [r, g, b, a]";
        case FieldKind::Object:
            return "object reference {\"ref\": id} or null";
        case FieldKind::Component:
            return "component reference {\"ref\": id} or null";
        case FieldKind::ObjectList:
            return "list of object references";
        case FieldKind::StringList:
            return "list of strings";
        case FieldKind::FloatList:
            return "list of numbers";
        case FieldKind::IntList:
            return "list of integers";
        case FieldKind::FloatMap:
            return "object of numbers";
        case FieldKind::BoolMap:
            return "object of booleans";
    }
    return "?";
}

// The scene loader compares these words with a button's argType text, so they are part of the
// scene format: changing one makes existing scenes fail to load.
const char* argKindName(ArgKind k) {
    switch (k) {
        case ArgKind::None:
            return "none";
        case ArgKind::String:
            return "string";
        case ArgKind::Int:
            return "int";
        case ArgKind::Float:
            return "float";
    }
    return "?";
}

// Failure comes back as text and leaves *out untouched; on success only the member that belongs to
// the kind is written. For None the text is ignored, whatever it holds.
std::string parseOpArg(ArgKind kind, const std::string& text, OpArg* out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would condemn a good
    // number.
    errno = 0;
    switch (kind) {
        case ArgKind::None:
            return "";
        case ArgKind::String:
            out->s = text;
            return "";
        case ArgKind::Int: {
            long long v = std::strtoll(text.c_str(), &end, 10);
            // Empty text needs its own test, since strtoll then returns 0 with end at the
            // terminator, just like a full parse. "12x" stops at the x and is refused;
            // "3000000000" fits a long long but exceeds 2147483647 and is refused too.
            if (text.empty() || *end || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
                v > std::numeric_limits<int32_t>::max())
                return "argument \"" + text + "\" is not a 32-bit integer";
            out->i = int32_t(v);
            return "";
        }
        case ArgKind::Float: {
            double v = std::strtod(text.c_str(), &end);
            // "nan" and "inf" parse as doubles, so finiteness is tested apart; 1e39 is finite yet
            // over the float limit of about 3.4e38, and must be caught before the narrowing below.
            // A tiny value such as 1e-60 passes and becomes 0.
            if (text.empty() || *end || !std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
                return "argument \"" + text + "\" is not a finite number";
            out->f = float(v);
            return "";
        }
    }
    return "unknown argument kind";
}

const FieldInfo* TypeInfo::field(const std::string& n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const OpInfo* TypeInfo::op(const std::string& n) const {
    for (auto& o : ops)
        if (o.name == n) return &o;
    return nullptr;
}

namespace {

// Storage kept per field at most: enough for the shots, effects and wrecks of a busy battle.
constexpr size_t kStashSize = 128;

// Whether the member holds storage of its own (a short text lives inside the string).
bool holdsStorage(const std::string& s) {
    // An empty string's capacity is the room inside the object itself, 15 characters in libstdc++
    // for instance, so only a larger one means a heap block.
    return s.capacity() > std::string().capacity();
}
template <class T>
bool holdsStorage(const std::vector<T>& v) {
    return v.capacity() > 0;
}
template <class V>
bool holdsStorage(const std::map<std::string, V>& m) {
    return !m.empty();
}

template <class M>
void keep(std::vector<M>& stash, void* member) {
    M& m = *static_cast<M*>(member);
    if (!holdsStorage(m) || stash.size() >= kStashSize) return;
    stash.reserve(kStashSize);  // once, for the field's first: the list never grows after
    stash.push_back(std::move(m));
}

// Whether kept storage takes a copy of `value` without growing.
bool fits(const std::string& kept, const std::string& value) {
    return kept.capacity() >= value.size();
}
template <class V>
bool fits(const std::map<std::string, V>& kept, const std::map<std::string, V>& value) {
    return kept.size() >= value.size();  // a map's copy takes over the nodes it has
}
bool fits(const std::vector<std::string>& kept, const std::vector<std::string>& value) {
    if (kept.size() < value.size()) return false;
    for (size_t i = 0; i < value.size(); ++i)
        if (!fits(kept[i], value[i])) return false;
    return true;
}
template <class T>
bool fits(const std::vector<T>& kept, const std::vector<T>& value) {
    return kept.capacity() >= value.size();
}

// The latest kept storage that fits the value about to be copied, or else the latest.
template <class M>
void reuse(std::vector<M>& stash, void* member, const void* value) {
    if (stash.empty()) return;
    const M& v = *static_cast<const M*>(value);
    // Searches from the newest back. With kept capacities 40, 100, 20 and a text of 30, index 2 is
    // too small and index 1 is taken; swapping it to the end makes removal cheap and leaves 40,
    // 20.
    size_t pick = stash.size() - 1;
    for (size_t k = stash.size(); k-- > 0;)
        if (fits(stash[k], v)) {
            pick = k;
            break;
        }
    std::swap(stash[pick], stash.back());
    *static_cast<M*>(member) = std::move(stash.back());
    stash.pop_back();
}

// Calls fn with the field's stash list when its kind holds storage.
template <class Fn>
void withStash(const FieldInfo& f, Fn&& fn) {
    // The stash is mutable, so it changes even through a const TypeInfo. The list chosen here must
    // match the member type that KindOf ties to the kind, because keep and reuse cast the void
    // pointer to that list's element type.
    FieldInfo::Stash& s = f.stash;
    switch (f.kind) {
        case FieldKind::String:
            return fn(s.strings);
        case FieldKind::StringList:
            return fn(s.stringLists);
        case FieldKind::FloatList:
            return fn(s.floatLists);
        case FieldKind::IntList:
            return fn(s.intLists);
        case FieldKind::ObjectList:
            return fn(s.objectLists);
        case FieldKind::FloatMap:
            return fn(s.floatMaps);
        case FieldKind::BoolMap:
            return fn(s.boolMaps);
        default:  // no storage of its own
            return;
    }
}

}  // namespace

void keepFieldStorage(const TypeInfo& t, Component& ending) {
    for (const FieldInfo& f : t.fields) withStash(f, [&](auto& stash) { keep(stash, f.access(ending)); });
}

void reuseFieldStorage(const TypeInfo& t, Component& fresh, const Component& source) {
    auto& src = const_cast<Component&>(source);  // access() hands out mutable pointers; only read here
    for (const FieldInfo& f : t.fields)
        withStash(f, [&](auto& stash) { reuse(stash, f.access(fresh), f.access(src)); });
}

void Registry::insert(std::unique_ptr<TypeInfo> info) {
    // A second type under a taken name would replace the first one's entry and leave its type lookup
    // dangling: refuse it at start, naming both.
    if (auto it = byName_.find(info->name); it != byName_.end())
        throw std::logic_error("component type name \"" + info->name + "\" is registered twice (" +
                               it->second->type.name() + " and " + info->type.name() + ")");
    // Must run while info still owns the entry. Moving the unique_ptr into byName_ leaves the
    // TypeInfo at its address, so this pointer stays good.
    byType_[info->type] = info.get();
    byName_[info->name] = std::move(info);
}

const TypeInfo* Registry::find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

const TypeInfo* Registry::find(std::type_index t) const {
    auto it = byType_.find(t);
    return it == byType_.end() ? nullptr : it->second;
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    for (auto& [n, _] : byName_) out.push_back(n);
    return out;
}

// A function-local static is built on the first call, so REGISTER_COMPONENT can run during static
// initialisation in whatever order the source files come up.
Registry& registry() {
    static Registry r = [] {
        Registry reg;
        reg.add<RigidBody>("RigidBody");
        reg.add<SphereCollider>("SphereCollider");
        reg.add<BoxCollider>("BoxCollider");
        reg.add<Camera>("Camera");
        reg.add<GridLayout>("GridLayout");
        reg.add<MeshRenderer>("MeshRenderer");
        reg.add<SpriteRenderer>("SpriteRenderer");
        reg.add<TextMesh>("TextMesh");
        reg.add<Animator>("Animator");
        reg.add<Text>("Text");
        reg.add<Image>("Image");
        reg.add<Button>("Button");
        reg.add<AudioSource>("AudioSource");
        reg.add<Canvas>("Canvas");
        reg.add<Lifetime>("Lifetime");
        return reg;
    }();
    return r;
}

}  // namespace eng
