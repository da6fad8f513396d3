// Scene files: JSON under scenes/. A scene is built apart from the running one and only committed
// when every object, component, field and reference checked out, so a bad file never half-loads.
//
// {
//   "templateFiles": ["ship.json"],          // more templates, from scenes/templates/
//   "templates": [ OBJECT, ... ],            // outside the scene: cloned, never updated
//   "objects":   [ OBJECT, ... ]             // the scene
// }
// OBJECT: {"id": "unique id", "name": "...", "tag": "...", "layer": 0..31, "active": true,
//          "position": [x,y,z], "rotation": [x,y,z] (Euler degrees), "scale": [x,y,z],
//          "prefab": "template id" (start as a copy of that template; the keys here override),
//          "components": [{"type": "Name", "enabled": true, "field": value, ...}], "children": [OBJECT, ...]}
// A reference field holds {"ref": "id"} (or null); a list of references holds such entries.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/engine.h"
#include "platform/fields.h"
#include "platform/registry.h"
#include "platform/text_file.h"

namespace eng {

using json = nlohmann::json;

// Builds one scene in the engine's staging lists. Objects are made in document order; plain fields
// are set at once, while reference fields wait in pending_ until the objects they name exist. A
// fault throws SceneError through fail() and leaves half-built objects for the caller to destroy,
// so a builder serves for one build() and is then dropped.
class SceneBuilder {
public:
    SceneBuilder(Engine& e, std::string scenesDir) : e_(e), dir_(std::move(scenesDir)) {}

    // Template files come first in their listed order, then the document's own templates, then its
    // objects, because a prefab can copy only what was made earlier. Buttons are checked last,
    // once their targets are filled in.
    void build(const json& doc, const std::string& file) {
        file_ = file;
        if (!doc.is_object()) fail("", "", "the file must hold a JSON object");
        for (auto& [k, _] : doc.items())
            if (k != "templates" && k != "objects" && k != "templateFiles" && k != "comment")
                fail("", "", "unknown key \"" + k + "\"");
        if (doc.contains("templateFiles")) {
            const json& tf = doc["templateFiles"];
            if (!tf.is_array()) fail("", "templateFiles", "expected a list of file names");
            for (auto& f : tf) {
                if (!f.is_string()) fail("", "templateFiles", "expected a list of file names");
                std::string name = f.get<std::string>();
                if (name.find("..") != std::string::npos || name.empty() || name[0] == '/')
                    fail("", "templateFiles", "\"" + name + "\" must be a plain name under templates/");
                std::string path = dir_ + "/templates/" + name;
                json sub = readFile(path);
                // file_ is what fail() prints, so it names the template file while that file is
                // read and goes back to the scene afterwards.
                std::string keep = file_;
                file_ = path;
                if (!sub.is_object() || !sub.contains("templates") || !sub["templates"].is_array())
                    fail("", "", "a template file holds {\"templates\": [...]}");
                for (auto& [k, _] : sub.items())
                    if (k != "templates" && k != "comment") fail("", "", "unknown key \"" + k + "\"");
                for (auto& t : sub["templates"]) makeObject(t, nullptr, true);
                file_ = keep;
                // What points at this or earlier files is settled now, so that later files can use
                // these templates as prefabs; references to later files wait.
                resolve(false);
            }
        }
        // Each group's references are resolved before the next group starts, so that a prefab is
        // always a copy of a finished template.
        for (const char* section : {"templates", "objects"}) {
            if (!doc.contains(section)) continue;
            if (!doc[section].is_array()) fail("", section, "expected a list of objects");
            for (auto& o : doc[section]) makeObject(o, nullptr, std::string(section) == "templates");
            // After the templates section nothing from "objects" exists yet, so a template that
            // refers to a scene object fails here as a missing reference, while a scene object may
            // refer to a template.
            resolve(true);
        }
        // Needed when neither section is present: references left waiting by the template files
        // would otherwise go unreported.
        resolve(true);
        checkButtons();
    }

    static json readFile(const std::string& path) {
        std::string why;
        std::optional<std::string> text = readTextFile(path, &why);
        if (!text) throw SceneError(path + ": " + why);
        try {
            return json::parse(*text);
        } catch (const json::exception& ex) {
            throw SceneError(path + ": not valid JSON: " + ex.what());
        }
    }

