/*
 * Runs the menu scene: it switches panels, fills the ship and captain showcases, shows gold and
 * upgrade hints, toggles sound, starts battles and pays for watched videos. onLoad prepares
 * references and price minimums, then onStart records the panels' resting height and builds the
 * first view, which later panel switches rely on. The profile store holds the lasting state
 * (chosen ship and captain, gold, sound, battle number), and the methods read it again when they
 * need it. RespShip publishes its clone through modelShip, and RespCapitan seats the captain on
 * that clone, so a ship change is followed by a captain change. The video path counts requests in
 * videosWaiting_, which VideoWaitSign reads each frame.
 */
#include "progression/menu_manager.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "battle/hud.h"
#include "battle/ship_loadout.h"
#include "platform/display.h"
#include "progression/shop.h"
#include "progression/tutorial.h"
#include "services/ad_bridge.h"
#include "services/metrica.h"
#include "services/profile.h"

using eng::Object;

namespace {

// AnactiveAll goes to kCameraMain first; the Ships, Cannons and Capitan branches of ButtonMenu
// then override it with their own position.
constexpr eng::Vec3 kCameraMain{-1, 43, -36};
constexpr eng::Vec3 kCameraShips{-5.9f, 41, -36};
constexpr eng::Vec3 kCameraCannons{-6.5f, 45, -36};
constexpr eng::Vec3 kCameraCapitan{-40, 45, -36};
constexpr float kHiddenLift = 9999;  // a hidden panel's lift; its components keep running
constexpr eng::Color kSoundOff{1, 1, 1, 0.3f};
constexpr eng::Color kSoundOn{1, 1, 1, 1};
constexpr int32_t kLastBattle = 3;        // the rotation runs 1, 2, 3, then 1 again
constexpr float kVideoGrantDelay = 0.1f;  // from the SDK's success to the rewarded gold

// Showcase scale by ship index; other indices keep the template's scale.
bool showcaseScale(int32_t ship, float& scale) {
    // Ships share a scale in pairs; `scale` is left untouched for other indices, so the caller
    // must test the result before using it.
    switch (ship) {
        case 0:
        case 1:
            scale = 0.55f;
            return true;
        case 2:
        case 3:
            scale = 0.4f;
            return true;
        case 4:
        case 5:
            scale = 0.35f;
            return true;
        default:
            return false;
    }
}

// Whether the showcase drops the mount dummy of that name: chain-shot and mine dummies by their
// ordinal against their count, numbered mounts (names of at most four characters) beyond the cannon
// count. Any other name stays.
bool dropsMount(const std::string& name, int32_t cannons, int32_t cnippel, int32_t mines) {
    struct Series {
        const char* stem;
        int32_t level;
    };
    // A mount stays while its ordinal is within the level. With cnippel 2, "cnippelCannon"
    // (ordinal 1) and "cnippelCannon2" stay, and "cnippelCannon3" to "cnippelCannon5" are dropped.
    // The first mount carries no number, so "cnippelCannon1" matches nothing here.
    for (const Series& s : {Series{"cnippelCannon", cnippel}, Series{"mineCannon", mines}}) {
        const std::string stem = s.stem;
        for (int32_t ordinal = 1; ordinal <= 5; ++ordinal)
            if (name == (ordinal == 1 ? stem : stem + std::to_string(ordinal))) return s.level < ordinal;
    }
    if (name.empty() || name.size() > 4) return false;
    int32_t k = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), k);
    // A short name that is not a number is not a numbered mount; it stays rather than being read as 0.
    if (ec != std::errc() || end != name.data() + name.size()) return false;
    // Mount numbers count from 1: with 6 cannons "6" stays and "7" is dropped.
    return k > cannons;
}

// A null object is accepted, so callers can pass a showcase or seat that was not found.
void destroyChildren(eng::Engine& e, Object* o) {
    if (!o) return;
    for (const eng::ObjectRef& c : o->children()) e.destroy(c.get());
}

// The template at `index`, or null with a log line naming the list: the index may come from a
// profile edited outside the game.
Object* templateAt(eng::Log& log, const eng::ObjectList& list, int32_t index, const char* what) {
    // The sign is tested before the cast, because -1 as size_t would become a huge number. An
    // index within range whose entry is empty also falls through to the log line.
    if (index >= 0 && size_t(index) < list.size())
        if (Object* o = list[size_t(index)].get()) return o;
    log.write("MenuManager: " + std::string(what) + " " + std::to_string(index) + " is not in the list (" +
              std::to_string(list.size()) + " entries)");
    return nullptr;
}

}  // namespace

