// The loadout: player stats from the profile, bot stats derived from the player's ship, the tutorial
// enemy's fixed stats, and the model's mount placement.
#include "battle/ship_loadout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "tests/support/test_world.h"

using eng::Object;
using eng::Vec3;

namespace {

// A model's own ceilings for numbered cannons, chain shot and back mines, in that order. {3, 5, 5}
// means a ship with this model never ends with more than 3 numbered cannons, however many upgrades
// were bought.
struct ModelLimits {
    int maxCannons, maxCnippel, maxBackMine;
};

// One ship model template "m<i>": markers c1, c3, cnippelCannon, mineCannon and mineCannon2 are set,
// c2 and cnippelCannon2 are left empty. Marker positions differ per model.
std::string modelJson(int i, ModelLimits s) {
    // The prefix goes into each id but not into a marker's name. Model 2 has the id "m2c1" with
    // the name "c1", so references stay unique across templates while findChild("c1") works on any
    // model.
    std::string p = "m" + std::to_string(i);
    // The model number doubles as the z coordinate of every marker except pos, so a mount placed
    // from the wrong model's marker lands at a visibly different spot.
    std::string z = std::to_string(i);
    auto marker = [&](const std::string& name, const std::string& pos) {
        return R"({"id": ")" + p + name + R"(", "name": ")" + name + R"(", "position": )" + pos + "}";
    };
    return R"({"id": ")" + p + R"(", "name": ")" + p + R"(", "components": [
        {"type": "MeshRenderer"},
        {"type": "OnModelShip", "maxCannons": )" +
           std::to_string(s.maxCannons) + R"(, "maxCnippel": )" + std::to_string(s.maxCnippel) +
           R"(, "maxBackMine": )" + std::to_string(s.maxBackMine) + R"(, "Price": 100,
         "CannonsPos": {"ref": ")" +
           p + R"(pos"}, "Capitan": {"ref": ")" + p + R"(cap"},
         "c1": {"ref": ")" +
           p + R"(c1"}, "c3": {"ref": ")" + p + R"(c3"},
         "cnippelCannon": {"ref": ")" +
           p + R"(cc"}, "mineCannon": {"ref": ")" + p + R"(mc"},
         "mineCannon2": {"ref": ")" +
           p + R"(mc2"}}],
      "children": [)" +
           marker("pos", "[0, 0, 0]") + "," + marker("cap", "[0, 2, " + z + "]") + "," +
           marker("c1", "[1, 0.5, " + z + "]") + "," + marker("c3", "[-1, 0.5, " + z + "]") + "," +
           marker("cc", "[3, 0.5, " + z + "]") + "," + marker("mc", "[-3, 0.5, " + z + "]") + "," +
           marker("mc2", "[-4, 0.5, " + z + "]") + "]}";
}

// Base stats of the ship template; a case changes them on the clone before the loadout is added,
// which is the order the match manager uses.
const char* kShipTemplate = R"({"id": "ship", "name": "Ship", "tag": "Player", "components": [
    {"type": "Controll", "maxHp": 100, "speed": 3, "mobility": 9, "attackRange": 15, "cannons": 2,
     "numberShots": 1, "bulletSpeed": 1, "damage": 10, "attackDelay": 2, "accuracy": 6,
     "Body": {"ref": "body"}, "Capitan": {"ref": "seat"}, "Cannons": {"ref": "group"}},
    {"type": "RigidBody"}],
  "children": [
    {"id": "body", "name": "Body", "components": [{"type": "Animator"}]},
    {"id": "seat", "name": "Capitan", "position": [0, 1, 0]},
    {"id": "group", "name": "Cannons", "components": [{"type": "Cannons"}], "children": [
      {"name": "1", "position": [0.5, 0.5, 0.1], "components": [{"type": "OnCannon"}]},
      {"name": "2", "position": [0.5, 0.5, 0.2], "components": [{"type": "OnCannon"}]},
      {"name": "3", "position": [0.5, 0.5, 0.3], "components": [{"type": "OnCannon"}]},
      {"name": "cnippelCannon", "position": [0, 0.5, 1],
       "components": [{"type": "OnCannon", "Cnippel": true, "NumOtherCannon": 1}]},
      {"name": "cnippelCannon2", "position": [0, 0.5, 1.5],
       "components": [{"type": "OnCannon", "Cnippel": true, "NumOtherCannon": 2}]},
      {"name": "mineCannon", "position": [0, 0.5, -1],
       "components": [{"type": "OnCannon", "BackMine": true, "NumOtherCannon": 1}]},
      {"name": "mineCannon2", "position": [0, 0.5, -1.5],
       "components": [{"type": "OnCannon", "BackMine": true, "NumOtherCannon": 2}]}]}]})";

