// Gunnery: mount culling, arcs, salvos, the shot's flight and fall, floating mines and islands.
#include "battle/gunnery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "tests/support/test_world.h"

using eng::Object;
using eng::Vec3;

namespace {

const char* kNumbered = R"({"name": "1", "position": [1, 0.5, 0],
    "components": [{"type": "OnCannon", "bullet": {"ref": "shot"}}, {"type": "AudioSource"}]})";
const char* kChain = R"({"name": "cnippelCannon", "position": [0, 0.5, 2],
    "components": [{"type": "OnCannon", "bullet": {"ref": "shot"}, "Cnippel": true, "angleCannon": 30,
                    "NumOtherCannon": 1}]})";
const char* kMine = R"({"name": "mineCannon", "position": [0, 0.5, -2],
    "components": [{"type": "OnCannon", "bullet": {"ref": "mine"}, "BackMine": true, "angleCannon": 30,
                    "NumOtherCannon": 1}]})";

// A ship "Warship" at the origin heading `yaw` with the given mounts, projectile templates, effect
// templates 0 splash, 1 muzzle, 2 impact, and `objects` (more scene objects).
std::string gunneryScene(const std::string& mounts, const std::string& objects = "", bool effects = true,
                         float yaw = 0) {
    return std::string(R"({"templates": [
        {"id": "shot", "name": "shot", "tag": "Bullet", "components": [{"type": "Bullet"}, {"type": "RigidBody"},
            {"type": "SphereCollider", "isTrigger": true, "radius": 0.2}]},
        {"id": "mine", "name": "mine", "tag": "Bullet", "components": [{"type": "Bullet", "Static": true,
            "liveTime": 5}, {"type": "RigidBody"}, {"type": "SphereCollider", "isTrigger": true, "radius": 0.3}]},
        {"id": "splash", "name": "splash"}, {"id": "muzzle", "name": "muzzle"}, {"id": "impact", "name": "impact"}],
      "objects": [
        {"name": "GameManager", "components": [{"type": "GameManager", "Effects": )") +
           (effects ? R"([{"ref": "splash"}, {"ref": "muzzle"}, {"ref": "impact"}])" : "[]") + R"(}]},
        {"name": "Warship", "rotation": [0, )" +
           std::to_string(yaw) + R"(, 0], "components": [
            {"type": "Controll", "cannons": 4, "cnippel": true, "cnippelCount": 2, "backMine": true,
             "backMineCount": 2, "numberShots": 1, "accuracy": 0, "attackRange": 15, "damage": 10,
             "bulletSpeed": 1, "Cannons": {"ref": "group"}}],
          "children": [{"id": "group", "name": "Cannons", "components": [{"type": "Cannons"}],
                        "children": [)" +
           mounts + "]}]}" + (objects.empty() ? "" : "," + objects) + "]}";
}

struct Fixture {
    TestWorld w{3};
    Controll* ship = nullptr;
    Cannons* group = nullptr;
    // Loads the scene and keeps the ship actor out of the way: only its stats are used here.
    explicit Fixture(const std::string& scene) {
        w.load(scene);
        Object* s = w.find("Warship");
        ship = s->getComponent<Controll>();
        ship->enabled = false;
        group = s->findChild("Cannons")->getComponent<Cannons>();
    }
    OnCannon* mount(const std::string& name) {
        Object* m = group->object().findChild(name);
        return m ? m->getComponent<OnCannon>() : nullptr;
    }
    std::vector<Object*> named(const std::string& name) {
        std::vector<Object*> out;
        for (Object* r : w.e().roots())
            r->visit(true, [&](const Object& o) {
                if (o.name == name) out.push_back(const_cast<Object*>(&o));
                return true;
            });
        return out;
    }
    std::vector<Bullet*> bullets() {
        std::vector<Bullet*> out;
        for (Object* o : w.e().findAllWithTag("Bullet"))
            if (auto* b = o->getComponent<Bullet>()) out.push_back(b);
        return out;
    }
    // Runs frames until a projectile exists (at most `seconds`).
    Bullet* firstShot(float seconds = 1) {
        for (int i = 0; i < int(seconds * 60); ++i) {
            w.frames(1);
            if (auto v = bullets(); !v.empty()) return v[0];
        }
        return nullptr;
    }
};

// A point far away in the direction `deg` measured from the ship's heading `yaw`.
Vec3 bearingPoint(float yaw, float deg) {
    float h = (yaw + deg) * eng::kDeg2Rad;
    return {1000 * std::sin(h), 0, 1000 * std::cos(h)};
}

}  // namespace

struct CullCase {
    const char* name;
    int cannons;
    bool cnippel;
    int cnippelCount;
    bool backMine;
    int backMineCount;
    std::set<std::string> kept;
};

TEST(Gunnery, MountsBeyondTheShipsCountsAreRemovedOnStart) {
    const std::string mounts = std::string(R"(
        {"name": "1", "components": [{"type": "OnCannon"}]}, {"name": "2", "components": [{"type": "OnCannon"}]},
        {"name": "3", "components": [{"type": "OnCannon"}]}, {"name": "4", "components": [{"type": "OnCannon"}]},
        {"name": "x", "components": [{"type": "OnCannon"}]},
        {"name": "cnippelCannon2", "components": [{"type": "OnCannon", "Cnippel": true, "NumOtherCannon": 2}]},
        {"name": "mineCannon2", "components": [{"type": "OnCannon", "BackMine": true, "NumOtherCannon": 2}]},)") +
                               kChain + "," + kMine;
    const CullCase cases[] = {
        {"three cannons, two chain-shot",
         3,
         true,
         2,
         false,
         5,
         {"1", "2", "3", "cnippelCannon", "cnippelCannon2"}},
        {"no cannons, one mine layer", 0, false, 4, true, 1, {"mineCannon"}},
        {"flags set, counts 0", 4, true, 0, true, 0, {"1", "2", "3", "4"}},
    };
    for (const CullCase& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f(gunneryScene(mounts));
        f.ship->cannons = k.cannons;
        f.ship->cnippel = k.cnippel;
        f.ship->cnippelCount = k.cnippelCount;
        f.ship->backMine = k.backMine;
        f.ship->backMineCount = k.backMineCount;
        f.w.frames(2);
        std::set<std::string> kept;
        for (auto& r : f.group->object().children()) {
            kept.insert(r->name);
            EXPECT_EQ(r->getComponent<OnCannon>()->shotTimer, OnCannon::kIdle);  // idle until armed
        }
        EXPECT_EQ(kept, k.kept);
        EXPECT_TRUE(f.w.e().log().contains("OnCannon: numbered mount x is not named by a number; removed"));
    }
}

struct ArcCase {
    float deg;  // target direction from the cannon group's forward axis
    bool chainWide, mineWide;
};

TEST(Gunnery, ChainShotAndMineLayerFireOnlyWithinTheirArcs) {
    const ArcCase cases[] = {
        {20, true, false},  {340, true, false},  {30, true, false},   {330, true, false},
        {31, false, false}, {45, false, false},  {150, false, true},  {210, false, true},
        {180, false, true}, {149, false, false}, {211, false, false},
    };
    const float yaw = 90;  // arcs are measured from the group, not the world
    // Both mounts sit at the group's origin, so a bearing taken there is the mounts' own, to the degree.
    auto atOrigin = [](std::string m) {
        size_t at = m.find("\"position\"");
        return m.replace(at, m.find(']', at) + 1 - at, R"("position": [0, 0.5, 0])");
    };
    for (const ArcCase& k : cases) {
        SCOPED_TRACE(k.deg);
        Fixture f(gunneryScene(atOrigin(kChain) + "," + atOrigin(kMine),
                               R"({"name": "Target", "position": [0, 0, 0]})", true, yaw));
        Object* target = f.w.find("Target");
        target->setPosition(bearingPoint(yaw, k.deg));
        f.w.frames(1);
        f.group->SetTargetCannons(target);
        f.w.frames(1);
        OnCannon* chain = f.mount("cnippelCannon");
        OnCannon* mine = f.mount("mineCannon");
        EXPECT_EQ(chain->shotWide, k.chainWide);
        EXPECT_EQ(mine->shotWide, k.mineWide);
        // Out of its arc a mount rests straight ahead (chain shot) or straight astern (mine layer).
        if (!k.chainWide) {
            EXPECT_NEAR(chain->object().localEulerAngles().y, 0, 1e-3);
        }
        if (!k.mineWide) {
            EXPECT_NEAR(mine->object().localEulerAngles().y, 180, 1e-3);
        }
        f.group->Fire();
        EXPECT_EQ(chain->shotTimer < OnCannon::kIdle, k.chainWide);
        EXPECT_EQ(mine->shotTimer < OnCannon::kIdle, k.mineWide);
        f.w.run(0.5f);
        EXPECT_EQ(f.bullets().size(), size_t(k.chainWide) + size_t(k.mineWide));
    }
}

struct ShotCase {
    const char* name;
    const char* mount;
    float targetDeg;  // NAN: no target
    int numberShots;
    bool sounds;
    int shots;
    float damage, speed;
};

TEST(Gunnery, SalvosFireTheirShotsWithTheMountsFactors) {
    const ShotCase cases[] = {
        {"numbered, 3 shots", "1", 0, 3, true, 3, 10, 1},
        {"numbered, 0 shots still fires once", "1", 0, 0, false, 1, 10, 1},
        {"chain shot: weaker, faster, single", "cnippelCannon", 0, 3, false, 1, 4, 1.5f},
        {"mine layer: stronger, single", "mineCannon", 180, 3, false, 1, 15, 1},
    };
    for (const ShotCase& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f(gunneryScene(std::string(kNumbered) + "," + kChain + "," + kMine,
                               R"({"name": "Target", "position": [0, 0, 0]})"));
        f.ship->numberShots = k.numberShots;
        f.w.find("Target")->setPosition(bearingPoint(0, k.targetDeg));
        f.w.frames(1);
        OnCannon* m = f.mount(k.mount);
        m->sounds = k.sounds;
        m->targetPlayer = f.w.find("Target");
        f.w.frames(1);
        m->Fire();
        EXPECT_FLOAT_EQ(m->bulletGravity, 12.0f / 15);
        EXPECT_EQ(m->numShot, k.numberShots);

        Bullet* b = f.firstShot(0.3f);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->object().name, "Warship");
        EXPECT_FLOAT_EQ(b->Damage, k.damage);
        EXPECT_FLOAT_EQ(b->speed, k.speed);
        EXPECT_FLOAT_EQ(b->bulletGravity, 12.0f / 15);
        // Spawned at height 1.7 above the mount, 0.7 along its aim.
        Vec3 mp = m->object().position(), bp = b->object().position();
        Vec3 aim = m->object().forward();
        EXPECT_NEAR(bp.y, 1.7f, 1e-4);
        EXPECT_NEAR(bp.x, mp.x + 0.7f * aim.x, 1e-3);
        EXPECT_NEAR(bp.z, mp.z + 0.7f * aim.z, 1e-3);

        f.w.run(1.5f);  // the last of three shots comes at most 0.299 + 2 x 0.599 s after arming
        int muzzles = 0;
        for (auto& r : m->object().children()) muzzles += r->name == "muzzle";
        EXPECT_EQ(muzzles, k.shots);
        EXPECT_EQ(m->shotTimer, OnCannon::kIdle);
        auto* audio = m->object().getComponent<eng::AudioSource>();
        if (audio) {
            EXPECT_EQ(audio->playCount, k.sounds ? k.shots : 0);
            if (k.sounds) {
                EXPECT_TRUE(audio->volume >= 0.2f && audio->volume <= 0.45f);
            }
        }
    }
}

TEST(Gunnery, NumberedCannonWithoutTargetEasesHomeAndStillFires) {
    Fixture f(gunneryScene(kNumbered));
    OnCannon* m = f.mount("1");
    m->object().setLocalEulerAngles({0, 90, 0});
    f.w.frames(1);  // start, then the first frame step: 2 x frame time of the way home
    float after1 = m->object().localEulerAngles().y;
    EXPECT_NEAR(after1, 90 - 90 * 2.0f / 60, 1e-2);
    m->Fire();
    Bullet* b = f.firstShot(0.3f);
    ASSERT_NE(b, nullptr);
    float heading = b->object().eulerAngles().y;
    EXPECT_GT(heading, 0.5f);
    EXPECT_LT(heading, after1);
}

TEST(Gunnery, ShotFallsIntoTheSeaAboutNineteenEighteenthsOfTheRangeAway) {
    for (float speed : {0.5f, 1.0f, 2.0f}) {
        SCOPED_TRACE(speed);
        Fixture f(gunneryScene(kNumbered));
        f.ship->bulletSpeed = speed;
        f.w.frames(1);
        OnCannon* m = f.mount("1");
        Vec3 mp = m->object().position();
        m->Fire();
        f.w.run(3 / speed);
        EXPECT_TRUE(f.bullets().empty());
        auto splashes = f.named("splash");
        ASSERT_EQ(splashes.size(), 1u);
        Vec3 s = splashes[0]->position();
        EXPECT_FLOAT_EQ(s.y, 0);
        float dist = std::hypot(s.x - mp.x, s.z - mp.z);
        const float expected = 0.7f + 15.0f * 19 / 18;  // 16.53 from the mount
        EXPECT_GE(dist, expected - 0.01f);
        EXPECT_LE(dist, expected + 10 * speed / 60 + 0.01f);  // removed in the frame after it passes -0.2
    }
}

TEST(Gunnery, FloatingMineStaysOnTheSurfaceForItsLifeThenSinks) {
    Fixture f(gunneryScene(kMine, R"({"name": "Target", "position": [0, 0, -40]})"));
    f.w.frames(1);
    OnCannon* m = f.mount("mineCannon");
    m->targetPlayer = f.w.find("Target");
    f.w.frames(1);
    m->Fire();
    Bullet* b = f.firstShot(0.3f);
    ASSERT_NE(b, nullptr);
    eng::ObjectRef mine = &b->object();
    Vec3 start = b->object().position();
    f.w.run(4.9f);
    ASSERT_TRUE(mine);
    Vec3 p = mine->position();
    EXPECT_FLOAT_EQ(p.y, 0.05f);
    EXPECT_NEAR(p.x, start.x, 1e-4);  // it floats where it was laid
    EXPECT_NEAR(p.z, start.z, 1e-4);
    f.w.run(0.2f);  // past 5 s: sinking at 12 / 15 = 0.8 units per second
    ASSERT_TRUE(mine);
    EXPECT_LT(mine->position().y, 0.05f);
    EXPECT_GT(mine->position().y, 0.05f - 0.8f * 0.2f - 0.01f);
    f.w.run(0.4f);  // 0.25 units to -0.2 take about 0.31 s
    EXPECT_FALSE(mine);
    EXPECT_EQ(f.named("splash").size(), 1u);
}

TEST(Gunnery, IslandRemovesProjectilesWithTheHitEffectAndIgnoresOthers) {
    Fixture f(gunneryScene(kNumbered, R"(
        {"name": "Island", "position": [1, 0, 8], "components": [
            {"type": "BoxCollider", "isTrigger": true, "size": [6, 4, 2]}, {"type": "OnIslandBulletDestroy"}]},
        {"name": "Crate", "tag": "Item", "position": [1, 0, 8], "components": [
            {"type": "RigidBody"}, {"type": "SphereCollider", "radius": 0.5}]})"));
    f.w.frames(1);
    f.mount("1")->Fire();
    f.w.run(1.5f);
    EXPECT_TRUE(f.bullets().empty());
    EXPECT_TRUE(f.named("splash").empty());
    auto impacts = f.named("impact");
    ASSERT_EQ(impacts.size(), 1u);
    // Raised 0.5 above the projectile where it met the island's near face (z = 7).
    EXPECT_NEAR(impacts[0]->position().z, 7, 0.3);
    EXPECT_GT(impacts[0]->position().y, 1.0f);
    EXPECT_NE(f.w.find("Crate"), nullptr);

    // A shot that meets the island just below the splash height is removed by the island alone.
    f.w.e().clone(*f.w.e().templateById("shot"), {3, -0.5f, 8}, eng::Quat::yaw(0));
    f.w.frames(2);
    EXPECT_TRUE(f.bullets().empty());
    EXPECT_EQ(f.named("impact").size(), 2u);
    EXPECT_TRUE(f.named("splash").empty());
}

TEST(Gunnery, MissingDataStopsTheStepWithALogLine) {
    {
        // No range: the fall factor cannot be sized; the mount stays unarmed.
        Fixture f(gunneryScene(kNumbered));
        f.ship->attackRange = 0;
        f.w.frames(1);
        f.group->Fire();
        f.w.run(1);
        EXPECT_TRUE(f.bullets().empty());
        EXPECT_TRUE(f.w.e().log().contains("OnCannon: Warship has no attack range; mount 1 not armed"));
    }
    {
        // No projectile template.
        Fixture f(gunneryScene(R"({"name": "1", "components": [{"type": "OnCannon"}]})"));
        f.w.frames(1);
        f.group->Fire();
        f.w.run(0.5f);
        EXPECT_TRUE(f.w.e().log().contains("OnCannon: mount 1 has no bullet template"));
    }
    {
        // A short effect list: the shot still flies and is removed, without effects.
        Fixture f(gunneryScene(kNumbered, "", false));
        f.w.frames(1);
        f.group->Fire();
        f.w.run(2);
        EXPECT_TRUE(f.bullets().empty());
        EXPECT_TRUE(f.w.e().log().contains("gunnery: no effect template 1 in GameManager.Effects"));
        EXPECT_TRUE(f.w.e().log().contains("gunnery: no effect template 0 in GameManager.Effects"));
    }
}

// A chase or stern gun's arc test decides as comparing the turn's heading with the arc's edges does,
// whether the yaw's cosine tells or the angle must be worked out: turns on and about the edges (to
// millionths of a degree), pitched and rolled turns, turns far from unit length, of no length and not
// finite, and half widths the cosine cannot tell by.
TEST(GunArc, DecidesAsTheHeadingDoes) {
    const float halfWidths[] = {30, 40, 0, 0.5f, 89.999f, 179.5f, 180, 200, -5, NAN};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<eng::Quat> turns;
    for (float hw : {30.0f, 40.0f, 0.0f, 179.5f})
        for (float edge : {hw + 1e-3f, 360.0f - hw - 1e-3f, 180.0f + hw + 1e-3f, 180.0f - hw - 1e-3f})
            for (float d : {0.0f, 1e-6f, -1e-6f, 1e-4f, -1e-4f, 0.03f, -0.03f, 0.06f, -0.06f, 1.0f, -1.0f})
                turns.push_back(eng::Quat::yaw(edge + d));
    for (int k = 0; k < 2000; ++k) {
        const float scale = std::pow(10.0f, float(int(rng() % 9)) * 5 - 20);  // 1e-20 .. 1e20
        turns.push_back(
            k % 2 ? eng::Quat::yaw(360 * unit(rng))
                  : eng::Quat{unit(rng) * scale, unit(rng) * scale, unit(rng) * scale, unit(rng) * scale});
    }
    turns.push_back({0, 0, 0, 0});
    turns.push_back({NAN, 0, 1, 0});
    turns.push_back({INFINITY, 0, 1, 0});
    turns.push_back(eng::Quat::euler(89.9f, 20, 0));  // pitched to the pole: all of the turn in the yaw
    int decided = 0, all = 0;
    for (float hw : halfWidths)
        for (bool astern : {false, true}) {
            GunArc arc;
            for (const eng::Quat& q : turns) {
                const float yaw = q.eulerY();
                const float edge = 1e-3f;
                const bool expect = astern ? yaw > 180.0f + hw + edge || yaw < 180.0f - hw - edge
                                           : yaw > hw + edge && yaw < 360.0f - hw - edge;
                EXPECT_EQ(arc.outside(q, hw, astern), expect)
                    << "half width " << hw << (astern ? " astern" : " ahead") << ", turn " << q.w << " "
                    << q.x << " " << q.y << " " << q.z << " (heading " << yaw << ")";
                const double c = q.yawCosine();
                const double edgeCos = std::cos(double(hw + edge) * M_PI / 180);
                decided += !std::isnan(c) && std::fabs(c - (astern ? -edgeCos : edgeCos)) > 1e-3;
                ++all;
            }
        }
    EXPECT_GT(decided, all / 2);  // most turns are told by the cosine
}
