// The shop on a tiny menu scene: the grids as the profile fills them, pressing owned and not-owned
// items, buying with just enough and with one gold too few, the cheapest-price search, and ownership
// values the game never writes.
#include <gtest/gtest.h>

#include "menu_fixture.h"

using namespace menu_fixture;
using eng::Object;

namespace {

std::string label(Object* o) {
    return o->getComponent<eng::Text>()->text;
}

bool hasPriceTag(Object* item) {
    Object* tag = item->findChild("PriceTag");
    return tag && !tag->destroyPending();
}

}  // namespace

TEST(ShopGrid, FilledFromTheTemplatesAndTheProfile) {
    Menu m([](eng::ProfileStore& s) { s.setInt(Profile::ShipKey(2), 1); });
    Object* ships = m.mm().ContentShip.get();
    Object* capitans = m.mm().ContentCapitan.get();
    ASSERT_EQ(ships->childCount(), kShips);
    ASSERT_EQ(capitans->childCount(), kCapitans);
    for (int i = 0; i < kShips; ++i) {
        Object* item = ships->child(i);
        EXPECT_EQ(item->name, "Ship" + std::to_string(i));
        const OnGridButton& b = *item->getComponent<OnGridButton>();
        EXPECT_EQ(b.Num, i);
        EXPECT_EQ(b.prefName, item->name);
        EXPECT_EQ(b.price, kShipPrice[i]);
        EXPECT_EQ(item->findChild("Icon")->getComponent<eng::Image>()->sprite, "ship" + std::to_string(i));
        // A ship item shows its model's cannon limit.
        EXPECT_EQ(label(item->findChild("CannonPanel")->findChild("MaxCannon")), std::to_string(4 + i));
        // Owned items (the first start's ship 0, and ship 2 here) come without price tag.
        const bool owned = i == 0 || i == 2;
        EXPECT_EQ(b.buy, owned);
        EXPECT_EQ(hasPriceTag(item), !owned);
    }
    EXPECT_EQ(label(ships->child(3)->findChild("PriceTag")->findChild("Price")), "1600");
    for (int i = 0; i < kCapitans; ++i) {
        Object* item = capitans->child(i);
        EXPECT_EQ(item->name, "Capitan" + std::to_string(i));
        EXPECT_EQ(item->getComponent<OnGridButton>()->price, kCapitanPrice[i]);
        EXPECT_FALSE(item->findChild("CannonPanel")->activeSelf());  // captains have no cannons
    }
    // The owned ship 2 is not the cheapest ship to buy; ship 1 is.
    m.w.run(1);
    EXPECT_EQ(m.mm().minShipPrice, 300);
    EXPECT_EQ(m.mm().minCapitanPrice, 150);
}

TEST(ShopPress, NotOwnedShipIsOnlyLookedAt) {
    Menu m;
    MenuManager& mm = m.mm();
    mm.ButtonMenu("Ships");
    const int clicks = m.clicks();
    m.button("Ship3").ButtonPress();
    EXPECT_EQ(m.clicks(), clicks + 1);
    EXPECT_EQ(mm.modelShip.get()->name, "Model3");
    EXPECT_EQ(m.item("Ship3")->getComponent<eng::Image>()->color, shop::kChosenColor);
    EXPECT_EQ(m.store().getInt(ProfileKey::CurShips), 0);
    EXPECT_FALSE(mm.StatsShip.get()->activeSelf());
    ASSERT_TRUE(mm.ButtonBuy.get()->activeSelf());
    EXPECT_EQ(m.buyButton().PrefName, "Ship3");
    EXPECT_EQ(m.buyButton().skin_name, "ship");
    EXPECT_EQ(m.buyButton().Price, 1600);
    EXPECT_EQ(label(m.w.find("t_buyPrice")), "1600");

    // An owned ship is selected, hides the offer and brings the upgrade rows back.
    m.button("Ship0").ButtonPress();
    EXPECT_FALSE(mm.ButtonBuy.get()->activeSelf());
    EXPECT_TRUE(mm.StatsShip.get()->activeSelf());

    // A captain press offers the captain and leaves the upgrade rows alone.
    mm.ButtonMenu("Capitan");
    mm.StatsShip.get()->setActive(false);
    m.button("Capitan2").ButtonPress();
    EXPECT_EQ(m.buyButton().skin_name, "capitan");
    EXPECT_EQ(m.buyButton().Price, 250);
    EXPECT_FALSE(mm.StatsShip.get()->activeSelf());
    m.button("Capitan0").ButtonPress();
    EXPECT_FALSE(mm.StatsShip.get()->activeSelf());
    EXPECT_EQ(m.liveChildren(mm.CapitanResp.get()), std::vector<std::string>{"Cap0"});
}

