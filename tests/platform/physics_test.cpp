// Trigger contacts and rays as the grid finds them, whatever the cell size and the shapes' sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// Logs "<object> meets <other>" for every trigger entry its object receives.
class ContactLog : public Component {
public:
    static void describe(TypeBuilder<ContactLog>&) {}
    void onTriggerEnter(Object& other) override {
        engine().log().write(object().name + " meets " + other.name);
    }
};

}  // namespace

REGISTER_COMPONENT(ContactLog);

namespace {

struct Mover {
    Object* object;
    Vec3 velocity;
};

// A seeded crowd of moving spheres and turned boxes, some triggers, some bodies, a few much larger
// than a cell, on a 60 x 60 sea.
std::vector<Mover> crowd(Engine& e, float cellSize) {
    e.physics().cellSize = cellSize;
    Random rng(5);
    std::vector<Mover> out;
    for (int i = 0; i < 120; ++i) {
        Object* o = e.createObject("o" + std::to_string(i));
        o->setPosition({rng.rangeFloat(-30, 30), rng.rangeFloat(-1, 1), rng.rangeFloat(-30, 30)});
        o->setEulerAngles({0, rng.rangeFloat(0, 360), 0});
        if (i % 3 != 0) o->addComponent<RigidBody>();
        Collider* c;
        const float size = i % 17 == 0 ? 25.0f : rng.rangeFloat(0.5f, 3);
        if (i % 4 == 0) {
            auto* box = o->addComponent<BoxCollider>();
            box->size = {size, 1, size * 0.5f};
            c = box;
        } else {
            auto* sphere = o->addComponent<SphereCollider>();
            sphere->radius = size * 0.5f;
            c = sphere;
        }
        c->isTrigger = i % 2 == 0;
        o->addComponent<ContactLog>();
        out.push_back({o, {rng.rangeFloat(-8, 8), 0, rng.rangeFloat(-8, 8)}});
    }
    return out;
}

// With several cell sizes, the size changes to the next every 20 steps.
std::vector<std::string> contactsOver(std::vector<float> cellSizes, int steps) {
    TestWorld w;
    std::vector<Mover> movers = crowd(w.e(), cellSizes[0]);
    for (int s = 0; s < steps; ++s) {
        w.e().physics().cellSize = cellSizes[size_t(s / 20) % cellSizes.size()];
        for (size_t i = 0; i < movers.size(); ++i) {
            if (i % 9 == 0) continue;  // some stand still: their shapes and cells are kept
            Mover& m = movers[i];
            Vec3 p = m.object->position() + m.velocity * 0.02f;
            if (std::fabs(p.x) > 30) m.velocity.x = -m.velocity.x;
            if (std::fabs(p.z) > 30) m.velocity.z = -m.velocity.z;
            m.object->setPosition(p);
        }
        w.frames(1, 0.02f);
    }
    return w.e().log().lines();
}

}  // namespace

// Cells much smaller than the shapes put most of them outside the grid; cells larger than the sea put
// every shape in one cell, where every pair is tried. A pair missed or delivered twice by the grid's
// bookkeeping shows as a difference from either.
TEST(Physics, SameContactsInTheSameOrderWhateverTheCellSize) {
    const std::vector<std::string> usual = contactsOver({8}, 150);
    EXPECT_GT(usual.size(), 200u);
    EXPECT_EQ(usual, contactsOver({0.5f}, 150));
    EXPECT_EQ(usual, contactsOver({1e6f}, 150));
    // The grid is kept across steps: a new cell size must leave nothing of the old one. A size of 0
    // puts every shape at one edge of the grid or over all of it, which still finds every pair.
    EXPECT_EQ(usual, contactsOver({8, 0.5f, 1e6f, 3}, 150));
    EXPECT_EQ(usual, contactsOver({0, 8}, 150));
}

