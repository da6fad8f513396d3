/*
 * Fills the menu's grids from the match manager's template lists and carries a press on an item
 * through to a purchase. FillGrid clones one button per usable template and hands it icon, price
 * and key. Pressing a button previews the item through MenuManager, then either selects it, if
 * owned, or loads it into ButtonBuy as the current offer. TryBuy checks that offer against the
 * store and has MenuManager book the item and the gold. Ownership is read from the store by key,
 * with each button's buy flag as a local copy.
 */
#include "progression/shop.h"

#include "battle/game_manager.h"
#include "battle/ship_loadout.h"
#include "platform/display.h"
#include "progression/character_icon.h"
#include "progression/menu_manager.h"
#include "services/profile.h"

using eng::Object;

namespace {

MenuManager* menuOf(eng::Engine& e, const char* who) {
    MenuManager* mm = MenuManager::Find(e);
    if (!mm) e.log().write(std::string(who) + ": no MenuManager in the scene");
    return mm;
}

// Entry `i` of a template list with its component T, or null.
template <class T>
T* templateComponent(const eng::ObjectList& list, int32_t i) {
    // The negative test must come before the cast: as a size_t, -1 would become a huge index.
    if (i < 0 || size_t(i) >= list.size()) return nullptr;
    Object* o = list[size_t(i)].get();
    return o ? o->getComponent<T>() : nullptr;
}

}  // namespace

bool shop::Owned(eng::ProfileStore& store, const std::string& key) {
    return store.getInt(key) == 1;
}

// --- FillGrid ---------------------------------------------------------------------------------------

void FillGrid::describe(eng::TypeBuilder<FillGrid>& b) {
    b.field("itemTemplate", &FillGrid::itemTemplate)
        .field("Ships", &FillGrid::Ships)
        .field("Capitan", &FillGrid::Capitan)
        .field("numberToCreate", &FillGrid::numberToCreate)
        .op("Populate", &FillGrid::Populate);
}

void FillGrid::onStart() {
    Populate();
}

// Appends clones under this object and removes none that are already there, so a second call adds
// a second set of items.
void FillGrid::Populate() {
    eng::Engine& e = engine();
    GameManager* gm = GameManager::Find(e);
    Object* item = itemTemplate.get();
    if (!gm || !item) {
        e.log().write("FillGrid " + object().name + ": " + (gm ? "no item template" : "no GameManager"));
        return;
    }
    if (!Ships && !Capitan) {
        e.log().write("FillGrid " + object().name + ": lists neither ships nor captains");
        return;
    }
    // With both flags set the captain count wins, matching the loop, which also tests Capitan
    // first.
    if (Ships) numberToCreate = static_cast<int32_t>(gm->skinShip.size());
    if (Capitan) numberToCreate = static_cast<int32_t>(gm->skinCapitan.size());
    eng::ProfileStore& store = e.store();
    for (int32_t i = 0; i < numberToCreate; ++i) {
        // An entry without its shop data would be sold for nothing; it gets no item.
        std::string icon;
        int32_t price = 0;
        if (Capitan) {
            const auto* ci = templateComponent<CharacterIcon>(gm->skinCapitan, i);
            if (!ci) {
                e.log().write("FillGrid: captain " + std::to_string(i) + " has no CharacterIcon");
                // Skipping leaves i tied to the list position: if captain 2 is skipped, the next
                // item is still "Capitan3" with Num 3.
                continue;
            }
            icon = ci->Icon;
            price = ci->Price;
        } else {
            const auto* om = templateComponent<OnModelShip>(gm->skinShip, i);
            if (!om) {
                e.log().write("FillGrid: ship " + std::to_string(i) + " has no OnModelShip");
                continue;
            }
            icon = om->Icon;
            price = om->Price;
        }
        Object* clone = e.clone(*item, &object());
        auto* button = clone->getComponent<OnGridButton>();
        if (!button) {
            e.log().write("FillGrid: the item template has no OnGridButton");
            // Each clone comes from the same template, so the first failure ends the whole fill
            // instead of repeating for every entry.
            e.destroy(clone);
            return;
        }
        // Icon and price must be set before SetButtonElements, which copies both into the visible
        // image and label.
        button->icon = icon;
        button->price = price;
        const std::string key = Capitan ? Profile::CapitanKey(i) : Profile::ShipKey(i);
        (Capitan ? button->Capitan : button->Ship) = true;
        button->SetButtonElements(key, i);
        clone->setName(key);
        if (i == store.getInt(Capitan ? ProfileKey::CurCapitan : ProfileKey::CurShips))
            if (auto* image = clone->getComponent<eng::Image>()) image->color = shop::kChosenColor;
    }
}

