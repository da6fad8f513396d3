/*
 * Runs a battle from the spawning of its ships to the request for the reward scene. onStart sets
 * up the danger zone and calls Respawn, which turns spawn points into one player ship and the
 * bots; from then on onFrame shrinks the zone and watches for the end. The ships report back
 * through Controll, which passes in kills, losses and experience, reads zoneRadial for its zone
 * damage and sets timerEnd when the player's ship sinks. Outside the tutorial a positive timerEnd
 * ends the battle: the result is saved first, and the scene changes after a short wait.
 */
#include "battle/game_manager.h"

#include <algorithm>
#include <vector>

#include "battle/controll.h"
#include "battle/hud.h"
#include "battle/ship_loadout.h"
#include "platform/decimal.h"
#include "services/metrica.h"
#include "services/profile.h"

namespace {

// Null when the scene has no host object or the host lacks the component; callers then skip the
// event and the battle goes on.
Metrica* findMetrica(eng::Engine& e) {
    eng::Object* host = e.find("AnalyticsHost");
    return host ? host->getComponent<Metrica>() : nullptr;
}

// The level factor as the log shows it: its shortest decimal form ("1", "0.82", "0.4").
std::string decimal(float v) {
    return eng::generalDecimal(v);  // as a stream prints it
}

}  // namespace

void GameManager::describe(eng::TypeBuilder<GameManager>& b) {
    b.field("GameScene", &GameManager::GameScene)
        .field("Tutorial", &GameManager::Tutorial)
        .field("ShipController", &GameManager::ShipController)
        .field("Effects", &GameManager::Effects)
        .field("skinShip", &GameManager::skinShip)
        .field("skinCapitan", &GameManager::skinCapitan)
        .field("SkillPanel", &GameManager::SkillPanel)
        .field("Character", &GameManager::Character)
        .field("dangeonZone", &GameManager::dangeonZone)
        .field("startRadial", &GameManager::startRadial)
        .field("minRadial", &GameManager::minRadial)
        .field("speedZone", &GameManager::speedZone)
        .field("zoneRadial", &GameManager::zoneRadial)
        .field("numerPlayers", &GameManager::numerPlayers)
        .field("numerKills", &GameManager::numerKills)
        .field("allPlayers", &GameManager::allPlayers)
        .field("Canvas", &GameManager::Canvas)
        .field("levelProgress", &GameManager::levelProgress)
        .field("textLevel", &GameManager::textLevel)
        .field("pivotEnemy", &GameManager::pivotEnemy)
        .field("endStart", &GameManager::endStart)
        .field("levelName", &GameManager::levelName)
        .field("timerEnd", &GameManager::timerEnd)
        .field("numBigShips", &GameManager::numBigShips)
        .field("exp", &GameManager::exp)
        .field("level", &GameManager::level)
        .field("timer", &GameManager::timer)
        .field("leave", &GameManager::leave)
        .field("grandExp", &GameManager::grandExp)
        .op("LevelFinish", &GameManager::LevelFinish)
        .op("GetExp", &GameManager::GetExp)
        .op("SetKills", &GameManager::SetKills)
        .op("SetPlayers", &GameManager::SetPlayers)
        .op("CheckAuto", &GameManager::CheckAuto)
        .op("ButtonAutoAttack", &GameManager::ButtonAutoAttack)
        .op("ButtonFire", &GameManager::ButtonFire);
}
REGISTER_COMPONENT(GameManager);

// Looked up by object name on each call, so callers must be ready for null.
GameManager* GameManager::Find(eng::Engine& e) {
    eng::Object* o = e.find("GameManager");
    return o ? o->getComponent<GameManager>() : nullptr;
}

// Falls by about 11 points per place and drops the fraction: place 2 gives 110 - 22.2, stored as
// 87, and place 9 gives 10. First place is set apart because the formula would give it only 98.
int32_t GameManager::ProgressForPlace(int32_t place) {
    if (place == 1) return 100;
    return static_cast<int32_t>(110.0f - 100.0f * static_cast<float>(place) / 9.0f);
}

void GameManager::onStart() {
    if (!GameScene) return;
    eng::Engine& e = engine();
    levelProgress = e.find("levelProgress");
    textLevel = e.find("textLevel");
    Canvas = e.find("Canvas");
    pivotEnemy = e.find("_PivotEnemy");

    const std::string& scene = e.sceneName();
    if (scene == "1")
        levelName = "ice";
    else if (scene == "2")
        levelName = "summer";
    else if (scene == "3")
        levelName = "storm";

    // The count goes up before the ships exist: the bot loadout reads it.
    if (scene != "0") {
        const int32_t count = Profile::Add(e.store(), ProfileKey::level_count, 1);
        if (Metrica* m = findMetrica(e)) m->level_start(1, levelName, count);
    }

    zoneRadial = startRadial;
    if (eng::Object* zoneTpl = dangeonZone.get()) {
        // From here on the field holds the live copy instead of the template, so the scaling in
        // onFrame never touches the template.
        dangeonZone = e.clone(*zoneTpl, eng::Vec3{}, zoneTpl->rotation());
        // Drawn at its radius from the start: a zone that never shrinks (the tutorial's) would otherwise
        // stay a one-unit red pillar in the middle of the sea.
        if (eng::Object* z = dangeonZone.get()) z->setLocalScale(eng::Vec3{zoneRadial, 1, zoneRadial});
    } else {
        e.log().write("GameManager: no dangeonZone template");
    }

    Respawn();

    // Any nonzero stored Exp turns on the boost that makes each gain in GetExp a full level.
    if (e.store().getInt(ProfileKey::Exp) != 0) grandExp = 1;
}

