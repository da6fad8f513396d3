/*
 * Walks live objects into JSON: dumpEngine starts dumpObject at each root, which reads every
 * component through its type's field table and then recurses into the children. These json objects
 * sort their keys, so members come out by name, not in the order they are set here; arrays keep
 * the engine's order.
 */
#include "platform/dump.h"

#include "platform/engine.h"
#include "platform/fields.h"

namespace eng {

using json = nlohmann::json;

static json vec(Vec3 v) {
    return json::array({v.x, v.y, v.z});
}

json dumpObject(Object& o) {
    json j;
    j["name"] = o.name;
    j["tag"] = o.tag();
    j["layer"] = o.layer;
    j["active"] = o.activeSelf();
    j["position"] = vec(o.position());
    j["rotation"] = vec(o.eulerAngles());
    j["scale"] = vec(o.localScale());
    json comps = json::object();
    for (auto& c : o.components()) {
        json f = json::object();
        for (const FieldInfo& fi : c->type().fields) f[fi.name] = fieldToJson(fi, *c);
        // A type may list its own "enabled" field; that value then stands and the component's flag
        // is not written over it.
        if (!c->type().field("enabled")) f["enabled"] = c->enabled;
        // Two components of one type on an object get numbered keys.
        std::string key = c->typeName();
        // The first of a type keeps the bare name, so three Gun components become "Gun", "Gun#2"
        // and "Gun#3".
        for (int n = 2; comps.contains(key); ++n) key = c->typeName() + "#" + std::to_string(n);
        comps[key] = std::move(f);
    }
    j["components"] = std::move(comps);
    // Child references that no longer resolve are left out.
    json kids = json::array();
    for (auto& r : o.children())
        if (Object* c = r.get()) kids.push_back(dumpObject(*c));
    j["children"] = std::move(kids);
    return j;
}

json dumpEngine(Engine& e) {
    json j;
    j["scene"] = e.sceneName();
    json objs = json::array();
    for (Object* o : e.roots()) objs.push_back(dumpObject(*o));
    j["objects"] = std::move(objs);
    json prof = json::object();
    for (auto& s : e.store().entries()) {
        if (s.isInt)
            prof[s.key] = s.intValue;
        else
            prof[s.key] = s.stringValue;
    }
    j["profile"] = std::move(prof);
    return j;
}

std::string dumpText(Engine& e) {
    return dumpEngine(e).dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace eng
