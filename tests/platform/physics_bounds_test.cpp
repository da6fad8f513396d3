// Colliders of any size cost one pass at most, find the same contacts, and never overflow the grid's
// integer cells; shapes with non-finite bounds drop out instead of matching everything.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine.h"
#include "support/test_world.h"

using namespace eng;

namespace {

class Touches : public Component {
public:
    static void describe(TypeBuilder<Touches>&) {}
    void onTriggerEnter(Object& o) override { engine().log().write(object().name + " touched " + o.name); }
};
REGISTER_COMPONENT(Touches);

}  // namespace

TEST(PhysicsBounds, HugeAndFarCollidersMeetWhatTheyOverlapAndNothingElse) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float radius;  // the trigger zone's radius
        Vec3 at;       // and its position
        Vec3 scale;
        bool touches;  // does it reach the ship at the origin?
    } cases[] = {
        {"a zone over millions of cells", 1e6f, {5e5f, 0, 0}, {1, 1, 1}, true},
        {"a radius beyond the grid's integer range", 1e30f, {0, 0, 0}, {1, 1, 1}, true},
        {"a huge zone that stops short of the ship", 1e6f, {3e6f, 0, 0}, {1, 1, 1}, false},
        {"a small zone beyond the grid's integer range", 1, {1e35f, 0, -1e35f}, {1, 1, 1}, false},
        {"an infinite scale", 1, {0, 0, 0}, {inf, 1, 1}, false},
        {"a NaN scale", 1, {0, 0, 0}, {std::nanf(""), 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        w.load(R"({"objects": [
          {"name": "ship", "components": [{"type": "RigidBody"}, {"type": "SphereCollider", "radius": 1},
                                          {"type": "Touches"}]},
          {"name": "mine", "position": [10, 0, 0], "components": [{"type": "SphereCollider", "radius": 1,
                                                                   "isTrigger": true}]},
          {"name": "zone", "components": [{"type": "SphereCollider", "isTrigger": true}]}]})");
        Object* zone = w.find("zone");
        zone->getComponent<SphereCollider>()->radius = c.radius;
        zone->setLocalPosition(c.at);
        zone->setLocalScale(c.scale);
        w.e().frame(0.02f);
        EXPECT_EQ(w.e().log().contains("ship touched zone"), c.touches);
        EXPECT_FALSE(w.e().log().contains("ship touched mine"));
        // A ray from the far side still finds the ship (or the zone around it) and nothing breaks.
        auto hit = w.e().physics().raycast({-50, 0, 0}, {1, 0, 0}, 1e30f, ~0u, true);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->object->name, c.touches && c.at.x - c.radius < -50 ? "zone" : "ship");
    }
}

TEST(PhysicsBounds, RaysLongerThanTheGridFindTheNearestShape) {
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "near", "position": [0, 0, 40], "components": [{"type": "BoxCollider", "size": [4, 4, 4]}]},
      {"name": "far", "position": [0, 0, 4e6], "components": [{"type": "SphereCollider", "radius": 2}]}]})");
    w.e().frame(0.02f);
    for (float length : {100.0f, 1e7f, std::numeric_limits<float>::max()}) {
        auto hit = w.e().physics().raycast({0, 0, 0}, {0, 0, 1}, length);
        ASSERT_TRUE(hit) << length;
        EXPECT_EQ(hit->object->name, "near");
        EXPECT_NEAR(hit->distance, 38, 1e-3);
    }
    auto back = w.e().physics().raycast({0, 0, 5e6}, {0, 0, -1}, 1e7f);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->object->name, "far");
}
