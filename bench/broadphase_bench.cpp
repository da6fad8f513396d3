// Trigger detection side by side with Bullet's dynamic-tree broadphase (btDbvtBroadphase), on one
// seeded scenario: N spheres of radius 3 at constant speed in an L x L square, bouncing at the walls,
// 1,000 in 400 x 400 and 10,000 in 1,260 x 1,260 (the same density).
//
//   cmake --preset release && cmake --build --preset release --target broadphase_bench
//   ./build/release/bench/broadphase_bench
//
// One iteration is one physics step of 0.02 s: move every sphere, then find the pairs that began to
// overlap. Both sides start from the same positions and velocities and decide a pair's overlap the
// same way, in single precision (bounds, then centre distance against the sum of radii). Before
// timing, each benchmark runs both sides for a while and stops with an error unless every step gives
// the same entry events.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine.h"

namespace {

constexpr float kRadius = 3;
constexpr float kSpeed = 10;
constexpr float kStep = 0.02f;
constexpr int kCheckedSteps = 300;

using Pair = std::pair<int32_t, int32_t>;  // sphere indices, lower first

// The spheres' motion, shared by both sides: positions and velocities on the sea plane (y = 0).
struct Swarm {
    float half;
    std::vector<eng::Vec3> pos, vel;
    Swarm(int n, float side, uint64_t seed) : half(side / 2) {
        eng::Random rng(seed);
        for (int i = 0; i < n; ++i) {
            pos.push_back({rng.rangeFloat(-half, half), 0, rng.rangeFloat(-half, half)});
            const float a = rng.rangeFloat(0, 2 * eng::kPi);
            vel.push_back({std::sin(a) * kSpeed, 0, std::cos(a) * kSpeed});
        }
    }
    void move() {
        for (size_t i = 0; i < pos.size(); ++i) {
            eng::Vec3& p = pos[i];
            eng::Vec3& v = vel[i];
            p = p + v * kStep;
            if (std::fabs(p.x) > half) v.x = -v.x;
            if (std::fabs(p.z) > half) v.z = -v.z;
        }
    }
};

// The overlap both sides decide, as the engine decides two spheres': bounds first, then the distance.
bool spheresOverlap(eng::Vec3 a, eng::Vec3 b) {
    const eng::Vec3 r{kRadius, kRadius, kRadius};
    const eng::Vec3 alo = a - r, ahi = a + r, blo = b - r, bhi = b + r;
    if (alo.x > bhi.x || blo.x > ahi.x || alo.y > bhi.y || blo.y > ahi.y || alo.z > bhi.z || blo.z > ahi.z)
        return false;
    const float s = kRadius + kRadius;
    return (a - b).lengthSq() <= s * s;
}

// Records the entry events a sphere's body receives.
class BroadphaseProbe : public eng::Component {
public:
    int32_t index = 0;
    std::vector<Pair>* entries = nullptr;
    static void describe(eng::TypeBuilder<BroadphaseProbe>& b) { b.field("index", &BroadphaseProbe::index); }
    void onTriggerEnter(eng::Object& other) override {
        const auto* o = other.getComponent<BroadphaseProbe>();
        if (o && index < o->index) entries->push_back({index, o->index});
    }
};

}  // namespace

REGISTER_COMPONENT(BroadphaseProbe);

