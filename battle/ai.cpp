#include "battle/ai.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "platform/decimal.h"
#include "platform/log.h"

void AI::describe(eng::TypeBuilder<AI>& b) {
    b.field("Pivots", &AI::Pivots)
        .field("Target", &AI::Target)
        .field("timer", &AI::timer)
        .field("timerMove", &AI::timerMove)
        .field("timerBattle", &AI::timerBattle)
        .field("timerRay", &AI::timerRay)
        .field("Character", &AI::Character)
        .field("pivotHero", &AI::pivotHero)
        .field("targetPos", &AI::targetPos)
        .field("wayway", &AI::wayway);
}

namespace {

// Appends v with one decimal, exactly as "%.1f" prints it, and a value that rounds to zero reads
// "0.0": the turned axes carry rounding noise (a heading of 180 gives a right axis of
// (-1, 0, 8.7e-8)), which must not print as "-0.0".
// Bots log every probe, so the usual case is done in integers: a float has 24 significant bits, so
// v * 10 is exact in a double, and rounding it to the nearest integer (ties to even, the default
// mode) picks the same tenths as printf does.
void AppendOneDecimal(std::string& out, float v) {
    const double tenths = std::nearbyint(double(v) * 10.0);
    char buf[64];
    if (!(std::fabs(tenths) < 1e15)) {  // huge, infinite or not a number: the general path
        const std::string text = eng::fixedDecimal(double(v), 1);
        out += text == "-0.0" ? "0.0" : text;
        return;
    }
    int64_t n = int64_t(tenths);
    if (n < 0) {
        out += '-';
        n = -n;
    }
    auto res = std::to_chars(buf, buf + sizeof buf, n / 10);
    out.append(buf, res.ptr);
    out += '.';
    out += char('0' + n % 10);
}

// "(a, b, ...)" with one decimal each, appended: the steering line is built in place.
void AppendTuple(std::string& out, std::initializer_list<float> values) {
    out += '(';
    const char* sep = "";
    for (float v : values) {
        out += sep;
        AppendOneDecimal(out, v);
        sep = ", ";
    }
    out += ')';
}

// The steering lines, written by every bot on every frame and read far more rarely: the log keeps
// what they are made of and makes the text when it is read.
// "Bot1 way:4  (-70.0, 0.0)": the probe's code and the steering it chose.
void AppendWayLine(std::string& out, std::string_view name, int32_t code, eng::Vec2 steer) {
    out += name;
    out += " way:";
    out += std::to_string(code);
    out += "  ";
    AppendTuple(out, {steer.x, steer.y});
}

struct WayLine {
    int32_t code;
    float x, y;
    uint8_t nameSize;  // the name's text as it was when written: the bot may be renamed or gone
    char name[eng::Log::kDetailBytes - sizeof(int32_t) - 2 * sizeof(float) - 1];  // the rest of the room
    static void format(std::string& out, const WayLine& l) {
        AppendWayLine(out, {l.name, l.nameSize}, l.code, {l.x, l.y});
    }
};

// "!!!!!!!!!!!!!!!!!!!!!!!!!!!!4  (-0.7, 0.0, 1.0)": turning away from an obstacle on the right,
// with the left ray's direction.
struct TurnLeftLine {
    int32_t code;
    float x, y, z;
    static void format(std::string& out, const TurnLeftLine& l) {
        out += "!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
        out += std::to_string(l.code);
        out += "  ";
        AppendTuple(out, {l.x, l.y, l.z});
    }
};

}  // namespace

std::string AI::VecText(eng::Vec2 v) {
    std::string out;
    AppendTuple(out, {v.x, v.y});
    return out;
}

std::string AI::VecText(eng::Vec3 v) {
    std::string out;
    AppendTuple(out, {v.x, v.y, v.z});
    return out;
}

void AI::onStart() {
    Pivots.clear();
    for (eng::Object* p : engine().findAllWithTag("Pivot")) Pivots.push_back(p);
    // A root of its own with the identity rotation: its axes are the world axes.
    pivotHero = engine().createObject("PivotAI");
}

eng::Object* AI::battlePoint() {
    // Someone may have removed it; a bot without a battle point could never fight.
    if (!pivotHero) pivotHero = engine().createObject("PivotAI");
    return pivotHero.get();
}

