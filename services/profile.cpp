#include "services/profile.h"

#include <algorithm>
#include <string_view>

namespace {

void resetBattleSwitches(eng::ProfileStore& store) {
    store.setInt(ProfileKey::Exp, 0);
    store.setInt(ProfileKey::BigDamage, 0);
    store.setInt(ProfileKey::BigShips, 0);
}

}  // namespace

std::string Profile::ShipKey(int32_t n) {
    return "Ship" + std::to_string(n);
}

std::string Profile::CapitanKey(int32_t n) {
    return "Capitan" + std::to_string(n);
}

std::string Profile::ShipStatKey(int32_t n, const char* stat) {
    return ShipKey(n) + stat;
}

int32_t Profile::SatAdd(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + int64_t{b};
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t Profile::Add(eng::ProfileStore& store, const std::string& key, int32_t delta) {
    const int32_t sum = SatAdd(store.getInt(key), delta);
    store.setInt(key, sum);
    return sum;
}

void Profile::MenuLoad(eng::ProfileStore& store) {
    // One durable write for the whole step: the first start's seventy values cost one sync instead of
    // one each, and a kill leaves either all of them or none.
    eng::ProfileStore::Batch batch(store);
    resetBattleSwitches(store);
    if (store.getInt(ProfileKey::firstStart12) != 0) {
        batch.commit();
        return;
    }
    for (const KeyRow& row : kKeys) {
        if (!row.firstStart || std::string_view(row.key) == ProfileKey::firstStart12) continue;
        if (row.isString)
            store.setString(row.key, row.firstString);
        else
            store.setInt(row.key, row.firstInt);
    }
    for (int32_t n = 0; n < kShipModels; ++n) store.setInt(ShipKey(n), n == 0 ? 1 : 0);
    for (int32_t n = 0; n < kCapitans; ++n) store.setInt(CapitanKey(n), n == 0 ? 1 : 0);
    for (int32_t n = 0; n < kShipModels; ++n)
        for (size_t s = 0; s < kStats.size(); ++s)
            store.setInt(ShipStatKey(n, kStats[s]), kFirstStartStats[n][s]);
    resetBattleSwitches(store);
    // The marker goes last: a run stopped part-way through (killed, disk full) leaves it unset, so
    // the next menu load writes the whole set again instead of taking a half-written profile as
    // complete (a player without ship model 0).
    store.setInt(ProfileKey::firstStart12, 1);
    batch.commit();
}
