#include "app/client/device_input.h"

#include <gtest/gtest.h>

#include "platform/engine.h"
#include "support/button_probe.h"
#include "support/test_world.h"

using naval::DeviceInput;
using naval::InputEvent;
using Kind = InputEvent::Kind;

namespace {

std::string button(const std::string& name, const std::string& pos, bool active = true, bool back = false) {
    return R"({"name": ")" + name + R"(", "position": )" + pos + (active ? "" : R"(, "active": false)") +
           R"(, "components": [{"type": "Image", "size": [100, 100]}, {"type": "Button", "size": [100, 100],
           "target": {"ref": "p"}, "component": "ButtonProbe", "method": "Hit", "argType": "string",
           "back": )" +
           (back ? "true" : "false") + R"(, "arg": ")" + name + R"("}]})";
}

struct DeviceFixture : ::testing::Test {
    TestWorld w;
    DeviceInput in;
    std::string log;
    void SetUp() override {
        // "Low" sits inside the joystick's area; "ButtonHome" and, while its panel is open, "ButtonClose"
        // are back buttons.
        w.load(R"({"objects": [{"id": "p", "name": "Probe", "components": [{"type": "ButtonProbe"}]},
          {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [)" +
               button("Low", "[-470, -210, 0]") + "," + button("ButtonHome", "[590, 320, 0]", true, true) +
               "," + button("ButtonClose", "[0, 0, 0]", false, true) + "]}]}");
        w.e().log().sink = [&](const std::string& l) { log += l + "\n"; };
        // A 1920 x 1080 window: the reference screen at 1.5 times.
        in.setWindow(1920, 1080, w.e().screen());
    }
    // A window pixel (from the top-left) for a reference pixel (from the lower-left).
    static eng::Vec2 win(float x, float y) { return {1.5f * x, 1080 - 1.5f * y}; }
    void apply(const std::vector<InputEvent>& evs) {
        naval::InputApplier a("window");
        for (const InputEvent& ev : evs) a.apply(w.e(), ev);
    }
};

void expectEvents(const std::vector<InputEvent>& got, const std::vector<std::pair<Kind, eng::Vec2>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, want[i].first);
        EXPECT_NEAR(got[i].value.x, want[i].second.x, 1e-4);
        EXPECT_NEAR(got[i].value.y, want[i].second.y, 1e-4);
    }
}

}  // namespace

TEST_F(DeviceFixture, AFingerInTheLowerLeftTakesTheStickAndItsAxesFollowTheKnob) {
    in.mouseDown(w.e(), win(300, 200));
    EXPECT_TRUE(in.stick().held());
    EXPECT_EQ(in.stick().base(), (eng::Vec2{300, 200}));
    in.mouseMove(win(345, 200));              // half the radius to the right
    in.mouseMove(win(300 + 900, 200 + 900));  // far up and right: the knob stays on the rim
    in.mouseUp(win(1200, 1100));
    expectEvents(in.take(), {{Kind::Joystick, {0.5f, 0}},
                             {Kind::Joystick, {0.70710677f, 0.70710677f}},
                             {Kind::Joystick, {0, 0}}});
    EXPECT_FALSE(in.stick().held());
}

TEST_F(DeviceFixture, APressOnAButtonOrOutsideTheStickAreaIsATapAndTheTapPressesTheButton) {
    in.mouseDown(w.e(), win(170, 150));  // on "Low", inside the stick's area
    EXPECT_FALSE(in.stick().held());
    in.mouseMove(win(190, 150));
    in.mouseUp(win(180, 152));
    in.mouseDown(w.e(), win(900, 600));  // open sea in the upper right: a plain tap
    in.mouseUp(win(900, 600));
    std::vector<InputEvent> evs = in.take();
    expectEvents(evs, {{Kind::PointerDown, {170, 150}},
                       {Kind::PointerUp, {180, 152}},
                       {Kind::PointerDown, {900, 600}},
                       {Kind::PointerUp, {900, 600}}});
    apply(evs);
    EXPECT_EQ(log, "hit Low\n");
}

