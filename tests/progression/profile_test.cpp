/*
 * Checks the names and starting contents of the saved profile against an in-memory store. Keys are
 * spelled out as literals instead of being taken from the key builders, so renaming one fails here
 * even when the code that writes and reads it changes together. MenuLoad runs once on an empty
 * store for the first-start values, and twice on one store to separate what a later load keeps
 * from what it resets. Each load test builds its own store, so they can run in any order.
 */
#include "progression/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/store.h"

TEST(ProfileKeys, ComposeWithoutSeparatorOrLeadingZero) {
    EXPECT_EQ(Profile::ShipKey(0), "Ship0");
    EXPECT_EQ(Profile::ShipKey(5), "Ship5");
    EXPECT_EQ(Profile::CapitanKey(3), "Capitan3");
    EXPECT_EQ(Profile::CapitanKey(10), "Capitan10");
    EXPECT_EQ(Profile::ShipStatKey(3, "cnippel"), "Ship3cnippel");
    EXPECT_EQ(Profile::ShipStatKey(3, "damage"), "Ship3damage");
}

TEST(ProfileMenuLoad, FreshInstallGetsFirstStartValues) {
    eng::MemoryStore store;
    Profile::MenuLoad(store);

    struct IntCase {
        const char* key;
        int32_t value;
    };
    const std::vector<IntCase> cases = {
        {"firstStart12", 1},
        {"Gold", 0},
        {"Ship0", 1},
        {"Ship1", 0},
        {"Ship5", 0},
        {"Capitan0", 1},
        {"Capitan1", 0},
        {"Capitan10", 0},
        {"Auto", 0},
        {"level_count", 0},
        {"StartCounts", 0},
        {"Ship0cannons", 1},
        {"Ship1maxHp", 30},
        {"Ship1damage", 4},
        {"Ship2maxHp", 80},
        {"Ship3damage", 8},
        {"Ship3cannons", 3},
        {"Ship4maxHp", 180},
        {"Ship5maxHp", 250},
        {"Ship5damage", 10},
        {"Ship5cannons", 4},
        {"Ship5cnippel", 0},
        {"Ship5backMine", 0},
        {"Ship2speed", 0},
        // Never written: readers get 0.
        {"CurShips", 0},
        {"CurCapitan", 0},
        {"Sounds", 0},
        {"TutorMenu", 0},
        {"Exp", 0},
        {"BigShips", 0},
        {"BigDamage", 0},
    };
    // A missing key also reads as 0, so a row expecting 0 cannot tell a stored zero from an absent
    // key; the entry count and the name check below cover that.
    for (const auto& c : cases) EXPECT_EQ(store.getInt(c.key), c.value) << c.key;
    EXPECT_EQ(store.getString("Nickname"), "Player");

    // Exactly the documented keys exist: 1 marker, 4 counters/settings, Nickname, Gold,
    // 6 + 11 ownership keys, 36 upgrade values and the 3 battle switches.
    EXPECT_EQ(store.entries().size(), 1u + 3u + 1u + 1u + 6u + 11u + 36u + 3u);
    // The count alone would still match if one of these keys replaced an expected one.
    for (const char* k : {"CurShips", "CurCapitan", "Sounds", "TutorMenu", "place", "kills"})
        for (const auto& e : store.entries()) EXPECT_NE(e.key, k) << "must stay unwritten";
}

TEST(ProfileMenuLoad, LaterLoadsKeepTheProfileAndResetTheSwitches) {
    eng::MemoryStore store;
    Profile::MenuLoad(store);
    // Each value differs from its first-start default, such as 60 against 30 for Ship1maxHp, so a
    // load that wrote the defaults again would show.
    store.setInt("Gold", 500);
    store.setInt("Ship2", 1);
    store.setInt("Ship1maxHp", 60);
    store.setString("Nickname", "Captain");
    store.setInt("StartCounts", 2);
    // The first load leaves the switches at 0, so they must be raised here for the reset to be
    // visible.
    for (const char* sw : {"Exp", "BigShips", "BigDamage"}) store.setInt(sw, 1);

    Profile::MenuLoad(store);

    EXPECT_EQ(store.getInt("Gold"), 500);
    EXPECT_EQ(store.getInt("Ship2"), 1);
    EXPECT_EQ(store.getInt("Ship1maxHp"), 60);
    EXPECT_EQ(store.getString("Nickname"), "Captain");
    EXPECT_EQ(store.getInt("StartCounts"), 2);
    for (const char* sw : {"Exp", "BigShips", "BigDamage"}) EXPECT_EQ(store.getInt(sw), 0) << sw;
}
