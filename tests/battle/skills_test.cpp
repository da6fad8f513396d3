// Level-up skills: three different offers within the shot-count rules, each skill's change and
// clamp, the panel's removal, and the presses that must change nothing.
#include "battle/skills.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "battle/controll.h"
#include "platform/display.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// The player's ship (its actor is switched off after loading: only its stats matter), the match manager
// pointing at it, the selection sound, a main camera and a panel template whose icon count the test chooses.
std::string scene(int icons) {
    // Icon names carry their index ("ico0", "ico1"), so a test can tell from a button's sprite
    // which skill it shows. Zero icons gives an empty list.
    std::string ico;
    for (int i = 0; i < icons; ++i) ico += (i ? ", \"ico" : "\"ico") + std::to_string(i) + "\"";
    // Each button targets the SkillRandom on its own object, so Button::press() in a test takes
    // the route of a real click: Button, then ButtonPressed, then the panel.
    std::string button;
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i);
        button += std::string(i ? "," : "") + R"({"id": "b)" + n + R"(", "name": "b)" + n +
                  R"(", "components": [
            {"type": "SkillRandom", "skillPic": {"ref": "pic)" +
                  n + R"("}, "skillText": {"ref": "txt)" + n + R"("}},
            {"type": "Button", "target": {"ref": "b)" +
                  n + R"("}, "component": "SkillRandom", "method": "ButtonPressed"}],
          "children": [{"id": "pic)" +
                  n + R"(", "name": "pic", "components": [{"type": "Image"}]},
                       {"id": "txt)" +
                  n + R"(", "name": "txt", "components": [{"type": "Text"}]}]})";
    }
    // The panel's skillText starts with two blank entries, while the tests expect nine after
    // cloning, so the labels cannot be coming from the template.
    return R"({"templates": [{"id": "panel", "name": "PanelRoot", "children": [{"id": "p", "name": "Panel",
        "components": [{"type": "SkillPanel", "SkillIco": [)" +
           ico + R"(], "skillText": ["", ""], "SkillNum": [0, 0, 0],
          "SkillObject": [{"ref": "b0"}, {"ref": "b1"}, {"ref": "b2"}]}],
        "children": [)" +
           button + R"(]}]}],
      "objects": [
        {"id": "ship", "name": "Hero", "components": [{"type": "Controll", "numberShots": 1,
          "attackDelay": 3, "bulletSpeed": 1, "accuracy": 10, "attackRange": 10, "speed": 10, "mobility": 10, "damage": 10}]},
        {"name": "GameManager", "components": [{"type": "GameManager", "Character": {"ref": "ship"}}]},
        {"name": "s_select2", "components": [{"type": "AudioSource"}]},
        {"name": "Camera", "tag": "MainCamera", "components": [{"type": "Camera"}]},
        {"id": "canvas", "name": "Canvas"}]})";
}

// Plain pointers, valid until the clone is destroyed. Tests that look at the panel after its
// removal keep an ObjectRef to the root, which then reads as null.
struct Panel {
    Object* root = nullptr;
    SkillPanel* panel = nullptr;
    Object* button(int i) const { return panel->SkillObject[static_cast<size_t>(i)].get(); }
};

// The offers are already rolled when this returns, so numberShots has to be set on the hero before
// the call.
Panel clonePanel(TestWorld& w) {
    Panel p;
    p.root = w.e().clone(*w.e().templateById("panel"), w.find("Canvas"));
    p.panel = p.root->findChild("Panel")->getComponent<SkillPanel>();
    return p;
}

// Dereferences without a check, so it must not be called once the ship has been destroyed.
Controll& hero(TestWorld& w) {
    return *w.find("Hero")->getComponent<Controll>();
}

void load(TestWorld& w, int icons) {
    w.load(scene(icons));
    hero(w).enabled = false;
}
int sounds(TestWorld& w) {
    return w.find("s_select2")->getComponent<AudioSource>()->playCount;
}

}  // namespace