void MenuManager::describe(eng::TypeBuilder<MenuManager>& b) {
    b.field("MainScene", &MenuManager::MainScene)
        .field("Ships", &MenuManager::Ships)
        .field("Cannons", &MenuManager::Cannons)
        .field("Capitan", &MenuManager::Capitan)
        .field("ButtonBuy", &MenuManager::ButtonBuy)
        .field("StatsShip", &MenuManager::StatsShip)
        .field("ContentShip", &MenuManager::ContentShip)
        .field("ContentCapitan", &MenuManager::ContentCapitan)
        .field("UpgradeWindow", &MenuManager::UpgradeWindow)
        .field("miniTutor", &MenuManager::miniTutor)
        .field("ShipResp", &MenuManager::ShipResp)
        .field("CapitanResp", &MenuManager::CapitanResp)
        .field("modelShip", &MenuManager::modelShip)
        .field("capitanPlace", &MenuManager::capitanPlace)
        .field("minShipPrice", &MenuManager::minShipPrice)
        .field("minCapitanPrice", &MenuManager::minCapitanPrice)
        .field("timerPrice", &MenuManager::timerPrice)
        .field("uaS1", &MenuManager::uaS1)
        .field("uaS2", &MenuManager::uaS2)
        .field("uaC1", &MenuManager::uaC1)
        .field("uaC2", &MenuManager::uaC2)
        .field("menuY", &MenuManager::menuY)
        .field("curMode", &MenuManager::curMode)
        .op("SetGold", &MenuManager::SetGold)
        .op("StartGame", &MenuManager::StartGame)
        .op("ButtonSounds", &MenuManager::ButtonSounds)
        .op("ButtonMenu", &MenuManager::ButtonMenu)
        .op("RespShip", &MenuManager::RespShip)
        .op("RespCapitan", &MenuManager::RespCapitan)
        .op("RefreshShipColor", &MenuManager::RefreshShipColor)
        .op("RefreshCapitanColor", &MenuManager::RefreshCapitanColor)
        .op("SetGoidAds", &MenuManager::SetGoidAds);
}

// Null when the scene has no object of that name or the object lacks the component; callers must
// check.
MenuManager* MenuManager::Find(eng::Engine& e) {
    Object* o = e.find("MenuManager");
    return o ? o->getComponent<MenuManager>() : nullptr;
}

GameManager* MenuManager::gameManager() const {
    GameManager* gm = GameManager::Find(engine());
    if (!gm) engine().log().write("MenuManager: no GameManager in the scene");
    return gm;
}

void MenuManager::onLoad() {
    eng::Engine& e = engine();
    // The grids stay active for the whole scene (hidden by moving), so their items keep counting.
    eng::setActive(Ships, true);
    eng::setActive(Capitan, true);
    auto findRef = [&](const char* name) {
        Object* o = e.find(name);
        return o ? o->ref() : eng::ObjectRef();
    };
    // A name that is not found leaves an empty reference rather than stopping the load.
    uaS1 = findRef("upgradeArrowS1");
    uaS2 = findRef("upgradeArrowS2");
    uaC2 = findRef("upgradeArrowC2");
    uaC1 = findRef("upgradeArrowC1");
    // Both minimums start from the no-price value, and onFrame compares them with the player's
    // gold to decide on the arrows.
    minShipPrice = kNoPrice;
    minCapitanPrice = kNoPrice;
    Profile::MenuLoad(e.store());
}

