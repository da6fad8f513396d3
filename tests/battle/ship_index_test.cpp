/*
 * Checks that the index's nearest-ship query gives the same ship as a plain walk over the list in
 * order. A table of edge cases pins expected names, a scripted sequence covers lost ships, moves
 * and changed lists, and seeded random crowds compare the two searches directly. Each query goes
 * through one fixture, which adopts the list, refreshes the index for the current frame and then
 * searches. Positions may change between queries, so the tests either announce the move or advance
 * the frame first.
 */
#include "battle/ship_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/object.h"
#include "support/test_world.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What the index must give: the list walked in order, the first of the smallest distances.
template <class Take>
eng::Object* walked(const eng::ObjectList& list, eng::Vec3 here, float reach, Take take) {
    eng::Object* found = nullptr;
    float best = reach;
    for (const eng::ObjectRef& r : list) {
        eng::Object* o = r.get();
        if (!o) continue;
        const float d = eng::Vec3::distance(here, o->position());
        // The strict comparison keeps the earlier of two equal distances. It also turns away NaN,
        // as a distance or as the reach, and an infinite distance under an infinite reach.
        if (d < best && take(o, d)) {
            found = o;
            best = d;
        }
    }
    return found;
}

// No ship gives "", so a table row can expect "nothing found" with an empty name.
std::string nameOf(const eng::Object* o) {
    return o ? o->name : "";
}

struct Ships {
    TestWorld w;
    eng::ObjectList list;
    ShipIndex index;
    uint64_t frame = 1;
    eng::Object* add(const std::string& name, eng::Vec3 at) {
        eng::Object* o = w.e().createObject(name);
        o->setPosition(at);
        list.push_back(o);
        return o;
    }
    // Adopting on every call lets a test edit the list freely between queries. With `refused`
    // null, no ship is refused.
    eng::Object* nearest(eng::Vec3 here, float reach, const eng::Object* refused = nullptr) {
        index.adopt(list);
        auto take = [&](const eng::Object* o, float d) { return d < reach && o != refused; };
        return index.refreshed(frame).nearest(here, reach, take);
    }
};

}  // namespace

TEST(ShipIndex, NearestAsTheListWalkedInOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, eng::Vec3>> ships;  // in list order
        eng::Vec3 here;
        float reach;
        const char* expect;
        const char* refused = "";
    };
    // Distances decide each row: in "height counts", A at (3, 4, 0) is 5 away and loses to B at
    // 4.9; in "across a cell edge", B is 0.4 away and A 0.2.
    const Case cases[] = {
        {"a tie goes to the earlier in the list", {{"B", {0, 0, 5}}, {"A", {5, 0, 0}}}, {}, 100, "B"},
        {"the tie again, other order", {{"A", {5, 0, 0}}, {"B", {0, 0, 5}}}, {}, 100, "A"},
        {"exactly at the reach is out", {{"A", {11.5f, 0, 0}}}, {}, 11.5f, ""},
        {"just inside the reach is in", {{"A", {11.49f, 0, 0}}}, {}, 11.5f, "A"},
        {"height counts in the distance", {{"A", {3, 4, 0}}, {"B", {4.9f, 0, 0}}}, {}, 100, "B"},
        {"across a cell edge", {{"B", {15.5f, 0, 0}}, {"A", {16.1f, 0, 0}}}, {15.9f, 0, 0}, 1, "A"},
        {"a refused ship gives the next", {{"A", {1, 0, 0}}, {"B", {2, 0, 0}}}, {}, 100, "B", "A"},
        {"no reach finds nothing", {{"A", {0, 0, 0}}}, {}, 0, ""},
        {"an undefined reach finds nothing", {{"A", {0, 0, 0}}}, {}, kNaN, ""},
        {"distances past the float range are never below", {{"A", {3e38f, 0, -3e38f}}}, {}, kInf, ""},
        {"far apart ships, endless reach", {{"A", {1e6f, 0, 0}}, {"B", {-2e6f, 0, 5}}}, {}, kInf, "A"},
        {"undefined and infinite places are never nearest",
         {{"N", {kNaN, 0, 0}}, {"I", {kInf, 0, 0}}, {"Y", {0, kInf, 0}}, {"A", {30, 0, 0}}},
         {},
         kInf,
         "A"},
        {"from an undefined place nothing", {{"A", {1, 0, 0}}}, {kNaN, 0, 0}, 100, ""},
        {"huge places, the nearer",
         {{"B", {1e18f, 0, 1e12f}}, {"A", {1e18f, 0, 0}}},
         {1e18f, 0, 1e11f},
         kInf,
         "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ships s;
        const eng::Object* refused = nullptr;
        for (auto& [name, at] : c.ships) {
            eng::Object* o = s.add(name, at);
            // Ships are refused by pointer, so the name is resolved here; the default "" matches
            // none and leaves `refused` null.
            if (std::string(name) == c.refused) refused = o;
        }
        EXPECT_EQ(nameOf(s.nearest(c.here, c.reach, refused)), c.expect);
        auto take = [&](const eng::Object* o, float d) { return d < c.reach && o != refused; };
        // The plain walk runs on the same row, so a failure here points at the table's
        // expectation, not at the index.
        EXPECT_EQ(nameOf(walked(s.list, c.here, c.reach, take)), c.expect) << "the case itself is wrong";
    }
}