    std::vector<std::pair<std::string, ObjectRef>> ids() const {
        std::vector<std::pair<std::string, ObjectRef>> out;
        for (auto& [k, v] : idList_) out.push_back({k, v});
        return out;
    }

private:
    // The value is a copy, since the JSON of a template file is gone before a reference to a later
    // file can be settled. File and object label are kept for the message, which may be raised
    // while another file is being read.
    struct PendingRef {
        Component* comp;
        const FieldInfo* field;
        json value;
        std::string file, object;
    };

    [[noreturn]] void fail(const std::string& object, const std::string& field, const std::string& what) {
        std::string m = file_;
        if (!object.empty()) m += ": object \"" + object + "\"";
        if (!field.empty()) m += ": " + field;
        m += ": " + what;
        throw SceneError(m);
    }

    // def comes back only when the key is absent; a null or a short array is an error. Finiteness
    // is tested after the narrowing to float, since 1e39 is a valid JSON number but too large for
    // a float.
    Vec3 vec3(const json& o, const char* key, const std::string& label, Vec3 def) {
        if (!o.contains(key)) return def;
        const json& v = o[key];
        if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
            fail(label, key, "expected [x, y, z]");
        Vec3 out{v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
        if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z))
            fail(label, key, "expected finite numbers [x, y, z]");
        return out;
    }

    // Makes one entry and then, by recursion, its children. The order matters: the object exists
    // and its id is known before its components and children are read, and a prefab's copy is
    // complete before the entry's keys override parts of it. A null parent means a root.
    Object* makeObject(const json& j, Object* parent, bool isTemplate) {
        if (!j.is_object()) fail("", "", "an object entry must be a JSON object");
        const int depth = parent ? parent->depth() + 1 : 1;
        std::string id = j.contains("id") && j["id"].is_string() ? j["id"].get<std::string>() : "";
        std::string label = id;
        if (j.contains("name")) {
            if (!j["name"].is_string()) fail(id, "name", "expected a string");
            if (label.empty()) label = j["name"].get<std::string>();
        }
        static const char* known[] = {"id",       "name",  "tag",    "layer",      "active",   "position",
                                      "rotation", "scale", "prefab", "components", "children", "comment"};
        for (auto& [k, _] : j.items()) {
            bool ok = false;
            for (const char* kk : known) ok = ok || k == kk;
            if (!ok) fail(label, "", "unknown key \"" + k + "\"");
        }
        if (j.contains("id") && !j["id"].is_string()) fail(label, "id", "expected a string");

        Object* o;
        if (j.contains("prefab")) {
            if (!j["prefab"].is_string()) fail(label, "prefab", "expected a template id");
            auto it = byId_.find(j["prefab"].get<std::string>());
            if (it == byId_.end() || !it->second->isTemplate())
                fail(label, "prefab",
                     "no template with id \"" + j["prefab"].get<std::string>() + "\" above this point");
            // Only ancestors of this entry are still being built: a copy of one would copy itself.
            if (building_.count(it->second))
                fail(label, "prefab", "template \"" + it->first + "\" cannot hold a copy of itself");
            // The copy's root takes this entry's own level, hence the minus one: at depth 3 a
            // template of height 2 reaches level 3 - 1 + 2 = 4.
            if (depth - 1 + height(*it->second) > kMaxHierarchyDepth)
                fail(label, "prefab",
                     "a copy of \"" + it->first + "\" here nests deeper than " +
                         std::to_string(kMaxHierarchyDepth) + " levels");
            // Settle what the source can already have; only a template still waiting for references
            // needs it, so that a scene of many copies is not a pass over every waiting reference each.
            if (hasPending(*it->second)) resolve(false);
            // A waiting reference belongs to the source's component, and resolve() writes only
            // there, so a copy made now would never get it.
            if (hasPending(*it->second))
                fail(label, "prefab",
                     "template \"" + it->first +
                         "\" still refers to a later template file; list that file first");
            o = e_.cloneInert(*it->second, parent);
            if (isTemplate && !parent) {
                // A template made from a template stays outside the scene.
                markTemplate(o);
                // Left among the staged roots, this copy would be committed into the scene as a
                // root; it belongs with the templates instead.
                e_.stagedRoots_.erase(std::remove(e_.stagedRoots_.begin(), e_.stagedRoots_.end(), o->ref()),
                                      e_.stagedRoots_.end());
                e_.stagedTemplates_.push_back(o->ref());
            }
        } else {
            // World poses fold the chain up to the root, and every walk of a hierarchy is as deep as
            // it: both are bounded here rather than left to the stack.
            if (depth > kMaxHierarchyDepth)
                fail(label, "children",
                     "nested deeper than " + std::to_string(kMaxHierarchyDepth) + " levels");
            o = isTemplate ? e_.createTemplate("", parent) : e_.createObject("", parent);
            o->setName(label);
        }
        building_.insert(o);
        if (j.contains("name")) o->setName(j["name"].get<std::string>());
        // Ids are unique across the scene and its template files, as one map serves them all. Only
        // the entry's own id is entered: objects inside a prefab's copy get none, so a reference
        // to a template's child reaches the template and not the copy.
        if (!id.empty()) {
            if (byId_.count(id)) fail(label, "id", "duplicate id \"" + id + "\"");
            byId_[id] = o;
            idList_.push_back({id, o});
        }
        if (j.contains("tag")) {
            if (!j["tag"].is_string()) fail(label, "tag", "expected a string");
            o->setTag(j["tag"].get<std::string>());
        }
        if (j.contains("layer")) {
            int32_t l = 0;
            if (!readInt32(j["layer"], &l) || l < 0 || l > 31)
                fail(label, "layer", "expected an integer 0..31");
            o->layer = l;
        }
        if (j.contains("active")) {
            if (!j["active"].is_boolean()) fail(label, "active", "expected true or false");
            o->activeSelf_ = j["active"].get<bool>();
            o->updateActiveInHierarchy(parent ? parent->activeInHierarchy() : true);
        }
        // The object's present values are the defaults, so a prefab's copy keeps its position and
        // scale when the keys are absent. Rotation is skipped instead, as it is set as a
        // quaternion and there are no Euler angles at hand to default to.
        o->setLocalPosition(vec3(j, "position", label, o->localPosition()));
        if (j.contains("rotation")) o->setLocalRotation(Quat::euler(vec3(j, "rotation", label, {})));
        o->setLocalScale(vec3(j, "scale", label, o->localScale()));

        if (j.contains("components")) {
            if (!j["components"].is_array()) fail(label, "components", "expected a list");
            // Starts empty even for a prefab's copy, so listing a component the prefab already has
            // is an override and not a duplicate.
            std::unordered_set<std::string> given;
            for (auto& cj : j["components"]) makeComponent(cj, *o, label, given);
        }
        if (j.contains("children")) {
            if (!j["children"].is_array()) fail(label, "children", "expected a list of objects");
            for (auto& cj : j["children"]) makeObject(cj, o, isTemplate);
        }
        // From here on the entry, if it is a template, can be the prefab of a later one.
        building_.erase(o);
        return o;
    }