void MenuManager::onStart() {
    eng::Engine& e = engine();
    // Must be read before AnactiveAll, which lifts the Ships panel. Read afterwards, menuY would
    // be 9999 too high and showAtMenuY would put the panels at the hidden height.
    if (Object* s = Ships.get()) menuY = s->localPosition().y;
    AnactiveAll();
    eng::setActive(MainScene, true);
    curMode = "Main";
    Object* ship = e.find("ShipResp");
    ShipResp = ship ? ship->ref() : eng::ObjectRef();
    Object* cap = e.find("CapitanResp");
    CapitanResp = cap ? cap->ref() : eng::ObjectRef();
    RespShip(e.store().getInt(ProfileKey::CurShips));
    // RespShip ends by placing the captain too, but it returns early when the ship, its anchor or
    // the GameManager is missing; this call still fills the stand-alone captain place when only
    // the ship failed.
    RespCapitan(e.store().getInt(ProfileKey::CurCapitan));
    // Zero changes no gold; the call just writes the stored amount into the label.
    SetGold(0);
    const bool muted = e.store().getInt(ProfileKey::Sounds) != 0;
    // With sound on the button keeps the look the scene gives it.
    setSoundButton(muted, muted);
}

// The arrows stay as they are until the summed frame time passes kPriceDelay. After that they are
// set again on every frame, since the timer is not reset here, so a change of gold shows at the
// next frame. A price equal to the gold counts as affordable.
void MenuManager::onFrame() {
    timerPrice += engine().time().frameTime;
    if (timerPrice <= shop::kPriceDelay) return;
    const int32_t gold = engine().store().getInt(ProfileKey::Gold);
    const bool ships = minShipPrice <= gold;
    const bool capitans = minCapitanPrice <= gold;
    eng::setActive(uaS1, ships);
    eng::setActive(uaS2, ships);
    eng::setActive(uaC1, capitans);
    eng::setActive(uaC2, capitans);
}

// `gld` is an amount to add, not the new total; a negative one takes gold away. The store is
// changed before the label is looked up, so a missing label costs the display and not the gold,
// and the text is read back from the store.
void MenuManager::SetGold(int32_t gld) {
    eng::ProfileStore& store = engine().store();
    if (gld != 0) Profile::Add(store, ProfileKey::Gold, gld);
    Object* label = engine().find("t_gold");
    eng::Text* text = label ? label->getComponent<eng::Text>() : nullptr;
    if (!text) {
        engine().log().write("MenuManager: no gold label \"t_gold\"");
        return;
    }
    text->text = std::to_string(store.getInt(ProfileKey::Gold));
}

void MenuManager::InfoText(std::string t, int32_t clr) {
    Object* o = engine().find("InfoText");
    InfoPlane* plane = o ? o->getComponent<InfoPlane>() : nullptr;
    if (!plane) {
        engine().log().write("MenuManager: no message plane \"InfoText\" for \"" + t + "\"");
        return;
    }
    plane->ShowText(std::move(t), clr);
}

// The stored number is the battle this press starts, and the following one is stored for the next
// press. With 3 stored, `n` stays 3 for the hint while the store goes to 4 and wraps to 1. A
// stored 0 passes the range check and is handed on as "0". No scene is loaded here: the number
// goes to the cloned hint as text.
void MenuManager::StartGame() {
    eng::Engine& e = engine();
    eng::ProfileStore& store = e.store();
    int32_t n = store.getInt(ProfileKey::StartCounts);
    if (n < 0 || n > kLastBattle) {
        // Only a store edited outside the game holds such a value; without this the start would ask
        // for a scene that does not exist, again on every press.
        e.log().write("MenuManager: StartCounts " + std::to_string(n) +
                      " names no battle; battle 1 is started");
        n = 1;
        store.setInt(ProfileKey::StartCounts, n);
    }
    Profile::Add(store, ProfileKey::StartCounts, 1);
    if (store.getInt(ProfileKey::StartCounts) > kLastBattle) store.setInt(ProfileKey::StartCounts, 1);

    Object* canvas = e.find("Canvas");
    Object* hintTemplate = miniTutor.get();
    if (!canvas || !hintTemplate) {
        e.log().write(std::string("MenuManager: cannot start, no ") +
                      (canvas ? "loading hint template" : "\"Canvas\""));
        return;
    }
    Object* hint = e.clone(*hintTemplate, canvas);
    auto* tutor = hint->getComponent<MiniTutor>();
    if (!tutor) {
        e.log().write("MenuManager: the loading hint has no MiniTutor");
        return;
    }
    tutor->level = std::to_string(n);
}