TEST(SkillPanel, OffersThreeDifferentSkillsWithinTheShotCountRules) {
    struct Case {
        int32_t numberShots;
        std::set<int32_t> offered;  // every number that comes up over many panels, and nothing else
        // Nine skills are rolled evenly. With one shot both 0 and 1 end up as 0, which gives 2/9;
        // with the stat at 0 just the roll of 0 counts, which gives 1/9.
        double zeroShare;           // share of double shots on the first button (its roll is never rejected)
    } cases[] = {
        {1, {0, 2, 3, 4, 5, 6, 7, 8}, 2.0 / 9},  // a roll of 1 becomes 0, it is not rolled again
        {2, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {3, {2, 3, 4, 5, 6, 7, 8}, 0},
        {5, {2, 3, 4, 5, 6, 7, 8}, 0},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 1.0 / 9},  // a stat the loadout never wrote: every skill
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numberShots);
        TestWorld w(11);
        load(w, 9);
        hero(w).numberShots = c.numberShots;
        std::set<int32_t> seen;
        const int panels = 300;
        int firstZero = 0;
        for (int i = 0; i < panels; ++i) {
            Panel p = clonePanel(w);
            const auto& n = p.panel->SkillNum;
            ASSERT_EQ(p.panel->skillText.size(), 9u);
            EXPECT_TRUE(n[0] != n[1] && n[0] != n[2] && n[1] != n[2]) << n[0] << n[1] << n[2];
            for (int b = 0; b < 3; ++b) {
                // Each button shows the roll it keeps: its number, icon and label agree.
                auto* r = p.button(b)->getComponent<SkillRandom>();
                EXPECT_EQ(r->numSkill, n[static_cast<size_t>(b)]);
                EXPECT_EQ(r->maxSkills, 9);
                EXPECT_EQ(r->sklObj.get(), &p.panel->object());
                EXPECT_EQ(p.button(b)->findChild("pic")->getComponent<Image>()->sprite,
                          "ico" + std::to_string(r->numSkill));
                EXPECT_EQ(p.button(b)->findChild("txt")->getComponent<Text>()->text,
                          SkillPanel::SkillTexts()[static_cast<size_t>(r->numSkill)]);
                seen.insert(r->numSkill);
            }
            firstZero += n[0] == 0;
            // No frame runs in this loop, so an end-of-frame destroy would let the panels pile up
            // under the canvas.
            w.e().destroyNow(p.root);
        }
        EXPECT_EQ(seen, c.offered);
        // For one shot the accepted range is about 0.152 to 0.292. Rolling again on a 1 would give
        // 1/8 = 0.125 and fail.
        EXPECT_NEAR(firstZero / double(panels), c.zeroShare, 0.07);
    }
}

TEST(SkillPanel, LabelTexts) {
    const std::vector<std::string> expected = {"双倍*攻击", "三倍*攻击", "加速*充能", "子弹*加速", "精确性",
                                               "攻击*距离", "移动*加速", "机动性",    "增加*伤害"};
    // The order matters as much as the wording: the skill number indexes this table, so a swapped
    // pair would put one skill's label on another's button.
    EXPECT_EQ(SkillPanel::SkillTexts(), expected);
}