// A collider covering a huge area costs one test per shape (a step of the old grid inserted it into
// every covered cell: seconds and gigabytes); bounds that are not finite overlap nothing, and rays of
// any length stay bounded by the shapes there are.
TEST(Physics, HugeAndNonFiniteCollidersAndRays) {
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "sea", "components": [{"type": "RigidBody"}, {"type": "SphereCollider"}, {"type": "ContactLog"}]},
      {"name": "shot", "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true}, {"type": "ContactLog"}]},
      {"name": "lost", "components": [{"type": "RigidBody"}, {"type": "SphereCollider", "isTrigger": true},
                                      {"type": "ContactLog"}]},
      {"name": "rock", "layer": 8, "components": [{"type": "BoxCollider", "size": [4, 4, 4]}]}
    ]})");
    // Set here rather than in the scene: what the loader accepts is its own rule.
    w.find("sea")->getComponent<SphereCollider>()->radius = 1e30f;
    w.find("shot")->setPosition({1e20f, 0, -1e20f});
    w.find("rock")->setPosition({0, 0, 1e9f});
    w.find("lost")->setPosition({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    w.frames(2, 0.02f);
    EXPECT_TRUE(w.e().log().contains("sea meets shot"));
    EXPECT_TRUE(w.e().log().contains("shot meets sea"));
    for (const std::string& line : w.e().log().lines())
        EXPECT_EQ(line.find("lost"), std::string::npos) << line;

    auto hit = w.e().physics().raycast({0, 0, 0}, {0, 0, 1}, 2e9f, 1u << 8);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name, "rock");
    EXPECT_FALSE(
        w.e().physics().raycast({0, 0, 0}, {0, 0, 1}, std::numeric_limits<float>::infinity(), 1u << 3));
    EXPECT_FALSE(w.e().physics().raycast({std::numeric_limits<float>::quiet_NaN(), 0, 0}, {0, 0, 1}, 10));
    // A direction that is not finite has no way to go (it met the sea at a NaN distance).
    EXPECT_FALSE(
        w.e().physics().raycast({0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 1}, 10, ~0u, true));
}