// The volume is set before the button is looked up, so muting works in a scene without the button.
// `tint` false leaves the picture's colour alone.
void MenuManager::setSoundButton(bool muted, bool tint) {
    engine().listenerVolume = muted ? 0.0f : 1.0f;
    if (!tint) return;
    Object* b = engine().find("b_sounds");
    eng::Image* image = b ? b->getComponent<eng::Image>() : nullptr;
    if (!image) {
        engine().log().write("MenuManager: no sound button \"b_sounds\"");
        return;
    }
    image->color = muted ? kSoundOff : kSoundOn;
}

// The stored value is a mute flag: 0 means sound on, so a profile without the key starts with
// sound.
void MenuManager::ButtonSounds() {
    eng::ProfileStore& store = engine().store();
    // 1 - value for the two values the game writes; any other value (edited store) counts as muted
    // and so turns sound on, without the overflow 1 - value would have at the range's end.
    const int32_t now = store.getInt(ProfileKey::Sounds) != 0 ? 0 : 1;
    store.setInt(ProfileKey::Sounds, now);
    setSoundButton(now != 0, true);
}

void MenuManager::PlayClick() {
    if (auto* a = object().getComponent<eng::AudioSource>()) a->play();
}

// The lift is relative and adds up: a panel at y 10 goes to 10009, and to 20008 if it is hidden
// again without being shown. That does no harm because showAtMenuY sets an absolute height.
void MenuManager::moveUp(const eng::ObjectRef& panel) {
    if (Object* p = panel.get())
        p->setLocalPosition({p->localPosition().x, p->localPosition().y + kHiddenLift, p->localPosition().z});
}

// Returns a panel from any number of lifts by setting y to menuY, the height the Ships panel had
// at the start. The Capitan panel uses the same height. z is reset to 0, while x is kept.
void MenuManager::showAtMenuY(const eng::ObjectRef& panel) {
    if (Object* p = panel.get()) p->setLocalPosition({p->localPosition().x, menuY, 0});
}

void MenuManager::putCamera(eng::Vec3 position) {
    if (eng::Camera* cam = engine().mainCamera()) cam->object().setPosition(position);
}

// The common starting point for every panel switch: callers run it first and then show their own
// panel, since running it last would hide that panel again. Ships and Capitan are moved away
// instead of deactivated, and StatsShip is switched on, not off.
void MenuManager::AnactiveAll() {
    curMode = "None";
    putCamera(kCameraMain);
    eng::setActive(MainScene, false);
    moveUp(Ships);
    eng::setActive(Cannons, false);
    moveUp(Capitan);
    eng::setActive(ButtonBuy, false);
    eng::setActive(StatsShip, true);
}

// `bName` picks one branch; an unknown name plays the click and changes nothing else.
void MenuManager::ButtonMenu(std::string bName) {
    PlayClick();
    eng::ProfileStore& store = engine().store();
    if (bName == "Menu") {
        AnactiveAll();
        eng::setActive(MainScene, true);
        curMode = "Main";
        // Puts the ship stored as current back into the showcase, whatever index was shown before.
        RespShip(store.getInt(ProfileKey::CurShips));
    }
    if (bName == "Ships") {
        AnactiveAll();
        showAtMenuY(Ships);
        curMode = "Ships";
        putCamera(kCameraShips);
        RespShip(store.getInt(ProfileKey::CurShips));
        RefreshShipColor(-1);
    }
    // This branch does not set curMode, so it stays "None" from AnactiveAll.
    if (bName == "Cannons") {
        AnactiveAll();
        eng::setActive(Cannons, true);
        putCamera(kCameraCannons);
    }
    if (bName == "Capitan") {
        AnactiveAll();
        curMode = "Capitan";
        showAtMenuY(Capitan);
        putCamera(kCameraCapitan);
        RefreshCapitanColor(-1);
    }
}

