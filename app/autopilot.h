// The autopilot: plays the game as a person would, through the same input a person has (joystick
// axes with the finger on the stick, the "space" key, taps on buttons). It reads the scene only as a
// person reads the screen: where the ships and barrels are, how large the danger zone is, whether a
// skill panel is open, and outside battle which buttons are on the screen, what they say and the
// gold and prices their labels show. It never touches a game component's fields.
//
// Outside battle it taps one button per moment of reading: on the reward screen the way back to the
// menu; in the menu it opens the ships panel, buys the cheapest thing it can afford (an upgrade step
// through its window, or a ship through the buy button) until nothing is left that it can pay for,
// then goes back and starts the next battle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/random.h"

class GameManager;
class SkillPanel;

namespace eng {
class Button;
class Engine;
class Object;
}  // namespace eng

namespace naval {

struct AutopilotTuning {
    // Keep this far inside the zone's edge; beyond it the pilot sails back toward the centre.
    float zoneMargin = 6;
    // Preferred distance to an enemy, as a fraction of the ship's reach: close enough to be in range,
    // not so close that the bow sits on the enemy.
    float standOff = 0.7f;
    // An enemy is worth shooting at within this fraction of the reach (the ring on the screen).
    float fireReach = 1.1f;
    // A barrel this much nearer than the nearest enemy (as a factor of the distance) is taken first.
    float barrelPreference = 0.6f;
    // Seconds between two taps on the fire key while an enemy is in reach.
    float fireInterval = 0.25f;
    // A person needs a moment to read a skill panel before tapping.
    float skillReactionTime = 0.6f;
    // Seconds between two looks at the screen: the pilot re-plans its course this often.
    float lookInterval = 0.1f;
    // Seconds between two taps outside battle: a person reads a screen before tapping.
    float tapInterval = 0.5f;
};

// What the autopilot decided in its latest look, for tests and the simulator's statistics.
struct AutopilotView {
    bool inBattle = false;     // a battle scene with the player's ship afloat
    bool steering = false;     // the finger is on the stick
    eng::Vec2 stick;           // the axes held (world x, world z)
    std::string goal;          // "enemy", "barrel", "zone" or ""
    int32_t skillsChosen = 0;  // skill buttons pressed since the pilot started
    int32_t fireTaps = 0;      // fire keys pressed since the pilot started
    int32_t menuTaps = 0;      // buttons tapped outside battle since the pilot started
    std::string lastTap;       // name of the object last tapped outside battle
};

class Autopilot : public InputSource {
public:
    explicit Autopilot(uint64_t seed, AutopilotTuning tuning = {}, StickLayout stick = {});
    void beforeFrame(eng::Engine& engine, double runTime) override;
    const AutopilotView& view() const { return view_; }

    // The player's ship of the loaded battle: the match manager's `Character` while it is afloat.
    static eng::Object* playerShip(eng::Engine& engine);

private:
    static eng::Object* playerShip(GameManager* gm);
    void steer(eng::Engine& engine, GameManager& gm, eng::Object& ship, double runTime);
    // Taps a skill once a panel has been open for the reaction time; true when it tapped.
    bool chooseSkill(eng::Engine& engine, GameManager* gm, double runTime);
    bool panelsStillOpen(const eng::Object* canvas) const;
    void lookForPanels(const eng::Object* canvas);
    void setStick(eng::Engine& engine, eng::Vec2 dir);
    void releaseStick(eng::Engine& engine);
    void playMenus(eng::Engine& engine, double runTime);
    void tap(eng::Button& button, double runTime);

    eng::Random random_;
    AutopilotTuning tuning_;
    StickLayout stickLayout_;
    AutopilotView view_;
    std::string scene_;  // scene of the previous frame: a new battle resets the pilot's clock
    double nextLook_ = 0;
    double nextFire_ = 0;
    double panelSeenAt_ = -1;  // when the oldest open skill panel was first seen
    // What the pilot last saw on the canvas: the open skill panels' objects, oldest first, and every
    // skill panel under the canvas, shown or not, with the flags that made it open or not. A panel
    // comes onto the canvas as a new child of it (the match manager clones it there), so what is open
    // holds while the canvas has the same children and no watched panel's flags changed.
    struct WatchedPanel {
        eng::ObjectRef root;  // the canvas child it is under
        eng::Ref<SkillPanel> panel;
        uint8_t flags = 0;  // as they were when seen
    };
    std::vector<eng::ObjectRef> panels_;
    std::vector<WatchedPanel> watched_;
    bool panelsSeen_ = false;  // the lists were filled by a look at canvasSeen_
    eng::ObjectRef canvasSeen_;
    size_t canvasChildren_ = 0;
    eng::ObjectRef canvasLastChild_;
    std::vector<eng::Button*> panelButtons_;  // chooseSkill's list, kept for its storage
    float orbitSign_ = 1;                     // which way the pilot circles an enemy, chosen per battle
    // Outside battle, per scene:
    double nextTap_ = 0;
    bool startTapped_ = false;  // the next battle is loading: nothing more to tap here
    bool shopVisited_ = false;  // the ships panel was opened in this menu
    int32_t offerPrice_ = -1;   // price of the upgrade or ship the pilot is buying (read from its label)
};

// The line the autopilot's run prints when "Reward" loads, e.g. "battle over: place 3, kills 2, 154 s".
std::string battleOverLine(int32_t place, int32_t kills, double seconds);

}  // namespace naval
