// Scene-sized costs: loading a large scene and tearing it down, by a scene change and by destroying
// many siblings in one frame. Each costs in proportion to the objects (a teardown that took every object
// off its parent's or the root list one by one cost the square of the list's length).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/engine.h"

namespace {

// `roots` plain roots and one parent of `wide` children.
std::string bigScene(int roots, int wide) {
    std::string s = R"({"objects": [)";
    for (int r = 0; r < roots; ++r) s += R"({"name": "r)" + std::to_string(r) + R"("}, )";
    s += R"({"name": "wide", "children": [)";
    for (int k = 0; k < wide; ++k) s += std::string(k ? ", " : "") + R"({"name": "w"})";
    return s + "]}]}";
}

// 200,000 objects: 150,000 roots and a parent of 49,999 children.
const std::string& scene200k() {
    static const std::string s = bigScene(150000, 50000 - 1);
    return s;
}

// An engine with an in-memory profile; the store outlives it.
std::unique_ptr<eng::Engine> engineOn(eng::MemoryStore& store) {
    eng::EngineConfig cfg;
    cfg.store = &store;
    return std::make_unique<eng::Engine>(cfg);
}

void BM_SceneLoad_200000Objects(benchmark::State& state) {
    for (auto _ : state) {
        eng::MemoryStore store;
        auto engine = engineOn(store);
        engine->loadSceneFromText("big", scene200k(), "<big>");
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SceneLoad_200000Objects)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SceneTeardown_200000Objects(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        eng::MemoryStore store;
        auto engine = engineOn(store);
        engine->loadSceneFromText("big", scene200k(), "<big>");
        state.ResumeTiming();
        engine->loadSceneFromText("empty", R"({"objects": []})", "<empty>");
    }
}
BENCHMARK(BM_SceneTeardown_200000Objects)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DestroySiblingsInOneFrame_50000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        eng::MemoryStore store;
        auto engine = engineOn(store);
        engine->loadSceneFromText("wide", bigScene(0, 50000), "<wide>");
        eng::Object* wide = engine->roots().front();
        state.ResumeTiming();
        for (const eng::ObjectRef& c : wide->children()) engine->destroy(c.get());
        engine->frame(1.0f / 60.0f);
    }
}
BENCHMARK(BM_DestroySiblingsInOneFrame_50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Copies of a template, each referring to an object further on: the loader keeps those references
// waiting until the end, and a copy must not cost a pass over everything waiting.
void BM_SceneLoad_PrefabCopiesReferringForward(benchmark::State& state) {
    const int n = int(state.range(0));
    std::string s =
        R"({"templates": [{"id": "t", "components": [{"type": "Button", "target": {"ref": "t"}}]}],
                        "objects": [)";
    for (int i = 0; i < n; ++i)
        s += std::string(i ? ", " : "") + R"({"id": "o)" + std::to_string(i) +
             R"(", "prefab": "t", "components": [{"type": "Button", "target": {"ref": "last"}}]})";
    s += R"(, {"id": "last"}]})";
    for (auto _ : state) {
        eng::MemoryStore store;
        auto engine = engineOn(store);
        engine->loadSceneFromText("copies", s, "<copies>");
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SceneLoad_PrefabCopiesReferringForward)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
