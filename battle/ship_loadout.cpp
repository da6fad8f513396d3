/*
 * Gives a cloned ship its stats, hull model and captain, in one of three ways: from the player's
 * profile, by random spread around the player's ship, or from fixed numbers. Each set-up component
 * does its work in onLoad by writing into the Controll beside it, puts on the model, then the
 * captain, and destroys itself. A bot reads the stats that the player's set-up has left on the
 * match manager's Character, so the player's ship has to be set up first. The last part works from
 * the model's side: it climbs to the ship's Controll, hands over the limits and moves the mounts
 * to the model's markers.
 */
#include "battle/ship_loadout.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "services/profile.h"

namespace {

GameManager* findManager(eng::Engine& e) {
    eng::Object* o = e.find("GameManager");
    return o ? o->getComponent<GameManager>() : nullptr;
}

int32_t statValue(eng::ProfileStore& store, int32_t model, const char* stat) {
    return store.getInt(Profile::ShipStatKey(model, stat));
}

// The size is made signed so that the range checks compare signed numbers; against an unsigned
// size an index of -1 would turn into a huge value.
int32_t listSize(const eng::ObjectList& list) {
    return static_cast<int32_t>(list.size());
}

// Puts model `ship` on the ship, only when it names an entry of the match manager's list: an index
// past the list would otherwise clone nothing and leave a ship without hull.
void applyShipSkin(Controll& c, GameManager* gm, int32_t ship) {
    eng::Log& log = c.engine().log();
    if (!gm) {
        log.write("ship loadout: no GameManager; " + c.object().name + " keeps no model");
        return;
    }
    if (ship >= 0 && ship < listSize(gm->skinShip))
        c.SetShipSkin(ship);
    else
        log.write("ship loadout: ship model " + std::to_string(ship) + " is not in skinShip (" +
                  std::to_string(gm->skinShip.size()) + " models)");
}

// The captain comes after the model, and a random captain is drawn only then, so the draws keep the
// order of the steps.
template <class PickCapitan>
void applyCapitanSkin(Controll& c, GameManager* gm, PickCapitan pick) {
    // This return also protects the callers' lambdas, which read gm->skinCapitan without a check
    // of their own. applyShipSkin has already logged the absent manager, so nothing is written
    // here.
    if (!gm) return;
    const int32_t capitan = pick();
    if (capitan >= 0 && capitan < listSize(gm->skinCapitan))
        c.SetCapitanSkin(capitan);
    else
        c.engine().log().write("ship loadout: captain " + std::to_string(capitan) +
                               " is not in skinCapitan (" + std::to_string(gm->skinCapitan.size()) +
                               " captains)");
}

// A profile index checked against a template list. A store altered outside the game may hold an
// index the scene does not have; the always-owned first entry stands in for it.
int32_t validIndex(eng::Log& log, const char* key, int32_t value, const eng::ObjectList& list) {
    // An empty list also yields 0; applyShipSkin and applyCapitanSkin check the range again and
    // then log instead of putting anything on.
    if (value >= 0 && value < listSize(list)) return value;
    log.write(std::string("ship loadout: ") + key + " " + std::to_string(value) +
              " is out of range; 0 is used");
    return 0;
}

}  // namespace

// --- Player -----------------------------------------------------------------------------------------

void SetShipSettings::onLoad() {
    eng::Engine& e = engine();
    Controll* c = object().getComponent<Controll>();
    if (!c) {
        e.log().write("SetShipSettings: " + object().name + " has no Controll");
        e.destroy(this);
        return;
    }
    eng::ProfileStore& store = e.store();
    GameManager* gm = findManager(e);
    int32_t n = store.getInt(ProfileKey::CurShips);
    int32_t capitan = store.getInt(ProfileKey::CurCapitan);
    // The indices are checked before any stat is read, because n selects both the stat keys and
    // the hull: a replaced index must bring the upgrades of the same model.
    if (gm) {
        n = validIndex(e.log(), ProfileKey::CurShips, n, gm->skinShip);
        capitan = validIndex(e.log(), ProfileKey::CurCapitan, capitan, gm->skinCapitan);
    }

    // Upgrades are added to the template's values, so running this twice on one ship would count
    // them twice.
    c->maxHp += static_cast<float>(statValue(store, n, ShipStat::maxHp));
    c->speed += static_cast<float>(statValue(store, n, ShipStat::speed));
    // Mobility takes the upgraded speed and drops the template's own value, so this has to follow
    // the speed line.
    c->mobility = c->speed;
    c->cannons = Profile::SatAdd(c->cannons, statValue(store, n, ShipStat::cannons));
    int32_t cnippel = statValue(store, n, ShipStat::cnippel);
    // With a stored value of 0 or less the template's flag and count stay as they are, so a
    // template that already has the series switched on keeps it.
    if (cnippel >= 1) {
        c->cnippel = true;
        c->cnippelCount = Profile::SatAdd(c->cnippelCount, cnippel);
    }
    int32_t backMine = statValue(store, n, ShipStat::backMine);
    if (backMine >= 1) {
        c->backMine = true;
        c->backMineCount = Profile::SatAdd(c->backMineCount, backMine);
    }
    c->damage += static_cast<float>(statValue(store, n, ShipStat::damage));
    // Uses the speed after its upgrade: speed 6 adds 0.6, so a template value of 0.2 becomes 0.8
    // and is then raised to the floor of 0.9.
    c->bulletSpeed += c->speed / 10.0f;
    if (c->bulletSpeed < 0.9f) c->bulletSpeed = 0.9f;

    applyShipSkin(*c, gm, n);
    applyCapitanSkin(*c, gm, [&] { return capitan; });
    e.destroy(this);
}

