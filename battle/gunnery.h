// Gunnery: the cannon group, its mounts, the projectiles and the islands that stop them.
#pragma once

#include <cstdint>

#include "platform/engine.h"
#include "platform/registry.h"

// On a ship's cannon group: passes the target and the fire command to every mount below it.
class Cannons : public eng::Component {
public:
    static void describe(eng::TypeBuilder<Cannons>& b);
    // Every mount aims at `target` (null: no target).
    void SetTargetCannons(eng::Object* target);
    // Arms every mount for one salvo.
    void Fire();
};

// A chase or stern gun's arc, `halfWidth` degrees either side of ahead or astern: whether a local turn
// lies outside it, decided as comparing the turn's eulerY() with the arc's edges decides it. Mostly
// the yaw's cosine decides: the turn is worked out to an angle only within a hair of an edge.
struct GunArc {
    bool outside(const eng::Quat& turn, float halfWidth, bool astern);

private:
    bool made_ = false;
    float edge_ = 0;  // the edge the cosine is for, in degrees off ahead (or astern)
    // Its cosine; NaN for an edge the cosine cannot tell by (not within 0 to 180 degrees), where
    // every comparison with it fails.
    double edgeCos_ = 0;
};

// One mount: a numbered cannon, a bow chain-shot cannon (Cnippel) or a stern mine layer (BackMine).
class OnCannon : public eng::Component {
public:
    eng::ObjectRef bullet;        // projectile template
    eng::ObjectRef targetPlayer;  // the ship to aim at, or none
    bool Cnippel = false;
    bool BackMine = false;
    float angleCannon = 0;       // half width of the forward / rear arc, degrees
    int32_t NumOtherCannon = 0;  // ordinal among the chain-shot cannons or mine layers
    bool shotWide = false;       // the mount may be armed this frame
    eng::ObjectRef ship;         // the ship root (parent's parent)
    float bulletGravity = 0;     // fall factor handed to each projectile: 12 / attackRange
    float shotTimer = 0;         // seconds to the next shot; 99999 = idle
    float accuracy = 0;          // largest yaw deviation of a shot, degrees
    int32_t numShot = 0;         // shots left in the salvo
    bool sounds = false;         // on screen, so the shot sound plays

    static constexpr float kIdle = 99999.0f;

    static void describe(eng::TypeBuilder<OnCannon>& b);
    void onStart() override;
    void onFrame() override;
    void onBecameVisible() override { sounds = true; }
    void onBecameInvisible() override { sounds = false; }

    // Arms the mount for one salvo (nothing when it may not be armed).
    void Fire();
    // Fires one projectile.
    void DoShot();

private:
    void aim();
    GunArc arc_;
};

// On each projectile: a moving shot, or a floating mine when Static.
class Bullet : public eng::Component {
public:
    float speed = 0;           // the shot covers 10 x speed units per second
    float bulletGravity = 0;   // fall factor
    bool Static = false;       // a floating mine
    float liveTime = 0;        // seconds a mine floats before it sinks
    float slowEffectTime = 0;  // slowing given to the struck ship, seconds
    float Damage = 0;          // hull points taken from the struck ship
    bool off = false;          // removal ordered

    static void describe(eng::TypeBuilder<Bullet>& b);
    void onFrame() override;
};

// On the trigger volumes of islands: removes projectiles that enter.
class OnIslandBulletDestroy : public eng::Component {
public:
    static void describe(eng::TypeBuilder<OnIslandBulletDestroy>&) {}
    void onTriggerEnter(eng::Object& other) override;
};
