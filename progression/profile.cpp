/*
 * Builds the profile's key names and prepares the store at menu load. The three battle switches go
 * back to 0 on each call, while the starting values are written only as long as "firstStart12"
 * reads 0.
 */
#include "progression/profile.h"

namespace {

void resetBattleSwitches(eng::ProfileStore& store) {
    store.setInt("Exp", 0);
    store.setInt("BigDamage", 0);
    store.setInt("BigShips", 0);
}

}  // namespace

std::string Profile::ShipKey(int32_t n) {
    return "Ship" + std::to_string(n);
}

std::string Profile::CapitanKey(int32_t n) {
    return "Capitan" + std::to_string(n);
}

std::string Profile::ShipStatKey(int32_t n, const std::string& stat) {
    return ShipKey(n) + stat;
}

void Profile::MenuLoad(eng::ProfileStore& store) {
    resetBattleSwitches(store);
    if (store.getInt("firstStart12") != 0) return;
    // The marker goes first: a profile that has it is taken as complete from then on.
    store.setInt("firstStart12", 1);
    store.setInt("level_count", 0);
    store.setInt("StartCounts", 0);
    store.setString("Nickname", "Player");
    store.setInt("Auto", 0);
    // Index 0 alone starts owned, here and for the captains below.
    for (int32_t n = 0; n < kShipModels; ++n) store.setInt(ShipKey(n), n == 0 ? 1 : 0);
    for (int32_t n = 0; n < kCapitans; ++n) store.setInt(CapitanKey(n), n == 0 ? 1 : 0);
    store.setInt("Gold", 0);
    // For example, n = 3 writes "Ship3maxHp" = 130, "Ship3damage" = 8 and "Ship3cannons" = 3.
    for (int32_t n = 0; n < kShipModels; ++n)
        for (size_t s = 0; s < kStats.size(); ++s)
            store.setInt(ShipStatKey(n, kStats[s]), kFirstStartStats[n][s]);
    resetBattleSwitches(store);
}