void GameManager::Respawn() {
    eng::Engine& e = engine();
    eng::Object* tpl = ShipController.get();
    if (!tpl || !tpl->getComponent<Controll>()) {
        e.log().write("GameManager: ShipController is missing or has no Controll; no ships spawned");
        return;
    }
    std::vector<eng::ObjectRef> points;
    for (eng::Object* p : e.findAllWithTag("Respawn")) points.push_back(p);
    const int32_t n = static_cast<int32_t>(points.size());
    // Used points are remembered here as well as destroyed: a point that cannot be destroyed at
    // once (a child of this object) must not be picked twice, nor make the pick loop endless.
    std::vector<bool> used(points.size(), false);

    for (int32_t r = n; r >= 1; --r) {
        // A point placed under another point goes with it; once no point is left the pick below
        // would never end, so the spawn stops with the ships it has.
        bool anyLeft = false;
        for (int32_t k = 0; k < n && !anyLeft; ++k) anyLeft = !used[k] && points[k];
        if (!anyLeft) {
            e.log().write("GameManager: no spawn point left for " + std::to_string(r) + " more ships");
            break;
        }
        int32_t i = e.random().rangeInt(0, n);
        while (used[i] || !points[i]) i = e.random().rangeInt(0, n);
        used[i] = true;
        eng::Object* point = points[i].get();
        eng::Object* ship = e.clone(*tpl, point->position(), tpl->rotation());
        // The first pass makes the player's ship. Since its point is drawn at random like the
        // others, the player's starting place varies.
        if (r == n) {
            Character = ship;
            ship->addComponent<SetShipSettings>();
        } else {
            // The bot flag must be in place before the bot loadout and the info bar look at it.
            if (Controll* c = ship->getComponent<Controll>()) c->Bot = true;
            ship->addComponent<SetShipSettingsBot>();
        }
        e.destroyNow(point);
    }

    // Controll::onStart copies this list as its candidate targets. It is gathered by tag, so it
    // and the ship count cover every object tagged "Player", not just the clones made above.
    allPlayers.clear();
    std::vector<eng::Object*> ships = e.findAllWithTag("Player");
    for (eng::Object* s : ships) allPlayers.push_back(s);
    SetPlayers(static_cast<int32_t>(ships.size()));
}

void GameManager::onFrame() {
    if (!GameScene) return;
    const float t = engine().time().frameTime;
    timer += t;

    if (zoneRadial > minRadial) {
        // The last step may end slightly below minRadial, by less than one frame's shrink; after
        // that the radius stays put.
        zoneRadial -= speedZone * t;
        const eng::Vec3 scale{zoneRadial, 1, zoneRadial};
        if (eng::Object* z = dangeonZone.get()) z->setLocalScale(scale);
        if (eng::Object* p = pivotEnemy.get()) p->setLocalScale(scale);
    }

    // The endStart test lets the countdown run: without it timerEnd would be set back to 0.01
    // every frame and never reach 2.5.
    if (numerPlayers <= 1 && !endStart) timerEnd = 0.01f;

    if (timerEnd > 0 && !Tutorial) {
        // Saved in the first frame of the ending, while the ship count still describes the finish.
        // If the player's ship sinks during the wait, Controll::Death only restarts the countdown;
        // endStart keeps the saved result from being written again.
        if (!endStart) LevelFinish("SaveParams");
        endStart = true;
        timerEnd += t;
        // Asked once: if "Reward" cannot load the battle stays, and asking every frame would only
        // repeat the loader's complaint.
        if (timerEnd > 2.5f && !rewardRequested_) {
            rewardRequested_ = true;
            LevelFinish("EndScene");
        }
    }
}

