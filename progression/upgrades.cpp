#include "progression/upgrades.h"

#include <algorithm>
#include <cmath>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "battle/ship_loadout.h"
#include "platform/display.h"
#include "progression/menu_manager.h"
#include "services/profile.h"

using eng::Object;

namespace {

// A stat shown as a whole number: truncated toward zero, held inside the 32-bit range so that a
// bonus edited into the store far out of range shows as the largest value rather than overflowing.
int32_t wholeValue(float v) {
    // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it is
    // shown as 0.
    if (std::isnan(v)) return 0;
    // The bounds are doubles because float cannot hold 2147483647: it would round up to
    // 2147483648, one past the range, and the conversion would overflow.
    return int32_t(std::clamp(double(v), double(INT32_MIN), double(INT32_MAX)));
}

// Silent when there is no menu manager, so CancelButton can still close its window without one.
void playClick(eng::Engine& e) {
    if (MenuManager* mm = MenuManager::Find(e)) mm->PlayClick();
}

// The model's limit and the template's count of a counted row, or false for any other stat.
bool countedRow(const std::string& stat, const OnModelShip& model, const Controll& base, int32_t* limit,
                int32_t* count) {
    if (stat == ShipStat::cannons) {
        *limit = model.maxCannons;
        *count = base.cannons;
    } else if (stat == ShipStat::cnippel) {
        *limit = model.maxCnippel;
        *count = base.cnippelCount;
    } else if (stat == ShipStat::backMine) {
        *limit = model.maxBackMine;
        *count = base.backMineCount;
    } else {
        // Both outputs are left untouched here, so the caller may use them only after a true
        // result.
        return false;
    }
    return true;
}

}  // namespace

bool UpgradeLevel(int32_t bonus, int32_t perStep, int32_t* level) {
    // Besides division by zero this rules out INT32_MIN / -1, which overflows. A bonus of 25 at 10
    // per step gives level 2.
    if (perStep <= 0) return false;
    *level = bonus / perStep;
    return true;
}

void ButtonUpgrade::describe(eng::TypeBuilder<ButtonUpgrade>& b) {
    b.field("PrefName", &ButtonUpgrade::PrefName)
        .field("Price", &ButtonUpgrade::Price)
        .field("MaxLevel", &ButtonUpgrade::MaxLevel)
        .field("numberPlus", &ButtonUpgrade::numberPlus)
        .field("upgradeArrow", &ButtonUpgrade::upgradeArrow)
        .field("bgPrice", &ButtonUpgrade::bgPrice)
        .field("tPrice", &ButtonUpgrade::tPrice)
        .field("ico", &ButtonUpgrade::ico)
        .field("FromV", &ButtonUpgrade::FromV)
        .op("UpgradeThis", &ButtonUpgrade::UpgradeThis);
}

int32_t ButtonUpgrade::currentShip() {
    const int32_t n = engine().store().getInt(ProfileKey::CurShips);
    if (n >= 0 && n < ships_) return n;
    if (!warnedShip_)
        engine().log().write("ButtonUpgrade " + object().name + ": \"CurShips\" " + std::to_string(n) +
                             " is not in the ship list (" + std::to_string(ships_) +
                             " entries), nothing is sold");
    warnedShip_ = true;
    return -1;
}