TEST(ShipIndex, ShipsGoneSunkOrMovedAndListsChanged) {
    Ships s;
    eng::Object* a = s.add("A", {1, 0, 0});
    s.add("B", {2, 0, 0});
    s.list.push_back({});  // a gap in the list
    const uint64_t v = s.index.adopt(s.list);
    EXPECT_EQ(s.index.adopt(s.list), v) << "the same list keeps its version";
    EXPECT_EQ(nameOf(s.nearest({}, 100)), "A");

    s.w.e().destroyNow(a);
    EXPECT_EQ(nameOf(s.nearest({}, 100)), "B") << "a ship gone since the filing is not offered";

    // A ship moved by its actor is seen at once; one moved by other code from the next frame.
    eng::Object* c = s.add("C", {50, 0, 0});
    EXPECT_NE(s.index.adopt(s.list), v) << "a longer list is another list";
    EXPECT_EQ(nameOf(s.nearest({}, 100)), "B");
    c->setPosition({0.5f, 0, 0});
    // The frame number has not changed, so this call is what makes the new place count: C at 0.5
    // now beats B at 2.
    ShipIndex::shipsMoved();
    EXPECT_EQ(nameOf(s.nearest({}, 100)), "C");
    c->setPosition({60, 0, 0});
    // No move was announced this time; the new frame alone must bring the index up to date.
    ++s.frame;
    EXPECT_EQ(nameOf(s.nearest({}, 100)), "B");

    // The same length, one handle replaced: another list too.
    const uint64_t before = s.index.version();
    // The right side runs first, so `add` has appended D before the slot is indexed. Dropping the
    // appended copy brings the list back to four entries, with D in B's place.
    s.list[1] = s.add("D", {0, 0, 0.25f});
    s.list.pop_back();
    EXPECT_NE(s.index.adopt(s.list), before);
    EXPECT_EQ(nameOf(s.nearest({}, 100)), "D");

    ShipIndex other;
    EXPECT_NE(other.adopt(s.list), s.index.version()) << "versions are unique across indexes";
}

TEST(ShipIndex, CrowdsWithTiesMatchTheWalk) {
    std::mt19937 rng(7);
    // Both ends are included, so pick(0, 299) reaches exactly the 300 ships made first, never the
    // duplicates or the NaN ship appended after them.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Ships s;
        // On a lattice, so that many distances tie; some ships listed twice, some gone, one undefined.
        const int spread = round == 3 ? 4000 : 40;
        for (int i = 0; i < 300; ++i)
            s.add("s" + std::to_string(i), eng::Vec3{float(pick(-spread, spread)), float(pick(0, 1)) * 0.5f,
                                                     float(pick(-spread, spread))});
        for (int i = 0; i < 20; ++i) s.list.push_back(s.list[size_t(pick(0, 299))]);
        // A pick may hit a ship already gone, so up to 15 are destroyed; their handles stay in the
        // list.
        for (int i = 0; i < 15; ++i)
            if (eng::Object* o = s.list[size_t(pick(0, 299))].get()) s.w.e().destroyNow(o);
        s.add("nan", {kNaN, 0, 0});
        const float reaches[] = {0.5f, 3, 7.5f, 16, 17.25f, 40, 1000, kInf};
        for (int q = 0; q < 400; ++q) {
            // Runs at queries 99, 199, 299 and 399. Whole-number steps keep the ships on the
            // lattice, so ties stay common.
            if (q % 100 == 99) {  // ships sail on
                for (int k = 0; k < 30; ++k)
                    if (eng::Object* o = s.list[size_t(pick(0, 299))].get())
                        o->setPosition(o->position() + eng::Vec3{float(pick(-3, 3)), 0, float(pick(-3, 3))});
                // The frame stays at 1 for the whole round, so the moves have to be announced.
                ShipIndex::shipsMoved();
            }
            const eng::Vec3 here{float(pick(-spread - 20, spread + 20)), 0,
                                 float(pick(-spread - 20, spread + 20))};
            const float reach = reaches[q % 8];
            // Null when the picked ship is gone; that query then refuses nobody.
            const eng::Object* refused = s.list[size_t(pick(0, 299))].get();
            auto take = [&](const eng::Object* o, float d) { return d < reach && o != refused; };
            const eng::Object* want = walked(s.list, here, reach, take);
            // Compares pointers, so choosing the wrong one of two equally distant ships fails.
            ASSERT_EQ(s.nearest(here, reach, refused), want)
                << "query " << q << " from " << here.x << ", " << here.z << " reach " << reach;
        }
    }
}
