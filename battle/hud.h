// The battle's displays: the floating bar above every ship (hull points, name, slow icon and the
// player's reload bar), the experience bar of the battle screen and the message plane that unfolds,
// shows a coloured text for a moment and folds away. They only display; the values come from the
// ship actor and the match manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/registry.h"

class Controll;

// One per ship: a child of the ship's root in the ship template; it detaches itself on load and
// then follows the ship.
class InfoBar : public eng::Component {
public:
    // What every frame reads comes first and together, with the private flag of the same step: there
    // is a bar for every ship of a crowd.
    eng::ObjectRef parnt;     // the ship this bar belongs to
    eng::ObjectRef slowIco;   // shown while the ship is slowed
    eng::ObjectRef atkDelay;  // reload bar: local x scale = reload fraction; its parent is its group
    bool Bot = false;         // the ship's `Bot` flag, kept in step with the ship actor

private:
    bool delayHidden_ = false;

public:
    float atkDelayCoef = 0;  // 1 / reload seconds
    float atkDelayScl = 0;   // seconds since the last volley, capped at atkDelayTime
    float atkDelayTime = 0;  // reload seconds
    eng::ObjectRef hp;       // hull-point bar: local x scale = health fraction
    eng::ObjectRef t_hp1;    // 3-D texts showing the hull points
    eng::ObjectRef t_hp2;
    eng::ObjectRef t_name1;  // 3-D texts showing the ship's name
    eng::ObjectRef t_name2;
    eng::ObjectRef hpSprite;  // sprite coloured by health
    float MaxHp = 0;          // maximum hull points `coef` was computed for
    float coef = 0;           // 1 / MaxHp; 0 until the first SetHp

    static void describe(eng::TypeBuilder<InfoBar>& b);

    void onLoad() override;
    void onFrame() override;

    void SetHp(float maxHp, float curHp);
    void setNick(std::string str);
    std::string RandomNickname();
    void SetAttackDelay(float Delays);

    // The bot nicknames, split from the one comma-separated text, entries exactly as split.
    static const std::vector<std::string>& Nicknames();

private:
    // Takes the flag from the ship actor (when there is one) and hides the reload group once the ship
    // is a bot.
    void syncBot(const Controll* ctrl);
};

// The experience bar: on the image of the scene object "levelProgress"; its fill amount glides to
// each new value in a third of a second.
class LevelProgress : public eng::Component {
public:
    float curFill = 0;       // target fill amount, 0..1
    float curFillStart = 0;  // fill amount when the current glide began
    float timer = 0;         // glide progress; the glide runs while it is at most 1

    static void describe(eng::TypeBuilder<LevelProgress>& b);
    void onFrame() override;

    void SetFill(float fl);
};

// The message plane (scene object "InfoText"): starts folded flat; ShowText unfolds it vertically,
// keeps it open for about 1.4 s and folds it at once.
class InfoPlane : public eng::Component {
public:
    eng::ObjectRef t_info;  // text label of the message
    // Message colours, four floats (red, green, blue, alpha) per colour number given to ShowText.
    std::vector<float> ColorTemplate;
    float speed = 0;    // unfolding speed, scale units per second
    bool doit = false;  // the plane is unfolding
    float cordY = 0;    // current vertical scale, 0..1
    float timer = 0;    // seconds shown after full unfolding, plus 0.01; 0 = not counting

    static void describe(eng::TypeBuilder<InfoPlane>& b);
    void onFrame() override;

    void ShowText(std::string txt, int32_t clr);
    // Colour number `clr` of ColorTemplate; false when the table has no such colour.
    bool colorAt(int32_t clr, eng::Color& out) const;
};
