// The battle's displays: the ship bar (health colours, reload bar, bot flag, following the ship),
// the nicknames, the level bar's glide and the message plane's unfold-show-fold sequence.
#include "battle/hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "battle/controll.h"
#include "platform/display.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// A ship template with its bar. The ship actor is switched off after cloning: the bar reads its
// fields, nothing more.
const char* kShipScene = R"({"templates": [{"id": "ship", "name": "Ship", "components": [
    {"type": "Controll", "maxHp": 100}],
  "children": [{"id": "bar", "name": "Bar", "position": [0, 5, 0],
    "components": [{"type": "InfoBar", "hp": {"ref": "hp"}, "atkDelay": {"ref": "delay"},
      "t_hp1": {"ref": "th1"}, "t_hp2": {"ref": "th2"}, "t_name1": {"ref": "tn1"}, "t_name2": {"ref": "tn2"},
      "hpSprite": {"ref": "spr"}, "slowIco": {"ref": "slow"}}],
    "children": [
      {"id": "hp", "name": "hp"},
      {"id": "group", "name": "delayGroup", "children": [{"id": "delay", "name": "delay", "scale": [0, 1, 1]}]},
      {"id": "th1", "name": "t_hp1", "components": [{"type": "TextMesh"}]},
      {"id": "th2", "name": "t_hp2", "components": [{"type": "TextMesh"}]},
      {"id": "tn1", "name": "t_name1", "components": [{"type": "TextMesh"}]},
      {"id": "tn2", "name": "t_name2", "components": [{"type": "TextMesh"}]},
      {"id": "spr", "name": "hpSprite", "components": [{"type": "SpriteRenderer", "color": [0.5, 0.5, 0.5, 1]}]},
      {"id": "slow", "name": "slowIco"}]}]}]})";

struct ShipWithBar {
    Object* ship = nullptr;
    Controll* ctrl = nullptr;
    Object* barObj = nullptr;
    InfoBar* bar = nullptr;
};

// Clones the ship as the match manager does: the bot flag is set only after the clone call.
ShipWithBar spawn(TestWorld& w, bool bot, Vec3 at = {}) {
    ShipWithBar s;
    s.ship = w.e().clone(*w.e().templateById("ship"), at, Quat::identity());
    s.ctrl = s.ship->getComponent<Controll>();
    s.ctrl->enabled = false;
    s.ctrl->Bot = bot;
    s.barObj = s.ctrl->infoBar.get();
    s.bar = s.barObj ? s.barObj->getComponent<InfoBar>() : nullptr;
    return s;
}

Object* part(const ShipWithBar& s, const char* name) {
    return s.barObj->findChild(name);
}

}  // namespace

TEST(InfoBar, DetachesRegistersWithItsShipAndFollowsIt) {
    TestWorld w;
    w.load(kShipScene);
    ShipWithBar s = spawn(w, false, {3, 0, 4});
    ASSERT_NE(s.bar, nullptr) << "the bar registers itself as the ship's infoBar on load";
    EXPECT_EQ(s.barObj->parent(), nullptr);
    EXPECT_EQ(s.bar->parnt.get(), s.ship);

    struct Case {
        Vec3 shipAt;
        float slowEffectTime;
        float icoY;
    } cases[] = {{{10, 0, -2}, 0, 999},   {{11, 0, -2}, 0.5f, 0},   {{11, 0, -2}, 0.5f, 0},
                 {{11, 0, -2}, 0, 999},   {{12, 0, 7}, -0.1f, 999}, {{0, 0, 7}, 0, 999},
                 {{-0.0f, 0, 7}, 0, 999}, {{-0.0f, 0, 7}, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.shipAt.x << ", " << c.shipAt.z << " slowed " << c.slowEffectTime);
        s.ship->setPosition(c.shipAt);
        s.ctrl->slowEffectTime = c.slowEffectTime;
        w.frames(1);
        EXPECT_EQ(s.barObj->position().x, c.shipAt.x);
        EXPECT_EQ(std::signbit(s.barObj->position().x), std::signbit(c.shipAt.x)) << "to the bit";
        EXPECT_EQ(s.barObj->position().z, c.shipAt.z);
        EXPECT_EQ(part(s, "slowIco")->localPosition().y, c.icoY);
        // The parts' world places follow, whether the bar moved this frame or not.
        EXPECT_EQ(part(s, "hpSprite")->position().x, c.shipAt.x);
        EXPECT_EQ(part(s, "slowIco")->position().y, s.barObj->position().y + c.icoY);
    }

    // A ship destroyed by anything else than the ship actor still takes its bar with it.
    ObjectRef barRef = s.barObj;
    w.e().destroy(s.ship);
    w.frames(2);
    EXPECT_EQ(barRef.get(), nullptr);
}