// Everything needed is looked up before the old clone is destroyed, so a failure keeps the
// previous showcase whole.
void MenuManager::RespShip(int32_t ship) {
    eng::Engine& e = engine();
    Object* anchor = ShipResp.get();
    GameManager* gm = gameManager();
    if (!anchor || !gm) {
        if (!anchor) e.log().write("MenuManager: no ship showcase \"ShipResp\"");
        return;
    }
    Object* model = templateAt(e.log(), gm->skinShip, ship, "ship");
    // A bad index leaves the ship shown before in place rather than an empty showcase.
    if (!model) return;
    destroyChildren(e, anchor);
    Object* clone = e.clone(*model, anchor);
    clone->setLocalPosition({});
    clone->setLocalRotation(eng::Quat::identity());
    if (float s = 1; showcaseScale(ship, s)) clone->setLocalScale({s, s, s});
    // Must be set before the RespCapitan call at the end, which finds the captain's seat through
    // modelShip.
    modelShip = clone->ref();

    eng::ProfileStore& store = e.store();
    const OnModelShip* om = clone->getComponent<OnModelShip>();
    // The mounts the ship fights with: the template's counts plus the bonuses, cut to the model's
    // limits. Without the template the bonuses alone are shown.
    const Object* tmpl = gm->ShipController.get();
    const Controll* base = tmpl ? tmpl->getComponent<Controll>() : nullptr;
    // The bonus is stored per ship and per stat, so each ship shows its own upgrades.
    auto fighting = [&](const char* stat) {
        const int32_t bonus = store.getInt(Profile::ShipStatKey(ship, stat));
        return base && om ? PlayerMountCount(*base, *om, stat, bonus) : bonus;
    };
    const int32_t c = fighting(ShipStat::cannons);
    const int32_t cnippel = fighting(ShipStat::cnippel);
    const int32_t mines = fighting(ShipStat::backMine);
    // The surplus mounts are taken off the clone; the template in skinShip keeps its full set for
    // the next showcase.
    if (Object* mounts = om ? om->CannonsPos.get() : nullptr)
        for (const eng::ObjectRef& r : mounts->children())
            if (Object* m = r.get(); m && dropsMount(m->name, c, cnippel, mines)) e.destroy(m);

    // The seat belongs to the model just replaced, so the captain has to be placed again on the
    // new one.
    RespCapitan(store.getInt(ProfileKey::CurCapitan));
}

// Places the captain twice: on the seat of the shown ship and in the stand-alone showcase. The
// template is checked before anything is destroyed, so a bad index keeps the captain already
// shown.
void MenuManager::RespCapitan(int32_t cap) {
    eng::Engine& e = engine();
    GameManager* gm = gameManager();
    if (!gm) return;
    Object* figure = templateAt(e.log(), gm->skinCapitan, cap, "captain");
    if (!figure) return;
    const Object* model = modelShip.get();
    const OnModelShip* om = model ? model->getComponent<OnModelShip>() : nullptr;
    Object* seat = om ? om->Capitan.get() : nullptr;
    capitanPlace = seat ? seat->ref() : eng::ObjectRef();
    Object* alone = CapitanResp.get();
    // Both places are emptied first, so repeated calls, such as the two during onStart, do not
    // stack figures.
    destroyChildren(e, seat);
    destroyChildren(e, alone);
    // Each seat is filled on its own: a model without a seat still leaves the stand-alone captain.
    for (Object* place : {seat, alone}) {
        if (!place) continue;
        Object* c = e.clone(*figure, place);
        c->setLocalPosition({});
        c->setLocalRotation(eng::Quat::identity());
    }
    if (!alone) e.log().write("MenuManager: no captain showcase \"CapitanResp\"");
}

// Items are matched by object name: prefix "Ship" and 3 choose "Ship3". All other items with a
// picture get the plain colour, which also clears the previous choice; a number without an item
// leaves none chosen.
void MenuManager::refreshGridColor(const eng::ObjectRef& content, const std::string& prefix, int32_t num) {
    Object* grid = content.get();
    if (!grid) return;
    const std::string chosen = prefix + std::to_string(num);
    for (const eng::ObjectRef& r : grid->children())
        if (Object* item = r.get())
            if (auto* image = item->getComponent<eng::Image>())
                image->color = item->name == chosen ? shop::kChosenColor : shop::kItemColor;
}

// A negative number stands for the ship stored as current; zero is a real ship index.
void MenuManager::RefreshShipColor(int32_t num) {
    refreshGridColor(ContentShip, "Ship", num < 0 ? engine().store().getInt(ProfileKey::CurShips) : num);
}

void MenuManager::RefreshCapitanColor(int32_t num) {
    refreshGridColor(ContentCapitan, "Capitan",
                     num < 0 ? engine().store().getInt(ProfileKey::CurCapitan) : num);
}

