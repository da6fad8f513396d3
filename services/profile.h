// The player profile: its keys, their first-start values, the sums read from it, and the step that
// runs on every menu load. The profile has no object in memory; every reader goes to the store by
// these keys at the moment it needs a value. The key texts are the persistent format: never rename.
// It sits on the services floor, below the battle (the loadout and the match manager read and write
// it) and the menus, which both stand on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/store.h"

// Every key of the profile. Composite keys are built by Profile::ShipKey, CapitanKey and ShipStatKey.
namespace ProfileKey {
inline constexpr const char* firstStart12 = "firstStart12";    // 1 once the first-start values exist
inline constexpr const char* Gold = "Gold";                    // the player's gold
inline constexpr const char* CurShips = "CurShips";            // index of the ship model sailed (0 … 5)
inline constexpr const char* CurCapitan = "CurCapitan";        // index of the player's captain (0 … 10)
inline constexpr const char* Nickname = "Nickname";            // string: the player's name in battle
inline constexpr const char* Auto = "Auto";                    // 1 = automatic fire on
inline constexpr const char* Sounds = "Sounds";                // 1 = sound muted
inline constexpr const char* level_count = "level_count";      // normal battles started
inline constexpr const char* StartCounts = "StartCounts";      // battle rotation: next battle scene
inline constexpr const char* TutorMenu = "TutorMenu";          // 1 once the menu tutorial is done
inline constexpr const char* TutorMenuGold = "TutorMenuGold";  // 1 once the menu tutorial's gold is paid
inline constexpr const char* place = "place";                  // player's place in the last battle
inline constexpr const char* kills = "kills";                  // ships the player sank in the last battle
inline constexpr const char* Exp = "Exp";                      // battle switch: every gain levels up
inline constexpr const char* BigShips = "BigShips";            // battle switch: bots get big models
inline constexpr const char* BigDamage = "BigDamage";          // battle switch: bots get 3x hull, 1.2x damage
}  // namespace ProfileKey

// The six per-ship upgrade stats, as they appear in "Ship" + n + stat.
namespace ShipStat {
inline constexpr const char* maxHp = "maxHp";
inline constexpr const char* damage = "damage";
inline constexpr const char* speed = "speed";
inline constexpr const char* cannons = "cannons";
inline constexpr const char* cnippel = "cnippel";
inline constexpr const char* backMine = "backMine";
}  // namespace ShipStat

class Profile {
public:
    static constexpr int kShipModels = 6;  // ship models the first start initialises
    static constexpr int kCapitans = 11;   // captains the first start initialises

    // One row per plain key: its kind and what the first start writes. Keys the first start leaves
    // missing read 0 (or "") until a Part writes them.
    struct KeyRow {
        const char* key;
        bool isString;
        bool firstStart;  // written by the first start
        int32_t firstInt;
        const char* firstString;
    };
    static constexpr std::array<KeyRow, 16> kKeys = {{
        {ProfileKey::firstStart12, false, true, 1, nullptr},
        {ProfileKey::level_count, false, true, 0, nullptr},
        {ProfileKey::StartCounts, false, true, 0, nullptr},
        {ProfileKey::Nickname, true, true, 0, "Player"},
        {ProfileKey::Auto, false, true, 0, nullptr},
        {ProfileKey::Gold, false, true, 0, nullptr},
        {ProfileKey::Exp, false, true, 0, nullptr},
        {ProfileKey::BigShips, false, true, 0, nullptr},
        {ProfileKey::BigDamage, false, true, 0, nullptr},
        {ProfileKey::CurShips, false, false, 0, nullptr},
        {ProfileKey::CurCapitan, false, false, 0, nullptr},
        {ProfileKey::Sounds, false, false, 0, nullptr},
        {ProfileKey::TutorMenu, false, false, 0, nullptr},
        {ProfileKey::TutorMenuGold, false, false, 0, nullptr},
        {ProfileKey::place, false, false, 0, nullptr},
        {ProfileKey::kills, false, false, 0, nullptr},
    }};

    // The upgrade stats, in the order the first start writes them.
    static constexpr std::array<const char*, 6> kStats = {ShipStat::maxHp,   ShipStat::damage,
                                                          ShipStat::speed,   ShipStat::cannons,
                                                          ShipStat::cnippel, ShipStat::backMine};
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
    static std::string ShipStatKey(int32_t n, const char* stat);

    // a + b clamped to the 32-bit range. Profile values may come from a store edited outside the
    // game, so every sum that involves one goes through here instead of overflowing.
    static int32_t SatAdd(int32_t a, int32_t b);
    // Reads `key`, adds `delta` (saturating), writes the sum back and returns it.
    static int32_t Add(eng::ProfileStore& store, const std::string& key, int32_t delta);

    // Runs on every menu load: resets the battle switches and writes the first-start values once.
    static void MenuLoad(eng::ProfileStore& store);
};