// Repeats the additions of SetShipSettings::onLoad without touching a ship, so a change to the
// counting there must be made here too. With 2 template cannons, a bonus of 3 and a limit of 4 the
// result is 4.
int32_t PlayerMountCount(const Controll& tmpl, const OnModelShip& model, const std::string& stat,
                         int32_t bonus) {
    // A flag-led series (chain shot, mines) is switched on by a bonus of 1 or more, and then adds it.
    auto series = [&](bool on, int32_t count, int32_t limit) {
        if (bonus >= 1) {
            on = true;
            count = Profile::SatAdd(count, bonus);
        }
        // A negative count or limit ends as 0, which keeps -1 free to mean an unknown stat. A
        // series that is off with count 1 gives 0 for bonus 0; bonus 2 switches it on and gives 3,
        // before the limit.
        return on ? std::max(0, std::min(count, limit)) : 0;
    };
    if (stat == ShipStat::cannons)
        return std::max(0, std::min(Profile::SatAdd(tmpl.cannons, bonus), model.maxCannons));
    if (stat == ShipStat::cnippel) return series(tmpl.cnippel, tmpl.cnippelCount, model.maxCnippel);
    if (stat == ShipStat::backMine) return series(tmpl.backMine, tmpl.backMineCount, model.maxBackMine);
    return -1;
}

// --- Bot --------------------------------------------------------------------------------------------

