// Whole battles under the autopilot, headless: the standard ten-ship battle "1" and the same battle
// crowded to 100 and 1,000 ships (extra spawn points added before the first frame), so that the cost's
// growth with the number of ships shows.
//
//   cmake --preset release && cmake --build --preset release --target battle_bench
//   ./build/release/bench/battle_bench
//
// One iteration is one frame of 1/60 s. A battle that ends is followed, outside the timing, by another
// one in the same engine from a fresh profile, so long runs average over every phase of a battle.
// Counters:
//   spawn_ms             wall time of a battle's first frame (spawn, loadouts, every ship's start)
//   frames_per_cpu_s     frames simulated per second of CPU time
//   x_realtime           game seconds per CPU second at 60 frames per second
//   allocs_per_frame     heap allocations (operator new, counted in this binary) per steady frame
//                        (naval::BattleSim::steadyFrame: past the battle's warm-up, before the match is
//                        decided) of the battles after the engine's first, which fills its pools; the
//                        same measure as tests/alloc; absent when the run never gets past one battle
//   allocs_first_battle  the same over the first battle's steady frames, while the pools still fill
//   counted_frames       the steady frames counted, first battle included
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/sim.h"
#include "platform/engine.h"
#include "tools/alloc_count/counting_new.h"

namespace {

constexpr int kSceneShips = 10;  // spawn points of scene "1"

naval::SimOptions options(int ships) {
    naval::SimOptions o;
    o.scene = "1";
    o.extraShips = ships > kSceneShips ? ships - kSceneShips : 0;
    return o;
}

// Starts the next battle with its first frame run: that frame spawns and starts every ship, a one-off
// cost that is reported on its own (spawn_ms) rather than mixed into the per-frame figures.
void startBattle(naval::BattleSim& sim, double* spawnSeconds) {
    sim.start();
    auto t0 = std::chrono::steady_clock::now();
    sim.step();
    *spawnSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct AllocCount {
    int64_t allocations = 0;
    int64_t frames = 0;
    double perFrame() const { return frames ? double(allocations) / double(frames) : 0.0; }
};

void BM_Battle(benchmark::State& state) {
    const int ships = int(state.range(0));
    double spawnSeconds = 0;
    naval::BattleSim sim(options(ships), naval::battleSeed(42, 0));
    startBattle(sim, &spawnSeconds);
    int64_t battles = 0;
    AllocCount first, later;
    for (auto _ : state) {
        const bool steady = sim.steadyFrame();
        const int64_t a = alloc_count::allocations();
        const bool more = sim.step();
        const int64_t made = alloc_count::allocations() - a;
        if (steady && sim.steadyFrame()) {
            AllocCount& c = battles == 0 ? first : later;
            c.allocations += made;
            ++c.frames;
        }
        if (!more) {
            state.PauseTiming();
            ++battles;
            startBattle(sim, &spawnSeconds);
            state.ResumeTiming();
        }
    }
    if (later.frames) state.counters["allocs_per_frame"] = later.perFrame();
    state.counters["allocs_first_battle"] = first.perFrame();
    state.counters["counted_frames"] = double(first.frames + later.frames);
    const double frames = double(state.iterations());
    state.counters["frames_per_cpu_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(frames / 60.0, benchmark::Counter::kIsRate);
    state.counters["battles_ended"] = double(battles);
    state.counters["spawn_ms"] = 1000 * spawnSeconds / double(battles + 1);
}

// The ten-ship battle runs through several whole battles; the crowded ones are measured over their
// opening (10 and 5 game seconds after the spawn frame), when every ship is still afloat.
BENCHMARK(BM_Battle)->Arg(10)->MinTime(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Battle)->Arg(100)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Battle)->Arg(1000)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
