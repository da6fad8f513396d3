// Every callback goes through one call path: destroying at once what a running callback belongs to
// waits for the end of the frame, however the callback was reached.
#include <gtest/gtest.h>

#include "platform/engine.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// From each of its callbacks, destroys `victim` at once, then reads its own object (which must still
// be there). Its frame step presses `button` when set.
class Demolisher : public Component {
public:
    ObjectRef victim;
    ObjectRef button;
    bool onTrigger = false;
    static void describe(TypeBuilder<Demolisher>& b) {
        b.field("victim", &Demolisher::victim)
            .field("button", &Demolisher::button)
            .field("onTrigger", &Demolisher::onTrigger)
            .op("Demolish", &Demolisher::Demolish)
            .op("LoadNow", &Demolisher::LoadNow);
    }
    void demolish(const char* from) {
        engine().destroyNow(victim.get());
        engine().log().write(object().name + " still there after " + from);
    }
    void onTriggerEnter(Object&) override {
        if (onTrigger) demolish("trigger");
    }
    void onFrame() override {
        if (Object* b = button.get()) b->getComponent<Button>()->press();
    }
    void Demolish() { demolish("button"); }
    void LoadNow() { engine().loadSceneNow("Next"); }
};
REGISTER_COMPONENT(Demolisher);

}  // namespace

TEST(CallPath, DestroyNowFromAnyCallbackOfTheObjectOrBelowItWaitsForTheFrameEnd) {
    // A ship (body) with a collider child meets a trigger shot; the victim is what the callback
    // destroys at once. Each case names the object that must survive its callback and go at the end.
    const std::string ship = R"({"id": "ship", "name": "ship", "components": [{"type": "RigidBody"}],
        "children": [{"id": "model", "name": "model", "components": [{"type": "SphereCollider", "radius": 1}%s]}]})";
    const std::string shot = R"({"id": "shot", "name": "shot", "position": [1.5, 0, 0], "components": [
        {"type": "SphereCollider", "radius": 0.5, "isTrigger": true}%s]})";
    auto fill = [](std::string s, const std::string& part) { return s.replace(s.find("%s"), 2, part); };
    struct Case {
        const char* what;
        std::string modelExtra, shotExtra, others;
        const char* victim;
        const char* logLine;  // empty: the test presses the button itself
    } cases[] = {
        {"trigger delivery destroys its own object", "",
         R"(, {"type": "Demolisher", "onTrigger": true, "victim": {"ref": "shot"}})", "", "shot",
         "shot still there after trigger"},
        {"trigger delivery destroys the body above it",
         R"(, {"type": "Demolisher", "onTrigger": true, "victim": {"ref": "ship"}})", "", "", "ship",
         "model still there after trigger"},
        {"button operation destroys its own object", "", "",
         R"(, {"id": "t", "name": "t", "components": [{"type": "Demolisher", "victim": {"ref": "t"}}]},
              {"id": "b", "name": "b", "components": [{"type": "Button", "target": {"ref": "t"},
               "component": "Demolisher", "method": "Demolish"}]})",
         "t", ""},
        // The operation's object is not the victim: the frame step that pressed the button is.
        {"button pressed from a frame step destroys the presser", "", "",
         R"(, {"id": "t", "name": "t", "components": [{"type": "Demolisher", "victim": {"ref": "p"}}]},
              {"id": "b", "name": "b", "components": [{"type": "Button", "target": {"ref": "t"},
               "component": "Demolisher", "method": "Demolish"}]},
              {"id": "p", "name": "p", "components": [{"type": "Demolisher", "button": {"ref": "b"}}]})",
         "p", "t still there after button"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        w.load(R"({"objects": [)" + fill(ship, c.modelExtra) + ", " + fill(shot, c.shotExtra) + c.others +
               "]}");
        ObjectRef victim = w.find(c.victim);
        if (!*c.logLine) {
            ASSERT_TRUE(w.find("b")->getComponent<Button>()->press());
            EXPECT_TRUE(w.e().log().contains(std::string(c.victim) + " still there after button"));
            EXPECT_TRUE(victim);
        }
        w.e().frame(0.02f);
        if (*c.logLine) {
            EXPECT_TRUE(w.e().log().contains(c.logLine));
        }
        EXPECT_FALSE(victim);
    }
}

TEST(CallPath, TimedRoutineDestroyingItsOwnerAtOnceWaitsForTheFrameEnd) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "a", "components": [{"type": "Demolisher"}]}]})");
    Object* a = w.find("a");
    ObjectRef ra = a;
    auto* d = a->getComponent<Demolisher>();
    d->victim = a;
    w.e().startRoutine(*d, 0.01f, [d] { d->demolish("routine"); });
    w.e().frame(0.02f);
    EXPECT_TRUE(w.e().log().contains("a still there after routine"));
    EXPECT_FALSE(ra);
}

TEST(CallPath, LoadingASceneNowFromACallbackIsRefusedAndTheSceneStays) {
    TestWorld w{1, stubScenesDir("callback_scenes", {"Next"})};
    w.load(R"({"objects": [{"id": "t", "name": "t", "components": [{"type": "Demolisher"}]},
        {"name": "b", "components": [{"type": "Button", "target": {"ref": "t"}, "component": "Demolisher",
                                       "method": "LoadNow"}]}]})",
           "first");
    EXPECT_THROW(w.find("b")->getComponent<Button>()->press(), std::logic_error);
    EXPECT_EQ(w.e().sceneName(), "first");
    EXPECT_NE(w.find("t"), nullptr);
    w.e().loadScene("Next");  // the deferred way still works
    w.frames(1);
    EXPECT_EQ(w.e().sceneName(), "Next");
}