void GameManager::LevelFinish(std::string stage) {
    eng::Engine& e = engine();
    if (stage == "SaveParams") {
        const int32_t p = numerPlayers > 1 ? numerPlayers : 1;
        // The count alone cannot tell a win from a lost last duel. If the player sinks with one
        // rival afloat, Death lowers the count to 1, but player() is null, so the place becomes 2.
        // The clamp above covers a count of 0, when the last ships sink together.
        const int32_t place = (p <= 2 && !player()) ? 2 : p;
        e.store().setInt(ProfileKey::place, place);
        e.store().setInt(ProfileKey::kills, numerKills);
        // Leaving outranks the place, so a player who leaves while first is still reported as
        // "leave".
        const std::string result = leave == 1 ? "leave" : (place == 1 ? "win" : "lose");
        const int32_t progress = ProgressForPlace(place);
        if (e.sceneName() != "0")
            if (Metrica* m = findMetrica(e))
                m->level_finish(1, levelName, e.store().getInt(ProfileKey::level_count), result, progress,
                                static_cast<int>(timer), 0);
    } else if (stage == "EndScene") {
        e.loadScene("Reward");
    } else if (stage == "EndTutorial") {
        e.loadScene("1");
    }
}

void GameManager::GetExp(float ex) {
    if (Tutorial) return;
    // Each level takes 6% off a gain, down to a floor of 40% reached at level 10. At level 3 the
    // factor is 0.82, so a barrel worth 40 adds 32.8.
    const float k = std::max(0.4f, 1.0f - 0.06f * static_cast<float>(level));
    engine().log().detail(decimal(k));
    exp += k * ex;
    // 110 is simply past the threshold of 100, so with the boost on even the smallest gain raises
    // the level.
    if (grandExp >= 1) exp = 110;

    LevelProgress* bar = levelProgress ? levelProgress->getComponent<LevelProgress>() : nullptr;
    if (exp < 100) {
        if (bar) bar->SetFill(exp / 100);
        return;
    }
    // One level per gain at most; what went beyond 100 is lost.
    exp = 0;
    level += 1;
    if (eng::Object* t = textLevel.get())
        if (auto* label = t->getComponent<eng::Text>()) label->text = "等级 " + std::to_string(level);
    eng::Object* canvas = Canvas.get();
    eng::Object* panelTpl = SkillPanel.get();
    if (canvas && panelTpl) {
        eng::Object* panel = engine().clone(*panelTpl, canvas->position(), panelTpl->rotation(), canvas);
        // The clone was placed by world position and the template's rotation; resetting the local
        // values centres it on the canvas at its parent's scale.
        panel->setLocalScale({1, 1, 1});
        panel->setLocalPosition({0, 0, 0});
    } else {
        engine().log().write("GameManager: no Canvas or SkillPanel for the level-up panel");
    }
    if (bar) bar->SetFill(0);
}

void GameManager::SetKills(int32_t n) {
    numerKills += n;
    setLabel("t_kills", std::to_string(numerKills));
}

// Takes a change, not a total: Respawn adds the whole fleet and each Controll::Death passes -1.
// onFrame ends the battle on this count, so a ship must be taken off exactly once.
void GameManager::SetPlayers(int32_t n) {
    numerPlayers += n;
    setLabel("t_players", std::to_string(numerPlayers));
}

// Copies the stored setting to the ship and the button. Controll::onStart calls it right after
// setting Character, because without a ship afloat it does nothing.
void GameManager::CheckAuto() {
    Controll* c = player();
    if (!c) return;
    const bool on = engine().store().getInt(ProfileKey::Auto) == 1;
    c->AutoAttack = on;
    // The label names what a press will do, not the current state: it reads "off" while
    // auto-attack is on. The colour shows the state, green for on.
    setLabel("textAuto", on ? "关" : "开");
    const eng::Color color = on ? eng::Color{0, 1, 0, 1} : eng::Color{1, 0.25f, 0, 1};
    for (const char* name : {"textAuto", "Textaaa"})
        if (eng::Object* o = engine().find(name))
            if (auto* label = o->getComponent<eng::Text>()) label->color = color;
    if (eng::Object* o = engine().find("ButtonAuto"))
        if (auto* image = o->getComponent<eng::Image>()) image->color = color;
}

void GameManager::ButtonAutoAttack() {
    Controll* c = player();
    if (!c) return;
    // Only the store is flipped here; CheckAuto then reads it back, so ship, label and saved
    // setting cannot disagree.
    engine().store().setInt(ProfileKey::Auto, c->AutoAttack ? 0 : 1);
    CheckAuto();
}

void GameManager::ButtonFire() {
    // DoFire checks the reload itself, so a press that comes too early has no effect.
    if (Controll* c = player()) c->DoFire();
}

// Null as soon as the ship has sunk, even while Character still refers to it; LevelFinish relies
// on this to recognise a defeat.
Controll* GameManager::player() const {
    eng::Object* ship = Character.get();
    if (!Controll::IsAfloat(ship)) return nullptr;
    return ship->getComponent<Controll>();
}

// A scene without the label is fine: the text is skipped and the counters keep their values.
void GameManager::setLabel(const std::string& objectName, const std::string& text) {
    if (eng::Object* o = engine().find(objectName))
        if (auto* label = o->getComponent<eng::Text>()) label->text = text;
}
