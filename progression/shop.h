// The shop of the menu: the ship and captain grids, their items and the buy button. Items are known
// by kind and index into the match manager's skinShip and skinCapitan; an item's object is named
// like its ownership key ("Ship3", "Capitan10").
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

class MenuManager;

// On a grid container: fills the grid with one item per ship model or captain on start.
class FillGrid : public eng::Component {
public:
    eng::ObjectRef itemTemplate;  // the grid item: an OnGridButton and a UI image (its background)
    bool Ships = false;           // lists the ship models
    bool Capitan = false;         // lists the captains
    int32_t numberToCreate = 0;   // items made

    static void describe(eng::TypeBuilder<FillGrid>& b);
    void onStart() override;
    void Populate();
};

// On each grid item: shows the item, handles its press and keeps the menu's cheapest price.
class OnGridButton : public eng::Component {
public:
    eng::ObjectRef Icon;         // UI image with the item's icon
    eng::ObjectRef Price;        // price label; its parent is the price tag, gone once owned
    eng::ObjectRef CannonPanel;  // cannon limit panel, shown only in the ship grid
    eng::ObjectRef MaxCannon;    // its text label
    int32_t price = 0;           // gold
    std::string icon;            // sprite
    bool Ship = false;           // a ship model
    bool Capitan = false;        // a captain
    int32_t Num = 0;             // index into skinShip or skinCapitan
    std::string prefName;        // ownership key
    bool buy = false;            // owned
    float timer = 0;             // seconds since start; the cheapest-price search waits 0.5 s

    static void describe(eng::TypeBuilder<OnGridButton>& b);
    void onFrame() override;

    void SetButtonElements(std::string PrefName, int32_t num);
    void ButtonPress();
    void DelPrice();

private:
    eng::Ref<MenuManager> menu_;  // found on the first counting frame
};

// On the buy button: offers the last not-owned item pressed.
class ButtonBuy : public eng::Component {
public:
    eng::ObjectRef textPrice;  // label with the price
    std::string PrefName;      // ownership key of the item on offer
    std::string skin_name;     // "ship" or "capitan"
    int32_t Price = 0;         // gold

    static void describe(eng::TypeBuilder<ButtonBuy>& b);

    void TryBuy();
    void SetPrice();
};

// Colours of the grid items' backgrounds.
namespace shop {
inline constexpr eng::Color kItemColor{0.24f, 0.1f, 0.41f, 1};
inline constexpr eng::Color kChosenColor{1, 0.85f, 0.4f, 1};
inline constexpr float kPriceDelay = 0.5f;  // seconds before the cheapest price and the arrows move
// Whether the ownership key holds the one value that means owned. A store edited outside the game may
// hold anything; only 1 sells nothing and selects.
bool Owned(eng::ProfileStore& store, const std::string& key);
}  // namespace shop
