/*
 * Builds small sea battles as JSON scenes, runs them for a set number of frames and reads the
 * ships' state back. Ship descriptions go through shipObject into sea, which adds a match manager
 * and effect templates, and the resulting text is loaded by the Sea fixture. Ships start during
 * the first frame, so most tests run one frame before they look up a Controll, set its fields by
 * hand and let the next frames act on them. The cases cover zone damage, target search, hits and
 * pickups, slowing, sinking, firing, steering, skins and islands. The last tests also run scenes
 * without a match manager and query the physics directly.
 */
#include "battle/controll.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "battle/game_manager.h"
#include "battle/ship_loadout.h"
#include "services/profile.h"
#include "support/test_world.h"

namespace {

using json = nlohmann::json;

// What a test says about one ship. The name also becomes the object's id, so names must differ
// within a scene.
struct Ship {
    std::string name;
    eng::Vec3 pos;
    bool bot = true;
    json stats = json::object();  // Controll fields over the defaults below
};

// A ship as its template lays it out: body with animator, cannon group, captain seat, one hit volume.
json shipObject(const Ship& s) {
    // The part ids are built from the ship's id, so two ships in one scene never share a body or
    // cannon group. For "Raider" the body is "Raider_body".
    const std::string id = s.name;
    json controll = {{"type", "Controll"},
                     {"Bot", s.bot},
                     {"maxHp", 100},
                     {"attackRange", 10},
                     {"attackDelay", 1},
                     {"Body", {{"ref", id + "_body"}}},
                     {"Cannons", {{"ref", id + "_guns"}}},
                     {"Capitan", {{"ref", id + "_cap"}}},
                     {"Model", {{"ref", id + "_model"}}}};
    // Replaces only the keys given and keeps the others: a stats of {"maxHp": 1000} raises the hit
    // points but leaves attackRange at 10 and the references to the parts intact.
    controll.update(s.stats);
    json children = {
        {{"id", id + "_body"}, {"name", "Body"}, {"components", {{{"type", "Animator"}}}}},
        {{"id", id + "_guns"}, {"name", "Cannons"}, {"components", {{{"type", "Cannons"}}}}},
        {{"id", id + "_cap"}, {"name", "Capitan"}},
        {{"id", id + "_model"},
         {"name", "Model"},
         {"components", {{{"type", "SphereCollider"}, {"radius", 1}}}}},
        {{"name", "MovementArrow"}},
        {{"name", "attackRange"}, {"children", {{{"name", "atk_forward"}}, {{"name", "atk_back"}}}}}};
    // The Controll has to stay the first component, because ControllFaults reaches it as
    // components[0] to take its Body away.
    return {{"id", id},
            {"name", s.name},
            {"tag", "Player"},
            {"position", {s.pos.x, s.pos.y, s.pos.z}},
            {"components", {controll, {{"type", "RigidBody"}}}},
            {"children", children}};
}

// Ships placed directly in a scene whose match manager only serves them (no spawn, no end).
std::string sea(const std::vector<Ship>& ships, json extraObjects = json::array(),
                json gmFields = json::object()) {
    // The radius of 1000 keeps ships near the origin clear of zone damage unless a test narrows
    // it. The player count follows the number of ships, so that sinkings can be checked by how far
    // it falls.
    json gm = {{"type", "GameManager"},
               {"zoneRadial", 1000},
               {"numerPlayers", static_cast<int>(ships.size())},
               {"Effects", json::array()}};
    json templates = json::array();
    // Each effect slot gets a template of its own name, so a test can tell which effect was
    // spawned by counting root objects: fx2 for an impact, fx3 for a pickup, fx4 for a sinking.
    for (int i = 0; i < 5; ++i) {
        templates.push_back({{"id", "fx" + std::to_string(i)}, {"name", "fx" + std::to_string(i)}});
        gm["Effects"].push_back({{"ref", "fx" + std::to_string(i)}});
    }
    // Merged last, so a test's own fields win over the defaults above, for example a zoneRadial of
    // 50 over 1000.
    gm.update(gmFields);
    // The pickup sound is an object found by its name; tests read its playCount to see that the
    // player heard it.
    json objects = {{{"name", "GameManager"}, {"components", {gm}}},
                    {{"name", "s_pickItem"}, {"components", {{{"type", "AudioSource"}}}}}};
    for (const Ship& s : ships) objects.push_back(shipObject(s));
    for (auto& o : extraObjects) objects.push_back(o);
    return json{{"templates", templates}, {"objects", objects}}.dump();
}

// The object's name tells whose shot it is: a ship lets a bullet bearing its own name pass, and a
// sinking by one named "Player" counts as a kill. The slow value is in seconds, and the default of
// 0 is for a plain shot.
json bullet(const std::string& name, eng::Vec3 at, float damage, float slow = 0) {
    return {{"name", name},
            {"tag", "Bullet"},
            {"position", {at.x, at.y, at.z}},
            {"components",
             {{{"type", "Bullet"}, {"Damage", damage}, {"slowEffectTime", slow}},
              {{"type", "SphereCollider"}, {"isTrigger", true}, {"radius", 0.3}}}}};
}

// Barrels are told apart by name alone: "HpBarrel" repairs, "ExpBarrel" gives experience, and
// another name leaves the item afloat.
json barrel(const std::string& name, eng::Vec3 at) {
    return {{"name", name},
            {"tag", "Item"},
            {"position", {at.x, at.y, at.z}},
            {"components", {{{"type", "SphereCollider"}, {"isTrigger", true}, {"radius", 0.3}}}}};
}

// Owns the world of one test case. Cases in a loop each build a new one, so no ship, effect or
// counter carries over.
struct Sea {
    TestWorld w;
    explicit Sea(const std::string& scene) {
        // Runs before the scene is loaded, so the profile is in place by the time the ships start.
        Profile::MenuLoad(w.store);
        w.load(scene);
    }
    // Looks a ship up by its current name and gives null if there is none. The player's ship is
    // renamed on start, so the one described as "Me" is found as "Me" before the first frame and
    // as "Player" after it.
    Controll* ship(const std::string& name) {
        eng::Object* o = w.find(name);
        return o ? o->getComponent<Controll>() : nullptr;
    }
    GameManager* gm() { return GameManager::Find(w.e()); }
    // Counts scene roots only and passes over objects already marked for destruction, which may
    // still be listed until the frame ends. Anything parented to another object is not counted.
    int count(const std::string& name) {
        int n = 0;
        for (eng::Object* r : w.e().roots())
            if (r->name == name && !r->destroyPending()) ++n;
        return n;
    }
};

}  // namespace

