// Engine costs that bound a battle's frame: the frame loop over many components, cloning a ship-sized
// template, and trigger detection among moving spheres.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/engine.h"

namespace {

// Three small per-frame components, doing the kind of work ship components do: move, turn, count down.
class BenchMover : public eng::Component {
public:
    eng::Vec3 velocity;
    static void describe(eng::TypeBuilder<BenchMover>& b) { b.field("velocity", &BenchMover::velocity); }
    void onFrame() override {
        eng::Object& o = object();
        eng::Vec3 p = o.localPosition();
        float dt = engine().time().frameTime;
        o.setLocalPosition({p.x + velocity.x * dt, p.y, p.z + velocity.z * dt});
    }
};

class BenchSpinner : public eng::Component {
public:
    float degreesPerSecond = 30;
    static void describe(eng::TypeBuilder<BenchSpinner>& b) {
        b.field("degreesPerSecond", &BenchSpinner::degreesPerSecond);
    }
    void onFrame() override {
        eng::Vec3 e = object().localEulerAngles();
        e.y += degreesPerSecond * engine().time().frameTime;
        object().setLocalEulerAngles(e);
    }
};

class BenchTimer : public eng::Component {
public:
    float timer = 0;
    int32_t fired = 0;
    static void describe(eng::TypeBuilder<BenchTimer>& b) {
        b.field("timer", &BenchTimer::timer).field("fired", &BenchTimer::fired);
    }
    void onFrame() override {
        timer -= engine().time().frameTime;
        if (timer <= 0) {
            timer += 1;
            ++fired;
        }
    }
};

// Wanders inside a square sea and counts the trigger contacts its body receives.
class BenchWanderer : public eng::Component {
public:
    eng::Vec3 velocity;
    float half = 100;
    int32_t contacts = 0;
    static void describe(eng::TypeBuilder<BenchWanderer>& b) {
        b.field("velocity", &BenchWanderer::velocity).field("half", &BenchWanderer::half);
    }
    void onPhysicsStep() override {
        eng::Object& o = object();
        float dt = engine().time().physicsStep;
        eng::Vec3 p = o.localPosition();
        p = {p.x + velocity.x * dt, 0, p.z + velocity.z * dt};
        if (std::fabs(p.x) > half) velocity.x = -velocity.x;
        if (std::fabs(p.z) > half) velocity.z = -velocity.z;
        o.setLocalPosition(p);
    }
    void onTriggerEnter(eng::Object&) override { ++contacts; }
};

}  // namespace

REGISTER_COMPONENT(BenchMover);
REGISTER_COMPONENT(BenchSpinner);
REGISTER_COMPONENT(BenchTimer);
REGISTER_COMPONENT(BenchWanderer);

namespace {

// Appends only: GCC 12 at -O2 reports a false -Wrestrict on `"literal" + std::string`.
std::string numbered(const char* prefix, int i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

struct World {
    eng::MemoryStore store;
    std::unique_ptr<eng::Engine> engine;
    World() {
        eng::EngineConfig cfg;
        cfg.store = &store;
        cfg.seed = 1;
        engine = std::make_unique<eng::Engine>(cfg);
    }
};

void BM_FrameLoop_1000Objects3Components(benchmark::State& state) {
    World w;
    eng::Engine& e = *w.engine;
    for (int i = 0; i < 1000; ++i) {
        eng::Object* o = e.createObject(numbered("o", i));
        o->setLocalPosition({float(i % 40), 0, float(i / 40)});
        o->addComponent<BenchMover>()->velocity = {e.random().rangeFloat(-1, 1), 0,
                                                   e.random().rangeFloat(-1, 1)};
        o->addComponent<BenchSpinner>();
        o->addComponent<BenchTimer>()->timer = e.random().rangeFloat(0, 1);
    }
    e.frame(1.0f / 60.0f);  // the start steps are not part of the steady frame
    for (auto _ : state) e.frame(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * 3000);
    state.counters["components"] = 3000;
}
BENCHMARK(BM_FrameLoop_1000Objects3Components)->Unit(benchmark::kMicrosecond);

// A ship-sized template: a root with 5 groups of 4 parts and 4 more parts, 30 objects, each part with a
// renderer, and every group holding references inside the hierarchy (remapped on each clone).
std::string templateScene() {
    std::string s = R"({"templates": [{"id": "ship", "name": "Ship", "components": [
        {"type": "RigidBody"}, {"type": "BenchMover"}, {"type": "SphereCollider", "radius": 3, "isTrigger": true},
        {"type": "Button", "target": {"ref": "g2"}, "component": "BenchTimer", "method": ""}],
        "children": [)";
    for (int g = 0; g < 5; ++g) {
        if (g) s += ",";
        s += R"({"id": "g)";
        s += std::to_string(g);
        s += R"(", "name": "Group",
            "components": [{"type": "BenchTimer", "timer": 1}, {"type": "SphereCollider", "radius": 1}],
            "children": [)";
        for (int p = 0; p < 4; ++p) {
            if (p) s += ",";
            s +=
                R"({"name": "Part", "position": [0, 1, 0], "components": [{"type": "MeshRenderer", "mesh": "box"}]})";
        }
        s += "]}";
    }
    for (int p = 0; p < 4; ++p)
        s += R"(,{"name": "Extra", "components": [{"type": "MeshRenderer", "mesh": "sphere"}]})";
    s += "]}]}";
    return s;
}

void BM_Clone_30ObjectTemplate(benchmark::State& state) {
    World w;
    eng::Engine& e = *w.engine;
    e.loadSceneFromText("bench", templateScene(), "<bench>");
    const eng::Object* tpl = e.templateById("ship");
    if (!tpl) {
        state.SkipWithError("template missing");
        return;
    }
    int objects = 0;
    tpl->visit(true, [&](const eng::Object&) { return ++objects, true; });
    for (auto _ : state) {
        eng::Object* o = e.clone(*tpl, {1, 0, 2}, eng::Quat{});
        benchmark::DoNotOptimize(o);
        // Destroying at once keeps the scene the same size across iterations; it is part of the cost.
        e.destroyNow(o);
    }
    state.counters["objects"] = objects;
}
BENCHMARK(BM_Clone_30ObjectTemplate)->Unit(benchmark::kMicrosecond);

void BM_Triggers_1000MovingSpheres(benchmark::State& state) {
    World w;
    eng::Engine& e = *w.engine;
    const float half = 150;  // 1000 spheres of radius 1.5 on a 300 x 300 sea: a few contacts per step
    std::vector<BenchWanderer*> ws;
    for (int i = 0; i < 1000; ++i) {
        eng::Object* o = e.createObject(numbered("s", i));
        o->setLocalPosition({e.random().rangeFloat(-half, half), 0, e.random().rangeFloat(-half, half)});
        o->addComponent<eng::RigidBody>();
        auto* c = o->addComponent<eng::SphereCollider>();
        c->radius = 1.5f;
        c->isTrigger = true;
        auto* wd = o->addComponent<BenchWanderer>();
        wd->half = half;
        wd->velocity = {e.random().rangeFloat(-10, 10), 0, e.random().rangeFloat(-10, 10)};
        ws.push_back(wd);
    }
    const float dt = e.time().physicsStep;  // one physics step per frame
    e.frame(dt);
    for (auto _ : state) e.frame(dt);
    int64_t contacts = 0;
    for (auto* wd : ws) contacts += wd->contacts;
    state.counters["contacts/step"] =
        benchmark::Counter(double(contacts) / 2, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Triggers_1000MovingSpheres)->Unit(benchmark::kMicrosecond);

}  // namespace