namespace {

// The engine's physics: a trigger sphere on a rigid body per sphere.
class EngineSide {
public:
    explicit EngineSide(const Swarm& swarm) {
        eng::EngineConfig cfg;
        cfg.store = &store_;
        engine_ = std::make_unique<eng::Engine>(cfg);
        for (size_t i = 0; i < swarm.pos.size(); ++i) {
            eng::Object* o = engine_->createObject("sphere");
            o->setPosition(swarm.pos[i]);
            o->addComponent<eng::RigidBody>();
            auto* c = o->addComponent<eng::SphereCollider>();
            c->radius = kRadius;
            c->isTrigger = true;
            auto* p = o->addComponent<BroadphaseProbe>();
            p->index = int32_t(i);
            p->entries = &entries_;
            objects_.push_back(o);
        }
    }
    // The entry events of one step, sorted.
    const std::vector<Pair>& step(const Swarm& swarm) {
        for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->setPosition(swarm.pos[i]);
        entries_.clear();
        engine_->physics().step(*engine_);
        std::sort(entries_.begin(), entries_.end());
        return entries_;
    }

private:
    eng::MemoryStore store_;
    std::unique_ptr<eng::Engine> engine_;
    std::vector<eng::Object*> objects_;
    std::vector<Pair> entries_;
};

// Bullet's dynamic-tree broadphase: its pair cache holds the pairs whose bounds overlap; a pair that
// overlaps and did not after the previous step is an entry.
class BulletSide {
public:
    explicit BulletSide(const Swarm& swarm) : dispatcher_(&config_) {
        for (size_t i = 0; i < swarm.pos.size(); ++i) {
            btVector3 lo, hi;
            bounds(swarm.pos[i], &lo, &hi);
            proxies_.push_back(broadphase_.createProxy(lo, hi, SPHERE_SHAPE_PROXYTYPE,
                                                       reinterpret_cast<void*>(static_cast<intptr_t>(i)), 1,
                                                       -1, &dispatcher_));
        }
    }
    ~BulletSide() {
        for (btBroadphaseProxy* p : proxies_) broadphase_.destroyProxy(p, &dispatcher_);
    }
    const std::vector<Pair>& step(const Swarm& swarm) {
        for (size_t i = 0; i < proxies_.size(); ++i) {
            btVector3 lo, hi;
            bounds(swarm.pos[i], &lo, &hi);
            broadphase_.setAabb(proxies_[i], lo, hi, &dispatcher_);
        }
        broadphase_.calculateOverlappingPairs(&dispatcher_);
        btBroadphasePairArray& pairs = broadphase_.getOverlappingPairCache()->getOverlappingPairArray();
        now_.clear();
        for (int k = 0; k < pairs.size(); ++k) {
            auto a = int32_t(reinterpret_cast<intptr_t>(pairs[k].m_pProxy0->m_clientObject));
            auto b = int32_t(reinterpret_cast<intptr_t>(pairs[k].m_pProxy1->m_clientObject));
            if (spheresOverlap(swarm.pos[size_t(a)], swarm.pos[size_t(b)])) now_.push_back(std::minmax(a, b));
        }
        std::sort(now_.begin(), now_.end());
        entries_.clear();
        std::set_difference(now_.begin(), now_.end(), before_.begin(), before_.end(),
                            std::back_inserter(entries_));
        before_.swap(now_);
        return entries_;
    }

private:
    static void bounds(eng::Vec3 c, btVector3* lo, btVector3* hi) {
        *lo = btVector3(c.x - kRadius, c.y - kRadius, c.z - kRadius);
        *hi = btVector3(c.x + kRadius, c.y + kRadius, c.z + kRadius);
    }
    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    std::vector<btBroadphaseProxy*> proxies_;
    std::vector<Pair> now_, before_, entries_;
};

struct Scenario {
    int n;
    float side;
};
constexpr Scenario kScenarios[] = {{1000, 400}, {10000, 1260}};
constexpr uint64_t kSeed = 7;

// Runs both sides from the same start; the first step whose entry events differ is an error.
std::string mismatch(const Scenario& sc, int64_t* entries) {
    Swarm swarm(sc.n, sc.side, kSeed);
    EngineSide ours(swarm);
    BulletSide bullet(swarm);
    *entries = 0;
    for (int s = 0; s < kCheckedSteps; ++s) {
        swarm.move();
        const std::vector<Pair>& a = ours.step(swarm);
        const std::vector<Pair>& b = bullet.step(swarm);
        if (a != b)
            return "step " + std::to_string(s) + ": " + std::to_string(a.size()) + " entries here, " +
                   std::to_string(b.size()) + " in Bullet";
        *entries += int64_t(a.size());
    }
    return {};
}

template <class Side>
void run(benchmark::State& state) {
    const Scenario& sc = kScenarios[state.range(0)];
    int64_t checked = 0;
    if (std::string err = mismatch(sc, &checked); !err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    Swarm swarm(sc.n, sc.side, kSeed);
    Side side(swarm);
    int64_t entries = 0;
    for (auto _ : state) {
        swarm.move();
        entries += int64_t(side.step(swarm).size());
    }
    state.counters["spheres"] = sc.n;
    state.counters["entries/step"] = benchmark::Counter(double(entries), benchmark::Counter::kAvgIterations);
    state.counters["checked_entries"] = double(checked);
}

void BM_Engine(benchmark::State& state) {
    run<EngineSide>(state);
}
void BM_Bullet(benchmark::State& state) {
    run<BulletSide>(state);
}

BENCHMARK(BM_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bullet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