TEST(ControllZone, DamageStepsByDistanceOncePerSecond) {
    struct Case {
        float r;
        float hpAfter;
    };
    // maxHp 1000: 5 outside the zone, then 25, 25, 40, 60 past 85, 100, 110, 120.
    const Case cases[] = {{40, 1000}, {60, 995}, {90, 970}, {105, 945}, {115, 905}, {125, 845}};
    // The steps add up as the distance grows. At 115 the ship is outside the zone and past 85, 100
    // and 110, so it loses 5 + 25 + 25 + 40 = 95 and keeps 905.
    for (const Case& c : cases) {
        SCOPED_TRACE("r = " + std::to_string(c.r));
        Sea s(sea({{"Raider", {c.r, 0, 0}, true, {{"maxHp", 1000}}}}, json::array(), {{"zoneRadial", 50}}));
        s.w.run(0.5f);
        EXPECT_EQ(s.ship("Raider")->curHp, 1000) << "no check before a second has passed";
        // Brings the total to 1.1 s, which is past the first check but well before a second one,
        // so the loss read here is that of a single check.
        s.w.run(0.6f);
        EXPECT_EQ(s.ship("Raider")->curHp, c.hpAfter);
    }
}

TEST(ControllZone, ShipSinksOnTheStepThatTakesItBelowOne) {
    // 125 units out with 40 hp: 5 and 25 leave 10, the next 25 sinks it; 40 and 60 do nothing more.
    Sea s(sea({{"Raider", {125, 0, 0}, true, {{"maxHp", 40}}}, {"Other", {0, 0, 0}}}, json::array(),
              {{"zoneRadial", 50}, {"numerPlayers", 2}}));
    s.w.run(1.1f);
    EXPECT_EQ(s.w.find("Raider"), nullptr);
    // The count falls by exactly one although two more damage steps follow the one that sinks the
    // ship; a sinking counted twice would leave 0.
    EXPECT_EQ(s.gm()->numerPlayers, 1);
    EXPECT_EQ(s.gm()->numerKills, 0) << "the zone is no killer";
    EXPECT_EQ(s.count("fake"), 1);
}

