#include "battle/controll.h"

#include <algorithm>

#include "battle/ai.h"
#include "battle/camera_overlays.h"
#include "battle/game_manager.h"
#include "battle/gunnery.h"
#include "battle/hud.h"
#include "battle/ship_loadout.h"
#include "services/profile.h"

namespace {

// Far up, out of sight, where the steering arrow waits while the stick is idle.
constexpr eng::Vec3 kHidden{0, 9999, 0};

InfoBar* barOf(const eng::ObjectRef& infoBar) {
    eng::Object* o = infoBar.get();
    return o ? o->getComponent<InfoBar>() : nullptr;
}

// Clones an effect template by its index in the match manager's list; a gap in the list shows nothing.
void spawnEffect(GameManager* gm, size_t index, eng::Vec3 at) {
    if (!gm || index >= gm->Effects.size()) return;
    if (eng::Object* tpl = gm->Effects[index].get()) gm->engine().clone(*tpl, at, tpl->rotation());
}

}  // namespace

void Controll::describe(eng::TypeBuilder<Controll>& b) {
    b.field("Bot", &Controll::Bot)
        .field("AutoAttack", &Controll::AutoAttack)
        .field("maxHp", &Controll::maxHp)
        .field("speed", &Controll::speed)
        .field("mobility", &Controll::mobility)
        .field("attackRange", &Controll::attackRange)
        .field("cnippel", &Controll::cnippel)
        .field("maxCnippel", &Controll::maxCnippel)
        .field("cnippelCount", &Controll::cnippelCount)
        .field("backMine", &Controll::backMine)
        .field("maxBackMine", &Controll::maxBackMine)
        .field("backMineCount", &Controll::backMineCount)
        .field("cannons", &Controll::cannons)
        .field("maxCannons", &Controll::maxCannons)
        .field("numberShots", &Controll::numberShots)
        .field("bulletSpeed", &Controll::bulletSpeed)
        .field("damage", &Controll::damage)
        .field("attackDelay", &Controll::attackDelay)
        .field("accuracy", &Controll::accuracy)
        .field("targetPlayer", &Controll::targetPlayer)
        .field("Cannons", &Controll::Cannons)
        .field("Body", &Controll::Body)
        .field("Capitan", &Controll::Capitan)
        .field("infoBar", &Controll::infoBar)
        .field("Model", &Controll::Model)
        .field("curHp", &Controll::curHp)
        .field("allPlayers", &Controll::allPlayers)
        .field("MovementArrow", &Controll::MovementArrow)
        .field("attackRangeObj", &Controll::attackRangeObj)
        .field("rb", &Controll::rb)
        .field("coef", &Controll::coef)
        .field("atkDelayTemp", &Controll::atkDelayTemp)
        .field("findTargetTimer", &Controll::findTargetTimer)
        .field("zoneTimer", &Controll::zoneTimer)
        .field("slowCoef", &Controll::slowCoef)
        .field("slowEffectTime", &Controll::slowEffectTime)
        .field("killerName", &Controll::killerName)
        .op("DoFire", &Controll::DoFire)
        .op("DoDamage", &Controll::DoDamage)
        .op("SetAttackRange", &Controll::SetAttackRange)
        .op("SetShipSkin", &Controll::SetShipSkin)
        .op("SetCapitanSkin", &Controll::SetCapitanSkin);
}
REGISTER_COMPONENT(Controll);

bool Controll::IsAfloat(const eng::Object* ship) {
    if (!ship || ship->destroyPending()) return false;
    const Controll* c = ship->getComponent<Controll>();
    return c && !c->sunk_;
}

GameManager* Controll::manager() const {
    return GameManager::Find(engine());
}