// Shapes and bodies are kept across steps while nothing they are made from changes. Each change here
// leaves the objects where they are, and must still show in the next step's contacts.
TEST(Physics, AChangeToAStillColliderOrItsBodyShowsInTheNextStep) {
    struct Case {
        const char* what;
        void (*change)(TestWorld&);
        const char* meets;  // the line the second step must log
    } cases[] = {
        {"a sphere grows onto the ship",
         [](TestWorld& w) { w.find("zone")->getComponent<SphereCollider>()->radius = 9.5f; },
         "ship meets zone"},
        {"a sphere's centre moves onto the ship",
         [](TestWorld& w) {
             w.find("zone")->getComponent<SphereCollider>()->center = {-10, 0, 0};
         },
         "ship meets zone"},
        {"a box grows onto the ship",
         [](TestWorld& w) {
             w.find("crate")->getComponent<BoxCollider>()->size = {19, 2, 2};
         },
         "ship meets crate"},
        {"a box's centre moves onto the ship",
         [](TestWorld& w) {
             w.find("crate")->getComponent<BoxCollider>()->center = {10, 0, 0};
         },
         "ship meets crate"},
        {"a solid over the ship becomes a trigger",
         [](TestWorld& w) { w.find("rock")->getComponent<SphereCollider>()->isTrigger = true; },
         "ship meets rock"},
        {"a disabled trigger over the ship is enabled",
         [](TestWorld& w) { w.find("mine")->getComponent<SphereCollider>()->enabled = true; },
         "ship meets mine"},
        {"a trigger leaves the ship's body", [](TestWorld& w) { w.find("plank")->setParent(nullptr); },
         "ship meets plank"},
        {"a trigger under the ship gets a body of its own",
         [](TestWorld& w) { w.find("plank")->addComponent<RigidBody>(); }, "ship meets plank"},
        {"a solid gets a body under a trigger's reach",
         [](TestWorld& w) { w.find("buoy")->addComponent<RigidBody>(); }, "buoy meets net"},
        {"a solid gets a body while something elsewhere changes parents",
         [](TestWorld& w) {
             w.find("buoy")->addComponent<RigidBody>();
             w.find("crate")->setParent(w.find("dock"));
         },
         "buoy meets net"},
        {"a sphere on its object's origin moves under another parent",
         [](TestWorld& w) { w.find("keel")->setParent(w.find("tug"), false); }, "keel meets reef"},
        {"a sphere off its object's origin turns onto the ship",
         [](TestWorld& w) {
             w.find("arm")->setEulerAngles({0, -90, 0});
         },
         "ship meets arm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        w.load(R"({"objects": [
          {"name": "ship", "components": [{"type": "RigidBody"}, {"type": "SphereCollider", "radius": 1},
                                          {"type": "ContactLog"}],
           "children": [{"name": "plank", "position": [1.5, 0, 0],
                         "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true}]}]},
          {"name": "zone", "position": [10, 0, 0],
           "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true}]},
          {"name": "crate", "position": [-10, 0, 0],
           "components": [{"type": "BoxCollider", "size": [2, 2, 2], "isTrigger": true}]},
          {"name": "rock", "position": [0, 0, 1.5], "components": [{"type": "SphereCollider", "radius": 1}]},
          {"name": "mine", "position": [0, 0, -1.5],
           "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true, "enabled": false}]},
          {"name": "buoy", "position": [30, 0, 0], "components": [{"type": "SphereCollider"}, {"type": "ContactLog"}]},
          {"name": "net", "position": [30, 0, 0.5], "components": [{"type": "SphereCollider", "isTrigger": true}]},
          {"name": "arm", "position": [10, 0, 0],
           "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true, "center": [0, 0, 10]}]},
          {"name": "dock", "position": [50, 0, 0],
           "children": [{"name": "keel", "components": [{"type": "RigidBody"}, {"type": "SphereCollider"},
                                                        {"type": "ContactLog"}]}]},
          {"name": "tug", "position": [70, 0, 0]},
          {"name": "reef", "position": [70, 0, 0.5], "components": [{"type": "SphereCollider", "isTrigger": true}]}
        ]})");
        w.e().frame(0.02f);
        ASSERT_FALSE(w.e().log().contains(c.meets));
        c.change(w);
        w.e().frame(0.02f);
        EXPECT_TRUE(w.e().log().contains(c.meets));
    }
}

// A sphere on its object's origin is placed from the object's position alone while its world turn is
// finite; a turn that is not leaves it nowhere, even where the position stays finite (a child's own
// turn does not move it). Each case turns the hull bad, good, bad (the very same bits as before) and
// good again: a hull that leaves the mine each time meets it twice, one kept from a stale turn once.
TEST(Physics, ASphereOnItsOriginTakesPartOnlyWhileItsWorldTurnIsFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        const char* turned;  // the object whose turn changes
        Quat bad;
        int meets;
    } cases[] = {
        {"the hull's own turn is NaN", "hull", {nan, 0, 0, 0}, 2},
        {"the hull's own turn is infinite", "hull", {1, 0, inf, 0}, 2},
        {"the ship's turn is NaN", "ship", {nan, 0, 0, 0}, 2},
        // Finite, only too large to bound the product cheaply: still finite, so the hull stays.
        {"the ship's turn is huge", "ship", {0x1p61f, 0, 0, 0}, 1},
        {"the hull's own turn is huge", "hull", {0x1p100f, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        w.load(R"({"objects": [
          {"name": "ship", "components": [{"type": "RigidBody"}, {"type": "ContactLog"}],
           "children": [{"name": "hull", "position": [2, 0, 0],
                         "components": [{"type": "SphereCollider", "radius": 1}]}]},
          {"name": "mine", "position": [2, 0, 0.5],
           "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true}]}
        ]})");
        Object* turned = w.find(c.turned);
        for (const Quat& q : {c.bad, Quat{}, c.bad, Quat{}}) {
            turned->setLocalRotation(q);
            w.e().frame(0.02f);
        }
        EXPECT_EQ(std::count(w.e().log().lines().begin(), w.e().log().lines().end(), "ship meets mine"),
                  c.meets);
    }
}

// A collider keeps the body it found until a body is made or freed at or above it (or it moves to
// another parent). A trigger on a raft meets a mine while the raft has a body, and again each time the
// raft gets one back: a body taken away, put on while the raft is inactive, or made and freed between
// two steps must each show in the next step's contacts.
TEST(Physics, ABodyMadeOrFreedAboveAStillColliderShowsInTheNextStep) {
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "raft", "components": [{"type": "RigidBody"}],
       "children": [{"name": "plank", "components": [{"type": "SphereCollider", "isTrigger": true}]}]},
      {"name": "mine", "components": [{"type": "SphereCollider", "isTrigger": true}, {"type": "ContactLog"}]},
      {"name": "buoy", "position": [30, 0, 0], "components": [{"type": "RigidBody"}]}
    ]})");
    Object* raft = w.find("raft");
    auto meetings = [&] {
        const auto& lines = w.e().log().lines();
        return std::count(lines.begin(), lines.end(), std::string("mine meets plank"));
    };
    auto takeBody = [&] {
        w.e().destroy(raft->getComponent<RigidBody>());
        w.frames(2, 0.02f);  // freed at the end of the first
    };
    w.frames(1, 0.02f);
    ASSERT_EQ(meetings(), 1);
    takeBody();
    raft->addComponent<RigidBody>();
    w.frames(1, 0.02f);
    EXPECT_EQ(meetings(), 2) << "a body taken away and put back";
    takeBody();
    raft->setActive(false);
    raft->addComponent<RigidBody>();
    raft->setActive(true);
    w.frames(1, 0.02f);
    EXPECT_EQ(meetings(), 3) << "a body put on while inactive";
    // Bodies made and freed elsewhere leave the plank's alone.
    w.e().destroy(w.find("buoy")->getComponent<RigidBody>());
    w.find("buoy")->addComponent<RigidBody>();
    w.frames(2, 0.02f);
    EXPECT_EQ(meetings(), 3);
    takeBody();
    EXPECT_EQ(meetings(), 3);
    // Made and freed between two steps: nothing saw it.
    raft->addComponent<RigidBody>();
    w.e().destroy(raft->getComponent<RigidBody>());
    w.e().frame(0.001f);  // too short for a physics step; frees it
    w.frames(1, 0.02f);
    EXPECT_EQ(meetings(), 3);
    raft->addComponent<RigidBody>();
    w.frames(1, 0.02f);
    EXPECT_EQ(meetings(), 4);
}

// The same for what rays and pushes see: a solid's layer, size and enabled flag, changed while it stands
// still, count from the next step.
TEST(Physics, RaysAndPushesSeeChangesToAStillCollider) {
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "rock", "position": [0, 0, 10], "components": [{"type": "BoxCollider", "size": [2, 2, 2]}]}]})");
    auto* box = w.find("rock")->getComponent<BoxCollider>();
    Physics& physics = w.e().physics();
    auto hitAt = [&](uint32_t mask) {
        // Short, so that it walks the grid's cells rather than every shape.
        auto hit = physics.raycast({0, 0, 4}, {0, 0, 1}, 8, mask);
        return hit ? hit->distance : -1.0f;
    };
    w.e().frame(0.02f);
    EXPECT_FLOAT_EQ(hitAt(1u << 4), -1);
    w.find("rock")->layer = 4;
    w.e().frame(0.02f);
    EXPECT_FLOAT_EQ(hitAt(1u << 4), 5);
    box->size = {6, 2, 6};
    w.e().frame(0.02f);
    EXPECT_FLOAT_EQ(hitAt(~0u), 3);
    EXPECT_FLOAT_EQ(physics.pushOutOfSolids({0, 0, 6.5f}, 1).z, -0.5f);
    box->enabled = false;
    w.e().frame(0.02f);
    EXPECT_FLOAT_EQ(hitAt(~0u), -1);
    EXPECT_FLOAT_EQ(physics.pushOutOfSolids({0, 0, 6.5f}, 1).z, 0);
}