void AI::FindTarget() {
    eng::Engine& e = engine();
    timer = float(e.random().rangeInt(kRoamMin, kRoamEnd));

    // Waypoints may be destroyed under us; only live ones can be picked, and an index into an empty
    // list is never taken.
    std::erase_if(Pivots, [](const eng::ObjectRef& p) { return !p; });
    if (Pivots.empty())
        for (eng::Object* p : e.findAllWithTag("Pivot")) Pivots.push_back(p);
    if (Pivots.empty()) {
        // Keep whatever target there is (a battle point set earlier); the step goes on without one.
        if (!warnedNoPivots_) e.log().write(object().name + " has no waypoints tagged Pivot");
        warnedNoPivots_ = true;
        return;
    }
    Target = Pivots[size_t(e.random().rangeInt(0, int32_t(Pivots.size())))];
}

void AI::onFrame() {
    eng::Engine& e = engine();

    eng::Object* hero = Character.get();
    if (!Controll::IsAfloat(hero)) {
        // Before the player's ship is known, and after it has sunk: keep the last heading and fire.
        if (GameManager* gm = GameManager::Find(e)) Character = gm->Character;
        return;
    }

    const float t = e.time().frameTime;
    timer -= t;
    timerMove -= t;
    timerBattle += t;
    timerRay -= t;

    eng::Object& self = object();
    Controll* ship = self.getComponent<Controll>();
    const float distance = eng::Vec3::distance(hero->position(), self.position());

    if (!Target) FindTarget();

    if (distance < kFightDistance && timerBattle > 0) {
        if (!(Target == pivotHero) || !pivotHero) timerBattle = 0;  // the fighting clock starts
        if (timerMove < 0) {
            if (eng::Object* point = battlePoint()) {
                Target = point;
                eng::Object* aim = hero;
                if (ship)
                    if (eng::Object* tp = ship->targetPlayer.get()) aim = tp;
                eng::Vec3 p = aim->position();
                p.x += e.random().rangeFloat(-kBattlePointSpread, kBattlePointSpread);
                p.z += e.random().rangeFloat(-kBattlePointSpread, kBattlePointSpread);
                point->setPosition(p);
            }
            timerMove = e.random().rangeFloat(kMoveMin, kMoveMax);
        }
        if (timerBattle > kFightSpell) timerBattle = kBreakOff;
    } else if (timer <= 0) {
        FindTarget();
    }

    if (ship) ship->AutoAttack = distance < kFightDistance;

    if (Target) {
        if (timerRay < 0) Probe();
        if (ship) ship->MovePlayer(targetPos);
    }
}

void AI::Probe() {
    eng::Engine& e = engine();
    eng::Object& self = object();
    eng::Physics& physics = e.physics();
    const eng::Vec3 here = self.position();
    const eng::Vec3 forward = self.forward();
    const eng::Vec3 right = self.right();
    const eng::Vec3 left = forward - right * kRaySlant;
    const eng::Vec3 slantRight = forward + right * kRaySlant;

    // Only whether each ray meets something counts, not what nor where.
    const eng::Ray rays[3] = {{forward, kRayAhead}, {left, kRaySide}, {slantRight, kRaySide}};
    const uint32_t hits = physics.raysHit(here, rays, kRayMask);
    int32_t code = 0;
    if (hits & 1) code += 3;
    if (hits & 2) code += 2;
    if (hits & 4) code += 4;

    switch (code) {
        case 0:
            if (eng::Object* target = Target.get()) {
                const eng::Vec3 to = target->position() - here;
                targetPos = eng::Vec2{to.x, to.z} * kSteerGain;
            }
            break;
        case 2:
        case 5:
            targetPos = eng::Vec2{right.x, right.z} * (kRaySlant * kSteerGain);
            break;
        case 4:
        case 7:
            targetPos = eng::Vec2{right.x, right.z} * (-kRaySlant * kSteerGain);
            e.log().detail<&TurnLeftLine::format>(TurnLeftLine{code, left.x, left.y, left.z});
            break;
        case 9:
            // Boxed in ahead and on both sides: back out the way it came.
            targetPos = eng::Vec2{-forward.x, -forward.z} * kSteerGain;
            break;
        default:  // 3 (ahead only) and 6 (both sides): hold the previous steering
            break;
    }
    wayway = code;
    timerRay = kProbeReset;
    const std::string& name = self.name;
    WayLine l;
    if (name.size() <= sizeof l.name) {
        l.code = code;
        l.x = targetPos.x;
        l.y = targetPos.y;
        l.nameSize = uint8_t(name.size());
        name.copy(l.name, name.size());
        e.log().detail<&WayLine::format>(l);
    } else {
        line_.clear();
        AppendWayLine(line_, name, code, targetPos);
        e.log().detail(line_);
    }
}

REGISTER_COMPONENT(AI);