void Controll::onStart() {
    eng::Engine& e = engine();
    eng::Object& self = object();
    GameManager* gm = manager();

    curHp = maxHp;
    killerName = kNoKiller;
    if (InfoBar* bar = barOf(infoBar)) bar->SetHp(maxHp, curHp);

    atkDelayTemp = 99;
    findTargetTimer = e.random().rangeFloat(0.001f, 0.699f);
    rb = self.getComponent<eng::RigidBody>();

    for (const eng::ObjectRef& ref : self.children()) {
        eng::Object* c = ref.get();
        if (!c) continue;
        if (c->name == "MovementArrow") {
            MovementArrow = c;
        } else if (c->name == "Capitan") {
            Capitan = c;
        } else if (c->name == "attackRange") {
            if (Bot)
                e.destroy(c);
            else
                attackRangeObj = c;
        }
    }

    if (gm) {
        allPlayers = gm->allPlayers;
        listVersion_ = gm->shipIndex().adopt(allPlayers);
    }

    if (Bot) {
        if (InfoBar* bar = barOf(infoBar)) {
            self.setName(bar->RandomNickname());
            bar->setNick(self.name);
        }
        e.destroy(MovementArrow.get());
        self.addComponent<AI>();
        return;
    }

    if (eng::Object* range = attackRangeObj.get()) {
        if (!cnippel) e.destroy(range->findChild("atk_forward"));
        if (!backMine) e.destroy(range->findChild("atk_back"));
    }

    if (gm) {
        gm->Character = &self;
        gm->CheckAuto();
    }

    // The arrow lives in world space so that it does not turn with the hull.
    if (eng::Object* arrow = MovementArrow.get()) {
        arrow->setParent(nullptr);
        arrow->setPosition(kHidden);
    }

    SetAttackRange();

    if (eng::Camera* cam = e.mainCamera())
        if (auto* follower = cam->object().getComponent<CameraMovement>()) follower->hero = &self;

    self.setName(e.store().getString(ProfileKey::Nickname));
    if (InfoBar* bar = barOf(infoBar)) bar->setNick(self.name);
}

void Controll::moveForward(float distance) {
    eng::Object& self = object();
    self.setPosition(self.position() + self.forward() * distance);
    ShipIndex::shipsMoved();
}

// Islands are solid: each hit volume of the hull that sailed into one is pushed back out the shortest
// way. A second pass settles a hull wedged between two islands or in a corner. The volumes sit still on
// the hull while it is afloat, so their places in the ship's own space are read once per model.
void Controll::keepOffIslands() {
    eng::Object* model = Model.get();
    if (!model) return;
    eng::Object& self = object();
    if (hullModel_.get() != model) {
        hull_.clear();
        hullFarthest_ = hullLargest_ = 0;
        for (eng::SphereCollider* c : model->getComponentsInChildren<eng::SphereCollider>(true))
            if (!c->isTrigger) {
                const eng::SphereCollider::World w = c->inWorld();
                hull_.push_back({self.inverseTransformPoint(w.center), w.radius});
                hullFarthest_ = std::max(hullFarthest_, hull_.back().local.length());
                hullLargest_ = std::max(hullLargest_, w.radius);
            }
        hullModel_ = model;
    }
    const eng::Physics& physics = engine().physics();
    // Not kept: the ship moves again within the frame, and the drop of a kept pose reads its line.
    const eng::Object::RawPose pose = self.passingWorldPose();
    // Most of the time no island is anywhere near: one test for the whole hull instead of one per
    // volume. A volume's centre lies within its distance times the ship's largest scale of the
    // ship's origin (a raw rotation of squared length n > 1 stretches by at most 2n - 1); a margin
    // covers the rounding, so a volume the per-volume test would push is never skipped.
    const float scale = std::max({std::fabs(pose.scale.x), std::fabs(pose.scale.y), std::fabs(pose.scale.z)});
    const eng::Quat& q = pose.rotation;
    const float turn = std::max(1.0f, 2 * (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z) - 1);
    const float reach = (hullFarthest_ * scale * turn + hullLargest_) * 1.001f + 1e-3f;
    if (!physics.solidNear(pose.position, reach)) return;
    eng::Vec3 shift;
    for (int pass = 0; pass < 2; ++pass) {
        const eng::Vec3 before = shift;
        for (const HullBall& ball : hull_)
            shift += physics.pushOutOfSolids(
                pose.position + pose.rotation.rotate(eng::Vec3::scale(pose.scale, ball.local)) + shift,
                ball.radius);
        if (shift.x == before.x && shift.z == before.z) break;
    }
    if (shift.x != 0 || shift.z != 0) {
        self.setPosition(self.position() + shift);
        ShipIndex::shipsMoved();
    }
}