// --- OnGridButton -----------------------------------------------------------------------------------

void OnGridButton::describe(eng::TypeBuilder<OnGridButton>& b) {
    b.field("Icon", &OnGridButton::Icon)
        .field("Price", &OnGridButton::Price)
        .field("CannonPanel", &OnGridButton::CannonPanel)
        .field("MaxCannon", &OnGridButton::MaxCannon)
        .field("price", &OnGridButton::price)
        .field("icon", &OnGridButton::icon)
        .field("Ship", &OnGridButton::Ship)
        .field("Capitan", &OnGridButton::Capitan)
        .field("Num", &OnGridButton::Num)
        .field("prefName", &OnGridButton::prefName)
        .field("buy", &OnGridButton::buy)
        .field("timer", &OnGridButton::timer)
        .op("ButtonPress", &OnGridButton::ButtonPress)
        .op("DelPrice", &OnGridButton::DelPrice);
}

// Binds the button to its key and index and draws it. It relies on icon and price being filled in
// and on the object already sitting under its grid, whose name decides about the cannon panel.
void OnGridButton::SetButtonElements(std::string PrefName, int32_t num) {
    eng::Engine& e = engine();
    Num = num;
    prefName = std::move(PrefName);
    if (Object* o = Icon.get())
        if (auto* image = o->getComponent<eng::Image>()) image->sprite = icon;
    eng::setLabelText(Price.get(), std::to_string(price));
    if (shop::Owned(e.store(), prefName)) {
        // The label's parent is destroyed, so the whole price tag goes, not just the number.
        if (Object* tag = Price.get() ? Price.get()->parent() : nullptr) e.destroy(tag);
        buy = true;
    }
    const Object* grid = object().parent();
    if (grid && grid->name == "ContentShip") {
        GameManager* gm = GameManager::Find(e);
        const auto* om = gm ? templateComponent<OnModelShip>(gm->skinShip, Num) : nullptr;
        if (om)
            eng::setLabelText(MaxCannon.get(), std::to_string(om->maxCannons));
        else
            e.log().write("OnGridButton " + prefName + ": ship " + std::to_string(Num) +
                          " is not in skinShip");
    } else {
        eng::setActive(CannonPanel, false);
    }
}

// Each item that is not owned keeps pushing its price into the menu's minimum, so the lowest one
// wins whatever the frame order. With items at 500 and 300, a minimum of 9999 ends at 300.
void OnGridButton::onFrame() {
    timer += engine().time().frameTime;
    if (timer <= shop::kPriceDelay || buy) return;
    MenuManager* mm = menu_.get();
    if (!mm) {
        mm = MenuManager::Find(engine());
        if (!mm) return;
        menu_ = mm;
    }
    if (Ship && price < mm->minShipPrice) mm->minShipPrice = price;
    if (Capitan && price < mm->minCapitanPrice) mm->minCapitanPrice = price;
}