// The bots' yes-or-no fan answers as a full cast would, ray by ray: turned boxes, a box over many cells,
// one too large for the grid, spheres, triggers seen or not, layers masked, rays ending on a face or
// grazing one, a collider whose destruction is queued; with few shapes on a mask (tried directly) and
// with many (found through the grid's cells).
TEST(Physics, RaysHitAnswersAsRaycastDoes) {
    for (int crowded = 0; crowded < 2; ++crowded) {
        SCOPED_TRACE(crowded ? "many shapes on the mask" : "few shapes on the mask");
        TestWorld w;
        w.load(R"({"objects": [
          {"name": "rock", "position": [0, 0, 10], "rotation": [0, 30, 0],
           "components": [{"type": "BoxCollider", "size": [4, 2, 4]}]},
          {"name": "slab", "position": [0, 0, -20], "components": [{"type": "BoxCollider", "size": [2, 2, 2]}]},
          {"name": "reef", "position": [30, 0, 0], "rotation": [0, 10, 0],
           "components": [{"type": "BoxCollider", "size": [40, 2, 3]}]},
          {"name": "shelf", "position": [0, -30, 0], "components": [{"type": "BoxCollider", "size": [300, 1, 300]}]},
          {"name": "buoy", "position": [-10, 0, 5], "components": [{"type": "SphereCollider", "radius": 1.5}]},
          {"name": "mine", "position": [5, 0, -10],
           "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true}]},
          {"name": "hull", "layer": 8, "position": [-5, 0, -5], "components": [{"type": "SphereCollider", "radius": 2}]},
          {"name": "wreck", "position": [12, 0, 12], "components": [{"type": "BoxCollider", "size": [2, 2, 2]}]}
        ]})");
        Random place(3);
        for (int i = 0; crowded && i < 24; ++i) {
            Object* o = w.e().createObject("float" + std::to_string(i));
            o->setPosition({place.rangeFloat(-50, 50), 0, place.rangeFloat(-50, 50)});
            o->addComponent<SphereCollider>()->radius = place.rangeFloat(0.3f, 2);
        }
        w.frames(1, 0.02f);
        w.e().destroy(w.find("wreck"));  // queued: the rays see through it already

        struct Fan {
            Vec3 origin;
            std::vector<Ray> rays;
        };
        std::vector<Fan> fans = {
            {{0, 0, -10},
             {{{0, 0, -1}, 9}, {{0, 0, -1}, 8.999f}, {{0, 0, 1}, 20}}},  // ending on the slab's face
            {{-5, 0, -19}, {{{1, 0, 0}, 10}, {{1, 0, 0}, 3.9f}, {{-1, 0, 0}, 10}}},  // along its face
            {{-5, 1, -19},
             {{{1, 0, 0}, 10}, {{1, 0, 0.0001f}, 10}, {{1, 0, -0.0001f}, 10}}},  // along its edge
            {{12, 0, 0},
             {{{0, 0, 1}, 20}, {{1, 0, 0}, 50}, {{0, -1, 0}, 40}}},  // the wreck, the reef, the shelf
            {{5, 0, -5},
             {{{0, 0, -1}, 10}, {{-1, 0, 0}, 10}, {{0, 0, 0}, 10}, {{1, 0, 0}, 0}}},  // the mine, the hull
            {{0, 0, 0}, {{{0, 0, 1}, 1e30f}, {{1, 0, 0}, std::numeric_limits<float>::infinity()}}},
        };
        Random aim(11);
        for (int f = 0; f < 400; ++f) {
            Fan fan{{aim.rangeFloat(-60, 60), aim.rangeFloat(-1, 1), aim.rangeFloat(-60, 60)}, {}};
            for (int k = 0; k < 3; ++k)
                fan.rays.push_back(
                    {{aim.rangeFloat(-1, 1), aim.rangeFloat(-0.05f, 0.05f), aim.rangeFloat(-1, 1)},
                     aim.rangeFloat(1, 30)});
            fans.push_back(fan);
        }
        Physics& physics = w.e().physics();
        int hits = 0, misses = 0;
        for (uint32_t mask : {~0u, ~(1u << 8), 1u << 8, 1u << 3})
            for (bool triggers : {false, true})
                for (const Fan& fan : fans) {
                    uint32_t cast = 0;
                    for (size_t k = 0; k < fan.rays.size(); ++k)
                        if (physics.raycast(fan.origin, fan.rays[k].direction, fan.rays[k].maxDistance, mask,
                                            triggers))
                            cast |= 1u << k;
                    hits += std::popcount(cast);
                    misses += int(fan.rays.size()) - std::popcount(cast);
                    ASSERT_EQ(physics.raysHit(fan.origin, fan.rays, mask, triggers), cast)
                        << "fan from " << fan.origin.x << ", " << fan.origin.y << ", " << fan.origin.z
                        << " mask " << mask << (triggers ? " with triggers" : "");
                }
        EXPECT_GT(hits, 150);
        EXPECT_GT(misses, 4000);
    }
}

TEST(Physics, RaysHitTakesAtMost32Rays) {
    TestWorld w;
    const std::vector<Ray> rays(33, Ray{{1, 0, 0}, 1});
    EXPECT_THROW(w.e().physics().raysHit({0, 0, 0}, rays), std::length_error);
}