TEST(InfoBar, HealthColoursScaleAndTextAtThresholds) {
    TestWorld w;
    w.load(kShipScene);
    ShipWithBar s = spawn(w, false);
    const Color red{1, 0, 0, 1}, amber{1, 0.8f, 0, 1}, green{0, 1, 0, 1};
    struct Case {
        float maxHp, curHp;
        float scale;
        const char* text;
        Color colour;  // at health <= 0 the colour of the case before stays
    } cases[] = {
        {100, 20, 0.2f, "20", red},
        {100, 21, 0.21f, "21", amber},
        {100, 50, 0.5f, "50", amber},
        {100, 51, 0.51f, "51", green},
        {100, 99.7f, 0.997f, "99", green},
        {100, 0, 0, "0", green},
        {100, 1, 0.01f, "1", red},
        {100, -0.5f, -0.005f, "0", red},
        {200, 100, 0.5f, "100", amber},
        {200, 101, 0.505f, "101", green},
        {5, 1, 0.2f, "1", red},
        {2, 1, 0.5f, "1", amber},
    };
    for (const Case& c : cases) {
        s.bar->SetHp(c.maxHp, c.curHp);
        SCOPED_TRACE(testing::Message() << c.curHp << " of " << c.maxHp);
        EXPECT_NEAR(part(s, "hp")->localScale().x, c.scale, 1e-5);
        EXPECT_EQ(part(s, "hp")->localScale().y, 1);
        EXPECT_EQ(part(s, "t_hp1")->getComponent<TextMesh>()->text, c.text);
        EXPECT_EQ(part(s, "t_hp2")->getComponent<TextMesh>()->text, c.text);
        EXPECT_EQ(part(s, "hpSprite")->getComponent<SpriteRenderer>()->color, c.colour);
    }
}

TEST(InfoBar, FactorIsCachedPerMaximumAndNeverInfinite) {
    TestWorld w;
    w.load(kShipScene);
    ShipWithBar s = spawn(w, false);
    struct Case {
        float maxHp, curHp;
        float coef, scale;
    } cases[] = {
        {100, 50, 0.01f, 0.5f},  {100, 80, 0.01f, 0.8f},
        {250, 50, 0.004f, 0.2f},  // a new maximum takes effect at once
        {0, 10, 0, 0},            // no hull points at all: an empty bar, not an infinite one
        {50, 25, 0.02f, 0.5f},
    };
    for (const Case& c : cases) {
        s.bar->SetHp(c.maxHp, c.curHp);
        EXPECT_FLOAT_EQ(s.bar->coef, c.coef) << c.maxHp;
        EXPECT_EQ(s.bar->MaxHp, c.maxHp);
        EXPECT_NEAR(part(s, "hp")->localScale().x, c.scale, 1e-6) << c.maxHp;
    }
}

TEST(InfoBar, ReloadBarRefillsOverTheDelayThenStaysFull) {
    TestWorld w;
    w.load(kShipScene);
    ShipWithBar s = spawn(w, false);
    Object* delay = part(s, "delayGroup")->findChild("delay");
    ASSERT_NE(delay, nullptr);
    w.frames(1, 0.25f);
    EXPECT_EQ(delay->localScale().x, 0) << "idle until the first volley";

    s.bar->SetAttackDelay(2);
    struct Step {
        int frames;
        float scale;
    } steps[] = {{1, 0.125f}, {3, 0.5f}, {3, 0.875f}, {1, 1}, {4, 1}};
    for (const Step& st : steps) {
        w.frames(st.frames, 0.25f);
        EXPECT_NEAR(delay->localScale().x, st.scale, 1e-5);
    }
    EXPECT_EQ(s.bar->atkDelayScl, 2) << "capped at the delay";

    // The next volley starts the bar again from empty; y and z are left alone.
    delay->setLocalScale({delay->localScale().x, 0.3f, delay->localScale().z});
    s.bar->SetAttackDelay(1);
    w.frames(1, 0.25f);
    EXPECT_NEAR(delay->localScale().x, 0.25f, 1e-5);
    EXPECT_EQ(delay->localScale().y, 0.3f);

    // No reload at all: full at once, and no infinite factor.
    s.bar->SetAttackDelay(0);
    EXPECT_EQ(delay->localScale().x, 1);
    w.frames(2, 0.25f);
    EXPECT_EQ(delay->localScale().x, 1);
}

TEST(InfoBar, BotFlagSetAfterCloningHidesAndFreezesTheReloadBar) {
    for (bool bot : {false, true}) {
        SCOPED_TRACE(bot ? "bot" : "player");
        TestWorld w;
        w.load(kShipScene);
        ShipWithBar s = spawn(w, bot);
        w.frames(1);
        s.bar->SetAttackDelay(1);
        w.frames(30);
        EXPECT_EQ(s.bar->Bot, bot);
        EXPECT_EQ(part(s, "delayGroup")->localPosition().y, bot ? 999 : 0)
            << "moved up once, not every frame";
        EXPECT_NEAR(part(s, "delayGroup")->findChild("delay")->localScale().x, bot ? 0 : 0.5f, 1e-4);
    }
}

