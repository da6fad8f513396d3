// Fuzzes input scripts: any bytes either parse or are refused with an InputError naming the file and
// the line. A script that parses is then played into a small scene with a button, so that every event
// kind reaches the engine's input and the button path (clicks on missing objects are InputErrors too).
// Any other exception, a sanitizer report or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/input_script.h"
#include "platform/engine.h"
#include "platform/registry.h"

namespace {

class FuzzCounter : public eng::Component {
public:
    int32_t presses = 0;
    static void describe(eng::TypeBuilder<FuzzCounter>& t) { t.op("Press", &FuzzCounter::Press); }
    void Press() { ++presses; }
};
REGISTER_COMPONENT(FuzzCounter);

const char* kScene = R"({"objects": [
  {"id": "t", "name": "t", "components": [{"type": "FuzzCounter"}]},
  {"name": "b_start", "components": [{"type": "Button", "target": {"ref": "t"}, "component": "FuzzCounter",
                                       "method": "Press"}]}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<naval::InputEvent> events;
    try {
        events = naval::parseInputScript(in, "<fuzz>");
    } catch (const naval::InputError&) {
        return 0;
    }
    eng::MemoryStore store;
    eng::EngineConfig cfg;
    cfg.store = &store;
    eng::Engine engine(cfg);
    engine.loadSceneFromText("fuzz", kScene, "<scene>");
    naval::ScriptInput script(std::move(events), "<fuzz>");
    // Frames of a tenth of a second until every event has applied, within a bounded number: times far in
    // the future are played by jumping the clock, not by running frames up to them.
    double runTime = 0;
    for (int frame = 0; frame < 64 && script.pending() > 0; ++frame) {
        try {
            script.beforeFrame(engine, runTime);
        } catch (const naval::InputError&) {
            return 0;
        }
        engine.frame(0.1f);
        runTime = frame < 32 ? runTime + 0.1 : runTime * 2 + 1;
    }
    return 0;
}