void SetShipSettingsBot::onLoad() {
    eng::Engine& e = engine();
    Controll* c = object().getComponent<Controll>();
    GameManager* gm = findManager(e);
    eng::Object* playerShip = gm ? gm->Character.get() : nullptr;
    Controll* p = playerShip ? playerShip->getComponent<Controll>() : nullptr;
    if (!c || !p) {
        // Without the player's finished ship there is nothing to derive a bot from.
        e.log().write("SetShipSettingsBot: " + object().name +
                      (c ? " has no player's ship to derive from" : " has no Controll"));
        e.destroy(this);
        return;
    }
    eng::ProfileStore& store = e.store();
    eng::Random& rnd = e.random();
    const int32_t L = store.getInt(ProfileKey::level_count);
    const int32_t S = store.getInt(ProfileKey::StartCounts);
    // The divisions are between integers, so these are steps, not slopes: b is 0.5 below 40
    // battles and 1 from 40 on, while f is 2 below 20 battles and 1 from 20 on.
    const float b = std::min(static_cast<float>(L / 40) + 0.5f, 1.0f);
    const float f = std::max(2.0f - static_cast<float>(L / 20), 1.0f);
    const int32_t cExtra = L <= 5 ? 0 : (L <= 10 ? 1 : 2);

    // For a player with 300 hull points the spread is 200 to 337.5 while b is 0.5, and 200 to 375
    // once b is 1. All draws come from one generator in the order of these lines, so moving a line
    // changes what the later ones receive.
    c->maxHp = p->maxHp + rnd.rangeFloat(-p->maxHp / 3.0f, b * p->maxHp * 0.25f);
    c->cannons = rnd.rangeInt(2, Profile::SatAdd(p->cannons, cExtra));  // [2, n) gives 2 when n <= 2
    c->cnippel = rnd.rangeFloat(0, 1) > 0.5f;
    // The upper bound is exclusive, so the count is 1 to 5, matching the five markers a model has
    // for each series. No number is drawn when the flag is off.
    if (c->cnippel) c->cnippelCount = rnd.rangeInt(1, 6);
    c->backMine = rnd.rangeFloat(0, 1) > 0.5f;
    if (c->backMine) c->backMineCount = rnd.rangeInt(1, 6);
    c->accuracy = p->accuracy + rnd.rangeFloat(-p->accuracy / 3.0f, b * p->accuracy * 0.25f);
    // b scales the whole sum here: against a player's damage of 10 the bot gets 2.5 to 5.5 at b
    // 0.5, and 5 to 11 at b 1.
    c->damage = b * (p->damage + rnd.rangeFloat(-0.5f * p->damage, p->damage / 10.0f));
    // For a player's delay of 2 s this gives 4.8 to 7.2 s at f 2 and 2.4 to 3.6 s at f 1, so the
    // bot reloads more slowly than the player in both steps.
    c->attackDelay = f * (p->attackDelay + rnd.rangeFloat(0.2f * p->attackDelay, 0.8f * p->attackDelay));
    // From a player's speed of 10 the bot gets about 2.3 to 8.2 at b 0.5 and about 4.4 to 8.3 at b
    // 1.
    c->speed = p->speed - rnd.rangeFloat(p->speed / (b + 5.0f), p->speed / (b + 0.8f));
    // Here b is in the divisor, so the possible gain shrinks as b grows: up to a quarter more at b
    // 0.5, an eighth more at b 1.
    c->mobility = p->mobility + rnd.rangeFloat(-p->mobility / 3.0f, p->mobility / (8.0f * b));
    c->attackRange = p->attackRange + rnd.rangeFloat(-b * p->attackRange * 0.25f, p->attackRange * 0.25f);
    c->bulletSpeed = p->bulletSpeed - rnd.rangeFloat(0.21f * p->bulletSpeed, 0.35f * p->bulletSpeed);

    // Models 2 and up are the big ones; early in the rotation at most four bots get one.
    int32_t d = rnd.rangeInt(0, Profile::SatAdd(store.getInt(ProfileKey::CurShips), 4));
    // With CurShips at 1 the draw above gives 0 to 4. For S up to 3, a draw below 2 is made again
    // as an even choice between 0 and 1.
    if (S <= 3) {
        if (d < 2) {
            d = rnd.rangeInt(0, 2);
        } else if (gm->numBigShips <= 3) {
            // The count lives in the match manager, so the bots share it. Starting from 0, four
            // bots raise it to 4, and the next big draw falls back to model 0 or 1.
            gm->numBigShips += 1;
        } else {
            d = rnd.rangeInt(0, 2);
        }
    }
    // Replaces the choice made above with 2 to 6, whatever the shared count says.
    if (store.getInt(ProfileKey::BigShips) != 0) d = rnd.rangeInt(2, 7);
    // With five models a draw of 6 becomes 4. The inner max keeps the upper bound from dropping
    // below the lower one, which std::clamp requires; for an empty list d is 0 and applyShipSkin
    // refuses it.
    d = std::clamp(d, 0, std::max(listSize(gm->skinShip) - 1, 0));
    applyShipSkin(*c, gm, d);
    applyCapitanSkin(*c, gm, [&] { return rnd.rangeInt(0, listSize(gm->skinCapitan)); });

    if (store.getInt(ProfileKey::BigDamage) != 0) {
        c->maxHp *= 3.0f;
        c->damage *= 1.2f;
    }
    e.destroy(this);
}

// --- Tutorial enemy ---------------------------------------------------------------------------------

void SetShipSettingsTutorial::onLoad() {
    eng::Engine& e = engine();
    Controll* c = object().getComponent<Controll>();
    if (!c) {
        e.log().write("SetShipSettingsTutorial: " + object().name + " has no Controll");
        e.destroy(this);
        return;
    }
    // These values are assigned, not added, so neither upgrades nor battles played affect this
    // enemy. Stats not named here, such as bulletSpeed, keep the template's value.
    c->cannons = 0;
    c->cnippel = false;
    c->backMine = false;
    c->accuracy = 10;
    c->damage = 0;
    c->attackDelay = 9999;
    c->maxHp = 65;
    c->speed = 1.5f;
    c->mobility = 6;
    c->attackRange = 15;
    GameManager* gm = findManager(e);
    // Needs at least three entries in skinShip; with fewer, the ship gets no model and a log line
    // says so.
    applyShipSkin(*c, gm, 2);
    applyCapitanSkin(*c, gm, [&] { return e.random().rangeInt(0, listSize(gm->skinCapitan)); });
    e.destroy(this);
}

// --- Ship model -------------------------------------------------------------------------------------

