// The match manager: one per scene, on the object "GameManager". In a battle scene it spawns the
// ships, shrinks the danger zone, counts ships and kills, turns experience into levels, reports the
// battle to analytics, records the result in the profile and loads "Reward". In the menu it only
// holds the template lists.
#pragma once

#include <cstdint>
#include <string>

#include "battle/ship_index.h"
#include "platform/engine.h"
#include "platform/registry.h"

class Controll;

class GameManager : public eng::Component {
public:
    bool GameScene = false;         // battle scene: the start and frame steps run only then
    bool Tutorial = false;          // tutorial battle: no experience, no automatic end
    eng::ObjectRef ShipController;  // the ship template; every ship is a clone of it
    eng::ObjectList Effects;        // 0 splash, 1 muzzle, 2 impact, 3 barrel pickup, 4 sinking ship
    eng::ObjectList skinShip;       // ship models by ship model index
    eng::ObjectList skinCapitan;    // captain figures by captain index
    eng::ObjectRef SkillPanel;      // level-up skill panel template
    eng::ObjectRef Character;       // the player's ship
    eng::ObjectRef dangeonZone;     // zone visual: the template, replaced by its clone on start
    float startRadial = 0;          // zone radius at the start, world units
    float minRadial = 0;            // radius where the zone stops shrinking
    float speedZone = 0;            // shrink speed, units per second
    float zoneRadial = 0;           // current zone radius
    int32_t numerPlayers = 0;       // ships afloat
    int32_t numerKills = 0;         // ships the player sank in this battle
    eng::ObjectList allPlayers;     // every ship right after the spawn (sunk ones read as absent)
    eng::ObjectRef Canvas;          // battle UI root ("Canvas")
    eng::ObjectRef levelProgress;   // level bar ("levelProgress", carries LevelProgress)
    eng::ObjectRef textLevel;       // level label ("textLevel")
    eng::ObjectRef pivotEnemy;      // "_PivotEnemy", scaled with the zone
    bool endStart = false;          // the end of the battle has begun
    std::string levelName;          // analytics name: "ice", "summer" or "storm"
    float timerEnd = 0;             // end-of-battle timer, seconds; 0 = not begun
    int32_t numBigShips = 0;        // bots given a big ship model
    float exp = 0;                  // experience toward the next level, 0 .. below 100
    int32_t level = 0;              // the player's level in this battle
    float timer = 0;                // seconds since the battle started
    int32_t leave = 0;              // 1 once the player left with the exit button
    int32_t grandExp = 0;           // 1: every experience gain gives a level-up

    static void describe(eng::TypeBuilder<GameManager>& b);

    void onStart() override;
    void onFrame() override;

    void Respawn();
    void LevelFinish(std::string stage);
    void GetExp(float ex);
    void SetKills(int32_t n);
    void SetPlayers(int32_t n);
    void CheckAuto();
    void ButtonAutoAttack();
    void ButtonFire();

    // Progress reported for a place: 100 for the winner, else 110 - 100 * place / 9 (float, truncated).
    static int32_t ProgressForPlace(int32_t place);
    // The component on the object "GameManager", or null.
    static GameManager* Find(eng::Engine& e);

    // Where the ships of a ship's copy of `allPlayers` are, for its target searches: the ships adopt
    // their copy at their start.
    ShipIndex& shipIndex() { return shipIndex_; }

private:
    Controll* player() const;
    void setLabel(const std::string& objectName, const std::string& text);
    bool rewardRequested_ = false;
    ShipIndex shipIndex_;
};
