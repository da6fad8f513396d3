/*
 * Checks how Profile names its keys, fills a store on the first MenuLoad, treats the same store on
 * later loads, and adds to counters without overflow. The tests run against in-memory stores, so
 * none depends on another's state. The key names and first-start values are written out as
 * literals here, so a change to either in Profile has to be matched in these tables. The last test
 * cuts the first load short at successive writes and compares the repaired profile with one loaded
 * in a single go.
 */
#include "services/profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/store.h"

TEST(ProfileKeys, ComposeWithoutSeparatorOrLeadingZero) {
    EXPECT_EQ(Profile::ShipKey(0), "Ship0");
    EXPECT_EQ(Profile::ShipKey(5), "Ship5");
    EXPECT_EQ(Profile::CapitanKey(3), "Capitan3");
    // A two-digit index is appended as it is, with no padding: 10 gives "Capitan10", the last of
    // the eleven keys 0 to 10.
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
    for (const auto& c : cases) EXPECT_EQ(store.getInt(c.key), c.value) << c.key;
    EXPECT_EQ(store.getString("Nickname"), "Player");

    // Exactly the documented keys exist: 1 marker, 4 counters/settings, Nickname, Gold,
    // 6 + 11 ownership keys, 36 upgrade values and the 3 battle switches.
    EXPECT_EQ(store.entries().size(), 1u + 3u + 1u + 1u + 6u + 11u + 36u + 3u);
    // getInt gives 0 both for a missing key and for a stored 0, so the table above cannot tell
    // them apart; the entry list can.
    for (const char* k : {"CurShips", "CurCapitan", "Sounds", "TutorMenu", "place", "kills"})
        for (const auto& e : store.entries()) EXPECT_NE(e.key, k) << "must stay unwritten";
}

TEST(ProfileMenuLoad, LaterLoadsKeepTheProfileAndResetTheSwitches) {
    eng::MemoryStore store;
    Profile::MenuLoad(store);
    // These values differ from the first-start ones (Gold 500 against 0, Ship1maxHp 60 against
    // 30), so a second load that ran the first-start writes again would show.
    store.setInt("Gold", 500);
    store.setInt("Ship2", 1);
    store.setInt("Ship1maxHp", 60);
    store.setString("Nickname", "Captain");
    store.setInt("StartCounts", 2);
    // Set to 1 first, because a switch still at 0 would pass the check below even if the second
    // load left it alone.
    for (const char* sw : {"Exp", "BigShips", "BigDamage"}) store.setInt(sw, 1);

    Profile::MenuLoad(store);

    EXPECT_EQ(store.getInt("Gold"), 500);
    EXPECT_EQ(store.getInt("Ship2"), 1);
    EXPECT_EQ(store.getInt("Ship1maxHp"), 60);
    EXPECT_EQ(store.getString("Nickname"), "Captain");
    EXPECT_EQ(store.getInt("StartCounts"), 2);
    for (const char* sw : {"Exp", "BigShips", "BigDamage"}) EXPECT_EQ(store.getInt(sw), 0) << sw;
}

TEST(ProfileSums, SaturateAtTheEdgesOfTheRange) {
    struct Case {
        int32_t a, b, sum;
    };
    // Both edges are covered from either side: INT32_MAX - 1 plus 1 lands exactly on the limit,
    // while INT32_MAX plus 1 would pass it and is held there. Opposite extremes need no clamping:
    // 2147483647 - 2147483648 = -1.
    const std::vector<Case> cases = {{INT32_MAX, 1, INT32_MAX},
                                     {INT32_MAX - 1, 1, INT32_MAX},
                                     {INT32_MIN, -1, INT32_MIN},
                                     {INT32_MAX, INT32_MAX, INT32_MAX},
                                     {INT32_MIN, INT32_MIN, INT32_MIN},
                                     {INT32_MAX, INT32_MIN, -1},
                                     {5, -7, -2}};
    for (const auto& c : cases) EXPECT_EQ(Profile::SatAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;

    eng::MemoryStore store;
    store.setInt("Gold", INT32_MAX - 10);
    EXPECT_EQ(Profile::Add(store, "Gold", 100), INT32_MAX);
    EXPECT_EQ(store.getInt("Gold"), INT32_MAX);
    // The exact 0 shows that the clamped sum was what got stored: 2147483647 - 2147483647.
    EXPECT_EQ(Profile::Add(store, "Gold", -INT32_MAX), 0);
    EXPECT_EQ(Profile::Add(store, "TutorMenu", 1), 1) << "a missing key reads 0";
}

namespace {

// A store whose writes start failing after `budget` of them, as when the game is killed or the disk
// fills part-way through the first start.
class FailingStore : public eng::MemoryStore {
public:
    // The number of writes that still succeed. With 2, two go through and the third throws, as
    // does each one after it until the budget is raised.
    int budget = 0;
    void setInt(const std::string& key, int32_t value) override {
        // Spending comes before the base call, so a refused write leaves the store as it was.
        spend();
        MemoryStore::setInt(key, value);
    }
    void setString(const std::string& key, const std::string& value) override {
        spend();
        MemoryStore::setString(key, value);
    }

private:
    void spend() {
        if (budget-- <= 0) throw eng::StoreError("disk full");
    }
};

}  // namespace

TEST(ProfileMenuLoad, FirstStartCutShortIsCompletedByTheNextLoad) {
    eng::MemoryStore whole;
    Profile::MenuLoad(whole);
    const auto expected = whole.entries();

    // Cut 0 fails the very first write, and each round lets one more through. The loop relies on
    // MenuLoad letting StoreError out: a normal return is taken to mean that the whole first start
    // fitted.
    for (int cut = 0;; ++cut) {
        FailingStore store;
        store.budget = cut;
        try {
            Profile::MenuLoad(store);
        } catch (const eng::StoreError&) {
            // The same store goes on with whatever was written before the cut, now with far more
            // budget than a load needs.
            store.budget = 1 << 20;
            Profile::MenuLoad(store);
            const auto got = store.entries();
            // ASSERT rather than EXPECT, since the loop below indexes both lists by the same
            // position.
            ASSERT_EQ(got.size(), expected.size()) << "cut after " << cut << " writes";
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].key, expected[i].key);
                EXPECT_EQ(got[i].intValue, expected[i].intValue) << got[i].key << ", cut after " << cut;
                EXPECT_EQ(got[i].stringValue, expected[i].stringValue) << got[i].key;
            }
            continue;
        }
        break;  // the budget covered the whole first start
    }
}