TEST(InfoBar, NicknamesAndNumberedBotNames) {
    const auto& names = InfoBar::Nicknames();
    ASSERT_EQ(names.size(), 58u);
    EXPECT_EQ(names[0], "Lorder");
    EXPECT_EQ(names[5], " Scooter");
    EXPECT_EQ(names[13], "Dread!!");
    EXPECT_EQ(names[57], "qwee");
    for (const auto& n : names) EXPECT_FALSE(n.empty() || n.find(',') != std::string::npos) << n;

    TestWorld w(7);
    w.load(kShipScene);
    ShipWithBar s = spawn(w, true);
    s.bar->setNick("Minior");
    EXPECT_EQ(part(s, "t_name1")->getComponent<TextMesh>()->text, "Minior");
    EXPECT_EQ(part(s, "t_name2")->getComponent<TextMesh>()->text, "Minior");

    const std::regex numbered("Player#([0-9]{6})");
    const int draws = 2000;
    int numberedCount = 0;
    std::set<std::string> listed;
    for (int i = 0; i < draws; ++i) {
        std::string n = s.bar->RandomNickname();
        std::smatch m;
        if (std::regex_match(n, m, numbered)) {
            int v = std::stoi(m[1]);
            EXPECT_TRUE(v >= 113111 && v < 983409) << n;
            ++numberedCount;
        } else {
            EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
            listed.insert(n);
        }
    }
    EXPECT_NEAR(numberedCount / double(draws), 0.2, 0.03);
    EXPECT_EQ(listed.size(), 58u) << "every entry can come up, the blank-led one included";
}

TEST(LevelProgress, GlidesInAThirdOfASecondAndRestartsFromWhereItIs) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "levelProgress", "components": [
        {"type": "Image", "fillAmount": 0.7}, {"type": "LevelProgress"}]}]})");
    Object* o = w.find("levelProgress");
    auto* image = o->getComponent<Image>();
    auto* bar = o->getComponent<LevelProgress>();

    w.frames(1, 0.1f);
    EXPECT_EQ(image->fillAmount, 0) << "before any SetFill the bar glides from 0 to 0";

    struct Step {
        float setFill;  // < 0: no call before the frames
        int frames;
        float fill;
    } steps[] = {
        {-1, 3, 0},                           // idle
        {0.6f, 1, 0.18f},                     // 0 -> 0.6, 0.3 of the way
        {-1, 1, 0.36f},   {0.2f, 1, 0.312f},  // a new glide from the 0.36 reached, not from 0 or 0.6
        {-1, 3, 0.2f},                        // done after a third of a second, clamped at the target
        {-1, 5, 0.2f},    {1, 4, 1},
    };
    for (const Step& st : steps) {
        if (st.setFill >= 0) bar->SetFill(st.setFill);
        w.frames(st.frames, 0.1f);
        EXPECT_NEAR(image->fillAmount, st.fill, 1e-5) << st.setFill << " then " << st.frames;
    }
}

TEST(InfoPlane, UnfoldsShowsForAboutOnePointFourSecondsAndFolds) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "InfoText", "scale": [1, 0, 1], "components": [
        {"type": "InfoPlane", "t_info": {"ref": "label"}, "speed": 4, "ColorTemplate": [1, 0, 0, 1, 0, 1, 0, 1]}],
      "children": [{"id": "label", "name": "label", "components": [{"type": "Text"}]}]}]})");
    Object* plane = w.find("InfoText");
    auto* info = plane->getComponent<InfoPlane>();
    auto* label = plane->findChild("label")->getComponent<Text>();

    w.frames(5, 0.1f);
    EXPECT_EQ(plane->localScale().y, 0) << "idle until the first message";

    info->ShowText("钱不够", 0);
    EXPECT_EQ(label->text, "钱不够");
    EXPECT_EQ(label->color, (Color{1, 0, 0, 1}));
    // At speed 4 and 0.1 s frames: 0.4, 0.8, then open; open until the timer passes 1.4.
    struct Step {
        int frame;
        float scaleY;
    } steps[] = {{1, 0.4f}, {2, 0.8f}, {3, 1}, {9, 1}, {15, 1}, {16, 0}, {30, 0}};
    int at = 0;
    for (const Step& st : steps) {
        w.frames(st.frame - at, 0.1f);
        at = st.frame;
        EXPECT_NEAR(plane->localScale().y, st.scaleY, 1e-5) << "frame " << st.frame;
        EXPECT_EQ(plane->localScale().x, 1);
    }
    EXPECT_FALSE(info->doit);
    EXPECT_EQ(info->timer, 0);

    // A second message while one is shown starts again from a flat plane with its own text and colour.
    info->ShowText("first", 0);
    w.frames(3, 0.1f);
    info->ShowText("second", 1);
    EXPECT_EQ(info->cordY, 0);
    w.frames(1, 0.1f);
    EXPECT_NEAR(plane->localScale().y, 0.4f, 1e-5);
    EXPECT_EQ(label->text, "second");
    EXPECT_EQ(label->color, (Color{0, 1, 0, 1}));

    // A colour number the scene has no colour for still shows the message, in the colour it had.
    for (int clr : {2, -1}) {
        info->ShowText("x" + std::to_string(clr), clr);
        EXPECT_EQ(label->text, "x" + std::to_string(clr));
        EXPECT_EQ(label->color, (Color{0, 1, 0, 1}));
        EXPECT_TRUE(w.e().log().contains("InfoPlane: no colour " + std::to_string(clr) + " on InfoText"));
    }
}