void ButtonUpgrade::onStart() {
    eng::Engine& e = engine();
    eng::ProfileStore& store = e.store();
    GameManager* gm = GameManager::Find(e);
    ships_ = gm ? int32_t(gm->skinShip.size()) : 0;
    warnedShip_ = false;  // a new ship or a new list: say it again if it is still wrong
    const int32_t n = currentShip();
    const int32_t v = n >= 0 ? store.getInt(Profile::ShipStatKey(n, PrefName.c_str())) : 0;
    // The value label needs the ship template (and, for a counted row, the model); without them only
    // the label stays as it was, the rest of the row is still filled.
    auto showValue = [&](const eng::ObjectRef& label) {
        if (n < 0) return;
        Object* ship = gm ? gm->ShipController.get() : nullptr;
        const Controll* base = ship ? ship->getComponent<Controll>() : nullptr;
        if (!base) {
            e.log().write("ButtonUpgrade " + object().name + ": no ship template with a Controll");
            return;
        }
        if (PrefName == ShipStat::damage || PrefName == ShipStat::maxHp || PrefName == ShipStat::speed) {
            const float stat = PrefName == ShipStat::damage  ? base->damage
                               : PrefName == ShipStat::maxHp ? base->maxHp
                                                             : base->speed;
            FromV = wholeValue(stat + float(v));
            eng::setLabelText(label.get(), std::to_string(FromV));
            return;
        }
        const Object* model = gm->skinShip[size_t(n)].get();
        const OnModelShip* limits = model ? model->getComponent<OnModelShip>() : nullptr;
        int32_t limit = 0, count = 0;
        if (limits && countedRow(PrefName, *limits, *base, &limit, &count)) {
            // The row shows and sells what the ship fights with: the template's count plus the bonus,
            // cut to the limit. A step past the count that reaches the limit would be paid for nothing,
            // so the steps end there (the stored bonus keeps its meaning).
            FromV = PlayerMountCount(*base, *limits, PrefName, v);
            const int64_t left = std::max<int64_t>(0, int64_t(limit) - count);
            MaxLevel = numberPlus > 0 ? int32_t((left + numberPlus - 1) / numberPlus) : limit;
            eng::setLabelText(label.get(), std::to_string(FromV) + " / " + std::to_string(limit));
            return;
        }
        if (!limits && (PrefName == ShipStat::cannons || PrefName == ShipStat::cnippel ||
                        PrefName == ShipStat::backMine)) {
            e.log().write("ButtonUpgrade " + object().name + ": no ship model " + std::to_string(n));
            return;
        }
        eng::setLabelText(label.get(), std::to_string(FromV));
    };
    for (const eng::ObjectRef& r : object().children()) {
        Object* c = r.get();
        if (!c) continue;
        if (c->name == "t_count") {
            showValue(r);
        } else if (c->name == "upgradeArrow") {
            upgradeArrow = r;
        } else if (c->name == "BgPrice") {
            bgPrice = r;
        } else if (c->name == "ico") {
            ico = r;
        } else if (c->name == "t_price") {
            tPrice = r;
            eng::setLabelText(r.get(), std::to_string(Price));
        }
    }
}

bool ButtonUpgrade::StepPossible() {
    eng::ProfileStore& store = engine().store();
    const int32_t n = currentShip();
    if (n < 0) return false;
    int32_t level = 0;
    if (!UpgradeLevel(store.getInt(Profile::ShipStatKey(n, PrefName.c_str())), numberPlus, &level)) {
        if (!warnedStep_)
            engine().log().write("ButtonUpgrade " + object().name + ": numberPlus must be above 0");
        warnedStep_ = true;
        return false;
    }
    return store.getInt(ProfileKey::Gold) >= Price && level < MaxLevel;
}

void ButtonUpgrade::onFrame() {
    const bool possible = StepPossible();
    // Only the image is switched; the arrow object itself stays active.
    if (Object* arrow = upgradeArrow.get())
        if (auto* image = arrow->getComponent<eng::Image>()) image->enabled = possible;
    if (auto* button = object().getComponent<eng::Button>()) button->enabled = possible;
}

namespace {

// The window's title names the stat it raises ("升级伤害"): the row's own "Name" label, written into
// the window's "t_name" label when both are there.
void nameTheStat(const Object& row, Object& window) {
    const Object* name = row.findChild("Name");
    const eng::Text* from = name ? name->getComponent<eng::Text>() : nullptr;
    Object* title = window.findChild("t_name");
    eng::Text* to = title ? title->getComponent<eng::Text>() : nullptr;
    if (from && to) to->text = "升级" + from->text;
}

}  // namespace