TEST(ShopBuy, ExactlyEnoughAndOneTooFew) {
    struct Case {
        int32_t gold;
        bool bought;
    };
    for (Case c : {Case{1600, true}, Case{1599, false}}) {
        SCOPED_TRACE(c.gold);
        Menu m([&](eng::ProfileStore& s) { s.setInt(ProfileKey::Gold, c.gold); });
        MenuManager& mm = m.mm();
        m.w.run(1);
        mm.ButtonMenu("Ships");
        m.button("Ship3").ButtonPress();
        const int clicks = m.clicks();
        const size_t events = m.w.analytics->events.size();
        Object* coins = m.w.find("s_coins");
        m.buyButton().TryBuy();
        const int coinSounds = coins->getComponent<eng::AudioSource>()->playCount;
        Object* item = m.item("Ship3");
        if (c.bought) {
            EXPECT_EQ(m.gold(), 0);
            EXPECT_EQ(label(m.w.find("t_gold")), "0");
            EXPECT_EQ(m.store().getInt("Ship3"), 1);
            EXPECT_EQ(m.store().getInt(ProfileKey::CurShips), 3);
            EXPECT_FALSE(hasPriceTag(item));
            EXPECT_TRUE(m.button("Ship3").buy);
            EXPECT_FALSE(mm.ButtonBuy.get()->activeSelf());
            EXPECT_TRUE(mm.StatsShip.get()->activeSelf());
            EXPECT_EQ(coinSounds, 1);
            ASSERT_EQ(m.w.analytics->events.size(), events + 1);
            const auto& ev = m.w.analytics->events.back();
            EXPECT_EQ(eng::RecordingAnalytics::format(ev.name, ev.params),
                      "analytics skin_unlock skin_type=ship skin_name=Ship3 skin_rarity=common "
                      "unlock_type=specific_currency");
            // The search starts over and finds the next cheapest ship.
            EXPECT_EQ(mm.minShipPrice, MenuManager::kNoPrice);
            m.w.frames(1);
            EXPECT_EQ(mm.minShipPrice, 300);
        } else {
            EXPECT_EQ(m.gold(), 1599);
            EXPECT_EQ(m.store().getInt("Ship3"), 0);
            EXPECT_EQ(m.store().getInt(ProfileKey::CurShips), 0);
            EXPECT_TRUE(hasPriceTag(item));
            EXPECT_TRUE(mm.ButtonBuy.get()->activeSelf());
            EXPECT_EQ(m.clicks(), clicks + 1);
            EXPECT_EQ(coinSounds, 0);
            EXPECT_EQ(label(m.w.find("t_info")), "钱不够");
            EXPECT_EQ(m.w.analytics->events.size(), events);
        }
        m.w.frames(1);
    }
}

TEST(ShopBuy, CaptainAndTheLastShip) {
    Menu m([](eng::ProfileStore& s) {
        for (int i = 0; i < kShips - 1; ++i) s.setInt(Profile::ShipKey(i), 1);
        s.setInt(ProfileKey::Gold, 10000);
    });
    MenuManager& mm = m.mm();
    m.w.run(1);
    EXPECT_EQ(mm.minShipPrice, 6000);
    m.button("Ship6").ButtonPress();
    m.buyButton().TryBuy();
    m.w.run(1);
    EXPECT_EQ(mm.minShipPrice, MenuManager::kNoPrice);  // nothing left: the arrows wait for 9999 gold
    EXPECT_EQ(m.gold(), 4000);

    m.button("Capitan1").ButtonPress();
    m.buyButton().TryBuy();
    EXPECT_EQ(m.store().getInt("Capitan1"), 1);
    EXPECT_EQ(m.store().getInt(ProfileKey::CurCapitan), 1);
    EXPECT_EQ(m.store().getInt(ProfileKey::CurShips), 6);
    EXPECT_EQ(m.gold(), 3850);
    EXPECT_EQ(m.w.analytics->events.back().name, "skin_unlock");
}

// Ownership values the game never writes, and presses the buttons' layout would not allow.
TEST(ShopFaults, EditedOwnershipAndStrayPresses) {
    Menu m([](eng::ProfileStore& s) {
        s.setInt(Profile::ShipKey(4), 2);
        s.setInt(Profile::CapitanKey(1), -1);
        s.setInt(ProfileKey::Gold, 500);
    });
    MenuManager& mm = m.mm();
    // Only 1 means owned: such an item is still for sale, and a press does not select it.
    EXPECT_FALSE(m.button("Ship4").buy);
    EXPECT_TRUE(hasPriceTag(m.item("Ship4")));
    m.button("Ship4").ButtonPress();
    EXPECT_EQ(m.store().getInt(ProfileKey::CurShips), 0);
    EXPECT_TRUE(mm.ButtonBuy.get()->activeSelf());
    m.button("Capitan1").ButtonPress();
    EXPECT_EQ(m.store().getInt(ProfileKey::CurCapitan), 0);
    EXPECT_EQ(m.buyButton().PrefName, "Capitan1");

    // The buy button with nothing on offer, with an owned item, or at a negative price sells nothing.
    struct Offer {
        const char* key;
        int32_t price;
    };
    for (Offer o : {Offer{"", 0}, Offer{"Ship0", 0}, Offer{"Ship5", -1000}}) {
        SCOPED_TRACE(o.key);
        m.buyButton().PrefName = o.key;
        m.buyButton().Price = o.price;
        m.buyButton().TryBuy();
        EXPECT_EQ(m.gold(), 500);
        EXPECT_EQ(m.store().getInt(Profile::ShipKey(5)), 0);
    }
    EXPECT_EQ(m.w.analytics->events.size(), 0u);
    m.w.frames(1);
}
