// Heap allocations of frames, counted by replacing operator new in this executable (a binary of its
// own, so no other test pays for the counter). NAVAL_ALLOC_TRACE=1 prints a backtrace for each counted
// allocation, to find where it comes from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "app/sim.h"
#include "platform/engine.h"
#include "platform/registry.h"
#include "support/test_world.h"
#include "tools/alloc_count/counting_new.h"

namespace {

// Counts what fn allocates.
template <class Fn>
long allocationsOf(Fn&& fn) {
    const int64_t before = alloc_count::allocations();
    alloc_count::traceAllocations(true);
    fn();
    alloc_count::traceAllocations(false);
    return long(alloc_count::allocations() - before);
}

// A component with every kind of field that holds storage of its own; texts longer than a string
// keeps inside itself.
class AllocProbe : public eng::Component {
public:
    std::string label;
    std::vector<std::string> names;
    std::vector<float> values;
    std::vector<int32_t> counts;
    eng::ObjectList links;
    static void describe(eng::TypeBuilder<AllocProbe>& b) {
        b.field("label", &AllocProbe::label)
            .field("names", &AllocProbe::names)
            .field("values", &AllocProbe::values)
            .field("counts", &AllocProbe::counts)
            .field("links", &AllocProbe::links);
    }
};

// A shot as a battle makes them: a root and a child, each with texts and lists, a reference inside
// the copy, and a timed end.
constexpr const char* kScene = R"({"templates": [{"id": "shot", "name": "Shot", "tag": "Bullet",
    "components": [
      {"type": "AllocProbe", "label": "a label longer than any short string", "links": [{"ref": "trail"}],
       "names": ["first name of the list, long", "second name of the list, long"],
       "values": [1, 2, 3], "counts": [4, 5]},
      {"type": "Lifetime", "seconds": 0.1}],
    "children": [{"id": "trail", "name": "Trail", "components": [
      {"type": "AllocProbe", "label": "another label longer than short", "names": ["a long enough name here"]}]}]}]})";

struct ShotWorld {
    TestWorld w;
    eng::Object* tpl = nullptr;
    std::vector<eng::ObjectRef> live;  // oldest first
    ShotWorld() {
        w.load(kScene);
        tpl = w.e().templateById("shot");
    }
    // One frame of a busy battle: two shots made, the oldest ended at once or at the end of the frame,
    // the rest by their lifetime; a look-up by tag as the bots do.
    void frame(int i) {
        eng::Engine& e = w.e();
        for (int k = 0; k < 2; ++k) live.push_back(e.clone(*tpl, {float(i), 0, float(k)}, eng::Quat()));
        while (live.size() > 8) {
            if (eng::Object* o = live.front().get()) (i % 2 ? e.destroyNow(o) : e.destroy(o));
            live.erase(live.begin());
        }
        (void)e.findAllWithTag("Bullet");
        e.frame(1.0f / 60.0f);
    }
};

// Ten-ship battles of scene "1" under the autopilot, one after another in one engine as a player plays
// them; counts what each battle's steady frames allocate.
struct BattleCount {
    long allocations = 0;
    long frames = 0;
};

BattleCount battle(naval::BattleSim& sim) {
    sim.start();
    BattleCount c;
    bool more = true;
    while (more) {
        if (!sim.steadyFrame()) {
            more = sim.step();
            continue;
        }
        const long n = allocationsOf([&] { more = sim.step(); });
        if (sim.steadyFrame()) {
            c.allocations += n;
            ++c.frames;
        }
    }
    return c;
}

}  // namespace

REGISTER_COMPONENT(AllocProbe);

TEST(FrameAllocations, CounterSeesAllocations) {
    // Through a volatile pointer, so the compiler cannot drop the pair of new and delete.
    int* volatile p = nullptr;
    EXPECT_EQ(allocationsOf([&] { p = new int(1); }), 1);
    delete p;
}

// Once the first shots have come and gone, making and ending them (clone, fields copied, references
// remapped, destruction now, queued and timed, the tag look-up) takes nothing from the heap.
TEST(FrameAllocations, ShotsMadeAndEndedAfterWarmUpAllocateNothing) {
    ShotWorld s;
    ASSERT_NE(s.tpl, nullptr);
    int i = 0;
    // Warm-up: ten game seconds, long enough for the blocks freed first to leave AddressSanitizer's
    // quarantine (a few thousand blocks) as well.
    for (; i < 600; ++i) s.frame(i);
    const long n = allocationsOf([&] {
        for (; i < 780; ++i) s.frame(i);
    });
    EXPECT_EQ(n, 0);
    // The copies are whole: their fields and the reference to their own child.
    eng::Object* last = s.live.back().get();
    ASSERT_NE(last, nullptr);
    auto* probe = last->getComponent<AllocProbe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->label, "a label longer than any short string");
    EXPECT_EQ(probe->names.size(), 2u);
    EXPECT_EQ(probe->values, (std::vector<float>{1, 2, 3}));
    ASSERT_EQ(probe->links.size(), 1u);
    EXPECT_EQ(probe->links[0].get(), last->child(0));
    EXPECT_EQ(last->child(0)->getComponent<AllocProbe>()->names.size(), 1u);
}

// A block left by an ended object or component is taken by a later one, and the old handles still
// read as dead: the handle's generation decides, not the address.
TEST(FrameAllocations, ReusedStorageNeverRevivesOldHandles) {
    ShotWorld s;
    eng::Engine& e = s.w.e();
    eng::Object* first = e.clone(*s.tpl, {0, 0, 0}, eng::Quat());
    const void* firstAt = first;
    const eng::ObjectRef oldObject = first;
    const eng::Ref<AllocProbe> oldProbe = first->getComponent<AllocProbe>();
    e.destroyNow(first);
    // Under AddressSanitizer freed blocks wait a while before reuse; a few thousand copies suffice.
    eng::Object* reused = nullptr;
    for (int k = 0; k < 20000 && !reused; ++k) {
        eng::Object* o = e.clone(*s.tpl, {0, 0, 0}, eng::Quat());
        if (o == firstAt)
            reused = o;
        else
            e.destroyNow(o);
    }
    ASSERT_NE(reused, nullptr) << "the block was never reused";
    EXPECT_EQ(oldObject.get(), nullptr);
    EXPECT_EQ(oldProbe.get(), nullptr);
    EXPECT_EQ(reused->ref().get(), reused);
    EXPECT_NE(reused->getComponent<AllocProbe>(), nullptr);
}

// After a first whole battle (the warm-up), the steady frames of the next battles in the same engine
// (shots, hits, effects, sinkings, barrels, level-ups, the bots' steering lines) take nothing from the
// heap.
TEST(FrameAllocations, NoneInTheSteadyFramesOfTenShipBattles) {
    naval::SimOptions o;
    o.scene = "1";
    naval::BattleSim sim(o, naval::battleSeed(42, 0));
    battle(sim);
    for (int k = 1; k <= 3; ++k) {
        const BattleCount c = battle(sim);
        EXPECT_EQ(c.allocations, 0) << "battle " << k << ", " << c.frames << " frames counted";
        EXPECT_GT(c.frames, 1000) << "battle " << k;
    }
}