void Controll::hideArrow() {
    if (eng::Object* arrow = MovementArrow.get()) arrow->setPosition(kHidden);
}

void Controll::onPhysicsStep() {
    if (sunk_) return;
    eng::Engine& e = engine();
    const float dt = e.time().physicsStep;

    if (Bot) {
        moveForward(speed * dt * slowCoef);
        keepOffIslands();
        return;
    }

    const eng::Input& in = e.input();
    const float h = in.axis("Horizontal");
    const float v = in.axis("Vertical");
    if (in.pointerHeld() && (h != 0 || v != 0)) {
        coef = std::min(coef + 2.2f * dt, 1.0f);
        MovePlayer({100 * h, 100 * v});
        if (eng::Object* arrow = MovementArrow.get()) {
            arrow->setPosition(object().position());
            arrow->setRotation(eng::Quat::yaw(eng::headingOf(h, v)));
        }
    }
    if (in.pointerReleased()) hideArrow();

    moveForward(speed * dt * coef * slowCoef);
    keepOffIslands();

    // Never below 0: a negative throttle would back the ship up for a step.
    coef = coef > 0 ? std::max(0.0f, coef - 0.8f * dt) : 0.0f;

    if (in.keyDown("space")) DoFire();
}

void Controll::MovePlayer(eng::Vec2 move) {
    const float wanted = eng::headingOf(move.x, move.y);
    const float current = object().rotation().eulerY();
    const float heading = eng::turnToward(current, wanted, 0.1f * mobility * engine().time().physicsStep);
    object().setRotation(eng::Quat::yaw(heading));
}

void Controll::onFrame() {
    if (sunk_) return;
    const float t = engine().time().frameTime;

    if (AutoAttack && IsAfloat(targetPlayer.get())) DoFire();

    atkDelayTemp += t;
    findTargetTimer += t;
    zoneTimer += t;

    if (zoneTimer > 1) {
        GameManager* gm = manager();
        const float r = object().position().length();
        if (gm && r > gm->zoneRadial) {
            // Each band is its own damage step, so a ship that sinks on one takes nothing more.
            DoDamage(5);
            if (r > 85) DoDamage(25);
            if (r > 100) DoDamage(25);
            if (r > 110) DoDamage(40);
            if (r > 120) DoDamage(60);
        }
        zoneTimer = 0;
        if (sunk_) return;
    }

    if (slowEffectTime > 0) {
        slowEffectTime -= t;
        slowCoef = 0.65f;
    } else {
        slowCoef = 1;
    }

    if (findTargetTimer > 0.7f) {
        findTargetTimer = 0;
        if (eng::Object* target = targetPlayer.get(); IsAfloat(target)) {
            const float d = eng::Vec3::distance(object().position(), target->position());
            if (d > attackRange) {
                if (d > 1.25f * attackRange) {
                    targetPlayer = {};
                    if (eng::Object* group = Cannons.get())
                        if (auto* c = group->getComponent<::Cannons>()) c->SetTargetCannons(nullptr);
                } else {
                    FindTarget(d);
                }
            }
        }
        if (!IsAfloat(targetPlayer.get())) FindTarget(999);
    }
}