void ButtonUpgrade::UpgradeThis() {
    eng::Engine& e = engine();
    e.log().detail(object().name);
    const int32_t n = currentShip();
    if (n < 0) return;
    MenuManager* mm = MenuManager::Find(e);
    Object* tmpl = mm ? mm->UpgradeWindow.get() : nullptr;
    Object* canvas = e.find("Canvas");
    if (!tmpl || !canvas) {
        e.log().write(std::string("ButtonUpgrade: no ") + (tmpl ? "\"Canvas\"" : "upgrade window template"));
        return;
    }
    Object* clone = e.clone(*tmpl, canvas);
    clone->setName("UpgradeWindow");
    auto* window = clone->getComponent<UpgradeWindow>();
    if (!window) {
        e.log().write("ButtonUpgrade: the upgrade window template has no UpgradeWindow");
        e.destroy(clone);
        return;
    }
    const Object* from = ico.get();
    const eng::Image* icon = from ? from->getComponent<eng::Image>() : nullptr;
    Object* to = window->ico.get();
    if (eng::Image* target = to ? to->getComponent<eng::Image>() : nullptr; target && icon)
        target->sprite = icon->sprite;
    nameTheStat(object(), *clone);
    window->Price = Price;
    window->vFrom = FromV;
    window->vCount = numberPlus;
    window->MaxLevel = MaxLevel;
    window->PrefName = Profile::ShipStatKey(n, PrefName.c_str());
    window->Fill();
    mm->PlayClick();
}

void UpgradeWindow::describe(eng::TypeBuilder<UpgradeWindow>& b) {
    b.field("t_from", &UpgradeWindow::t_from)
        .field("t_to", &UpgradeWindow::t_to)
        .field("ico", &UpgradeWindow::ico)
        .field("price", &UpgradeWindow::price)
        .field("vFrom", &UpgradeWindow::vFrom)
        .field("vCount", &UpgradeWindow::vCount)
        .field("PrefName", &UpgradeWindow::PrefName)
        .field("Price", &UpgradeWindow::Price)
        .field("MaxLevel", &UpgradeWindow::MaxLevel)
        .op("BuyThis", &UpgradeWindow::BuyThis)
        .op("CancelButton", &UpgradeWindow::CancelButton);
}

// Writes the labels from the fields as they stand, so it has to be called again after any change:
// a vFrom of 22 with a vCount of 10 shows 22 and 32.
void UpgradeWindow::Fill() {
    eng::setLabelText(t_from.get(), std::to_string(vFrom));
    eng::setLabelText(t_to.get(), std::to_string(Profile::SatAdd(vFrom, vCount)));
    eng::setLabelText(price.get(), std::to_string(Price));
}

void UpgradeWindow::BuyThis() {
    eng::Engine& e = engine();
    eng::ProfileStore& store = e.store();
    MenuManager* mm = MenuManager::Find(e);
    if (!mm) {
        e.log().write("UpgradeWindow: no MenuManager, nothing bought");
        return;
    }
    if (store.getInt(ProfileKey::Gold) < Price) {
        mm->PlayClick();
        return;
    }
    // Several windows may be open for one row; once one of them has reached the limit the others
    // must not sell past it.
    int32_t level = 0;
    if (!UpgradeLevel(store.getInt(PrefName), vCount, &level) || level >= MaxLevel) {
        e.log().write("UpgradeWindow: " + PrefName + " cannot be raised further");
        CancelButton();
        return;
    }
    eng::playAudio(e.find("s_coins"));
    {
        // The gold and the step are one durable write: a kill between them would take the gold for
        // nothing.
        eng::ProfileStore::Batch purchase(store);
        mm->SetGold(-Price);
        Profile::Add(store, PrefName, vCount);
        purchase.commit();
    }
    vFrom = Profile::SatAdd(vFrom, vCount);
    Fill();
    mm->RefreshUpgradeRows();
    if (UpgradeLevel(store.getInt(PrefName), vCount, &level) && level < MaxLevel &&
        store.getInt(ProfileKey::Gold) >= Price)
        return;
    CancelButton();
}

void UpgradeWindow::CancelButton() {
    playClick(engine());
    // destroy takes effect at the end of the frame, so BuyThis can still return normally after
    // calling this method on its own window.
    engine().destroy(&object());
}

REGISTER_COMPONENT(ButtonUpgrade);
REGISTER_COMPONENT(UpgradeWindow);
REGISTER_COMPONENT(OnButtonUpgrade);