// A scene with the ship template, `models` ship models, `capitans` captain figures and a GameManager
// that only holds the lists (no battle runs), plus `objects` (more scene objects, JSON).
std::string loadoutScene(const std::vector<ModelLimits>& models, int capitans,
                         const std::string& objects = "") {
    // Ids and references have to agree: the templates are "m0", "m1"... and "cap0", "cap1"..., and
    // the GameManager lists refer to them in the same order, so list index i is template i.
    std::string tpl = kShipTemplate, skin, cap;
    for (size_t i = 0; i < models.size(); ++i) {
        tpl += "," + modelJson(int(i), models[i]);
        // Wrapping the literal in std::string is what makes the + legal, because two plain
        // character pointers cannot be added. The comma comes before every entry but the first;
        // the template list needs no such check, as the ship already stands in front.
        skin += (i ? "," : "") + std::string(R"({"ref": "m)") + std::to_string(i) + "\"}";
    }
    // With `capitans` 0 the loop adds nothing and skinCapitan becomes an empty list, which the
    // captainless bot case relies on.
    for (int i = 0; i < capitans; ++i) {
        tpl += R"(,{"id": "cap)" + std::to_string(i) + R"(", "name": "cap)" + std::to_string(i) + "\"}";
        cap += (i ? "," : "") + std::string(R"({"ref": "cap)") + std::to_string(i) + "\"}";
    }
    // The comma before `objects` is added only when there is something to follow it, since a
    // trailing comma would make the JSON invalid.
    return R"({"templates": [)" + tpl + R"(], "objects": [
        {"name": "GameManager", "components": [{"type": "GameManager", "skinShip": [)" +
           skin + R"(], "skinCapitan": [)" + cap + "]}]}" + (objects.empty() ? "" : "," + objects) + "]}";
}

// Five equal models and one odd one at index 5. Its limit of 3 cannons is low enough for upgrades
// to exceed, so only that model shows the cannon cut.
const std::vector<ModelLimits> kSixModels = {{10, 2, 5}, {10, 2, 5}, {10, 2, 5},
                                             {10, 2, 5}, {10, 2, 5}, {3, 5, 5}};

// Makes a bare clone with the template's stats. The loadout component is not part of the template,
// so callers can still change fields before they add it.
Object* spawnShip(TestWorld& w, Vec3 at = {}) {
    return w.e().clone(*w.e().templateById("ship"), at, eng::Quat::yaw(0));
}

// A ship that got no model yields "none" instead of a null access, so a comparison with an
// expected name fails readably.
std::string modelName(Controll* c) {
    return c->Model ? c->Model->name : "none";
}

// The captain figure is looked for below the seat, so a figure created elsewhere in the scene does
// not count.
bool seatedCaptain(Controll* c, const std::string& name) {
    Object* seat = c->Capitan.get();
    return seat && seat->findChild(name) != nullptr;
}

}  // namespace

// --- Player -----------------------------------------------------------------------------------------

struct PlayerCase {
    const char* name;
    // Store keys written before the scene is loaded. Keys left out stay unset: the first row has
    // no CurShips and still expects m0.
    std::map<std::string, int> profile;
    // Base values set on the clone before the loadout.
    float baseBullet;
    // Flag and count are separate fields. The second row starts with true and 1, so its saved mine
    // value of 0 can show that the template's mine layer survives.
    bool baseBackMine;
    int baseBackMineCount;
    // Expected.
    float maxHp, speed, damage, bulletSpeed;
    // The final number after the model's cut, not the upgrade alone: template 2 plus Ship0cannons
    // 1 gives 3.
    int cannons;
    bool cnippel;
    int cnippelCount;
    bool backMine;
    int backMineCount;
    const char* model;
    const char* captain;
    bool logsBadIndex;
};

// Adding SetShipSettings does all the work at once, so the results are read without running a
// frame. Each row compares the ship both with fixed numbers and with PlayerMountCount, which must
// reach the same mount counts from the untouched template and the saved upgrades.
TEST(ShipLoadout, PlayerStatsComeFromTheCurrentModelsUpgrades) {
    // One case a row, in the struct's order.
    // clang-format off
    const PlayerCase cases[] = {
        // Model 0 on a fresh profile: one more cannon; mobility follows speed; bullet speed + speed/10.
        {"fresh model 0", {{"Ship0cannons", 1}}, 1.0f, false, 0,
         100, 3, 10, 1.3f, 3, false, 0, false, 0, "m0", "cap0", false},
        // Chain shot 3 is cut to the model's 2; a mine value of 0 keeps the template's mine layers;
        // bullet speed 0.2 + 5/10 = 0.7 is raised to 0.9.
        {"model 1 upgraded",
         {{"CurShips", 1}, {"CurCapitan", 2}, {"Ship1maxHp", 30}, {"Ship1damage", 4}, {"Ship1speed", 2},
          {"Ship1cannons", 2}, {"Ship1cnippel", 3}, {"Ship1backMine", 0}},
         0.2f, true, 1, 130, 5, 14, 0.9f, 4, true, 2, true, 1, "m1", "cap2", false},
        // Model 5 carries 3 numbered cannons: 2 + 4 is cut to 3; mine layers 2 are added.
        {"model 5 cut by its limits",
         {{"CurShips", 5}, {"Ship5maxHp", 250}, {"Ship5damage", 10}, {"Ship5cannons", 4}, {"Ship5backMine", 2}},
         1.0f, false, 0, 350, 3, 20, 1.3f, 3, false, 0, true, 2, "m5", "cap0", false},
        // Indexes the scene does not have (a store edited outside the game) fall back to entry 0.
        {"out-of-range indexes", {{"CurShips", 9}, {"CurCapitan", 20}, {"Ship0cannons", 1}, {"Ship9maxHp", 999}},
         1.0f, false, 0, 100, 3, 10, 1.3f, 3, false, 0, false, 0, "m0", "cap0", true},
    };
    // clang-format on
    for (const PlayerCase& k : cases) {
        SCOPED_TRACE(k.name);
        TestWorld w;
        for (auto& [key, v] : k.profile) w.store.setInt(key, v);
        w.load(loadoutScene(kSixModels, 3));
        // The base values go on the template, which the clone copies, so that the menu's count of the
        // mounts (PlayerMountCount, from the template) can be held against the loadout's.
        Controll* tmpl = w.e().templateById("ship")->getComponent<Controll>();
        // These writes must come before spawnShip, because the clone takes its values from the
        // template at that moment.
        tmpl->bulletSpeed = k.baseBullet;
        tmpl->backMine = k.baseBackMine;
        tmpl->backMineCount = k.baseBackMineCount;
        Object* ship = spawnShip(w);
        Controll* c = ship->getComponent<Controll>();
        auto* s = ship->addComponent<SetShipSettings>();
        const OnModelShip* model = c->Model->getComponent<OnModelShip>();
        int32_t n = w.store.getInt("CurShips");
        // Without this the menu count would read the wrong keys. For CurShips 9 the ship gets
        // model 0, so the count has to come from Ship0cannons; Ship9maxHp 999 must have no effect,
        // and the row expects a hull of 100.
        if (n < 0 || n >= int32_t(kSixModels.size())) n = 0;  // the loadout's fallback
        auto menuCount = [&](const char* stat) {
            return PlayerMountCount(*tmpl, *model, stat, w.store.getInt("Ship" + std::to_string(n) + stat));
        };
        EXPECT_EQ(menuCount("cannons"), c->cannons);
        // The count only matters while its flag is on, so a mount that is switched off is compared
        // as 0 whatever its count field holds.
        EXPECT_EQ(menuCount("cnippel"), c->cnippel ? c->cnippelCount : 0);
        EXPECT_EQ(menuCount("backMine"), c->backMine ? c->backMineCount : 0);

        EXPECT_FLOAT_EQ(c->maxHp, k.maxHp);
        EXPECT_FLOAT_EQ(c->speed, k.speed);
        // Mobility is held against the expected speed on purpose. The template has 9, so a loadout
        // that left mobility alone would fail in every row.
        EXPECT_FLOAT_EQ(c->mobility, k.speed);
        EXPECT_FLOAT_EQ(c->damage, k.damage);
        EXPECT_FLOAT_EQ(c->bulletSpeed, k.bulletSpeed);
        EXPECT_EQ(c->cannons, k.cannons);
        EXPECT_EQ(c->cnippel, k.cnippel);
        EXPECT_EQ(c->cnippelCount, k.cnippelCount);
        EXPECT_EQ(c->backMine, k.backMine);
        EXPECT_EQ(c->backMineCount, k.backMineCount);
        // Stats the player's loadout does not touch keep the template's values.
        EXPECT_FLOAT_EQ(c->attackRange, 15);
        EXPECT_FLOAT_EQ(c->accuracy, 6);
        EXPECT_FLOAT_EQ(c->attackDelay, 2);
        EXPECT_EQ(modelName(c), k.model);
        EXPECT_TRUE(seatedCaptain(c, k.captain));
        // The component marks itself for removal but still exists here, because no frame has run
        // since it was added. That is why `s` can still be used.
        EXPECT_TRUE(s->destroyPending());
        bool logged =
            std::any_of(w.e().log().lines().begin(), w.e().log().lines().end(),
                        [](const std::string& l) { return l.find("out of range") != std::string::npos; });
        // Checked both ways: the out-of-range row must log, and rows with valid indexes must stay
        // silent.
        EXPECT_EQ(logged, k.logsBadIndex);
    }
}

// --- Mount placement --------------------------------------------------------------------------------

TEST(ShipLoadout, ModelMovesMountsToItsMarkersAndKeepsTheRestInPlace) {
    TestWorld w;
    // Picks the third model, the only one with limits 7, 1 and 4, so limits taken from another
    // model would show.
    w.store.setInt("CurShips", 2);
    w.load(loadoutScene({{10, 2, 5}, {10, 2, 5}, {7, 1, 4}}, 1));
    // A turned ship shows that world positions, not local ones, are matched.
    Object* ship = w.e().clone(*w.e().templateById("ship"), {20, 0, -5}, eng::Quat::yaw(90));
    Object* group = ship->findChild("Cannons");
    std::map<std::string, Vec3> before;
    // Positions are saved before the loadout is added, as it moves the mounts straight away.
    // Afterwards they are the reference for mounts without a marker.
    for (auto& r : group->children()) before[r->name] = r->position();
    ship->addComponent<SetShipSettings>();

    Controll* c = ship->getComponent<Controll>();
    Object* model = c->Model.get();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->parent(), c->Body.get());
    EXPECT_EQ(c->maxCannons, 7);
    EXPECT_EQ(c->maxCnippel, 1);
    EXPECT_EQ(c->maxBackMine, 4);

    // Positions pass through the ship's rotation, so they are compared by distance with a small
    // tolerance, not for exact equality.
    auto near = [](Vec3 a, Vec3 b) { return Vec3::distance(a, b) < 1e-4f; };
    // Maps a mount's name to the marker's short name from modelJson. Mount 2 and cnippelCannon2
    // are absent because the models leave those references empty, and the loop treats absence as
    // "must not have moved".
    const std::map<std::string, std::string> markerOf = {
        {"1", "c1"}, {"3", "c3"}, {"cnippelCannon", "cc"}, {"mineCannon", "mc"}, {"mineCannon2", "mc2"}};
    for (auto& r : group->children()) {
        SCOPED_TRACE(r->name);
        auto it = markerOf.find(r->name);
        if (it == markerOf.end()) {
            EXPECT_TRUE(near(r->position(), before[r->name]));  // empty marker: template position
        } else {
            Object* marker = model->findChild(it->second);
            ASSERT_NE(marker, nullptr);
            EXPECT_TRUE(near(r->position(), marker->position()));
        }
    }
    // The marker is only pending destruction, so it can still be found and its position read;
    // after a frame this lookup could no longer be relied on.
    Object* capMarker = model->findChild("cap");
    EXPECT_TRUE(near(c->Capitan->position(), capMarker->position()));
    // The markers are not needed once used.
    EXPECT_TRUE(model->findChild("pos")->destroyPending());
    EXPECT_TRUE(capMarker->destroyPending());
}

