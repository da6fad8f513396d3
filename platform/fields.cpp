/*
 * Copies the fields of components and turns them to and from JSON, working from a FieldInfo that
 * gives each field's kind and the way to its storage. The copy, the writer and the reader each
 * switch on that kind and reach the value through one cast helper, so the kind alone decides which
 * C++ type is read or written. The reader checks a whole value before it touches the field, and
 * reports an empty string for success or a message for failure. References are copied as handles
 * and written as object names, but the reader refuses them because the loader resolves them.
 */
#include "platform/fields.h"

#include <cmath>
#include <limits>

#include "platform/component.h"
#include "platform/object.h"

namespace eng {

using json = nlohmann::json;

// The cast is unchecked: T must be the type the field is really stored as, and c must be a
// component that f describes. A new kind therefore needs the same T in the copy, the writer and
// the reader.
template <class T>
static T& as(const FieldInfo& f, Component& c) {
    return *static_cast<T*>(f.access(c));
}

// These are the same three kinds that fieldFromJson refuses, so a new reference kind belongs in
// both places.
bool isReferenceKind(FieldKind k) {
    return k == FieldKind::Object || k == FieldKind::Component || k == FieldKind::ObjectList;
}

// f is applied to both components, so both must have the field it describes. The source is only
// read, despite the cast.
void copyField(const FieldInfo& f, Component& dst, const Component& srcConst) {
    Component& src = const_cast<Component&>(srcConst);  // access() hands out mutable pointers
    switch (f.kind) {
        case FieldKind::Bool:
            as<bool>(f, dst) = as<bool>(f, src);
            break;
        case FieldKind::Int:
            as<int32_t>(f, dst) = as<int32_t>(f, src);
            break;
        case FieldKind::Float:
            as<float>(f, dst) = as<float>(f, src);
            break;
        case FieldKind::String:
            as<std::string>(f, dst) = as<std::string>(f, src);
            break;
        case FieldKind::Vec2:
            as<Vec2>(f, dst) = as<Vec2>(f, src);
            break;
        case FieldKind::Vec3:
            as<Vec3>(f, dst) = as<Vec3>(f, src);
            break;
        case FieldKind::Color:
            as<Color>(f, dst) = as<Color>(f, src);
            break;
        // The handle is copied as it stands, so after the copy both components refer to the same
        // object. Pointing it into a cloned hierarchy is a separate step.
        case FieldKind::Object:
            as<ObjectRef>(f, dst) = as<ObjectRef>(f, src);
            break;
        case FieldKind::Component:
            as<ComponentRefBase>(f, dst) = as<ComponentRefBase>(f, src);
            break;
        case FieldKind::ObjectList:
            as<ObjectList>(f, dst) = as<ObjectList>(f, src);
            break;
        case FieldKind::StringList:
            as<std::vector<std::string>>(f, dst) = as<std::vector<std::string>>(f, src);
            break;
        case FieldKind::FloatList:
            as<std::vector<float>>(f, dst) = as<std::vector<float>>(f, src);
            break;
        case FieldKind::IntList:
            as<std::vector<int32_t>>(f, dst) = as<std::vector<int32_t>>(f, src);
            break;
        case FieldKind::FloatMap:
            as<std::map<std::string, float>>(f, dst) = as<std::map<std::string, float>>(f, src);
            break;
        case FieldKind::BoolMap:
            as<std::map<std::string, bool>>(f, dst) = as<std::map<std::string, bool>>(f, src);
            break;
    }
}

// The nested braces make an object, not an array: an object named Ship gives {"ref": "Ship"}.
// Names need not be unique, so this text does not identify one object for certain.
static json refJson(Object* o) {
    if (!o) return nullptr;
    return json{{"ref", o->name}};
}

// JSON has no NaN or infinity, so these become null. readFloat refuses null, so such a value does
// not survive a round trip.
static json num(float v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

json fieldToJson(const FieldInfo& f, Component& c) {
    switch (f.kind) {
        case FieldKind::Bool:
            return as<bool>(f, c);
        case FieldKind::Int:
            return as<int32_t>(f, c);
        case FieldKind::Float:
            return num(as<float>(f, c));
        case FieldKind::String:
            return as<std::string>(f, c);
        case FieldKind::Vec2: {
            auto v = as<Vec2>(f, c);
            return json::array({num(v.x), num(v.y)});
        }
        case FieldKind::Vec3: {
            auto v = as<Vec3>(f, c);
            return json::array({num(v.x), num(v.y), num(v.z)});
        }
        case FieldKind::Color: {
            auto v = as<Color>(f, c);
            return json::array({num(v.r), num(v.g), num(v.b), num(v.a)});
        }
        case FieldKind::Object:
            return refJson(as<ObjectRef>(f, c).get());
        // Writes the name of the object that holds the component. The component's own type does
        // not appear in the output.
        case FieldKind::Component: {
            Component* t = as<ComponentRefBase>(f, c).getBase();
            return refJson(t ? &t->object() : nullptr);
        }
        case FieldKind::ObjectList: {
            json a = json::array();
            // An entry whose handle gives no object becomes null instead of being skipped, so
            // later entries keep their positions.
            for (auto& r : as<ObjectList>(f, c)) a.push_back(refJson(r.get()));
            return a;
        }
        case FieldKind::StringList:
            return as<std::vector<std::string>>(f, c);
        case FieldKind::FloatList: {
            json a = json::array();
            for (float v : as<std::vector<float>>(f, c)) a.push_back(num(v));
            return a;
        }
        case FieldKind::IntList:
            return as<std::vector<int32_t>>(f, c);
        case FieldKind::FloatMap: {
            json o = json::object();
            for (auto& [k, v] : as<std::map<std::string, float>>(f, c)) o[k] = num(v);
            return o;
        }
        case FieldKind::BoolMap:
            return as<std::map<std::string, bool>>(f, c);
    }
    // Reached only when the kind matches no case above.
    return nullptr;
}

static bool readFloat(const json& v, float* out) {
    if (!v.is_number()) return false;
    double d = v.get<double>();
    // The range is checked before narrowing, since converting a double beyond float's range is
    // undefined. 1e39 is refused, while 0.1 passes and is merely rounded.
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
    *out = float(d);
    return true;
}

// The length must match exactly. A bad element can leave earlier ones already written to out, so
// callers pass a local array and not the field itself.
static bool readFloats(const json& v, float* out, size_t n) {
    if (!v.is_array() || v.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (!readFloat(v[i], &out[i])) return false;
    return true;
}

bool readInt32(const json& v, int32_t* out) {
    // Unsigned first: is_number_integer() holds for unsigned numbers too, and reading 2^64 - 1 as
    // int64_t gives -1.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        // Compared as unsigned 64-bit, so nothing wraps: 2147483647 passes and 2147483648 is
        // refused.
        if (u > uint64_t(std::numeric_limits<int32_t>::max())) return false;
        *out = int32_t(u);
        return true;
    }
    // Takes negative numbers, and positive ones that were stored as signed. A number written as
    // 3.0 is a float in JSON terms and falls through to the refusal.
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return false;
        *out = int32_t(i);
        return true;
    }
    return false;
}

std::string fieldFromJson(const FieldInfo& f, Component& c, const json& v) {
    std::string bad = std::string("expected ") + fieldKindName(f.kind);
    switch (f.kind) {
        case FieldKind::Bool:
            if (!v.is_boolean()) return bad;
            as<bool>(f, c) = v.get<bool>();
            return "";
        case FieldKind::Int:
            // Can write straight into the field because readInt32 stores nothing unless it
            // succeeds; readFloat below keeps the same rule.
            if (!readInt32(v, &as<int32_t>(f, c))) return bad + " (32-bit)";
            return "";
        case FieldKind::Float:
            if (!readFloat(v, &as<float>(f, c))) return bad;
            return "";
        case FieldKind::String:
            if (!v.is_string()) return bad;
            as<std::string>(f, c) = v.get<std::string>();
            return "";
        case FieldKind::Vec2: {
            float t[2];
            if (!readFloats(v, t, 2)) return bad;
            as<Vec2>(f, c) = {t[0], t[1]};
            return "";
        }
        case FieldKind::Vec3: {
            float t[3];
            if (!readFloats(v, t, 3)) return bad;
            as<Vec3>(f, c) = {t[0], t[1], t[2]};
            return "";
        }
        case FieldKind::Color: {
            // Alpha starts at 1 for colours given as three numbers. With [0.5, 0, 0] the first
            // attempt fails on length before writing anything, the second fills three entries, and
            // the result is (0.5, 0, 0, 1).
            float t[4] = {1, 1, 1, 1};
            if (!(readFloats(v, t, 4) || readFloats(v, t, 3))) return bad;
            as<Color>(f, c) = {t[0], t[1], t[2], t[3]};
            return "";
        }
        case FieldKind::StringList: {
            if (!v.is_array()) return bad;
            // Built aside and moved in at the end, so a bad element halfway leaves the old list
            // whole. The other lists and the maps do the same.
            std::vector<std::string> out;
            for (auto& e : v) {
                if (!e.is_string()) return bad;
                out.push_back(e.get<std::string>());
            }
            as<std::vector<std::string>>(f, c) = std::move(out);
            return "";
        }
        case FieldKind::FloatList: {
            if (!v.is_array()) return bad;
            std::vector<float> out;
            for (auto& e : v) {
                float x;
                if (!readFloat(e, &x)) return bad;
                out.push_back(x);
            }
            as<std::vector<float>>(f, c) = std::move(out);
            return "";
        }
        case FieldKind::IntList: {
            if (!v.is_array()) return bad;
            std::vector<int32_t> out;
            for (auto& e : v) {
                int32_t x;
                if (!readInt32(e, &x)) return bad;
                out.push_back(x);
            }
            as<std::vector<int32_t>>(f, c) = std::move(out);
            return "";
        }
        case FieldKind::FloatMap: {
            if (!v.is_object()) return bad;
            // The new map replaces the old one and is not merged: keys missing from v are gone
            // afterwards, and an empty object clears the field.
            std::map<std::string, float> out;
            for (auto& [k, e] : v.items()) {
                float x;
                if (!readFloat(e, &x)) return bad;
                out[k] = x;
            }
            as<std::map<std::string, float>>(f, c) = std::move(out);
            return "";
        }
        case FieldKind::BoolMap: {
            if (!v.is_object()) return bad;
            std::map<std::string, bool> out;
            for (auto& [k, e] : v.items()) {
                // Only true and false are accepted; 0 and 1 are refused.
                if (!e.is_boolean()) return bad;
                out[k] = e.get<bool>();
            }
            as<std::map<std::string, bool>>(f, c) = std::move(out);
            return "";
        }
        case FieldKind::Object:
        case FieldKind::Component:
        case FieldKind::ObjectList:
            return "references are resolved by the loader";
    }
    return bad;
}

}  // namespace eng
