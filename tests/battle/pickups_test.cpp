// Barrel spawners: one barrel at a time at the spawner's place, named for the ship actor, and a new
// one `respawnTime` after the old one has gone.
#include "battle/pickups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_world.h"

namespace {

std::string scene(const std::string& type, float respawnTime) {
    return R"({"templates": [{"id": "barrel", "name": "barrel", "tag": "Item", "rotation": [0, 30, 0]}],
               "objects": [{"name": "spawner", "position": [5, 0, -3], "rotation": [0, 90, 0],
                            "components": [{"type": ")" +
           type + R"(", "box": {"ref": "barrel"}, "respawnTime": )" + std::to_string(respawnTime) + "}]}]}";
}

std::vector<eng::Object*> barrels(eng::Engine& e, const std::string& name) {
    std::vector<eng::Object*> out;
    for (eng::Object* r : e.roots())
        if (r->name == name) out.push_back(r);
    return out;
}

}  // namespace

TEST(Pickups, OneBarrelAtATimeAndBackAfterRespawnTime) {
    struct Case {
        const char* type;
        const char* barrel;
        float respawnTime;
        float takenAt;
    };
    const Case cases[] = {
        {"BoxRespawn", "ExpBarrel", 10, 30},
        {"HpRespawn", "HpBarrel", 10, 30},
        {"BoxRespawn", "ExpBarrel", 0, 2},
        {"HpRespawn", "HpBarrel", 2.5f, 1},
    };
    const float dt = 1.0f / 60.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " respawn " + std::to_string(c.respawnTime));
        TestWorld w;
        w.load(scene(c.type, c.respawnTime));
        auto* spawner = w.find("spawner")->getComponent<BarrelSpawner>();
        ASSERT_NE(spawner, nullptr);

        // The first barrel comes on the first frame, at the spawner, with the template's own turn.
        w.frames(1, dt);
        auto made = barrels(w.e(), c.barrel);
        ASSERT_EQ(made.size(), 1u);
        eng::Object* first = made[0];
        EXPECT_EQ(spawner->boxCurrent.get(), first);
        EXPECT_EQ(first->parent(), nullptr);
        EXPECT_EQ(first->tag(), "Item");
        EXPECT_NEAR(first->position().x, 5, 1e-4);
        EXPECT_NEAR(first->position().z, -3, 1e-4);
        EXPECT_NEAR(first->eulerAngles().y, 30, 1e-3);

        // Nobody takes it: it stays, and no second one comes.
        w.run(c.takenAt, dt);
        EXPECT_EQ(barrels(w.e(), c.barrel), made);
        EXPECT_FLOAT_EQ(spawner->timer, c.respawnTime);

        // Taken (by whichever ship): the next one comes respawnTime later, to within a frame.
        w.e().destroyNow(first);
        const double gone = w.e().time().gameTime;
        while (barrels(w.e(), c.barrel).empty() && w.e().time().gameTime < gone + c.respawnTime + 1)
            w.frames(1, dt);
        const double back = w.e().time().gameTime - gone;
        EXPECT_GE(back, c.respawnTime);
        EXPECT_LE(back, c.respawnTime + 2 * dt);
        EXPECT_EQ(barrels(w.e(), c.barrel).size(), 1u);
    }
}

TEST(Pickups, MissingTemplateMakesNothingAndSaysSoOnce) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "spawner", "components": [{"type": "HpRespawn", "respawnTime": 1}]}]})");
    w.frames(120);
    EXPECT_TRUE(barrels(w.e(), "HpBarrel").empty());
    const auto& lines = w.e().log().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spawner has no barrel template"), 1);
}