// The nearest other ship afloat below both `tempDist` and 1.15 times the gun reach, the earliest in
// `allPlayers` on a tie. The copy of the match manager's list is searched through its ship index, which
// gives the same ship as walking the list.
void Controll::FindTarget(float tempDist) {
    if (allPlayers.size() <= 1) {
        allPlayers.clear();
        for (eng::Object* o : engine().findAllWithTag("Player")) allPlayers.push_back(o);
        listVersion_ = 0;
    }
    const eng::Object* self = &object();
    const eng::Vec3 here = self->position();
    const float reach = 1.15f * attackRange;
    auto take = [&](const eng::Object* o, float d) {
        return d < tempDist && d < reach && o != self && IsAfloat(o);
    };
    eng::Object* found = nullptr;
    GameManager* gm = listVersion_ != 0 ? manager() : nullptr;
    ShipIndex* index = gm ? &gm->shipIndex() : nullptr;
    if (index && index->version() == listVersion_ && index->size() == allPlayers.size()) {
        const float below = std::min(tempDist, reach);
        found = index->refreshed(engine().time().frameCount).nearest(here, below, take);
    } else {
        float best = tempDist;
        for (const eng::ObjectRef& ref : allPlayers) {
            eng::Object* o = ref.get();
            if (!o) continue;
            const float d = eng::Vec3::distance(here, o->position());
            if (d < best && take(o, d)) {
                found = o;
                best = d;
            }
        }
    }
    if (!found) return;
    targetPlayer = found;
    if (eng::Object* group = Cannons.get())
        if (auto* c = group->getComponent<::Cannons>()) c->SetTargetCannons(found);
}

void Controll::DoFire() {
    if (sunk_ || !(atkDelayTemp > attackDelay)) return;
    atkDelayTemp = 0;
    if (InfoBar* bar = barOf(infoBar)) bar->SetAttackDelay(attackDelay);
    if (eng::Object* group = Cannons.get())
        if (auto* c = group->getComponent<::Cannons>()) c->Fire();
}

void Controll::DoDamage(float dmg) {
    if (sunk_) return;
    curHp = std::min(maxHp, curHp - dmg);
    if (curHp < 1) {
        Death();
        curHp = 0;
    }
    if (InfoBar* bar = barOf(infoBar)) bar->SetHp(maxHp, curHp);
    killerName = kNoKiller;
}

void Controll::Death() {
    if (sunk_) return;
    sunk_ = true;
    eng::Engine& e = engine();
    eng::Object& self = object();
    GameManager* gm = manager();

    if (gm) {
        if (killerName == e.store().getString(ProfileKey::Nickname)) {
            gm->SetKills(1);
            gm->GetExp(100);
        }
        gm->SetPlayers(-1);
    }

    e.destroy(Cannons.get());
    e.destroy(MovementArrow.get());
    e.destroy(rb.get());
    e.destroy(infoBar.get());
    e.destroy(Capitan.get());
    // Walked in place rather than gathered into a list: a sinking allocates nothing.
    if (eng::Object* model = Model.get())
        model->visit(true, [&](const eng::Object& o) {
            for (const auto& c : o.components())
                if (auto* sc = eng::componentAs<eng::SphereCollider>(c.get())) e.destroy(sc);
            return true;
        });

    // The hull sinks on its own for a while; the ship itself goes at once.
    eng::Object* fake = e.createObject("fake");
    fake->setPosition(self.position());
    fake->setRotation(self.rotation());
    if (eng::Object* body = Body.get()) {
        body->setParent(fake, true);
        auto* anim = body->getComponent<eng::Animator>();
        if (!anim) anim = body->getComponentInChildren<eng::Animator>(true);
        if (anim) anim->setBool("death", true);
    } else {
        e.log().write("Controll: " + self.name + " has no Body to sink");
    }
    e.destroy(&self);
    e.destroy(fake, 3);

    spawnEffect(gm, 4, self.position() + eng::Vec3{0, 3, 0});

    if (Bot) {
        e.destroy(self.getComponent<AI>());
    } else {
        e.destroy(attackRangeObj.get());
        if (gm) gm->timerEnd = 0.01f;
    }
    e.destroy(this);
}

void Controll::onTriggerEnter(eng::Object& o) {
    // A projectile or barrel already spent this step (on another ship, or on a second hit volume
    // of this one) is not used again.
    if (o.destroyPending()) return;
    eng::Engine& e = engine();
    GameManager* gm = manager();

    if (o.tag() == "Bullet" && o.name != object().name) {
        const Bullet* bullet = o.getComponent<Bullet>();
        killerName = o.name;
        DoDamage(bullet ? bullet->Damage : 0);
        spawnEffect(gm, 2, o.position() + eng::Vec3{0, 0.5f, 0});
        // A new slowing replaces what is left of the old one.
        if (bullet && bullet->slowEffectTime > 0) slowEffectTime = bullet->slowEffectTime;
        e.destroy(&o);
        return;
    }

    if (o.tag() == "Item" && !sunk_) {
        if (o.name == "ExpBarrel") {
            if (!Bot) {
                if (gm) gm->GetExp(40);
                playPickSound();
            }
        } else if (o.name == "HpBarrel") {
            if (!Bot) playPickSound();
            DoDamage(-0.25f * maxHp);
        } else {
            return;
        }
        spawnEffect(gm, 3, o.position() + eng::Vec3{0, 0.5f, 0});
        e.destroy(&o);
    }
}

