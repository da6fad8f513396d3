// Upgrades of the menu's ship panel "StatsShip": one row per ship stat of the current ship, the
// confirmation window each row opens, and an empty marker component. The bonuses bought are stored
// per ship model in the profile ("Ship" + n + stat) and added to the ship template's stats in battle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

// The level of a stat: its stored bonus in whole steps, truncated toward zero. False (and no level)
// when the bonus per step is not positive: such a row can never be stepped.
bool UpgradeLevel(int32_t bonus, int32_t perStep, int32_t* level);

// One upgrade row of "StatsShip".
class ButtonUpgrade : public eng::Component {
public:
    std::string PrefName;  // stat name: "damage", "maxHp", "speed", "cannons", "cnippel", "backMine"
    int32_t Price = 0;     // gold per step, the same for every step
    // Steps allowed. The counted rows work it out on start: the steps that still add a mount the ship
    // fights with, from the template's count up to the current model's limit.
    int32_t MaxLevel = 0;
    int32_t numberPlus = 0;       // bonus added per step; must be positive
    eng::ObjectRef upgradeArrow;  // child "upgradeArrow": an image shown while a step is possible
    eng::ObjectRef bgPrice;       // child "BgPrice"
    eng::ObjectRef tPrice;        // child "t_price": the price label
    eng::ObjectRef ico;           // child "ico": the stat's icon
    int32_t FromV = 0;            // the stat's present value as shown

    static void describe(eng::TypeBuilder<ButtonUpgrade>& b);
    // Reads the values and fills the row; run again after each purchase and when the ship changes.
    void onStart() override;
    // Offers the arrow and the button only while a step is possible.
    void onFrame() override;
    // The row's button: opens the confirmation window.
    void UpgradeThis();

    // Whether one more step of this row is possible now: affordable and below the limit.
    bool StepPossible();

private:
    // The current ship ("CurShips") when it is in the scene's ship list, else -1 with a log line once:
    // a profile edited outside the game must not make the row build keys for, or sell steps of, a
    // ship that does not exist.
    int32_t currentShip();

    bool warnedStep_ = false;  // the bad numberPlus was logged
    bool warnedShip_ = false;  // the bad "CurShips" was logged
    int32_t ships_ = 0;        // ship models in the scene's list, as found on start
};

// The confirmation window, cloned from the menu manager's template for each opening.
class UpgradeWindow : public eng::Component {
public:
    eng::ObjectRef t_from;  // label: value before the step
    eng::ObjectRef t_to;    // label: value after the step
    eng::ObjectRef ico;     // image: the stat's icon
    eng::ObjectRef price;   // label: the price
    int32_t vFrom = 0;      // present value
    int32_t vCount = 0;     // bonus per step (the row's numberPlus)
    std::string PrefName;   // the full profile key, "Ship" + ship number + stat name
    int32_t Price = 0;      // gold per step
    int32_t MaxLevel = 0;   // steps allowed

    static void describe(eng::TypeBuilder<UpgradeWindow>& b);
    void Fill();
    void BuyThis();
    void CancelButton();
};

// Carries no behaviour.
class OnButtonUpgrade : public eng::Component {
public:
    static void describe(eng::TypeBuilder<OnButtonUpgrade>&) {}
};
