// Whole battles under the autopilot, headless: the standard ten-ship battle "1" and the same battle
// crowded to 100 and 1,000 ships (extra spawn points added before the first frame), so that the cost's
// growth with the number of ships shows.
//
//   cmake --preset release && cmake --build --preset release --target battle_bench
//   ./build/release/bench/battle_bench
//
// One iteration is one frame of 1/60 s. A battle that ends is replaced by a fresh one with the next
// seed outside the timing, so long runs average over every phase of a battle. Counters:
//   spawn_ms          wall time of a battle's first frame (spawn, loadouts, every ship's start)
//   frames_per_cpu_s  frames simulated per second of CPU time
//   x_realtime        game seconds per CPU second at 60 frames per second
//   allocs_per_frame  heap allocations (operator new, counted in this binary) per battle frame after
//                     warm-up: from the first frame after the log first dropped lines (its keep limit,
//                     which the simulator sets to 2,000, reached: until then every line is new storage),
//                     and not counting a frame that leaves the battle scene (a scene load builds a scene)
//   counted_frames    the frames that allocs_per_frame counts
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/sim.h"
#include "platform/engine.h"

namespace {
std::atomic<int64_t> allocations{0};
}  // namespace

// Every allocation of the process goes through here, so a frame's count shows what it allocates.
// (GCC takes the free() below for the pair of a built-in new once both are inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr int kSceneShips = 10;  // spawn points of scene "1"

// A fresh battle with its first frame run: that frame spawns and starts every ship, a one-off cost
// that is reported on its own (spawn_ms) rather than mixed into the per-frame figures.
std::unique_ptr<naval::BattleSim> newBattle(int ships, uint64_t seed, double* spawnSeconds) {
    naval::SimOptions o;
    o.scene = "1";
    o.extraShips = ships > kSceneShips ? ships - kSceneShips : 0;
    auto sim = std::make_unique<naval::BattleSim>(o, naval::battleSeed(42, int32_t(seed)));
    sim->start();
    auto t0 = std::chrono::steady_clock::now();
    sim->step();
    *spawnSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return sim;
}

void BM_Battle(benchmark::State& state) {
    const int ships = int(state.range(0));
    uint64_t seed = 0;
    double spawnSeconds = 0;
    std::unique_ptr<naval::BattleSim> sim = newBattle(ships, seed, &spawnSeconds);
    int64_t battles = 0, counted = 0, countedFrames = 0;
    for (auto _ : state) {
        eng::Engine& e = sim->engine();
        const bool warm = e.log().dropped() > 0;
        const std::string scene = e.sceneName();  // taken before the count starts
        const int64_t a = allocations.load(std::memory_order_relaxed);
        const bool more = sim->step();
        const int64_t made = allocations.load(std::memory_order_relaxed) - a;
        if (warm && more && e.sceneName() == scene) {
            counted += made;
            ++countedFrames;
        }
        if (!more) {
            state.PauseTiming();
            ++battles;
            sim = newBattle(ships, ++seed, &spawnSeconds);
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_frame"] = countedFrames ? double(counted) / double(countedFrames) : 0.0;
    state.counters["counted_frames"] = double(countedFrames);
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