// Refreshes each row by running its ButtonUpgrade's onStart again, so that onStart must tolerate
// repeated calls. The child named "visual" is passed over.
void MenuManager::RefreshUpgradeRows() {
    Object* stats = StatsShip.get();
    if (!stats) return;
    // The list can change while the rows run; walk a copy.
    const std::vector<eng::ObjectRef> rows(stats->children().begin(), stats->children().end());
    for (const eng::ObjectRef& r : rows)
        if (Object* row = r.get(); row && row->name != "visual")
            if (eng::Component* c = row->getComponentByTypeName("ButtonUpgrade")) c->onStart();
}

// `prefName` is both the store key and the name of the grid item, so the two must match. No gold
// is taken here. The purchase is stored before the display changes, so a missing grid item or
// Metrica does not lose it.
void MenuManager::BuySkin(std::string prefName, std::string sType) {
    eng::Engine& e = engine();
    e.store().setInt(prefName, 1);
    eng::setActive(ButtonBuy, false);
    Object* item = e.find(prefName);
    OnGridButton* button = item ? item->getComponent<OnGridButton>() : nullptr;
    if (button)
        button->DelPrice();
    else
        e.log().write("MenuManager: no grid item \"" + prefName + "\"");
    if (Metrica* m = Metrica::Find(e)) m->skin_unlock(sType, prefName, "common", "specific_currency");
}

void MenuManager::SetGoidAds(int32_t gld) {
    // The press's state record. `granted` keeps a repeated success (an SDK that reports it twice) from
    // paying the same video again.
    struct Request {
        eng::Ref<MenuManager> menu;
        int32_t gld = 0;
        bool granted = false;
        bool ended = false;  // counted off videosWaiting_
    };
    // Shared by the SDK callback and the delayed grant, both of which can run after this method
    // has returned.
    auto request = std::make_shared<Request>(Request{this, gld});
    // Counted before the video is requested, so a callback that arrives during showVideo finds its
    // request already counted.
    ++videosWaiting_;
    Pelo::Sdk::showVideo(engine().javaBridge(), [request](Pelo::AdState result) {
        const bool end =
            result == Pelo::AdState::SUCC || result == Pelo::AdState::CLOSE || result == Pelo::AdState::ERROR;
        // Counting off and paying are guarded separately. For SUCC followed by CLOSE, the first
        // call lowers the counter and schedules the gold, and the second does neither.
        if (end && !request->ended) {
            request->ended = true;
            if (MenuManager* menu = request->menu.get()) --menu->videosWaiting_;
        }
        if (result != Pelo::AdState::SUCC || request->granted) return;
        MenuManager* menu = request->menu.get();
        if (!menu) return;  // the menu scene that asked is gone
        // Set when the grant is scheduled, not when it is paid, so a second success within the 0.1
        // second delay schedules nothing.
        request->granted = true;
        menu->ShowVideoCbk([request] {
            MenuManager* m = request->menu.get();
            // Looked up again because the menu can disappear during the delay; the gold is then
            // not added.
            if (!m) return;
            // One durable write, like every grant.
            eng::ProfileStore::Batch grant(m->engine().store());
            m->SetGold(request->gld);
            grant.commit();
        });
    });
}

void MenuManager::ShowVideoCbk(std::function<void()> action) {
    // The action is moved into the routine because it must outlive this call. An empty function is
    // allowed and does nothing.
    engine().startRoutine(*this, kVideoGrantDelay, [action = std::move(action)] {
        if (action) action();
    });
}

REGISTER_COMPONENT(MenuManager);

// Shows the sign while at least one video request is open, and hides it when there is no
// MenuManager. The pictures and texts are switched rather than the object itself, so the sign does
// not deactivate the object that runs this check. Only the object and its direct children are
// covered, not deeper levels.
void VideoWaitSign::onFrame() {
    const MenuManager* mm = MenuManager::Find(engine());
    const bool on = mm && mm->videosWaiting() > 0;
    auto show = [on](eng::Object& o) {
        for (auto* i : o.getComponents<eng::Image>()) i->enabled = on;
        for (auto* t : o.getComponents<eng::Text>()) t->enabled = on;
    };
    show(object());
    for (const eng::ObjectRef& r : object().children())
        if (eng::Object* c = r.get()) show(*c);
}

REGISTER_COMPONENT(VideoWaitSign);