void Controll::playPickSound() {
    if (eng::Object* s = engine().find("s_pickItem"))
        if (auto* audio = s->getComponent<eng::AudioSource>()) audio->play();
}

void Controll::SetAttackRange() {
    if (eng::Object* range = attackRangeObj.get())
        range->setLocalScale({attackRange, attackRange, attackRange});
    if (eng::Camera* cam = engine().mainCamera()) cam->fieldOfView = attackRange + 5;
}

// A template index from the profile or a loadout may lie outside the scene's list (a store edited
// outside the game): the skin step stops with a line naming the index and the list's size.
bool Controll::checkSkinIndex(const char* op, const GameManager* gm, const eng::ObjectList* list,
                              const char* what, const char* listName, int32_t num) {
    eng::Log& log = engine().log();
    if (!gm) {
        log.write(std::string(op) + ": no GameManager");
        return false;
    }
    if (num < 0 || static_cast<size_t>(num) >= list->size()) {
        log.write(std::string(op) + ": " + what + " index " + std::to_string(num) + " is outside " +
                  listName + " (" + std::to_string(list->size()) + " entries)");
        return false;
    }
    return true;
}

void Controll::SetShipSkin(int32_t num) {
    eng::Engine& e = engine();
    GameManager* gm = manager();
    if (!checkSkinIndex("SetShipSkin", gm, gm ? &gm->skinShip : nullptr, "ship model", "skinShip", num))
        return;
    eng::Object* tpl = gm->skinShip[num].get();
    eng::Object* body = Body.get();
    if (!tpl || !body) {
        e.log().write("SetShipSkin: no ship model " + std::to_string(num) + " or no Body on " +
                      object().name);
        return;
    }
    eng::Object* model = e.clone(*tpl, body->position(), body->rotation(), body);
    model->setLocalEulerAngles({0, -90, 0});
    if (auto* m = model->getComponent<OnModelShip>()) m->SetCannonsPos();

    // Each renderer already holds its own material copy, so the template keeps its values.
    if (Bot) {
        if (auto* r = model->getComponent<eng::MeshRenderer>()) r->setFloat("_Metallic", 0.3f);
    } else {
        if (auto* r = model->getComponent<eng::MeshRenderer>()) r->setFloat("_Glossiness", 0.3f);
        for (const char* sail : {"Sail", "Sail (1)", "Sail (2)"})
            if (eng::Object* s = model->findChild(sail))
                if (auto* r = s->getComponent<eng::MeshRenderer>()) r->setFloat("_Glossiness", 0.5f);
    }

    cannons = std::min(cannons, maxCannons);
    backMineCount = std::min(backMineCount, maxBackMine);
    cnippelCount = std::min(cnippelCount, maxCnippel);
}

void Controll::SetCapitanSkin(int32_t num) {
    eng::Engine& e = engine();
    GameManager* gm = manager();
    if (!checkSkinIndex("SetCapitanSkin", gm, gm ? &gm->skinCapitan : nullptr, "captain", "skinCapitan", num))
        return;
    eng::Object* tpl = gm->skinCapitan[num].get();
    eng::Object* seat = Capitan.get();
    if (!tpl || !seat) {
        e.log().write("SetCapitanSkin: no captain " + std::to_string(num) + " or no Capitan seat on " +
                      object().name);
        return;
    }
    eng::Object* figure = e.clone(*tpl, seat->position(), seat->rotation(), seat);
    figure->setLocalEulerAngles({0, 0, 0});
}