// The preview and highlight follow every press, but the stored selection changes only for an owned
// item, so looking at an unowned ship does not select it.
void OnGridButton::ButtonPress() {
    eng::Engine& e = engine();
    MenuManager* mm = menuOf(e, "OnGridButton");
    if (!mm) return;
    eng::ProfileStore& store = e.store();
    mm->PlayClick();
    if (Ship) {
        mm->RespShip(Num);
        mm->RefreshShipColor(Num);
        if (buy) store.setInt(ProfileKey::CurShips, Num);
    }
    if (Capitan) {
        mm->RespCapitan(Num);
        mm->RefreshCapitanColor(Num);
        if (buy) store.setInt(ProfileKey::CurCapitan, Num);
    }
    Object* buyButton = mm->ButtonBuy.get();
    // Asks the store rather than the buy flag, so the choice between offer and upgrade rows
    // follows the saved ownership.
    if (!shop::Owned(store, prefName)) {
        eng::setActive(mm->ButtonBuy, true);
        if (Ship) eng::setActive(mm->StatsShip, false);
        auto* offer = buyButton ? buyButton->getComponent<ButtonBuy>() : nullptr;
        if (!offer) {
            e.log().write("OnGridButton: the menu has no buy button");
            return;
        }
        // The offer is overwritten as a whole, and SetPrice comes last because it prints the Price
        // just assigned.
        offer->PrefName = prefName;
        offer->Price = price;
        offer->skin_name = Ship ? "ship" : "capitan";
        offer->SetPrice();
    } else {
        eng::setActive(mm->ButtonBuy, false);
        if (Ship) {
            eng::setActive(mm->StatsShip, true);
            mm->RefreshUpgradeRows();
        }
    }
}

// Switches this item to owned and selects it, without writing the ownership key or the gold. With
// no menu in the scene the selection is still stored; only the menu's own updates are skipped.
void OnGridButton::DelPrice() {
    eng::Engine& e = engine();
    MenuManager* mm = menuOf(e, "OnGridButton");
    // onFrame can only lower the minimum, so it is raised here to let the remaining items compete
    // again. After the 300 item of the example goes, 9999 falls to 500 on a later frame.
    if (mm) (Ship ? mm->minShipPrice : mm->minCapitanPrice) = MenuManager::kNoPrice;
    if (Object* tag = Price.get() ? Price.get()->parent() : nullptr) e.destroy(tag);
    // Takes this item out of the cheapest-price search in onFrame.
    buy = true;
    if (Ship) {
        e.store().setInt(ProfileKey::CurShips, Num);
        if (mm) {
            eng::setActive(mm->StatsShip, true);
            mm->RefreshUpgradeRows();
        }
    }
    if (Capitan) e.store().setInt(ProfileKey::CurCapitan, Num);
}

// --- ButtonBuy --------------------------------------------------------------------------------------

void ButtonBuy::describe(eng::TypeBuilder<ButtonBuy>& b) {
    b.field("textPrice", &ButtonBuy::textPrice)
        .field("PrefName", &ButtonBuy::PrefName)
        .field("skin_name", &ButtonBuy::skin_name)
        .field("Price", &ButtonBuy::Price)
        .op("TryBuy", &ButtonBuy::TryBuy)
        .op("SetPrice", &ButtonBuy::SetPrice);
}

void ButtonBuy::SetPrice() {
    eng::setLabelText(textPrice.get(), std::to_string(Price));
}

// Runs the refusals first, so nothing is written unless all of them pass.
void ButtonBuy::TryBuy() {
    eng::Engine& e = engine();
    MenuManager* mm = menuOf(e, "ButtonBuy");
    if (!mm) return;
    // Nothing on offer (the button pressed before any item) or a negative price would hand out an
    // item or gold for nothing.
    if (PrefName.empty() || Price < 0) {
        e.log().write("ButtonBuy: nothing to buy (\"" + PrefName + "\" at " + std::to_string(Price) + ")");
        return;
    }
    if (shop::Owned(e.store(), PrefName)) {
        e.log().write("ButtonBuy: " + PrefName + " is owned already");
        return;
    }
    // Gold equal to the price is enough: 300 buys an item at 300, while 299 only brings up the
    // message.
    if (e.store().getInt(ProfileKey::Gold) < Price) {
        mm->PlayClick();
        mm->InfoText("钱不够", 0);
        return;
    }
    eng::playAudio(e.find("s_coins"));
    // The item, its selection and the gold are one durable write: a kill between them would give the
    // item away or take the gold for nothing.
    eng::ProfileStore::Batch purchase(e.store());
    mm->BuySkin(PrefName, skin_name);
    // The price goes in negated, 300 as -300. Price is known to be zero or more here, so the
    // negation cannot overflow.
    mm->SetGold(-Price);
    purchase.commit();
}

REGISTER_COMPONENT(FillGrid);
REGISTER_COMPONENT(OnGridButton);
REGISTER_COMPONENT(ButtonBuy);
