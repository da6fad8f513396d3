/*
 * Rolls three different skill offers when a panel loads and turns one button press into a change
 * of the player's Controll. On load the panel looks the ship up through GameManager, checks that
 * enough different numbers exist, then has each SkillRandom roll until its number differs from
 * those of the buttons before it. Each button keeps its number in numSkill, and a press hands it
 * back to SkillEffect, which applies it and removes the clone. The ship's numberShots decides
 * which numbers can come up, so taking a multi-shot skill narrows later panels.
 */
#include "battle/skills.h"

#include <algorithm>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "platform/display.h"

REGISTER_COMPONENT(SkillPanel);
REGISTER_COMPONENT(SkillRandom);

namespace {

// A roll rejected this often means the offers cannot be made different; the count check on load
// already rules that out, this only keeps a broken panel from hanging the game.
constexpr int kMaxRolls = 1000;

Controll* playerShip(eng::Engine& e) {
    GameManager* gm = GameManager::Find(e);
    eng::Object* ship = gm ? gm->Character.get() : nullptr;
    return ship ? ship->getComponent<Controll>() : nullptr;
}

// Without a ship this gives 0, which leaves the roll range at its widest: LowerBound returns 0,
// and the swap of skill 1 for 0 needs exactly one shot.
int32_t playerShots(eng::Engine& e) {
    Controll* c = playerShip(e);
    return c ? c->numberShots : 0;
}

}  // namespace

// --- SkillPanel ------------------------------------------------------------------------------------

void SkillPanel::describe(eng::TypeBuilder<SkillPanel>& b) {
    b.field("SkillIco", &SkillPanel::SkillIco)
        .field("skillText", &SkillPanel::skillText)
        .field("Character", &SkillPanel::Character)
        .field("SkillObject", &SkillPanel::SkillObject)
        .field("SkillNum", &SkillPanel::SkillNum)
        .op("SkillEffect", &SkillPanel::SkillEffect);
}

const std::vector<std::string>& SkillPanel::SkillTexts() {
    static const std::vector<std::string> texts = {"双倍*攻击", "三倍*攻击", "加速*充能",
                                                   "子弹*加速", "精确性",    "攻击*距离",
                                                   "移动*加速", "机动性",    "增加*伤害"};
    return texts;
}

void SkillPanel::onLoad() {
    // Short arrays in the template would leave entries unwritten; they are grown, never trimmed.
    if (skillText.size() < static_cast<size_t>(kSkillCount)) skillText.resize(kSkillCount);
    // Must run before the buttons roll, because SetSkill copies skillText from the panel. Labels
    // set in the template for 0..8 are overwritten; entries past them stay.
    std::copy(SkillTexts().begin(), SkillTexts().end(), skillText.begin());
    if (SkillNum.size() < 3) SkillNum.resize(3);

    GameManager* gm = GameManager::Find(engine());
    Character = gm ? gm->Character : eng::ObjectRef();

    const std::string& name = object().name;
    SkillRandom* buttons[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        eng::Object* o = i < SkillObject.size() ? SkillObject[i].get() : nullptr;
        buttons[i] = o ? o->getComponent<SkillRandom>() : nullptr;
        if (!buttons[i]) {
            engine().log().write("SkillPanel " + name + ": choice button " + std::to_string(i) +
                                 " is missing");
            removePanel();
            return;
        }
    }
    // Rejection rolls end only when three different numbers can come up.
    const int32_t rollable =
        SkillRandom::RollableCount(playerShots(engine()), static_cast<int32_t>(SkillIco.size()));
    // With nine icons a single-shot ship has 8 possible numbers and a triple-shot ship 7. With
    // three icons a single-shot ship has only 0 and 2, so the panel goes.
    if (rollable < 3) {
        engine().log().write("SkillPanel " + name + ": only " + std::to_string(rollable) +
                             " skills can be offered, three are needed");
        removePanel();
        return;
    }

    for (size_t i = 0; i < 3; ++i) {
        int32_t roll = -1;
        for (int n = 0; n < kMaxRolls; ++n) {
            roll = buttons[i]->SetSkill();
            // Only the first i entries are searched, since later ones may still hold template
            // values. A negative roll also ends the loop, as retrying cannot give the button a
            // panel.
            if (roll < 0 || std::find(SkillNum.begin(), SkillNum.begin() + static_cast<long>(i), roll) ==
                                SkillNum.begin() + static_cast<long>(i))
                break;
            roll = -2;
        }
        // Catches both failures: -1 from a button without a panel, and the -2 left behind when the
        // last permitted roll was still a duplicate.
        if (roll < 0) {
            engine().log().write("SkillPanel " + name + ": choice button " + std::to_string(i) +
                                 " cannot offer a different skill");
            removePanel();
            return;
        }
        SkillNum[i] = roll;
    }
}