TEST(Destruction, KeptObjectQueuedWhenASceneLoadsIsStillDestroyed) {
    TestWorld w{1, stubScenesDir("callback_scenes", {"Next"})};
    w.load(R"({"objects": [{"name": "host", "components": [{"type": "Demolisher"}]}, {"name": "kept"}]})",
           "first");
    Object* host = w.find("host");
    Object* kept = w.find("kept");
    w.e().keepAcrossLoads(*host);
    w.e().keepAcrossLoads(*kept);
    ObjectRef rkept = kept;
    Ref<Demolisher> rd = host->getComponent<Demolisher>();
    w.e().destroy(kept);
    w.e().destroy(rd.get());
    w.e().loadSceneNow("Next");  // clears the scene while both are queued
    ASSERT_TRUE(rkept);
    w.frames(1);
    EXPECT_FALSE(rkept);
    EXPECT_FALSE(rd);
    EXPECT_NE(w.find("host"), nullptr);
}

TEST(Destruction, ManyDestroyedInOneFrameLeaveTheRestInOrder) {
    // Roots and siblings go in one sweep at the end of the frame; what stays keeps its order.
    std::string objects;
    std::string kids;
    for (int i = 0; i < 8; ++i) {
        objects += R"({"name": "r)" + std::to_string(i) + R"("}, )";
        kids += std::string(i ? ", " : "") + R"({"name": "k)" + std::to_string(i) + R"("})";
    }
    TestWorld w;
    w.load(R"({"objects": [)" + objects + R"({"name": "p", "children": [)" + kids + "]}]}");
    Object* p = w.find("p");
    for (int i = 0; i < 8; i += 2) {
        w.e().destroy(w.find("r" + std::to_string(i)));
        w.e().destroy(w.find("k" + std::to_string(i)));
    }
    w.e().destroy(w.find("k1"));
    w.e().destroyNow(w.find("k3"));
    w.frames(1);
    std::vector<std::string> roots, children;
    for (Object* r : w.e().roots()) roots.push_back(r->name);
    for (const ObjectRef& c : p->children()) children.push_back(c.get() ? c->name : "<dead>");
    EXPECT_EQ(roots, (std::vector<std::string>{"r1", "r3", "r5", "r7", "p"}));
    EXPECT_EQ(children, (std::vector<std::string>{"k5", "k7"}));
}

namespace {
// Logs each step it gets; from its frame step or when it becomes visible, ends `victim` at once.
class StepWitness : public Component {
public:
    ObjectRef victim;
    bool onFrameKills = false;
    static void describe(TypeBuilder<StepWitness>& b) {
        b.field("victim", &StepWitness::victim).field("onFrameKills", &StepWitness::onFrameKills);
    }
    void note(const char* step) { engine().log().write(object().name + " " + step); }
    void kill() {
        if (Object* v = victim.get()) engine().destroyNow(v);
    }
    void onPhysicsStep() override { note("physics"); }
    void onFrame() override {
        note("frame");
        if (onFrameKills) kill();
    }
    void onAfterFrame() override { note("after"); }
    void onBecameVisible() override {
        note("visible");
        kill();
    }
};
REGISTER_COMPONENT(StepWitness);
}  // namespace

// An object ended at once by an earlier component's step is gone from the rest of that frame's walks:
// its frame, after-frame and visibility steps never run (a freed component would be called otherwise).
TEST(Destruction, AnObjectEndedAtOnceMidWalkGetsNoMoreSteps) {
    struct Case {
        const char* what;
        const char* killerExtra;
        std::vector<std::string> log;
    } cases[] = {
        {"from a frame step",
         R"(, "onFrameKills": true)",
         {"killer physics", "victim physics", "killer frame", "killer after", "killer visible"}},
        {"from a visibility callback",
         "",
         {"killer physics", "victim physics", "killer frame", "victim frame", "killer after", "victim after",
          "killer visible"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        w.load(std::string(R"({"objects": [
          {"name": "cam", "tag": "MainCamera", "components": [{"type": "Camera", "fieldOfView": 60}]},
          {"name": "killer", "position": [0, 0, 20], "components": [{"type": "MeshRenderer"},
            {"type": "StepWitness", "victim": {"ref": "victim"})") +
               c.killerExtra + R"(}]},
          {"id": "victim", "name": "victim", "position": [0, 0, 20],
           "components": [{"type": "MeshRenderer"}, {"type": "StepWitness"}]}]})");
        w.e().log().clear();
        w.e().frame(0.02f);
        EXPECT_EQ(w.e().log().lines(), c.log);
        EXPECT_EQ(w.find("victim"), nullptr);
        w.e().log().clear();
        w.e().frame(0.02f);
        EXPECT_EQ(w.e().log().lines(),
                  (std::vector<std::string>{"killer physics", "killer frame", "killer after"}));
    }
}

TEST(Cloning, ACopyPlacedInsideItsSourceCopiesTheSourceAsItWas) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "a", "children": [{"name": "b", "children": [{"name": "c"}]}]}]})");
    Object* a = w.find("a");
    Object* c = w.find("c");
    Object* copy = w.e().clone(*a, c);
    ASSERT_EQ(copy->parent(), c);
    ASSERT_EQ(copy->childCount(), 1);
    Object* b2 = copy->child(0);
    ASSERT_EQ(b2->childCount(), 1);
    EXPECT_EQ(b2->child(0)->name, "c");
    EXPECT_EQ(b2->child(0)->childCount(), 0);  // not the copy itself, copied again
}