    // Levels from o down to its deepest descendant, o counting as one.
    static int height(const Object& o) {
        int h = 0;
        for (const ObjectRef& c : o.children())
            if (const Object* ch = c.get()) h = std::max(h, height(*ch));
        return h + 1;
    }

    void markTemplate(Object* o) {
        o->template_ = true;
        for (auto& c : o->children_)
            if (Object* ch = c.get()) markTemplate(ch);
    }

    // `given`: the types this entry has listed so far.
    void makeComponent(const json& cj, Object& o, const std::string& label,
                       std::unordered_set<std::string>& given) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
            fail(label, "components", "each component needs a \"type\" string");
        std::string type = cj["type"].get<std::string>();
        const TypeInfo* t = registry().find(type);
        if (!t) fail(label, type, "unknown component type");
        // Two entries of one type would be merged into one component without a word.
        if (!given.insert(type).second)
            fail(label, type, "listed twice (an object has at most one component of a type)");
        // A prefab's component of the same type is overridden rather than added twice.
        Component* c = o.getComponentByTypeName(type);
        if (!c) {
            auto made = t->create();
            c = made.get();
            e_.attachComponent(o, std::move(made), *t);
        }
        for (auto& [k, v] : cj.items()) {
            if (k == "type" || k == "comment") continue;
            const FieldInfo* f = t->field(k);
            if (!f && k == "enabled") {
                // Every component can start disabled, whether or not its type registers the flag.
                if (!v.is_boolean()) fail(label, type + ".enabled", "expected true or false");
                c->enabled = v.get<bool>();
                continue;
            }
            if (!f) fail(label, type + "." + k, "unknown field");
            // The named object may stand further down, so the value is only noted. pendingOn_ must
            // be counted up with every entry added to pending_, or hasPending() would let an
            // unfinished template be copied.
            if (isReferenceKind(f->kind)) {
                pending_.push_back({c, f, v, file_, label});
                ++pendingOn_[&o];
                continue;
            }
            std::string err = fieldFromJson(*f, *c, v);
            if (!err.empty()) fail(label, type + "." + k, err);
        }
    }

    // A null reference gives a null object; whatever else cannot be resolved throws. file_ is set
    // back to where the reference was written, since another file may be current by now.
    Object* lookup(const PendingRef& p, const json& v) {
        std::string where = p.comp->typeName() + "." + p.field->name;
        if (v.is_null()) return nullptr;
        if (!v.is_object() || !v.contains("ref") || !v["ref"].is_string() || v.size() != 1) {
            file_ = p.file;
            fail(p.object, where, "expected {\"ref\": \"id\"} or null");
        }
        auto it = byId_.find(v["ref"].get<std::string>());
        if (it == byId_.end()) {
            file_ = p.file;
            fail(p.object, where, "reference to a missing object \"" + v["ref"].get<std::string>() + "\"");
        }
        return it->second;
    }

    // Looks at root and its descendants. found is assigned afresh for each object, so the walk has
    // to end when the callback returns false, or a later object would wipe out the hit.
    bool hasPending(const Object& root) {
        bool found = false;
        root.visit(true, [&](const Object& o) {
            found = pendingOn_.count(&o) > 0;
            return !found;
        });
        return found;
    }

    // Every reference of one pending entry names an object made so far.
    bool ready(const PendingRef& p) {
        // Malformed values count as known, so they go straight on to lookup(), which reports them,
        // rather than waiting.
        auto known = [&](const json& v) {
            return !v.is_object() || !v.contains("ref") || !v["ref"].is_string() ||
                   byId_.count(v["ref"].get<std::string>());
        };
        // A list waits as a whole until its last missing object exists.
        if (p.field->kind == FieldKind::ObjectList && p.value.is_array()) {
            for (auto& v : p.value)
                if (!known(v)) return false;
            return true;
        }
        return known(p.value);
    }

    // final: every reference must resolve now; otherwise those naming objects not made yet wait.
    void resolve(bool final) {
        // The queue is moved out and both records are emptied first, because the loop puts waiting
        // entries back into pending_ and counts them anew while it walks. The clear() is there
        // since a moved-from vector's contents are unspecified.
        std::vector<PendingRef> todo = std::move(pending_);
        pending_.clear();
        pendingOn_.clear();
        for (auto& p : todo) {
            if (!final && !ready(p)) {
                ++pendingOn_[&p.comp->object()];
                pending_.push_back(std::move(p));
                continue;
            }
            void* slot = p.field->access(*p.comp);
            switch (p.field->kind) {
                case FieldKind::Object:
                    *static_cast<ObjectRef*>(slot) = lookup(p, p.value);
                    break;
                case FieldKind::ObjectList: {
                    if (!p.value.is_array()) {
                        file_ = p.file;
                        fail(p.object, p.comp->typeName() + "." + p.field->name,
                             "expected a list of references");
                    }
                    // Null entries keep their place in the list as empty references.
                    ObjectList list;
                    for (auto& v : p.value) list.push_back(lookup(p, v));
                    *static_cast<ObjectList*>(slot) = std::move(list);
                    break;
                }
                case FieldKind::Component: {
                    // The scene names an object, not a component: the first of its components that
                    // passes accepts() is bound. As that test is a dynamic_cast, a derived type
                    // counts too. A null reference clears the field.
                    Object* o = lookup(p, p.value);
                    Component* found = nullptr;
                    if (o)
                        for (auto& c : o->components())
                            if (p.field->accepts(c.get())) {
                                found = c.get();
                                break;
                            }
                    if (o && !found) {
                        file_ = p.file;
                        fail(p.object, p.comp->typeName() + "." + p.field->name,
                             "object \"" + p.value["ref"].get<std::string>() +
                                 "\" has no component of that type");
                    }
                    static_cast<ComponentRefBase*>(slot)->setBase(found);
                    break;
                }
                default:
                    break;
            }
        }
    }

    // A button binds to an operation by name, so the scene's texts are matched with the registry
    // here rather than at the press. An empty method means the button is unbound, and it is
    // skipped.
    void checkButtons() {
        auto check = [&](const Object& o) {
            for (auto* b : o.getComponents<Button>()) {
                if (b->method.empty()) continue;
                std::string where = "Button." + b->method;
                Object* t = b->target.get();
                if (!t) fail(o.name, where, "a bound button needs a target");
                const TypeInfo* ti = registry().find(b->component);
                if (!ti) fail(o.name, "Button.component", "unknown component type \"" + b->component + "\"");
                const OpInfo* op = ti->op(b->method);
                if (!op) fail(o.name, where, b->component + " has no operation \"" + b->method + "\"");
                // The kinds are compared as words and nothing is converted: a button that gives
                // "int" is refused by an operation taking a float.
                if (argKindName(op->arg) != b->argType)
                    fail(o.name, where,
                         std::string("takes ") + argKindName(op->arg) + ", the button gives " + b->argType);
                // Only the verdict matters; the value is dropped. An argument "12x" for an int
                // operation fails here.
                OpArg parsed;
                if (std::string why = parseOpArg(op->arg, b->arg, &parsed); !why.empty())
                    fail(o.name, where, why);
            }
            return true;
        };
        // Nothing is committed yet, so the staging lists hold the whole new scene. Templates are
        // included because their copies carry the same buttons.
        for (auto* list : {&e_.stagedRoots_, &e_.stagedTemplates_})
            for (auto& r : *list)
                if (Object* o = r.get()) o->visit(true, check);
    }

    Engine& e_;
    std::string dir_;
    std::string file_;
    std::unordered_map<std::string, Object*> byId_;
    std::vector<std::pair<std::string, Object*>> idList_;
    std::vector<PendingRef> pending_;
    std::unordered_map<const Object*, int> pendingOn_;  // pending_ entries by the object they are on
    std::unordered_set<const Object*> building_;        // entries whose children are still being made
};