TEST(SkillPanel, EachSkillChangesItsStatWithinItsClamp) {
    struct Case {
        int32_t skill;
        // A pointer to member lets one loop cover all the float stats; numberShots is an integer
        // and takes the null branch.
        float Controll::*stat;  // null: numberShots
        float before;
        float after;
    } cases[] = {
        {0, nullptr, 1, 2},
        {1, nullptr, 2, 3},
        {2, &Controll::attackDelay, 3, 2.5f},
        {2, &Controll::attackDelay, 1.3f, 1},
        {2, &Controll::attackDelay, 1, 1},
        {3, &Controll::bulletSpeed, 1, 1.3f},
        {3, &Controll::bulletSpeed, 2.9f, 3},
        {4, &Controll::accuracy, 10, 7},
        {4, &Controll::accuracy, 2, 0.2f},
        {5, &Controll::attackRange, 10, 12},
        {6, &Controll::speed, 10, 11.5f},
        {6, &Controll::speed, 14, 15},
        {7, &Controll::mobility, 10, 13},
        {7, &Controll::mobility, 19, 20},
        {8, &Controll::damage, 10, 11.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skill " << c.skill << " on " << c.before);
        TestWorld w;
        load(w, 9);
        Controll& ship = hero(w);
        if (c.stat)
            ship.*c.stat = c.before;
        else
            ship.numberShots = static_cast<int32_t>(c.before);
        Panel p = clonePanel(w);
        ObjectRef root = p.root;
        p.panel->SkillEffect(c.skill);
        if (c.stat) {
            EXPECT_NEAR(ship.*c.stat, c.after, 1e-5);
        } else {
            EXPECT_EQ(ship.numberShots, static_cast<int32_t>(c.after));
        }
        if (c.skill == 5) {
            EXPECT_EQ(w.e().mainCamera()->fieldOfView, 17) << "the range ring and view follow";
        }
        EXPECT_EQ(sounds(w), 1);
        // The clone is removed at the end of the frame. The canvas check makes sure the removal
        // stops at the clone's root and spares its parent.
        w.frames(1);
        EXPECT_EQ(root.get(), nullptr) << "the whole clone goes";
        EXPECT_NE(w.find("Canvas"), nullptr);
    }
}

TEST(SkillPanel, RangeAndDamageHaveNoUpperLimit) {
    TestWorld w;
    load(w, 9);
    for (int level = 0; level < 12; ++level) {
        // Each skill gets a fresh panel, since one panel applies a single skill.
        clonePanel(w).panel->SkillEffect(5);
        clonePanel(w).panel->SkillEffect(8);
        w.frames(1);
    }
    // Range grows by a fixed step, 10 + 12 * 2 = 34. Damage compounds by 12 percent to about
    // 38.96; adding 1.2 each time would give just 24.4.
    EXPECT_FLOAT_EQ(hero(w).attackRange, 34);
    EXPECT_NEAR(hero(w).damage, 10 * std::pow(1.12, 12), 1e-3);
}

TEST(SkillPanel, PressesThatChangeNothing) {
    struct Case {
        const char* what;
        int32_t skill;
        bool sinkFirst;     // the ship is destroyed (end of frame) before the press
        bool pressInFrame;  // pressed while its destruction is pending, not yet done
    } cases[] = {
        {"ship gone", 6, true, false},
        {"ship being destroyed", 6, true, true},
        {"number outside the table", 9, false, false},
        {"negative number", -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        load(w, 9);
        Object* shipObj = w.find("Hero");
        Panel p = clonePanel(w);
        ObjectRef root = p.root;
        Object* button = p.button(0);
        // Replaces the rolled number, so the press tests a chosen skill, including numbers a roll
        // cannot give.
        button->getComponent<SkillRandom>()->numSkill = c.skill;
        if (c.sinkFirst) {
            // Destroy only marks the ship; it goes at the end of the frame. Running a frame gives
            // the "ship gone" case, skipping it gives a ship that still exists but is on its way
            // out.
            w.e().destroy(shipObj);
            if (!c.pressInFrame) w.frames(1);
        }
        // Guards the speed check below, because hero() cannot be used once the ship is gone.
        const bool shipReadable = !c.sinkFirst || c.pressInFrame;
        EXPECT_TRUE(button->getComponent<Button>()->press());
        EXPECT_EQ(sounds(w), 1) << "the sound plays anyway";
        if (shipReadable) {
            EXPECT_EQ(hero(w).speed, 10) << "no effect";
        }
        w.frames(1);
        EXPECT_EQ(root.get(), nullptr) << "and the panel goes anyway";
    }
}

TEST(SkillPanel, TwoPressesInOneFrameApplyOneSkill) {
    TestWorld w;
    load(w, 9);
    Panel p = clonePanel(w);
    p.button(0)->getComponent<SkillRandom>()->numSkill = 6;
    p.button(1)->getComponent<SkillRandom>()->numSkill = 8;
    // All three presses come before any frame runs, so the panel still exists for the later ones.
    // The first takes effect, 10 to 11.5; the damage press and the repeated speed press must do
    // nothing, not even play the sound.
    p.button(0)->getComponent<Button>()->press();
    p.button(1)->getComponent<Button>()->press();
    p.button(0)->getComponent<Button>()->press();
    EXPECT_EQ(hero(w).speed, 11.5f);
    EXPECT_EQ(hero(w).damage, 10);
    EXPECT_EQ(sounds(w), 1);
}

TEST(SkillPanel, TemplateWithTooFewRollableSkillsFailsInsteadOfLooping) {
    struct Case {
        int icons;
        int32_t numberShots;
        // The last column is whether at least three different numbers can come up. Without that
        // check, a panel looking for a third distinct roll would never finish.
        bool offers;
    } cases[] = {
        {3, 0, true},   // 0, 1, 2
        {3, 1, false},  // 1 becomes 0: only 0 and 2
        {4, 1, true},   // 0, 2, 3
        {4, 2, true},   // 1, 2, 3
        {4, 3, false},  // 2, 3
        {2, 0, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.icons << " icons, " << c.numberShots << " shots");
        TestWorld w(3);
        load(w, c.icons);
        hero(w).numberShots = c.numberShots;
        Panel p = clonePanel(w);
        ObjectRef root = p.root;
        // The emptiness test comes first because back() on an empty list is undefined. rfind with
        // position 0 is a prefix match, so the rest of the message may vary.
        const bool logged = !w.e().log().lines().empty() &&
                            w.e().log().lines().back().rfind("SkillPanel Panel: only ", 0) == 0;
        EXPECT_EQ(logged, !c.offers);
        w.frames(1);
        EXPECT_EQ(root.get() != nullptr, c.offers) << "a panel that cannot offer three skills is removed";
        if (c.offers) {
            // Read only when the panel was kept; in the other rows the frame above has already
            // destroyed it.
            const auto& n = p.panel->SkillNum;
            EXPECT_TRUE(n[0] != n[1] && n[0] != n[2] && n[1] != n[2]);
        }
    }
}