TEST_F(DeviceFixture, KeysSteerLikeTheStickSpaceFiresAndEscapeIsTheBackKey) {
    in.mouseDown(w.e(), win(300, 200));
    in.mouseMove(win(300, 110));  // the stick held full down...
    in.key("w", true);            // ...until a key says otherwise
    in.key("d", true);
    in.key("w", false);
    in.key("d", false);  // back to the stick
    in.key("space", true);
    in.key("space", false);
    in.key("escape", true);
    std::vector<InputEvent> evs = in.take();
    expectEvents(evs, {{Kind::Joystick, {0, -1}},
                       {Kind::Joystick, {0, 1}},
                       {Kind::Joystick, {1, 1}},
                       {Kind::Joystick, {1, 0}},
                       {Kind::Joystick, {0, -1}},
                       {Kind::Key, {}},
                       {Kind::Key, {}}});
    EXPECT_EQ(evs[5].name, "space");
    EXPECT_EQ(evs[6].name, "escape");  // recorded as the key, so a replay presses what is on top then
    apply(evs);
    EXPECT_EQ(log, "hit ButtonHome\n");  // "ButtonClose" is inactive

    log.clear();
    eng::Object* close = w.find("Canvas")->children()[2].get();  // inactive: not found by name
    close->setActive(true);  // the panel is open: its back button is drawn on top
    in.key("escape", true);
    apply(in.take());
    w.find("ButtonHome")->setActive(false);
    close->setActive(false);
    in.key("escape", true);  // nothing to go back to: the key is pressed, no button
    apply(in.take());
    EXPECT_EQ(log, "hit ButtonClose\n");
}

TEST_F(DeviceFixture, OneFingerSteersWhileAnotherTapsAButtonAndAThirdIsIgnored) {
    in.touchDown(w.e(), 7, win(300, 200));  // the left thumb takes the stick
    in.touchMove(7, win(345, 200));
    in.touchDown(w.e(), 9, win(1230, 680));  // the right one goes down on "ButtonHome"...
    in.touchDown(w.e(), 11, win(900, 600));  // ...a third finger meanwhile does nothing
    in.touchMove(9, win(1232, 678));         // the pointer finger does not steer
    in.touchMove(7, win(300, 290));          // and the stick goes on steering
    in.touchUp(11, win(900, 600));
    in.touchUp(9, win(1232, 678));  // ...and comes up on it: a press
    EXPECT_TRUE(in.stick().held());
    in.touchDown(w.e(), 9, win(170, 150));  // a tap on "Low" inside the stick's area, stick held
    in.touchUp(9, win(170, 150));
    in.touchUp(7, win(300, 290));
    std::vector<InputEvent> evs = in.take();
    expectEvents(evs, {{Kind::Joystick, {0.5f, 0}},
                       {Kind::PointerDown, {1230, 680}},
                       {Kind::Joystick, {0, 1}},
                       {Kind::PointerUp, {1232, 678}},
                       {Kind::Joystick, {0, 1}},  // the stick takes the game's one pointer back
                       {Kind::PointerDown, {170, 150}},
                       {Kind::PointerUp, {170, 150}},
                       {Kind::Joystick, {0, 1}},
                       {Kind::Joystick, {0, 0}}});
    EXPECT_FALSE(in.stick().held());
    naval::InputApplier a("window");
    for (size_t i = 0; i < evs.size(); ++i) {
        a.apply(w.e(), evs[i]);
        // After each tap the pointer is held on the stick again, so the ship goes on steering.
        if (i == 4 || i == 7) {
            EXPECT_TRUE(w.e().input().pointerHeld()) << i;
        }
    }
    EXPECT_EQ(log, "hit ButtonHome\nhit Low\n");

    // A first finger on a button is a tap even in the stick's area; the next finger may take the stick.
    in.touchDown(w.e(), 1, win(170, 150));
    in.touchDown(w.e(), 2, win(300, 200));
    in.touchMove(2, win(300, 110));
    expectEvents(in.take(), {{Kind::PointerDown, {170, 150}}, {Kind::Joystick, {0, -1}}});
}

TEST(UiFrame, FitsTheReferenceScreenAndMapsBothWays) {
    struct Case {
        int w, h;
        float scale;
    };
    // Wider than 16:9, taller, and exactly it.
    const Case cases[] = {{1920, 800, 800.0f / 720}, {1000, 1000, 1000.0f / 1280}, {640, 360, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto f = eng::sdl::UiFrame::fit(c.w, c.h, 1280, 720);
        EXPECT_FLOAT_EQ(f.scale, c.scale);
        eng::Vec2 centre = f.toReference({c.w / 2.0f, c.h / 2.0f}, c.h, 1280, 720);
        EXPECT_NEAR(centre.x, 640, 1e-3);
        EXPECT_NEAR(centre.y, 360, 1e-3);
        // The reference's lower-left corner, drawn and then touched, comes back to itself.
        eng::Vec2 corner = f.toWindow({0, 0}, 1280, 720);
        eng::Vec2 back = f.toReference({corner.x, float(c.h) - corner.y}, c.h, 1280, 720);
        EXPECT_NEAR(back.x, 0, 1e-3);
        EXPECT_NEAR(back.y, 0, 1e-3);
    }
}