static void buildStaged(Engine& e, const std::string& dir, const json& doc, const std::string& file,
                        std::vector<std::pair<std::string, ObjectRef>>* ids) {
    SceneBuilder b(e, dir);
    b.build(doc, file);
    *ids = b.ids();
}

// Builds the new scene beside the running one and swaps them only at the end. Up to clearScene() a
// failure leaves the running scene as it was; from there on nothing is rolled back. fileLabel
// serves only the error messages.
void Engine::loadSceneFromText(const std::string& name, const std::string& text,
                               const std::string& fileLabel) {
    checkNoCallbackRuns("loading a scene now");
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& ex) {
        throw SceneError(fileLabel + ": not valid JSON: " + ex.what());
    }
    staging_ = true;
    std::vector<std::pair<std::string, ObjectRef>> ids;
    try {
        buildStaged(*this, config_.scenesDir, doc, fileLabel, &ids);
    } catch (...) {
        staging_ = false;
        // What was staged so far is destroyed, templates included, through a list of its own,
        // before the staging lists are emptied. The rethrow hands the caller the original error.
        std::vector<ObjectRef> staged = stagedRoots_;
        staged.insert(staged.end(), stagedTemplates_.begin(), stagedTemplates_.end());
        reallyDestroy(staged);
        stagedRoots_.clear();
        stagedTemplates_.clear();
        throw;
    }
    staging_ = false;
    // Commit: the old scene goes, the new one comes in and loads.
    clearScene();
    // Moved to a local list because a load step below that adds a root would change roots_ and
    // upset a loop over it.
    std::vector<ObjectRef> newRoots = std::move(stagedRoots_);
    for (auto& r : stagedTemplates_) templateRoots_.push_back(r);
    stagedRoots_.clear();
    stagedTemplates_.clear();
    templateIds_ = std::move(ids);
    sceneName_ = name;
    for (auto& r : newRoots) roots_.push_back(r);
    ++layout_;
    // Load steps run only once roots, templates, ids and scene name are all in place. A root that
    // no longer exists by its turn gives null and is skipped.
    for (auto& r : newRoots)
        if (Object* o = r.get()) runLoadSteps(*o);
}

// A scene is given by bare name: "menu" is read from menu.json in the scenes directory. Slashes
// and ".." are refused, and a failure to read throws before the running scene is touched.
void Engine::loadSceneNow(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        throw SceneError("scene name \"" + name + "\" is not a plain name");
    std::string path = config_.scenesDir + "/" + name + ".json";
    std::string why;
    std::optional<std::string> text = readTextFile(path, &why);
    if (!text) throw SceneError(path + ": no such scene (" + why + ")");
    loadSceneFromText(name, *text, path);
}

// Returns only the name and loads nothing; build.json may hold other keys, which are ignored.
std::string Engine::bootScene() const {
    std::string path = config_.scenesDir + "/build.json";
    json doc = SceneBuilder::readFile(path);
    if (!doc.is_object() || !doc.contains("boot") || !doc["boot"].is_string())
        throw SceneError(path + ": boot: expected the name of the boot scene");
    return doc["boot"].get<std::string>();
}

}  // namespace eng