// Skills 0 and 1 set the shot count outright, while the others build on the current value, so
// picking them again stacks until a clamp holds. An attackDelay of 1.3 becomes 1.0, not 0.8.
void SkillPanel::Apply(Controll& c, int32_t numSkill) {
    switch (numSkill) {
        case 0:
            c.numberShots = 2;
            break;
        case 1:
            c.numberShots = 3;
            break;
        case 2:
            c.attackDelay = std::max(c.attackDelay - 0.5f, 1.0f);
            break;
        case 3:
            c.bulletSpeed = std::min(c.bulletSpeed + 0.3f, 3.0f);
            break;
        case 4:
            // Lower is better here: the skill labelled as precision reduces the value, down to
            // 0.2.
            c.accuracy = std::max(c.accuracy - 3, 0.2f);
            break;
        case 5:
            c.attackRange += 2;
            // Called after the increase so that it works with the new range.
            c.SetAttackRange();
            break;
        case 6:
            c.speed = std::min(c.speed + 1.5f, 15.0f);
            break;
        case 7:
            c.mobility = std::min(c.mobility + 3, 20.0f);
            break;
        case 8:
            // Compounds without a cap: two picks multiply damage by 1.2544.
            c.damage *= 1.12f;
            break;
        default:
            break;
    }
}

void SkillPanel::SkillEffect(int32_t numSkill) {
    // Two presses in one frame (both buttons, or one twice) must not apply two skills.
    if (chosen_) return;
    chosen_ = true;

    if (eng::Object* s = engine().find("s_select2"))
        if (auto* audio = s->getComponent<eng::AudioSource>()) audio->play();

    // The ship may have been sunk while the panel was open; the choice is then spent without
    // effect and the panel still closes.
    eng::Object* ship = Character.get();
    if (Controll::IsAfloat(ship))
        if (auto* c = ship->getComponent<Controll>()) Apply(*c, numSkill);

    removePanel();
}

void SkillPanel::removePanel() {
    // The panel object sits under the clone's root; removing the root removes the whole clone.
    chosen_ = true;
    // A panel object without a parent is destroyed itself.
    eng::Object& self = object();
    engine().destroy(self.parent() ? self.parent() : &self);
}

// --- SkillRandom -----------------------------------------------------------------------------------

void SkillRandom::describe(eng::TypeBuilder<SkillRandom>& b) {
    b.field("skillPic", &SkillRandom::skillPic)
        .field("skillText", &SkillRandom::skillText)
        .field("numSkill", &SkillRandom::numSkill)
        .field("SkillIco", &SkillRandom::SkillIco)
        .field("skillDescription", &SkillRandom::skillDescription)
        .field("maxSkills", &SkillRandom::maxSkills)
        .field("sklObj", &SkillRandom::sklObj)
        .op("ButtonPressed", &SkillRandom::ButtonPressed);
}

// Leaves out shot skills that would not improve the ship: at two shots skill 0 changes nothing,
// and at three skill 1 changes nothing and skill 0 would take a shot away.
int32_t SkillRandom::LowerBound(int32_t numberShots) {
    if (numberShots >= 3) return 2;
    if (numberShots == 2) return 1;
    return 0;
}

int32_t SkillRandom::RollableCount(int32_t numberShots, int32_t maxSkills) {
    // The rolls lo..maxSkills-1, except that a single-shot ship's 1 is offered as 0, which the range
    // already holds (counted without a set: a panel opens mid-battle).
    const int32_t lo = LowerBound(numberShots);
    int32_t n = std::max(0, maxSkills - lo);
    // With a single icon a 1 can never be rolled, so there is no duplicate to subtract.
    if (numberShots == 1 && lo == 0 && maxSkills > 1) --n;
    return n;
}

int32_t SkillRandom::SetSkill() {
    eng::Object* panelObj = object().parent();
    SkillPanel* panel = panelObj ? panelObj->getComponent<SkillPanel>() : nullptr;
    if (!panel) return -1;
    sklObj = panelObj;
    SkillIco = panel->SkillIco;
    skillDescription = panel->skillText;
    maxSkills = static_cast<int32_t>(SkillIco.size());

    const int32_t shots = playerShots(engine());
    // maxSkills itself is never rolled. Because 1 turns into 0 for a single-shot ship, two of its
    // rolls lead to double shots.
    int32_t roll = engine().random().rangeInt(LowerBound(shots), maxSkills);
    // A single-shot ship is offered double shots in place of triple shots.
    if (roll == 1 && shots == 1) roll = 0;

    if (eng::Object* o = skillPic.get())
        if (auto* image = o->getComponent<eng::Image>())
            if (roll >= 0 && roll < maxSkills) image->sprite = SkillIco[static_cast<size_t>(roll)];
    if (eng::Object* o = skillText.get())
        if (auto* label = o->getComponent<eng::Text>())
            if (roll >= 0 && static_cast<size_t>(roll) < skillDescription.size())
                label->text = skillDescription[static_cast<size_t>(roll)];
    // Kept for ButtonPressed. Each retry overwrites picture, label and number together, so the
    // button ends up showing the accepted roll.
    numSkill = roll;
    return roll;
}

void SkillRandom::ButtonPressed() {
    eng::Object* panelObj = sklObj.get();
    // sklObj is filled in by SetSkill; until then the parent serves as the panel.
    if (!panelObj) panelObj = object().parent();
    if (auto* panel = panelObj ? panelObj->getComponent<SkillPanel>() : nullptr) panel->SkillEffect(numSkill);
}
