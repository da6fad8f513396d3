// The player profile: key names and the step that runs on every menu load. The profile has no
// object in memory; every reader goes to the store by these keys at the moment it needs a value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/store.h"

class Profile {
public:
    static constexpr int kShipModels = 6;  // ship models the first start initialises
    static constexpr int kCapitans = 11;   // captains the first start initialises

    // The six per-ship upgrade stats, in the order the first start writes them.
    static constexpr std::array<const char*, 6> kStats = {"maxHp",   "damage",  "speed",
                                                          "cannons", "cnippel", "backMine"};
    // First-start upgrade values by ship model, columns in the order of kStats.
    static constexpr std::array<std::array<int32_t, 6>, kShipModels> kFirstStartStats = {{
        {0, 0, 0, 1, 0, 0},
        {30, 4, 0, 2, 0, 0},
        {80, 6, 0, 2, 0, 0},
        {130, 8, 0, 3, 0, 0},
        {180, 10, 0, 4, 0, 0},
        {250, 10, 0, 4, 0, 0},
    }};

    // "Ship" + n: ownership of ship model n.
    static std::string ShipKey(int32_t n);
    // "Capitan" + n: ownership of captain n.
    static std::string CapitanKey(int32_t n);
    // "Ship" + n + stat: upgrade value of a stat of ship model n, e.g. "Ship3damage".
    static std::string ShipStatKey(int32_t n, const std::string& stat);

    // Runs on every menu load: resets the battle switches and writes the first-start values once.
    static void MenuLoad(eng::ProfileStore& store);
};
