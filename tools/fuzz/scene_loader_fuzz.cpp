// Fuzzes the scene loader: any bytes either load as a scene or are refused with a SceneError. Any
// other exception, a sanitizer report or a hang is a fault. A scene that loads also runs two frames,
// so that what the loader committed (references, buttons, physics shapes) is used once.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/registry.h"

// A component with a field of every kind, so that the fuzzer reaches every field reader and the
// reference remapping of lists and component handles.
class FuzzAllFields : public eng::Component {
public:
    bool b = false;
    int32_t i = 0;
    float f = 0;
    std::string s;
    eng::Vec2 v2;
    eng::Vec3 v3;
    eng::Color c;
    eng::ObjectRef obj;
    eng::Ref<eng::SphereCollider> sphere;
    eng::ObjectList objs;
    std::vector<std::string> strings;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::map<std::string, float> floatMap;
    std::map<std::string, bool> boolMap;
    static void describe(eng::TypeBuilder<FuzzAllFields>& t) {
        t.field("b", &FuzzAllFields::b)
            .field("i", &FuzzAllFields::i)
            .field("f", &FuzzAllFields::f)
            .field("s", &FuzzAllFields::s)
            .field("v2", &FuzzAllFields::v2)
            .field("v3", &FuzzAllFields::v3)
            .field("c", &FuzzAllFields::c)
            .field("obj", &FuzzAllFields::obj)
            .field("sphere", &FuzzAllFields::sphere)
            .field("objs", &FuzzAllFields::objs)
            .field("strings", &FuzzAllFields::strings)
            .field("floats", &FuzzAllFields::floats)
            .field("ints", &FuzzAllFields::ints)
            .field("floatMap", &FuzzAllFields::floatMap)
            .field("boolMap", &FuzzAllFields::boolMap)
            .op("Touch", &FuzzAllFields::Touch)
            .op("Count", &FuzzAllFields::Count);
    }
    // Button targets: clone the referenced object (remapping its references), as spawners do.
    void Touch() {
        if (eng::Object* o = obj.get()) engine().clone(*o);
    }
    void Count(int32_t n) { i += n; }
};
REGISTER_COMPONENT(FuzzAllFields);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eng::MemoryStore store;
    eng::EngineConfig cfg;
    cfg.scenesDir = NAVAL_FUZZ_SCENES;
    cfg.store = &store;
    eng::Engine engine(cfg);
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        engine.loadSceneFromText("fuzz", text, "<fuzz>");
    } catch (const eng::SceneError&) {
        return 0;
    }
    for (eng::Object* root : engine.roots())
        root->visit(false, [](const eng::Object& o) {
            if (auto* b = o.getComponent<eng::Button>()) b->press();
            return true;
        });
    engine.frame(1.0f / 60.0f);
    engine.frame(1.0f / 60.0f);
    return 0;
}