// --- Bots -------------------------------------------------------------------------------------------

namespace {

// The player's finished ship, with round numbers to compare the bots with.
Controll* makePlayer(TestWorld& w) {
    // No loadout runs on this ship; its stats are assigned by hand. Saved values such as CurShips
    // therefore reach only the bots' loadout.
    Object* p = spawnShip(w, {0, 0, 0});
    Controll* c = p->getComponent<Controll>();
    c->maxHp = 300;
    c->accuracy = 6;
    c->damage = 20;
    c->attackDelay = 2;
    c->speed = 4;
    c->mobility = 4;
    c->attackRange = 15;
    c->bulletSpeed = 1;
    c->cannons = 3;
    // Bots find the player's ship through this field, so makePlayer has to run before spawnBot.
    // Without it a bot keeps its template stats and logs a message.
    GameManager::Find(w.e())->Character = p;
    return c;
}

Controll* spawnBot(TestWorld& w) {
    Object* b = spawnShip(w, {50, 0, 50});
    Controll* c = b->getComponent<Controll>();
    c->Bot = true;
    // The loadout runs inside this call, so the returned ship already has its final stats and
    // model.
    b->addComponent<SetShipSettingsBot>();
    return c;
}

// Starts inside out, so the first value sets both ends: add(0.7) on a fresh band gives 0.7 to 0.7.
// A band that never received a value fails the spread checks below, which also catches a mistyped
// stat name.
struct Band {
    float lo = 1e9f, hi = -1e9f;
    void add(float v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

}  // namespace

struct BotCase {
    int L;
    float b, f;
    std::set<int> cannons;
};

// Rows sit on both sides of each change: f drops from 2 to 1 between 19 and 20, and b rises from
// 0.5 to 1 between 39 and 40. Bot stats are measured as ratios to the player's, so the bands hold
// whatever numbers makePlayer uses.
TEST(ShipLoadout, BotStatsStayInTheirBandsForTheBattlesPlayed) {
    const BotCase cases[] = {
        {1, 0.5f, 2, {2}},        {6, 0.5f, 2, {2, 3}},     {11, 0.5f, 2, {2, 3, 4}},
        {19, 0.5f, 2, {2, 3, 4}}, {20, 0.5f, 1, {2, 3, 4}}, {39, 0.5f, 1, {2, 3, 4}},
        {40, 1.0f, 1, {2, 3, 4}},
    };
    for (const BotCase& k : cases) {
        SCOPED_TRACE("L=" + std::to_string(k.L));
        TestWorld w(7);
        w.store.setInt("level_count", k.L);
        w.store.setInt("StartCounts", 2);
        w.load(loadoutScene(kSixModels, 2));
        Controll* p = makePlayer(w);
        std::map<std::string, Band> seen;
        std::set<int> cannons;
        for (int i = 0; i < 100; ++i) {
            Controll* c = spawnBot(w);
            seen["maxHp"].add(c->maxHp / p->maxHp);
            seen["accuracy"].add(c->accuracy / p->accuracy);
            seen["damage"].add(c->damage / p->damage);
            seen["speed"].add(c->speed / p->speed);
            seen["mobility"].add(c->mobility / p->mobility);
            seen["attackRange"].add(c->attackRange / p->attackRange);
            seen["bulletSpeed"].add(c->bulletSpeed / p->bulletSpeed);
            seen["attackDelay"].add(c->attackDelay / p->attackDelay);
            if (c->Model->name != "m5") cannons.insert(c->cannons);  // m5 carries at most 3
            // This holds for every bot, m5 included, although m5 is left out of the set of counts
            // above.
            EXPECT_LE(c->cannons, c->maxCannons);
            if (c->cnippel) {
                EXPECT_GE(c->cnippelCount, 1);
            }
        }
        const float b = k.b, f = k.f;
        // For b = 0.5 and f = 2 the bands are: hull 0.667 to 1.125, damage 0.25 to 0.55, speed 1 -
        // 1/1.3 = 0.23 to 1 - 1/5.5 = 0.82, mobility up to 1.25. Attack delay runs from 2.4 to
        // 3.6, which is 4.8 to 7.2 for the player's delay of 2.
        const std::map<std::string, Band> expected = {
            {"maxHp", {2.0f / 3, 1 + b / 4}},          {"accuracy", {2.0f / 3, 1 + b / 4}},
            {"damage", {0.5f * b, 1.1f * b}},          {"speed", {1 - 1 / (b + 0.8f), 1 - 1 / (b + 5)}},
            {"mobility", {2.0f / 3, 1 + 1 / (8 * b)}}, {"attackRange", {1 - b / 4, 1.25f}},
            {"bulletSpeed", {0.65f, 0.79f}},           {"attackDelay", {1.2f * f, 1.8f * f}},
        };
        for (auto& [stat, band] : expected) {
            SCOPED_TRACE(stat);
            const Band& s = seen[stat];
            // `slack` forgives float rounding at the edges; `reach` asks for at least one draw in
            // the lowest and highest tenth. With 100 even draws the chance of missing one tenth is
            // 0.9^100, about 0.00003, and the fixed seed keeps the result repeatable.
            const float slack = 1e-4f, reach = 0.1f * (band.hi - band.lo);
            EXPECT_GE(s.lo, band.lo - slack);
            EXPECT_LE(s.hi, band.hi + slack);
            // The bots spread over the whole band, so a wrong factor shows.
            EXPECT_LT(s.lo, band.lo + reach);
            EXPECT_GT(s.hi, band.hi - reach);
        }
        // Exact equality demands that each listed count turns up at least once and that no other
        // does.
        EXPECT_EQ(cannons, k.cannons);
    }
}

struct ModelPickCase {
    const char* name;
    int curShips, startCounts, bigShips, bots;
    // Equal bounds pin the number exactly: 30 and 30 with 30 bots means that none may get m0 or
    // m1.
    int minBig, maxBig;  // bots with a model of index 2 or more
    int numBigShips;     // -1: equals the number of big models
};

// Each row spawns its bots in one world, because the limit on big ships depends on a counter in
// the GameManager that carries over from bot to bot.
TEST(ShipLoadout, BotModelsLimitBigShipsEarlyInTheRotation) {
    const ModelPickCase cases[] = {
        {"early rotation: at most four big ships", 5, 3, 0, 10, 0, 4, -1},
        {"late rotation: no limit, none counted", 5, 4, 0, 10, 5, 10, 0},
        {"BigShips switch: every bot big, 6 becomes the last model", 0, 2, 1, 30, 30, 30, -1},
        // A store edited outside the game: the draw neither overflows nor leaves the model list.
        {"tampered CurShips", 2147483647, 4, 0, 10, 5, 10, 0},
    };
    for (const ModelPickCase& k : cases) {
        SCOPED_TRACE(k.name);
        TestWorld w(11);
        w.store.setInt("CurShips", k.curShips);
        w.store.setInt("StartCounts", k.startCounts);
        w.store.setInt("BigShips", k.bigShips);
        w.load(loadoutScene(kSixModels, 2));
        makePlayer(w);
        std::map<std::string, int> models;
        // A bot without a model is counted under "none", which the name check below then rejects.
        for (int i = 0; i < k.bots; ++i) models[modelName(spawnBot(w))]++;
        int big = 0;
        for (auto& [m, n] : models) {
            EXPECT_TRUE(m == "m0" || m == "m1" || m == "m2" || m == "m3" || m == "m4" || m == "m5") << m;
            if (m != "m0" && m != "m1") big += n;
        }
        EXPECT_GE(big, k.minBig);
        EXPECT_LE(big, k.maxBig);
        // Draws of 5 and 6 both land on m5.
        if (k.bigShips) {
            // Two draw results share m5 while m4 has one, so m5 should come up about twice as
            // often if the draws are even.
            EXPECT_GT(models["m5"], models["m4"]);
        }
        int counted = GameManager::Find(w.e())->numBigShips;
        // With -1 the counter must equal the big ships seen, but never more than 4. The switch row
        // makes 30 big bots and still expects 4.
        EXPECT_EQ(counted, k.numBigShips < 0 ? std::min(big, 4) : k.numBigShips);
        // A draw of 6 has to be turned into the last index, 5, before the list is read; otherwise
        // this message would appear.
        EXPECT_FALSE(w.e().log().contains("ship loadout: ship model 6 is not in skinShip (6 models)"));
    }
}

TEST(ShipLoadout, BigDamageTriplesHullAndRaisesDamageAfterTheModel) {
    // Same seed, same draws: only the switch differs.
    Controll* bots[2];
    // The worlds live outside the loop because the ships in `bots` belong to them. A world local
    // to the loop would be gone before the comparison.
    std::unique_ptr<TestWorld> worlds[2];
    for (int sw = 0; sw < 2; ++sw) {
        worlds[sw] = std::make_unique<TestWorld>(5);
        // The loop index is also the saved value: world 0 has the switch off and world 1 has it
        // on.
        worlds[sw]->store.setInt("BigDamage", sw);
        worlds[sw]->load(loadoutScene(kSixModels, 2));
        makePlayer(*worlds[sw]);
        bots[sw] = spawnBot(*worlds[sw]);
    }
    EXPECT_FLOAT_EQ(bots[1]->maxHp, bots[0]->maxHp * 3);
    EXPECT_FLOAT_EQ(bots[1]->damage, bots[0]->damage * 1.2f);
    // Equal speed, cannons and model show that the switch changes only hull and damage and does
    // not shift the random draws behind the others.
    EXPECT_FLOAT_EQ(bots[1]->speed, bots[0]->speed);
    EXPECT_EQ(bots[1]->cannons, bots[0]->cannons);
    EXPECT_EQ(modelName(bots[1]), modelName(bots[0]));
}

TEST(ShipLoadout, BotWithoutPlayerShipOrCaptainsStopsCleanly) {
    {
        TestWorld w;
        w.load(loadoutScene(kSixModels, 2));
        Controll* c = spawnBot(w);  // no Character yet
        EXPECT_TRUE(w.e().log().contains("SetShipSettingsBot: Ship has no player's ship to derive from"));
        // The bot loadout must stop before changing anything, so the ship keeps the template's
        // hull and gets no model.
        EXPECT_FLOAT_EQ(c->maxHp, 100);  // template values untouched
        EXPECT_EQ(c->Model.get(), nullptr);
    }
    {
        TestWorld w;
        w.load(loadoutScene(kSixModels, 0));
        makePlayer(w);
        Controll* c = spawnBot(w);
        // A missing captain comes after the model and does not undo it: the ship keeps its model
        // and only the captain is reported.
        EXPECT_NE(c->Model.get(), nullptr);
        EXPECT_TRUE(w.e().log().contains("ship loadout: captain 0 is not in skinCapitan (0 captains)"));
    }
}

// --- Tutorial enemy ---------------------------------------------------------------------------------

TEST(ShipLoadout, TutorialEnemyGetsFixedStatsAndKeepsNoMounts) {
    // Here the loadout component is part of the scene object, so it runs during the load and the
    // stats are ready before any frame. The overrides switch every kind of mount on first;
    // otherwise the zero and false results would prove nothing.
    TestWorld w;
    w.load(loadoutScene(kSixModels, 2, R"({"name": "Enemy", "prefab": "ship", "position": [0, 0, 30],
        "components": [{"type": "Controll", "cnippel": true, "cnippelCount": 2, "backMine": true,
                        "backMineCount": 1, "cannons": 3},
                       {"type": "SetShipSettingsTutorial"}]})"));
    Object* enemy = w.find("Enemy");
    Controll* c = enemy->getComponent<Controll>();
    EXPECT_EQ(c->cannons, 0);
    EXPECT_FALSE(c->cnippel);
    EXPECT_FALSE(c->backMine);
    EXPECT_FLOAT_EQ(c->accuracy, 10);
    EXPECT_FLOAT_EQ(c->damage, 0);
    // Template values are 10 damage and a delay of 2, so both of these must have been overwritten.
    EXPECT_FLOAT_EQ(c->attackDelay, 9999);
    EXPECT_FLOAT_EQ(c->maxHp, 65);
    EXPECT_FLOAT_EQ(c->speed, 1.5f);
    EXPECT_FLOAT_EQ(c->mobility, 6);
    EXPECT_FLOAT_EQ(c->attackRange, 15);
    EXPECT_EQ(modelName(c), "m2");
    // Either captain is accepted, as the scene offers two and the choice is not fixed.
    EXPECT_TRUE(seatedCaptain(c, "cap0") || seatedCaptain(c, "cap1"));

    c->enabled = false;  // the ship actor is not under test; the mounts start on their own
    // Counts and flags are cleared at load, but the seven mount objects only disappear once they
    // start, so a frame must pass before the group is empty.
    w.frames(1);
    EXPECT_EQ(enemy->getComponent<SetShipSettingsTutorial>(), nullptr);
    EXPECT_EQ(enemy->findChild("Cannons")->childCount(), 0);
}

// Two models make index 2 the first one past the end. The fixed stats must still be applied, with
// a hull of 65 instead of the template's 100, while the model stays null.
TEST(ShipLoadout, TutorialWithoutItsModelLogsAndKeepsTheHull) {
    TestWorld w;
    w.load(loadoutScene(
        {{10, 2, 5}, {10, 2, 5}}, 1,
        R"({"name": "Enemy", "prefab": "ship", "components": [{"type": "SetShipSettingsTutorial"}]})"));
    Controll* c = w.find("Enemy")->getComponent<Controll>();
    EXPECT_FLOAT_EQ(c->maxHp, 65);
    EXPECT_EQ(c->Model.get(), nullptr);
    EXPECT_TRUE(w.e().log().contains("ship loadout: ship model 2 is not in skinShip (2 models)"));
}
