#include "battle/gunnery.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "platform/bits.h"

namespace {

// Clones the match manager's effect `index` at `pos` with the template's own rotation. A scene whose
// list is short gets no effect and a log line instead of a bad index.
void spawnEffect(eng::Engine& e, size_t index, eng::Vec3 pos, eng::Object* parent = nullptr) {
    eng::Object* gmObj = e.find("GameManager");
    GameManager* gm = gmObj ? gmObj->getComponent<GameManager>() : nullptr;
    eng::Object* tpl = gm && index < gm->Effects.size() ? gm->Effects[index].get() : nullptr;
    if (!tpl) {
        e.log().write("gunnery: no effect template " + std::to_string(index) + " in GameManager.Effects");
        return;
    }
    e.clone(*tpl, pos, tpl->rotation(), parent);
}

// A whole decimal number, or false.
bool parseMountNumber(const std::string& s, int32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// --- Cannon group -----------------------------------------------------------------------------------

void Cannons::describe(eng::TypeBuilder<Cannons>& b) {
    b.op("Fire", &Cannons::Fire);
}

void Cannons::SetTargetCannons(eng::Object* target) {
    for (const eng::ObjectRef& r : object().children())
        if (eng::Object* mount = r.get())
            if (OnCannon* c = mount->getComponent<OnCannon>()) c->targetPlayer = target;
}

void Cannons::Fire() {
    for (const eng::ObjectRef& r : object().children()) {
        eng::Object* mount = r.get();
        // A mount culled this frame is still a child until the frame ends; it must not fire.
        if (!mount || mount->destroyPending()) continue;
        if (OnCannon* c = mount->getComponent<OnCannon>()) c->Fire();
    }
}

// --- Mount ------------------------------------------------------------------------------------------

void OnCannon::describe(eng::TypeBuilder<OnCannon>& b) {
    b.field("bullet", &OnCannon::bullet)
        .field("targetPlayer", &OnCannon::targetPlayer)
        .field("Cnippel", &OnCannon::Cnippel)
        .field("BackMine", &OnCannon::BackMine)
        .field("angleCannon", &OnCannon::angleCannon)
        .field("NumOtherCannon", &OnCannon::NumOtherCannon)
        .field("shotWide", &OnCannon::shotWide)
        .field("ship", &OnCannon::ship)
        .field("bulletGravity", &OnCannon::bulletGravity)
        .field("shotTimer", &OnCannon::shotTimer)
        .field("accuracy", &OnCannon::accuracy)
        .field("numShot", &OnCannon::numShot)
        .field("sounds", &OnCannon::sounds)
        .op("Fire", &OnCannon::Fire);
}

void OnCannon::onStart() {
    eng::Engine& e = engine();
    shotTimer = kIdle;
    eng::Object* group = object().parent();
    ship = group ? group->parent() : nullptr;
    Controll* c = ship ? ship->getComponent<Controll>() : nullptr;
    if (!c) {
        e.log().write("OnCannon: mount " + object().name + " is not on a ship's cannon group");
        return;
    }
    bool keep = true;
    if (Cnippel) {
        keep = c->cnippel && NumOtherCannon <= c->cnippelCount;
    } else if (BackMine) {
        keep = c->backMine && NumOtherCannon <= c->backMineCount;
    } else {
        int32_t number = 0;
        if (!parseMountNumber(object().name, &number)) {
            e.log().write("OnCannon: numbered mount " + object().name + " is not named by a number; removed");
            keep = false;
        } else {
            keep = number <= c->cannons;
        }
    }
    if (!keep) e.destroy(&object());
}

// The rest turns of a chase and a stern gun, worked out once: the same bits as setting the angles.
static const eng::Quat kAhead = eng::Quat::euler(0, 0, 0);
static const eng::Quat kBehind = eng::Quat::euler(0, 180, 0);

bool GunArc::outside(const eng::Quat& turn, float halfWidth, bool astern) {
    // The yaw and an angle that never differs from it by 1e-3 radians decide alike (the yaw's own
    // rounding is some thousand times less), and two cosines that far apart are that far apart at
    // least.
    constexpr double kMargin = 1e-3;
    // The edges as the comparisons below have them.
    const float edge = 1e-3f;
    const float off = halfWidth + edge;
    if (!made_ || !eng::sameBits(off, edge_)) {
        made_ = true;
        edge_ = off;
        // Between 0 and 180 degrees a larger angle off has a smaller cosine, so one test tells.
        edgeCos_ =
            off > 0 && off < 180 ? eng::cos(double(off) * (3.14159265358979323846 / 180.0)) : std::nan("");
    }
    const double c = turn.yawCosine();
    if (!astern) {
        // Off ahead by more than the half width: a cosine below the edge's.
        if (c < edgeCos_ - kMargin) return true;
        if (c > edgeCos_ + kMargin) return false;
    } else {
        // Off astern by more than the half width: a cosine above that of the edge seen from astern.
        if (c > -edgeCos_ + kMargin) return true;
        if (c < -edgeCos_ - kMargin) return false;
    }
    // The yaw comes back through a quaternion and may miss by a few millionths of a degree; a
    // target exactly on the arc's edge is inside.
    const float localYaw = turn.eulerY();
    if (!astern) return localYaw > halfWidth + edge && localYaw < 360.0f - halfWidth - edge;
    return localYaw > 180.0f + halfWidth + edge || localYaw < 180.0f - halfWidth - edge;
}

void OnCannon::aim() {
    eng::Object& self = object();
    shotWide = true;
    if (eng::Object* target = targetPlayer.get()) {
        // The cannon group's pose serves for both the mount's position and its new rotation.
        const eng::Object* group = self.parent();
        const eng::Object::RawPose groupPose = group ? group->rawWorldPose() : eng::Object::RawPose{};
        eng::Vec3 t = target->position(), m = group ? self.positionOnto(groupPose) : self.position();
        self.setRotation(eng::Quat::yawToward(t.x - m.x, t.z - m.z), groupPose);
        if (!Cnippel && !BackMine) return;  // a broadside gun turns all the way round
        if (arc_.outside(self.localRotation(), angleCannon, !Cnippel)) {
            shotWide = false;
            self.setLocalRotation(Cnippel ? kAhead : kBehind);
        }
        return;
    }
    if (Cnippel || BackMine) {
        shotWide = false;
        return;
    }
    float yaw = eng::turnToward(self.localRotation().eulerY(), 0.0f, 2.0f * engine().time().frameTime);
    self.setLocalEulerAngles({0, yaw, 0});
}

void OnCannon::onFrame() {
    if (destroyPending()) return;  // culled on start: gone at the end of this frame
    aim();
    // An idle mount holds its mark; counting it down would fire a stray shot after about a day.
    if (shotTimer >= kIdle) return;
    shotTimer -= engine().time().frameTime;
    if (shotTimer >= 0) return;
    numShot -= 1;
    if (numShot >= 1 && !Cnippel && !BackMine)
        shotTimer = engine().random().rangeFloat(0.351f, 0.599f);
    else
        shotTimer = kIdle;
    DoShot();
}

void OnCannon::Fire() {
    if (!shotWide) return;
    Controll* c = ship ? ship->getComponent<Controll>() : nullptr;
    if (!c) return;
    if (c->attackRange <= 0) {
        // The fall factor divides by the range; a shot without range would never come down.
        engine().log().write("OnCannon: " + ship->name + " has no attack range; mount " + object().name +
                             " not armed");
        return;
    }
    shotTimer = engine().random().rangeFloat(0.001f, 0.299f);
    numShot = c->numberShots;
    accuracy = c->accuracy;
    bulletGravity = 12.0f / c->attackRange;
}

void OnCannon::DoShot() {
    eng::Engine& e = engine();
    eng::Object* tpl = bullet.get();
    Controll* c = ship ? ship->getComponent<Controll>() : nullptr;
    if (!tpl || !c) {
        e.log().write("OnCannon: mount " + object().name +
                      (tpl ? " has no ship" : " has no bullet template"));
        return;
    }
    eng::Object& self = object();
    eng::Vec3 m = self.position();
    eng::Quat rot = self.rotation();
    eng::Object* shot = e.clone(*tpl, {m.x, 1.7f, m.z}, rot);
    shot->setPosition(shot->position() + shot->forward() * 0.7f);

    Bullet* b = shot->getComponent<Bullet>();
    if (b) {
        b->Damage = c->damage;
        if (Cnippel) b->Damage = c->damage * 0.4f;
        if (BackMine) b->Damage = c->damage * 1.5f;
        b->speed = Cnippel ? c->bulletSpeed * 1.5f : c->bulletSpeed;
    }
    if (sounds)
        if (eng::AudioSource* a = self.getComponent<eng::AudioSource>()) {
            a->volume = e.random().rangeFloat(0.2f, 0.45f);
            a->play();
        }
    if (b) b->bulletGravity = bulletGravity;
    shot->setName(ship->name);
    eng::Vec3 ea = shot->eulerAngles();
    ea.y += e.random().rangeFloat(-accuracy, accuracy);
    shot->setEulerAngles(ea);
    if (!b) e.log().write("OnCannon: bullet template " + tpl->name + " has no Bullet");

    spawnEffect(e, 1, shot->position(), &self);
}

// --- Projectile -------------------------------------------------------------------------------------

void Bullet::describe(eng::TypeBuilder<Bullet>& b) {
    b.field("speed", &Bullet::speed)
        .field("bulletGravity", &Bullet::bulletGravity)
        .field("Static", &Bullet::Static)
        .field("liveTime", &Bullet::liveTime)
        .field("slowEffectTime", &Bullet::slowEffectTime)
        .field("Damage", &Bullet::Damage)
        .field("off", &Bullet::off);
}

void Bullet::onFrame() {
    // Already removed this frame by an island or a ship it hit: it makes no splash of its own.
    if (destroyPending()) return;
    eng::Object& self = object();
    const float dt = engine().time().frameTime;
    eng::Vec3 pos = self.position();
    if (pos.y > -0.2f) {
        if (!Static) {
            eng::Vec3 step = eng::Vec3{0, -0.15f * bulletGravity, 1} * (dt * speed * 10.0f);
            self.setPosition(pos + self.rotation().rotate(step));
        } else {
            liveTime -= dt;
            if (liveTime >= 0) {
                self.setPosition({pos.x, 0.05f, pos.z});
            } else {
                self.setPosition(pos + self.rotation().rotate({0, -bulletGravity * dt, 0}));
            }
        }
        return;
    }
    if (off) return;
    spawnEffect(engine(), 0, {pos.x, 0, pos.z});
    engine().destroy(&self);
    off = true;
}

// --- Island -----------------------------------------------------------------------------------------

void OnIslandBulletDestroy::onTriggerEnter(eng::Object& other) {
    if (other.tag() != "Bullet" || other.destroyPending()) return;
    spawnEffect(engine(), 2, other.position() + eng::Vec3{0, 0.5f, 0});
    engine().destroy(&other);
}

REGISTER_COMPONENT(Cannons);
REGISTER_COMPONENT(OnCannon);
REGISTER_COMPONENT(Bullet);
REGISTER_COMPONENT(OnIslandBulletDestroy);
