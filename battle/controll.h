// The ship actor: every ship of a battle, the player's and each bot's, is a clone of the match
// manager's ship template and is driven by this component. It owns the ship's stats, sails and
// steers, keeps a target, fires the cannon group, takes damage and sinks the ship.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/registry.h"

class GameManager;

class Controll : public eng::Component {
public:
    // What every frame and physics step of every ship reads (and the ship's bar, and IsAfloat) comes
    // first and together, the private state of those steps with it: a crowd's actors are mostly out
    // of cache, and each line counts.
    bool Bot = false;             // true for a bot ship
    bool AutoAttack = false;      // fire whenever a target exists and the reload allows
    float speed = 0;              // world units per second at full throttle
    float mobility = 0;           // turning: each physics step closes 0.1 * mobility * step of the angle
    float slowCoef = 1;           // speed factor: 0.65 while slowed
    float slowEffectTime = 0;     // seconds of slowing left
    float atkDelayTemp = 0;       // seconds since the last volley
    float findTargetTimer = 0;    // seconds since the last target check
    float zoneTimer = 0;          // seconds since the last danger-zone check
    float coef = 0;               // throttle of the player's ship, 0 .. 1
    eng::ObjectRef Model;         // the ship model clone; its sphere colliders are the hit volumes
    eng::ObjectRef targetPlayer;  // current target ship, or none

private:
    bool sunk_ = false;
    struct HullBall {
        eng::Vec3 local;  // centre in the ship's own space
        float radius = 0;
    };
    float hullFarthest_ = 0;      // the largest distance of a volume's centre from the ship's origin
    float hullLargest_ = 0;       // the largest volume's radius
    eng::ObjectRef hullModel_;    // the model hull_ was read from
    std::vector<HullBall> hull_;  // the model's solid hit volumes

public:
    // Stats: base values from the ship template, adjusted by the loadout and the skills.
    float maxHp = 0;                // largest hull points
    float attackRange = 0;          // gun reach, world units (targets taken at 1.15x, kept to 1.25x)
    bool cnippel = false;           // carries bow chain-shot cannons
    int32_t maxCnippel = 0;         // most chain-shot cannons the model carries
    int32_t cnippelCount = 0;       // chain-shot cannons in use
    bool backMine = false;          // carries stern mine layers
    int32_t maxBackMine = 0;        // most mine layers the model carries
    int32_t backMineCount = 0;      // mine layers in use
    int32_t cannons = 0;            // numbered broadside cannons in use
    int32_t maxCannons = 0;         // most numbered cannons the model carries
    int32_t numberShots = 0;        // shots of each cannon per volley
    float bulletSpeed = 0;          // projectile speed factor
    float damage = 0;               // damage of one projectile before the gunnery's factors
    float attackDelay = 0;          // reload, seconds between volleys
    float accuracy = 0;             // largest random yaw deviation of a shot, degrees
    eng::ObjectRef Cannons;         // the cannon group (carries the `Cannons` component)
    eng::ObjectRef Body;            // holds the ship model and the sinking animation
    eng::ObjectRef Capitan;         // the captain seat
    eng::ObjectRef infoBar;         // the floating bar (registers itself here)
    float curHp = 0;                // current hull points, 0 .. maxHp
    eng::ObjectList allPlayers;     // candidate targets (written only by this component after its start)
    eng::ObjectRef MovementArrow;   // steering arrow (player)
    eng::ObjectRef attackRangeObj;  // range indicator (player)
    eng::Ref<eng::RigidBody> rb;    // the ship's rigid body
    std::string killerName;         // firing ship of the projectile being applied; kNoKiller when none

    // The value of `killerName` that means no killer is recorded.
    static constexpr const char* kNoKiller = "57055705qwe";

    static void describe(eng::TypeBuilder<Controll>& b);

    void onStart() override;
    void onPhysicsStep() override;
    void onFrame() override;
    void onTriggerEnter(eng::Object& other) override;

    void MovePlayer(eng::Vec2 move);
    void DoFire();
    void DoDamage(float dmg);
    void Death();
    void SetAttackRange();
    void SetShipSkin(int32_t num);
    void SetCapitanSkin(int32_t num);
    void FindTarget(float tempDist);

    // True once Death has run: the ship takes no damage, fires no more and is no target.
    bool sunk() const { return sunk_; }
    // A ship that still exists, is not being destroyed and has not sunk.
    static bool IsAfloat(const eng::Object* ship);

private:
    GameManager* manager() const;
    void moveForward(float distance);
    void keepOffIslands();
    void hideArrow();
    void playPickSound();
    bool checkSkinIndex(const char* op, const GameManager* gm, const eng::ObjectList* list, const char* what,
                        const char* listName, int32_t num);
    // The match manager's ship index version that `allPlayers` was adopted under; 0 when the list is
    // not that copy (refilled by tag, or no manager) and the search walks the list itself.
    uint64_t listVersion_ = 0;
};
