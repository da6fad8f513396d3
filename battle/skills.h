// Level-up skills: the panel the match manager clones under the battle canvas at each level-up. It
// offers three different skills on three buttons; pressing one applies that skill to the player's
// ship, plays the selection sound and removes the panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/registry.h"

class Controll;

// On the panel object, a child of the clone's root; its three buttons are its direct children.
class SkillPanel : public eng::Component {
public:
    std::vector<std::string> SkillIco;  // icon sprite of each skill by number; its length ends the roll range
    std::vector<std::string> skillText;  // label of each skill; entries 0..8 are written on load
    eng::ObjectRef Character;            // the player's ship, from the match manager
    eng::ObjectList SkillObject;         // the three choice buttons, each with a SkillRandom
    std::vector<int32_t> SkillNum;       // skill number offered by each button

    static constexpr int32_t kSkillCount = 9;
    // The nine labels by skill number ("*" marks a line break).
    static const std::vector<std::string>& SkillTexts();

    static void describe(eng::TypeBuilder<SkillPanel>& b);
    void onLoad() override;

    // Applies skill `numSkill` to the player's ship (if it is still afloat) and removes the panel.
    void SkillEffect(int32_t numSkill);

    // Applies one skill's change and its clamp to a ship; numbers outside 0..8 change nothing.
    static void Apply(Controll& ship, int32_t numSkill);

private:
    // Removes the clone; a panel that cannot offer three different skills is removed at once too,
    // since its buttons would otherwise apply whatever they last showed.
    void removePanel();
    bool chosen_ = false;  // a choice was made; later presses in the same frame do nothing
};

// On each choice button: rolls one offer and shows it, and forwards the button's press.
class SkillRandom : public eng::Component {
public:
    eng::ObjectRef skillPic;                    // image showing the offered skill's icon
    eng::ObjectRef skillText;                   // text label showing the offered skill's text
    int32_t numSkill = 0;                       // the skill number this button offers
    std::vector<std::string> SkillIco;          // the panel's icon array
    std::vector<std::string> skillDescription;  // the panel's text array
    int32_t maxSkills = 0;                      // length of the icon array
    eng::ObjectRef sklObj;                      // the panel object (this button's parent)

    static void describe(eng::TypeBuilder<SkillRandom>& b);

    // Rolls one skill number, shows it and returns it; -1 when the button has no panel above it.
    int32_t SetSkill();
    void ButtonPressed();

    // The lowest skill number offered to a ship firing `numberShots` shots per volley.
    static int32_t LowerBound(int32_t numberShots);
    // How many different numbers a roll can give with `maxSkills` icons.
    static int32_t RollableCount(int32_t numberShots, int32_t maxSkills);
};