// Two limits meet here. A current target is kept up to 1.25 times the range, 12.5 units, while a
// search only takes ships nearer than 1.15 times the range, 11.5 units.
TEST(ControllTarget, KeptWithinOneQuarterBeyondRangeDroppedPastIt) {
    struct Case {
        const char* name;
        float far;          // distance of the current target, attackRange 10
        float other;        // distance of a second ship (0: none)
        const char* after;  // target after the next check ("" = none)
    };
    // A ship at 12 units lies between the two limits, so it stays a target if it already is one
    // but cannot be chosen anew. That is why the last case, with ships at 13 and 12, ends with no
    // target.
    const Case cases[] = {
        {"1.2x is kept", 12, 0, "Far"},
        {"past range, a nearer ship in reach is taken", 12, 11, "Near"},
        {"1.3x is dropped, nothing in reach", 13, 0, ""},
        {"1.3x is dropped, nearest in reach taken", 13, 11, "Near"},
        {"1.3x is dropped, 1.2x is out of reach", 13, 12, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Ship> ships = {{"Hunter", {0, 0, 0}, true}, {"Far", {c.far, 0, 0}, true}};
        if (c.other > 0) ships.push_back({"Near", {0, 0, c.other}, true});
        Sea s(sea(ships));
        // Lets the ships start first; the target is then put in place by hand, so the case does
        // not depend on what the ship would have picked.
        s.w.frames(1);
        Controll* h = s.ship("Hunter");
        h->targetPlayer = s.w.find("Far");
        // Sets the timer just short of the next check, so that the single frame below brings it on
        // and the result is that of one check.
        h->findTargetTimer = 0.69f;
        s.w.frames(1);
        eng::Object* t = h->targetPlayer.get();
        EXPECT_EQ(t ? t->name : "", c.after);
    }
}

TEST(ControllTarget, SearchTakesTheNearestOtherShipAfloat) {
    Sea s(sea({{"Hunter", {0, 0, 0}}, {"A", {9, 0, 0}}, {"B", {0, 0, 5}}, {"C", {0, 0, -4}}}));
    s.w.frames(1);
    Controll* h = s.ship("Hunter");
    // Sunk but not yet removed, since no frame runs before the search. C at distance 4 must be
    // skipped for being sunk, which leaves B at 5 ahead of A at 9.
    s.ship("C")->DoDamage(1000);  // the nearest has sunk
    h->FindTarget(999);
    ASSERT_TRUE(h->targetPlayer);
    EXPECT_EQ(h->targetPlayer->name, "B");
    // The argument is the distance a candidate has to beat. Nobody is nearer than 3, and the
    // search then leaves the present target alone instead of clearing it.
    h->FindTarget(3);  // only a ship nearer than 3 would replace it
    EXPECT_EQ(h->targetPlayer->name, "B");
}

// Ships that copied the match manager's list search it through the manager's ship index: the list's
// order settles ties, both bounds are strict, sunk and gone ships are passed over, and a ship started
// later with another list leaves the earlier ones walking their own copies.
TEST(ControllTarget, SearchOfTheManagersListKeepsItsOrderAndBounds) {
    struct Case {
        const char* name;
        std::vector<Ship> others;        // Hunter sits at the origin, gun reach 10 (taken below 11.5)
        std::vector<const char*> order;  // the manager's list
        float tempDist;
        const char* gone;  // "": none; "sunk:X" or "destroyed:X"
        const char* expect;
    };
    const Case cases[] = {
        {"tie: the earlier in the list",
         {{"A", {5, 0, 0}}, {"B", {0, 0, 5}}},
         {"Hunter", "B", "A"},
         999,
         "",
         "B"},
        {"tie, other order", {{"A", {5, 0, 0}}, {"B", {0, 0, 5}}}, {"A", "Hunter", "B"}, 999, "", "A"},
        {"exactly 1.15 x range is out",
         {{"A", {11.5f, 0, 0}}, {"B", {0, 0, 20}}},
         {"Hunter", "A", "B"},
         999,
         "",
         ""},
        {"just inside is in", {{"A", {11.49f, 0, 0}}}, {"Hunter", "A"}, 999, "", "A"},
        {"exactly the given distance is out", {{"A", {0, 0, -5}}}, {"Hunter", "A"}, 5, "", ""},
        {"a ship not listed is never taken",
         {{"A", {1, 0, 0}}, {"B", {3, 0, 0}}},
         {"Hunter", "B"},
         999,
         "",
         "B"},
        {"the sunk nearest is passed over",
         {{"A", {1, 0, 0}}, {"B", {3, 0, 0}}},
         {"A", "B", "Hunter"},
         999,
         "sunk:A",
         "B"},
        {"the destroyed nearest is passed over",
         {{"A", {1, 0, 0}}, {"B", {3, 0, 0}}},
         {"A", "B", "Hunter"},
         999,
         "destroyed:A",
         "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Ship> ships = {{"Hunter", {0, 0, 0}}};
        ships.insert(ships.end(), c.others.begin(), c.others.end());
        // The references are listed in the case's own order, which may differ from the order of
        // the ships in the scene, so a tie shows which of the two orders decides.
        json list = json::array();
        for (const char* n : c.order) list.push_back({{"ref", n}});
        Sea s(sea(ships, json::array(), {{"allPlayers", list}}));
        s.w.frames(2);
        // Searched in the same frame: a sunk ship is still there, a destroyed one is not.
        const std::string gone = c.gone;
        // The numbers 5 and 10 are the lengths of "sunk:" and "destroyed:", so what remains is the
        // ship's name. Both are done after the frames, when the ships have already copied the
        // list.
        if (gone.starts_with("sunk:")) s.ship(gone.substr(5))->DoDamage(1000);
        if (gone.starts_with("destroyed:")) s.w.e().destroyNow(s.w.find(gone.substr(10)));
        Controll* h = s.ship("Hunter");
        ASSERT_EQ(h->allPlayers.size(), c.order.size()) << "the manager's list, copied at the start";
        // Cleared because a search that finds nothing keeps the old target, and one chosen during
        // the earlier frames would then pass for a result.
        h->targetPlayer = {};
        h->FindTarget(c.tempDist);
        eng::Object* t = h->targetPlayer.get();
        EXPECT_EQ(t ? t->name : "", c.expect);
    }

    // A ship started later with a longer list: the earlier ships keep searching their own copies.
    Sea s(sea({{"Hunter", {0, 0, 0}}, {"A", {8, 0, 0}}}, json::array(),
              {{"allPlayers", json::array({{{"ref", "Hunter"}}, {{"ref", "A"}}})}}));
    s.w.frames(1);
    // Placed 1 unit from Hunter, far nearer than A at 8. If Hunter searched the manager's present
    // list instead of its own copy, it would take this ship.
    eng::Object* late = s.w.e().clone(*s.w.find("A"), {1, 0, 0}, {});
    // Has to come before the next frame, in which the new ship starts and copies the list. Its
    // copy then holds three ships, while the earlier ones keep two.
    s.gm()->allPlayers.push_back(late);
    s.w.frames(1);
    Controll* lateShip = late->getComponent<Controll>();
    ASSERT_EQ(lateShip->allPlayers.size(), 3u);
    Controll* h = s.ship("Hunter");
    h->FindTarget(999);
    ASSERT_TRUE(h->targetPlayer);
    // Compared by address and not by name, because the late ship is a clone of A.
    EXPECT_EQ(h->targetPlayer.get(), s.w.find("A")) << "the late ship is not on Hunter's list";
    lateShip->FindTarget(999);
    EXPECT_EQ(lateShip->targetPlayer.get(), s.w.find("Hunter"));
}

TEST(ControllHits, ProjectilesAndBarrelsOnTrigger) {
    struct Case {
        const char* name;
        bool bot;
        float hpBefore;  // maxHp 100
        json things;     // what overlaps the ship at the first physics step
        float hpAfter;
        bool sunk;
        int impacts;  // Effects[2]
        int pickups;  // Effects[3]
        int left;     // Bullet/Item objects still afloat afterwards
        int kills;
    };
    // Half a unit above the ship's origin, so a trigger of radius 0.3 lies inside the hull sphere
    // of radius 1 and overlaps it from the first physics step without having to move.
    const eng::Vec3 at{0, 0.5f, 0};
    // A ship sinks once it has less than 1 hit point left, so 10 - 9.5 = 0.5 is enough. A repair
    // adds a quarter of maxHp, here 50 + 25 = 75, and does not go above the maximum.
    const Case cases[] = {
        {"a hit", true, 100, {bullet("Enemy", at, 30)}, 70, false, 1, 0, 0, 0},
        {"own name passes", true, 100, {bullet("Target", at, 30)}, 100, false, 0, 0, 1, 0},
        {"0.5 left sinks", true, 10, {bullet("Enemy", at, 9.5f)}, 0, true, 1, 0, 0, 0},
        {"player's shot is a kill", true, 100, {bullet("Player", at, 500)}, 0, true, 1, 0, 0, 1},
        {"another bot's shot is none", true, 100, {bullet("Raider", at, 500)}, 0, true, 1, 0, 0, 0},
        // The second shot does nothing to the sunk ship but is still removed with its impact.
        {"two hits on 3 hp in one step",
         true,
         3,
         {bullet("Enemy", at, 5), bullet("Enemy", at, 5)},
         0,
         true,
         2,
         0,
         0,
         0},
        {"repair at full hp", false, 100, {barrel("HpBarrel", at)}, 100, false, 0, 1, 0, 0},
        {"repair a quarter", true, 50, {barrel("HpBarrel", at)}, 75, false, 0, 1, 0, 0},
        {"bot takes an exp barrel", true, 100, {barrel("ExpBarrel", at)}, 100, false, 0, 1, 0, 0},
        {"other items stay", true, 100, {barrel("Chest", at)}, 100, false, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second ship is 500 units off, out of reach of the action yet inside the zone of
        // 1000, so that one ship remains in the count when the target sinks.
        Sea s(sea({{"Target", {0, 0, 0}, c.bot}, {"Far", {500, 0, 0}}}, c.things));
        // A frame lasts 1/60 s and a physics step 0.02 s, so this frame starts the ships without a
        // step. That leaves time to set the hit points before the second frame runs the first
        // contacts.
        s.w.frames(1);  // start
        // The player's ship is renamed to the nickname on start; keep the name the cases use.
        Controll* t = s.ship(c.bot ? "Target" : "Player");
        ASSERT_NE(t, nullptr);
        t->object().setName("Target");
        t->curHp = c.hpBefore;
        const int before = s.gm()->numerPlayers;
        // The reference turns empty when the actor is destroyed, so it can be tested after the
        // frame, where the plain pointer above would dangle.
        eng::Ref<Controll> alive = t;
        s.w.frames(1);  // contacts of the first physics step
        EXPECT_EQ(!alive, c.sunk) << "a sunk ship's actor is gone after the frame";
        if (!c.sunk && alive) {
            EXPECT_FLOAT_EQ(alive->curHp, c.hpAfter);
        }
        EXPECT_EQ(s.gm()->numerPlayers, before - (c.sunk ? 1 : 0));
        // Only the bullet named "Player" raises this; a shot by another bot sinks the ship and
        // lowers numerPlayers without adding a kill.
        EXPECT_EQ(s.gm()->numerKills, c.kills);
        EXPECT_EQ(s.count("fx2"), c.impacts);
        EXPECT_EQ(s.count("fx3"), c.pickups);
        EXPECT_EQ(
            static_cast<int>(s.w.e().findAllWithTag("Bullet").size() + s.w.e().findAllWithTag("Item").size()),
            c.left);
        if (!c.bot && c.pickups) {
            EXPECT_EQ(s.w.find("s_pickItem")->getComponent<eng::AudioSource>()->playCount, 1);
        }
    }
}

TEST(ControllHits, PlayerExpBarrelGivesExperience) {
    Sea s(sea({{"Me", {0, 0, 0}, false}}, {barrel("ExpBarrel", {0, 0.5f, 0})}));
    // Two frames are needed: one to start the ship and one to reach the first physics step, in
    // which the barrel is touched.
    s.w.frames(2);
    EXPECT_FLOAT_EQ(s.gm()->exp, 40);
    EXPECT_EQ(s.w.find("s_pickItem")->getComponent<eng::AudioSource>()->playCount, 1);
}

TEST(ControllSlow, NewSlowingReplacesTheRestAndSlowsToSixtyFivePercent) {
    // Sailing along +z at 10 units/s; a chain shot with 2 s arrives while 0.5 s are left.
    Sea s(sea({{"Raider", {0, 0, 0}, true, {{"speed", 10}}}}, {bullet("Enemy", {0, 0.5f, 0}, 1, 2)}));
    s.w.frames(1);
    // The time left over tells replacing from adding: the chain shot must leave about 2 s, not
    // 2.5.
    s.ship("Raider")->slowEffectTime = 0.5f;
    s.w.frames(1);
    Controll* r = s.ship("Raider");
    // The contact comes before the countdown within the same frame, so one frame of 1/60 s is
    // already gone from the 2 s.
    EXPECT_NEAR(r->slowEffectTime, 2 - 1.0f / 60, 1e-4);
    const float z0 = s.w.find("Raider")->position().z;
    // At 10 units/s and a factor of 0.65 one second covers 6.5 units; at full speed it would be
    // 10, far outside the tolerance.
    s.w.run(1);
    EXPECT_EQ(r->slowCoef, 0.65f);
    EXPECT_NEAR(s.w.find("Raider")->position().z - z0, 6.5f, 0.25f);
    // Now a little over 2.2 s have passed since the hit, so the 2 s of slowing are over and the
    // factor is back at 1.
    s.w.run(1.2f);
    EXPECT_EQ(r->slowCoef, 1);
}

TEST(ControllDeath, HullSinksUnderFakeAndThePartsGo) {
    struct Case {
        bool bot;
    };
    for (Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.bot ? "bot" : "player");
        Sea s(sea({{"Victim", {3, 0, 4}, c.bot}, {"Other", {50, 0, 0}}}));
        s.w.frames(1);
        eng::Object* ship = s.w.find(c.bot ? "Victim" : "Player");
        Controll* v = ship->getComponent<Controll>();
        // Taken before the damage, because the parts cannot be reached through the ship once it is
        // gone. As references they show which objects survived the frame: the body does, the ship
        // and its guns do not.
        eng::ObjectRef body = v->Body, guns = v->Cannons, shipRef = ship;
        v->DoDamage(1000);
        v->DoDamage(1000);  // a sunk ship takes no more
        s.w.frames(1);
        EXPECT_FALSE(shipRef) << "the ship is gone";
        EXPECT_FALSE(guns);
        ASSERT_TRUE(body);
        ASSERT_NE(body->parent(), nullptr);
        EXPECT_EQ(body->parent()->name, "fake");
        EXPECT_TRUE(body->getComponent<eng::Animator>()->getBool("death"));
        EXPECT_EQ(s.count("fx4"), 1);
        EXPECT_EQ(s.gm()->numerPlayers, 1);
        // The player's sinking sets the end timer going with a small value above zero; a bot's
        // sinking leaves it at 0 here.
        EXPECT_EQ(s.gm()->timerEnd, c.bot ? 0.0f : 0.01f);
        s.w.run(3.1f);
        EXPECT_EQ(s.count("fake"), 0) << "the sinking hull goes after 3 s";
    }
}

TEST(ControllFire, FirstPressFiresThenWaitsForTheReload) {
    Sea s(sea({{"Me", {0, 0, 0}, false, {{"attackDelay", 0.5}}}}));
    s.w.frames(1);
    Controll* me = s.ship("Player");
    // Only one frame has passed, far less than the reload of 0.5 s, so this shows that the ship
    // starts out loaded. The timer counts up from the last shot, and the 0 read below means a shot
    // has just been fired.
    me->DoFire();
    EXPECT_EQ(me->atkDelayTemp, 0);
    s.w.run(0.3f);
    const float waited = me->atkDelayTemp;
    me->DoFire();
    EXPECT_EQ(me->atkDelayTemp, waited) << "within the reload nothing happens";
    // Together with the first wait this makes 0.6 s since the shot, past the 0.5 s reload. It also
    // shows that the refused press did not restart the count.
    s.w.run(0.3f);
    me->DoFire();
    EXPECT_EQ(me->atkDelayTemp, 0);
}

TEST(ControllSteering, StickTurnsAndThrottlesReleaseHidesTheArrow) {
    Sea s(sea({{"Me", {0, 0, 0}, false, {{"speed", 10}, {"mobility", 50}}}}));
    s.w.frames(1);
    Controll* me = s.ship("Player");
    // Kept as a pointer because the arrow is detached from the ship on start and lies in the scene
    // as an object of its own. A height of 9999 is how it is hidden.
    eng::Object* arrow = me->MovementArrow.get();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->parent(), nullptr);
    EXPECT_EQ(arrow->position().y, 9999);

    eng::Input& in = s.w.e().input();
    // Full right on the stick asks for a heading of 90 degrees. The arrow shows that heading at
    // once, while the ship is still turning towards it, so its own yaw is only bounded between 5
    // and 90.
    in.setAxis("Horizontal", 1);
    in.setAxis("Vertical", 0);
    in.setPointer(true, {});
    s.w.run(0.5f);
    // Half a second at 1.4 per second gives 0.7; the tolerance of 0.03 is a little more than the
    // 0.023 gained in one frame.
    EXPECT_NEAR(me->coef, 0.7f, 0.03f);  // net 1.4 per second
    const float heading = s.w.find("Player")->eulerAngles().y;
    EXPECT_GT(heading, 5);
    EXPECT_LT(heading, 90);
    EXPECT_NEAR(arrow->eulerAngles().y, 90, 0.01);
    EXPECT_LT(arrow->position().y, 1);

    // The axes keep their values, so it is the released pointer alone that ends the steering and
    // hides the arrow.
    in.setPointer(false, {});
    s.w.frames(1);
    EXPECT_EQ(arrow->position().y, 9999);
    s.w.run(1.5f);
    EXPECT_EQ(me->coef, 0) << "the throttle runs down and stays at 0";
}

TEST(ControllSkins, ModelAndCaptainGoOnTheShipAndBadIndicesStopCleanly) {
    json skins = {{"skinShip", {{{"ref", "hull"}}}}, {"skinCapitan", {{{"ref", "cap"}}}}};
    // The limits 2, 1 and 0 lie below the 5, 3 and 2 that the ship is given, so fitting this hull
    // must bring each of its counts down. The Sail child is there to check that the material
    // change reaches the model's parts.
    json hull = {{"id", "hull"},
                 {"name", "Hull"},
                 {"components",
                  {{{"type", "OnModelShip"}, {"maxCannons", 2}, {"maxCnippel", 1}, {"maxBackMine", 0}},
                   {{"type", "MeshRenderer"}}}},
                 {"children", {{{"name", "Sail"}, {"components", {{{"type", "MeshRenderer"}}}}}}}};
    // The scene text is parsed again because sea only writes the effect templates; the hull and
    // captain that the skin lists refer to must be added before loading.
    json scene = json::parse(
        sea({{"Raider", {0, 0, 0}, true, {{"cannons", 5}, {"cnippelCount", 3}, {"backMineCount", 2}}},
             {"Me", {9, 0, 0}, false}},
            json::array(), skins));
    scene["templates"].push_back(hull);
    scene["templates"].push_back({{"id", "cap"}, {"name", "Cap"}});
    Sea s(scene.dump());
    Controll* bot = s.ship("Raider");
    // No frame has run yet, so the player's ship still has the name it was given in the scene.
    Controll* me = s.ship("Me");

    bot->SetShipSkin(0);
    eng::Object* model = bot->Body->findChild("Hull");
    ASSERT_NE(model, nullptr);
    EXPECT_NEAR(model->localEulerAngles().y, 270, 0.01);
    EXPECT_EQ(bot->cannons, 2);
    EXPECT_EQ(bot->cnippelCount, 1);
    EXPECT_EQ(bot->backMineCount, 0);
    // The finish depends on who owns the ship: the bot's hull is checked for its metallic value,
    // the player's for glossiness, which is 0.3 on the hull itself and 0.5 on its Sail.
    EXPECT_FLOAT_EQ(model->getComponent<eng::MeshRenderer>()->getFloat("_Metallic"), 0.3f);

    me->SetShipSkin(0);
    eng::Object* mine = me->Body->findChild("Hull");
    ASSERT_NE(mine, nullptr);
    EXPECT_FLOAT_EQ(mine->getComponent<eng::MeshRenderer>()->getFloat("_Glossiness"), 0.3f);
    EXPECT_FLOAT_EQ(mine->findChild("Sail")->getComponent<eng::MeshRenderer>()->getFloat("_Glossiness"),
                    0.5f);
    EXPECT_TRUE(s.w.e().templateById("hull")->getComponent<eng::MeshRenderer>()->material.empty())
        << "the template's material is unchanged";

    bot->SetCapitanSkin(0);
    ASSERT_TRUE(bot->Capitan);
    EXPECT_NE(bot->Capitan->findChild("Cap"), nullptr);

    struct Bad {
        bool ship;
        int32_t index;
        const char* line;
    };
    const Bad bad[] = {
        {true, 1, "SetShipSkin: ship model index 1 is outside skinShip (1 entries)"},
        {true, -1, "SetShipSkin: ship model index -1 is outside skinShip (1 entries)"},
        {false, 11, "SetCapitanSkin: captain index 11 is outside skinCapitan (1 entries)"},
    };
    for (const Bad& b : bad) {
        // Body and captain seat are counted together, so a refused index is seen neither to add a
        // model nor to remove the one already fitted.
        const int children = bot->Body->childCount() + bot->Capitan->childCount();
        b.ship ? bot->SetShipSkin(b.index) : bot->SetCapitanSkin(b.index);
        EXPECT_TRUE(s.w.e().log().contains(b.line)) << b.line;
        EXPECT_EQ(bot->Body->childCount() + bot->Capitan->childCount(), children);
    }
}

TEST(ControllFaults, NoGameManagerOrNoBodyStillSinksCleanly) {
    // No match manager at all: the ship sails and sinks without counting anything.
    TestWorld w;
    // Done by hand because this test builds its world without the Sea fixture, whose scenes come
    // with a match manager.
    Profile::MenuLoad(w.store);
    json ship = shipObject({"Lone", {0, 0, 0}, true});
    // With this reference gone the ship has no hull to leave behind. It must still be removed, and
    // the log line below is the only trace.
    ship["components"][0].erase("Body");
    w.load(json{{"objects", {ship}}}.dump());
    w.frames(1);
    Controll* c = w.find("Lone")->getComponent<Controll>();
    c->DoDamage(1000);
    w.frames(1);
    EXPECT_EQ(w.find("Lone"), nullptr);
    EXPECT_TRUE(w.e().log().contains("Controll: Lone has no Body to sink"));
}

// Islands are solid for every ship: a hull that sails into one is pushed out the shortest way, so it
// stops at a face it meets head-on, slides along one it meets at an angle, and never ends a frame inside.
TEST(ControllIslands, HullStopsOrSlidesAndNeverEndsAFrameInside) {
    struct Case {
        const char* what;
        float islandYaw, heading;
        eng::Vec3 start;
        float minX, maxX, minZ, maxZ;  // where the ship is after 6 s at speed 10
        float scale = 1;               // the ship's: its hull reaches less far, or farther
    };
    // The island's centre is at z = 10 and its depth is 8, so the near face lies at z = 6 and a
    // hull of radius 1 stops at 5. Scaled by 0.5 it stops at 5.5, scaled by 2 at 4. Turned by 90
    // degrees the island is 10 deep, its face is at 5 and the ship stops at 4.
    const Case cases[] = {
        {"head-on: stops at the face", 0, 0, {0, 0, 0}, -0.01f, 0.01f, 4.9f, 5.01f},
        {"at 45 degrees: slides along the face and sails on past the corner",
         0,
         45,
         {-8, 0, 0},
         20,
         40,
         14,
         40},
        {"a turned island: its long side faces the ship", 90, 0, {0, 0, 0}, -0.01f, 0.01f, 3.9f, 4.01f},
        {"a small ship comes closer", 0, 0, {0, 0, 0}, -0.01f, 0.01f, 5.49f, 5.51f, 0.5f},
        {"a large ship stops farther off", 0, 0, {0, 0, 0}, -0.01f, 0.01f, 3.99f, 4.01f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json island = {{"name", "Island"},
                       {"position", {0, 0, 10}},
                       {"rotation", {0, c.islandYaw, 0}},
                       {"scale", {10, 3, 8}},
                       {"components", {{{"type", "BoxCollider"}, {"size", {1, 1, 1}}}}}};
        Sea s(sea({{"Sailor", c.start, true, {{"speed", 10}, {"slowCoef", 1}}}}, json::array({island})));
        eng::Object* ship = s.w.find("Sailor");
        ASSERT_NE(ship, nullptr);
        // Heading and scale are not part of the ship description, so they are set on the loaded
        // object before the first frame.
        ship->setRotation(eng::Quat::yaw(c.heading));
        ship->setLocalScale({c.scale, c.scale, c.scale});
        eng::Object* hull = ship->findChild("Model");
        ASSERT_NE(hull, nullptr);
        eng::Physics& physics = s.w.e().physics();
        // 360 frames of 1/60 s make the 6 s of the case. Checking after each frame, and not only
        // at the end, catches a hull that enters the island and is pushed out again later.
        for (int f = 0; f < 360; ++f) {
            s.w.frames(1);
            // What is left to push out is at most rounding: the hull is outside after every frame.
            const eng::Vec3 left = physics.pushOutOfSolids(hull->position(), c.scale);
            ASSERT_LT(left.length(), 0.02f) << "frame " << f;
        }
        const eng::Vec3 p = ship->position();
        EXPECT_GE(p.x, c.minX);
        EXPECT_LE(p.x, c.maxX);
        EXPECT_GE(p.z, c.minZ);
        EXPECT_LE(p.z, c.maxZ);
    }
}

// The push-out query by itself: only solid boxes (no trigger, no rigid body) on the asked layers count.
TEST(ControllIslands, OnlySolidBoxesOnTheMaskPush) {
    // Keys in extra replace the defaults as a whole and are not merged into them, so a box that
    // needs another component has to list its collider again.
    auto box = [](const std::string& name, json extra) {
        json o = {{"name", name},
                  {"position", {0, 0, 0}},
                  {"scale", {4, 4, 4}},
                  {"components", {{{"type", "BoxCollider"}, {"size", {1, 1, 1}}}}}};
        o.update(extra);
        return o;
    };
    json objects =
        json::array({box("Rock", {{"layer", 3}}),
                     box("Shoal", {{"position", {20, 0, 0}},
                                   {"components", {{{"type", "BoxCollider"}, {"isTrigger", true}}}}}),
                     box("Raft", {{"position", {40, 0, 0}},
                                  {"components", {{{"type", "BoxCollider"}}, {{"type", "RigidBody"}}}}})});
    TestWorld w;
    w.load(json{{"objects", objects}}.dump());
    w.frames(3);  // at least one physics step has gathered the shapes
    eng::Physics& physics = w.e().physics();
    // The box reaches 2 units from its centre. A sphere of radius 1 at x = 2.5 is only 0.5 from
    // the face, so it has to move another 0.5 to x = 3.
    const eng::Vec3 out = physics.pushOutOfSolids({2.5f, 0, 0}, 1.0f);
    EXPECT_NEAR(out.x, 0.5f, 1e-4f) << "outside a face: pushed off it by the overlap";
    // From inside, the nearest side is x = -2. The centre must go to x = -3 to clear it by the
    // radius, which is 1.5 from where it stands.
    EXPECT_NEAR(physics.pushOutOfSolids({-1.5f, 0, 0.5f}, 1.0f).x, -1.5f, 1e-4f)
        << "inside: through the nearest side";
    // The same point that was pushed above. Rock is on layer 3 and the mask asks only for layer 4,
    // so the result is zero.
    EXPECT_EQ(physics.pushOutOfSolids({2.5f, 0, 0}, 1.0f, 1u << 4).x, 0) << "another layer";
    // This point and the next lie 0.5 from the centre of their box, so a zero result comes from
    // the kind of collider and not from the distance.
    EXPECT_EQ(physics.pushOutOfSolids({20.5f, 0, 0}, 1.0f).length(), 0) << "a trigger volume";
    EXPECT_EQ(physics.pushOutOfSolids({40.5f, 0, 0}, 1.0f).length(), 0) << "a moving body";
    // The top of the box is at y = 2 and the sphere's lowest point at y = 4, so height counts as
    // well as the position on the water.
    EXPECT_EQ(physics.pushOutOfSolids({0, 5, 0}, 1.0f).length(), 0) << "above the box";
}
