// The menu manager: one per "Menu" scene, on the object "MenuManager" (which also carries the click
// sound). It shows the gold, switches between the main view and the ships, cannons and captains
// panels, keeps the 3-D showcase of the chosen ship and captain, lights the buy arrows, toggles sound
// and starts the next battle through the loading hint.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

class GameManager;

class MenuManager : public eng::Component {
public:
    eng::ObjectRef MainScene;       // the main view's panel
    eng::ObjectRef Ships;           // the ships panel (holds the ship grid)
    eng::ObjectRef Cannons;         // the cannons panel
    eng::ObjectRef Capitan;         // the captains panel (holds the captain grid)
    eng::ObjectRef ButtonBuy;       // the buy button, with its ButtonBuy component
    eng::ObjectRef StatsShip;       // the upgrade rows and their "visual" child
    eng::ObjectRef ContentShip;     // container of the ship grid items "Ship0", "Ship1", ...
    eng::ObjectRef ContentCapitan;  // container of the captain grid items "Capitan0", ...
    eng::ObjectRef UpgradeWindow;   // template of the upgrade window
    eng::ObjectRef miniTutor;       // template of the loading hint (MiniTutor)
    eng::ObjectRef ShipResp;        // ship showcase anchor, found on start
    eng::ObjectRef CapitanResp;     // stand-alone captain showcase anchor, found on start
    eng::ObjectRef modelShip;       // the ship model clone shown under ShipResp
    eng::ObjectRef capitanPlace;    // the captain seat inside modelShip
    int32_t minShipPrice = 0;       // cheapest ship not owned; 9999 while none is known
    int32_t minCapitanPrice = 0;    // cheapest captain not owned; 9999 while none is known
    float timerPrice = 0;           // seconds since start; the arrows follow the gold after 0.5 s
    eng::ObjectRef uaS1, uaS2;      // arrows: a ship can be bought
    eng::ObjectRef uaC1, uaC2;      // arrows: a captain can be bought
    float menuY = 0;                // local height of the ships panel at start (a shown panel's height)
    std::string curMode;            // "Main", "Ships", "Capitan" or "None"

    static constexpr int32_t kNoPrice = 9999;  // minimum price while no item is left to buy

    static void describe(eng::TypeBuilder<MenuManager>& b);
    void onLoad() override;
    void onStart() override;
    void onFrame() override;

    void SetGold(int32_t gld);
    void InfoText(std::string t, int32_t clr);
    void StartGame();
    void ButtonSounds();
    void ButtonMenu(std::string bName);
    void AnactiveAll();
    void RespShip(int32_t ship);
    void RespCapitan(int32_t cap);
    void RefreshShipColor(int32_t num);
    void RefreshCapitanColor(int32_t num);
    void BuySkin(std::string prefName, std::string sType);
    // The rewarded-video button: gold amount as the button's fixed argument. Each press is one request
    // to the ad SDK; its success grants `gld` once, 0.1 s later, however often the SDK reports it.
    void SetGoidAds(int32_t gld);
    // Starts on this component the timed routine that runs `action` (if any) after 0.1 s of game time;
    // it ends with the component, so a success that comes after the menu is left grants nothing.
    void ShowVideoCbk(std::function<void()> action);
    // Rewarded videos asked for whose end (success, close or error) the SDK has not reported yet.
    int32_t videosWaiting() const { return videosWaiting_; }

    // Plays the click sound (the audio source on this object).
    void PlayClick();
    // Runs the on-start step of every upgrade row of StatsShip again (every child but "visual"), so
    // the rows show the current ship.
    void RefreshUpgradeRows();

    // The component on the object "MenuManager", or null.
    static MenuManager* Find(eng::Engine& e);

private:
    int32_t videosWaiting_ = 0;
    GameManager* gameManager() const;
    void setSoundButton(bool muted, bool tint);
    void moveUp(const eng::ObjectRef& panel);
    void showAtMenuY(const eng::ObjectRef& panel);
    void putCamera(eng::Vec3 position);
    void refreshGridColor(const eng::ObjectRef& content, const std::string& prefix, int32_t num);
};

// The sign that a rewarded video is on its way: its object's images and texts (and its children's)
// are shown while the menu manager waits for the SDK to report the video's end. Until the SDK's own
// video covers the screen a press would otherwise show nothing at all.
class VideoWaitSign : public eng::Component {
public:
    static void describe(eng::TypeBuilder<VideoWaitSign>&) {}
    void onFrame() override;
};
