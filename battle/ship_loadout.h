// Ship loadout: the set-up components that turn a clone of the ship template into the player's
// ship, a bot or the tutorial enemy, and the ship model component that places the mounts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

class Controll;

// The player's ship: the current model's upgrades from the profile, then model and captain.
// All work happens on load; then the component removes itself.
class SetShipSettings : public eng::Component {
public:
    static void describe(eng::TypeBuilder<SetShipSettings>&) {}
    void onLoad() override;
};

// A bot ship: stats derived from the player's finished ship and the number of battles played.
class SetShipSettingsBot : public eng::Component {
public:
    static void describe(eng::TypeBuilder<SetShipSettingsBot>&) {}
    void onLoad() override;
};

// The tutorial enemy: fixed, harmless stats.
class SetShipSettingsTutorial : public eng::Component {
public:
    static void describe(eng::TypeBuilder<SetShipSettingsTutorial>&) {}
    void onLoad() override;
};

class OnModelShip;

// The mounts of a counted stat ("cannons", "cnippel", "backMine") that the player's ship of `model`
// fights with when the profile holds `bonus` for it: the template's count plus the bonus (chain shot
// and mines only once one is bought), cut to the model's limit, as SetShipSettings and SetShipSkin
// leave it. The menu shows and sells what this gives. -1 for any other stat.
int32_t PlayerMountCount(const Controll& tmpl, const OnModelShip& model, const std::string& stat,
                         int32_t bonus);

// On the root of each ship model template: the model's limits, shop data and marker positions.
class OnModelShip : public eng::Component {
public:
    int32_t maxCannons = 0;     // most numbered cannons; also the cannon upgrade's upper limit
    int32_t maxCnippel = 0;     // most bow chain-shot cannons
    int32_t maxBackMine = 0;    // most stern mine layers
    std::string Icon;           // the model's picture in the shop
    int32_t Price = 0;          // gold
    eng::ObjectRef CannonsPos;  // the menu preview's cannon dummies; removed on a battle ship
    eng::ObjectRef Capitan;     // captain seat marker
    eng::ObjectRef cnippelCannon, cnippelCannon2, cnippelCannon3, cnippelCannon4, cnippelCannon5;
    eng::ObjectRef mineCannon, mineCannon2, mineCannon3, mineCannon4, mineCannon5;
    eng::ObjectRef c1, c2, c3, c4, c5, c6, c7, c8, c9, c10;

    static void describe(eng::TypeBuilder<OnModelShip>& b);

    // Moves the mounts and the captain seat of the ship this model was just put on (the model's
    // parent's parent) to the model's markers and copies the model's limits to its Controll.
    void SetCannonsPos();

    // The marker for a mount of the cannon group, by the mount's name; null when the name is not a
    // mount name. `always` tells whether the mount moves even without its marker set.
    const eng::ObjectRef* markerFor(const std::string& mountName, bool* always) const;
};