void OnModelShip::describe(eng::TypeBuilder<OnModelShip>& b) {
    b.field("maxCannons", &OnModelShip::maxCannons)
        .field("maxCnippel", &OnModelShip::maxCnippel)
        .field("maxBackMine", &OnModelShip::maxBackMine)
        .field("Icon", &OnModelShip::Icon)
        .field("Price", &OnModelShip::Price)
        .field("CannonsPos", &OnModelShip::CannonsPos)
        .field("Capitan", &OnModelShip::Capitan)
        .field("cnippelCannon", &OnModelShip::cnippelCannon)
        .field("cnippelCannon2", &OnModelShip::cnippelCannon2)
        .field("cnippelCannon3", &OnModelShip::cnippelCannon3)
        .field("cnippelCannon4", &OnModelShip::cnippelCannon4)
        .field("cnippelCannon5", &OnModelShip::cnippelCannon5)
        .field("mineCannon", &OnModelShip::mineCannon)
        .field("mineCannon2", &OnModelShip::mineCannon2)
        .field("mineCannon3", &OnModelShip::mineCannon3)
        .field("mineCannon4", &OnModelShip::mineCannon4)
        .field("mineCannon5", &OnModelShip::mineCannon5)
        .field("c1", &OnModelShip::c1)
        .field("c2", &OnModelShip::c2)
        .field("c3", &OnModelShip::c3)
        .field("c4", &OnModelShip::c4)
        .field("c5", &OnModelShip::c5)
        .field("c6", &OnModelShip::c6)
        .field("c7", &OnModelShip::c7)
        .field("c8", &OnModelShip::c8)
        .field("c9", &OnModelShip::c9)
        .field("c10", &OnModelShip::c10);
}

// The result points at a member of this component, so it is valid only as long as the model is. It
// can be non-null and still refer to no object, so the caller has to test get() as well. `always`
// is written on every path and must not be null.
const eng::ObjectRef* OnModelShip::markerFor(const std::string& mountName, bool* always) const {
    const eng::ObjectRef* const numbered[] = {&c1, &c2, &c3, &c4, &c5, &c6, &c7, &c8, &c9, &c10};
    const eng::ObjectRef* const chain[] = {&cnippelCannon, &cnippelCannon2, &cnippelCannon3, &cnippelCannon4,
                                           &cnippelCannon5};
    const eng::ObjectRef* const mines[] = {&mineCannon, &mineCannon2, &mineCannon3, &mineCannon4,
                                           &mineCannon5};
    // Mount names count from 1 and the array from 0: "10" gives c10, while "0" and "11" match
    // nothing.
    for (int i = 0; i < 10; ++i)
        if (mountName == std::to_string(i + 1)) {
            *always = i == 0;
            return numbered[i];
        }
    for (int i = 0; i < 5; ++i) {
        // The first mount of a series carries no number: "mineCannon" is followed by
        // "mineCannon2", and "mineCannon1" matches nothing.
        std::string suffix = i == 0 ? "" : std::to_string(i + 1);
        if (mountName == "cnippelCannon" + suffix) {
            *always = i == 0;
            return chain[i];
        }
        if (mountName == "mineCannon" + suffix) {
            *always = i == 0;
            return mines[i];
        }
    }
    *always = false;
    return nullptr;
}

void OnModelShip::SetCannonsPos() {
    eng::Engine& e = engine();
    // The model must already hang under the ship's body when this is called; otherwise the climb
    // finds no Controll and nothing is changed.
    eng::Object* body = object().parent();
    eng::Object* shipRoot = body ? body->parent() : nullptr;
    Controll* c = shipRoot ? shipRoot->getComponent<Controll>() : nullptr;
    if (!c) {
        e.log().write("OnModelShip: " + object().name + " is not under a ship's Body");
        return;
    }
    c->maxCannons = maxCannons;
    c->maxCnippel = maxCnippel;
    c->maxBackMine = maxBackMine;

    if (eng::Object* seat = c->Capitan.get()) {
        if (eng::Object* marker = Capitan.get())
            seat->setPosition(marker->position());
        else
            e.log().write("OnModelShip: " + object().name + " has no Capitan marker");
    }

    if (eng::Object* group = c->Cannons.get()) {
        for (const eng::ObjectRef& r : group->children()) {
            eng::Object* mount = r.get();
            if (!mount) continue;
            bool always = false;
            const eng::ObjectRef* marker = markerFor(mount->name, &always);
            // Children of the group that are not mounts are left alone. A mount whose optional
            // marker is unset also stays put, without a log line.
            if (!marker) continue;
            if (eng::Object* m = marker->get())
                mount->setPosition(m->position());
            else if (always)
                // Every model must set this marker; the mount stays where the template put it.
                e.log().write("OnModelShip: " + object().name + " has no marker for mount " + mount->name);
        }
    }

    c->Model = &object();
    // The markers go last, since the captain's seat has been placed from one of them above.
    e.destroy(CannonsPos.get());
    e.destroy(Capitan.get());
}

REGISTER_COMPONENT(SetShipSettings);
REGISTER_COMPONENT(SetShipSettingsBot);
REGISTER_COMPONENT(SetShipSettingsTutorial);
REGISTER_COMPONENT(OnModelShip);
