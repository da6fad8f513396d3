// The engine's observable rules: lifecycle order, cloning, destruction, finding, scene loading.
#include "platform/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// Writes every callback it gets to the log as "<name> <callback>".
class Recorder : public Component {
public:
    std::string label;
    ObjectRef other;     // a reference, to see cloning remap it
    Ref<Recorder> peer;  // a component reference, likewise
    bool spawnOnStart = false;
    static void describe(TypeBuilder<Recorder>& b) {
        b.field("label", &Recorder::label)
            .field("other", &Recorder::other)
            .field("peer", &Recorder::peer)
            .field("spawnOnStart", &Recorder::spawnOnStart)
            .op("Poke", &Recorder::Poke)
            .op("PokeInt", &Recorder::PokeInt);
    }
    void say(const char* what) { engine().log().write((label.empty() ? object().name : label) + " " + what); }
    void onLoad() override { say("load"); }
    void onStart() override {
        say("start");
        if (spawnOnStart) {
            engine().createObject("child")->addComponent<Recorder>();
        }
    }
    void onPhysicsStep() override { say("physics"); }
    void onFrame() override { say("frame"); }
    void onAfterFrame() override { say("after"); }
    void onTriggerEnter(Object& o) override { engine().log().write(label + " trigger " + o.name); }
    void Poke() { say("poked"); }
    void PokeInt(int32_t v) { engine().log().write(label + " poked " + std::to_string(v)); }
};
REGISTER_COMPONENT(Recorder);

std::vector<std::string> linesFrom(Log& log, size_t from) {
    return {log.lines().begin() + long(from), log.lines().end()};
}

}  // namespace

TEST(Engine, FrameOrderAndLateStart) {
    TestWorld w;
    w.load(
        R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "label": "a", "spawnOnStart": true}]}]})");
    EXPECT_EQ(linesFrom(w.e().log(), 0), (std::vector<std::string>{"a load"}));
    // One frame of 0.02 s: start, one physics step, frame, after.
    w.e().frame(0.02f);
    // The component made in a start step loads at once and starts in the same start pass, and
    // gets its frame steps in the same frame as everything else started before the frame.
    EXPECT_EQ(linesFrom(w.e().log(), 1),
              (std::vector<std::string>{"a start", "child load", "child start", "a physics", "child physics",
                                        "a frame", "child frame", "a after", "child after"}));
    // A frame shorter than the physics step runs no physics step.
    size_t n = w.e().log().lines().size();
    w.e().frame(0.01f);
    EXPECT_EQ(linesFrom(w.e().log(), n),
              (std::vector<std::string>{"a frame", "child frame", "a after", "child after"}));
}

TEST(Engine, InactiveObjectLoadsWhenActivatedAndDisabledGetsNoFrames) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "a", "active": false, "components": [{"type": "Recorder", "label": "a"}]},
                           {"name": "off", "components": [{"type": "Recorder", "label": "off", "enabled": false}]}]})");
    EXPECT_EQ(w.e().log().lines(), (std::vector<std::string>{"off load"}));  // disabled still loads
    w.e().log().clear();
    w.frames(2);
    EXPECT_TRUE(w.e().log().lines().empty());
    EXPECT_EQ(w.find("a"), nullptr);  // inactive objects are not found
    Object* a = w.e().roots()[0];
    a->setActive(true);
    EXPECT_EQ(w.e().log().lines(), (std::vector<std::string>{"a load"}));
    a->getComponent<Recorder>()->enabled = false;
    w.frames(1, 0.02f);
    EXPECT_EQ(w.e().log().lines().size(), 1u);  // disabled: not even started
}

TEST(Engine, CloneRemapsInnerReferencesAndKeepsOuterOnes) {
    TestWorld w;
    w.load(R"({
      "templates": [{"id": "tpl", "name": "Ship", "tag": "Player", "components": [
          {"type": "Recorder", "label": "root", "other": {"ref": "tplChild"}, "peer": {"ref": "tplChild"}}],
        "children": [{"id": "tplChild", "name": "Body", "position": [1, 0, 0],
                      "components": [{"type": "Recorder", "label": "body", "other": {"ref": "outside"}}]}]},
        {"id": "outside", "name": "Outside"}]
    })");
    Object* tpl = w.e().templateById("tpl");
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(w.find("Ship"), nullptr);        // templates are outside the scene
    EXPECT_TRUE(w.e().log().lines().empty());  // and never loaded

    Object* c = w.e().clone(*tpl, {10, 0, 5}, Quat::yaw(90));
    EXPECT_EQ(w.e().log().lines(), (std::vector<std::string>{"root load", "body load"}));  // inside the call
    Object* body = c->findChild("Body");
    ASSERT_NE(body, nullptr);
    auto* rec = c->getComponent<Recorder>();
    EXPECT_EQ(rec->other.get(), body);
    EXPECT_EQ(rec->peer.get(), body->getComponent<Recorder>());
    EXPECT_EQ(body->getComponent<Recorder>()->other.get(), w.e().templateById("outside"));
    EXPECT_EQ(tpl->getComponent<Recorder>()->other.get(), tpl->findChild("Body"));  // template untouched
    // Local +x of a ship turned to heading 90 points along world -z.
    Vec3 p = body->position();
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.z, 4, 1e-4);
    EXPECT_EQ(w.e().findAllWithTag("Player").size(), 1u);
}

TEST(Engine, DestructionIsDeferredAndHandlesGoAbsent) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "label": "a"}],
                            "children": [{"name": "kid"}]}, {"name": "b"}]})");
    Object* a = w.find("a");
    ObjectRef ra = a, rkid = w.find("kid");
    Ref<Recorder> rc = a->getComponent<Recorder>();
    w.e().destroy(a);
    EXPECT_TRUE(ra);  // still readable until the end of the frame
    EXPECT_EQ(w.find("a"), a);
    w.e().frame(0.02f);
    EXPECT_TRUE(w.e().log().contains("a frame"));  // it still got the rest of that frame
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rkid);
    EXPECT_FALSE(rc);
    EXPECT_EQ(w.find("a"), nullptr);

    ObjectRef rb = w.find("b");
    w.e().destroy(w.find("b"), 0.5f);
    w.run(0.45f);
    EXPECT_TRUE(rb);
    w.run(0.1f);
    EXPECT_FALSE(rb);
}

TEST(Engine, DestroyingAComponentAloneAndDestroyNow) {
    TestWorld w;
    w.load(
        R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "label": "a"}]}, {"name": "b"}]})");
    Object* a = w.find("a");
    Ref<Recorder> rc = a->getComponent<Recorder>();
    w.e().destroy(rc.get());
    w.frames(1);
    EXPECT_FALSE(rc);
    EXPECT_EQ(w.find("a"), a);
    ObjectRef rb = w.find("b");
    w.e().destroyNow(w.find("b"));
    EXPECT_FALSE(rb);
    EXPECT_EQ(w.find("b"), nullptr);
}

// The walks drop the places of ended components now and then, and at once when many end together (a
// spawn culling most of its mounts); the components after a dropped place move up, and ending one of
// them later must blank its new place, not another component's.
TEST(Engine, WalksKeepTheirOrderAcrossTheDroppingOfEndedPlaces) {
    struct Case {
        const char* what;
        std::vector<int> endFirst;  // ended together, then a frame
        int framesBetween;          // then these frames, before the second ending
        std::vector<int> endThen;   // the first of them right after the first dropped place
    };
    const Case cases[] = {
        {"a third ended at once", {1, 4, 5, 9}, 0, {2, 7, 11, 0}},
        {"one ended, places dropped at the periodic sweep", {4}, 64, {5, 11, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        std::vector<Object*> objects;
        for (int i = 0; i < 12; ++i) {
            objects.push_back(w.e().createObject(std::to_string(i)));
            objects.back()->addComponent<Recorder>();
        }
        w.frames(1);
        auto end = [&](const std::vector<int>& which) {
            for (int i : which) w.e().destroy(objects[size_t(i)]->getComponent<Recorder>());
            w.frames(1);
        };
        end(c.endFirst);
        w.frames(c.framesBetween);
        end(c.endThen);
        const size_t from = w.e().log().lines().size();
        w.frames(1);
        std::vector<std::string> expect;
        for (int i = 0; i < 12; ++i)
            if (std::count(c.endFirst.begin(), c.endFirst.end(), i) +
                    std::count(c.endThen.begin(), c.endThen.end(), i) ==
                0)
                expect.push_back(std::to_string(i) + " frame");
        std::vector<std::string> frames;
        for (const std::string& line : linesFrom(w.e().log(), from))
            if (line.ends_with(" frame")) frames.push_back(line);
        EXPECT_EQ(frames, expect);
    }
}

TEST(Engine, TimedRoutinesWaitGameTimeAndEndWithTheirComponent) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "label": "a"}]},
                           {"name": "b", "components": [{"type": "Recorder", "label": "b"}]}]})");
    auto* a = w.find("a")->getComponent<Recorder>();
    auto* b = w.find("b")->getComponent<Recorder>();
    int ran = 0;
    w.e().startRoutine(*a, 0.5f, [&] { ++ran; });
    w.e().startRoutine(*b, 0.5f, [&] { ran += 10; });
    w.e().destroy(w.find("b"));
    w.run(0.4f);
    EXPECT_EQ(ran, 0);
    w.run(0.2f);
    EXPECT_EQ(ran, 1);
}

TEST(Engine, SceneLoadAtEndOfFrameKeepsPersistentObjects) {
    // The engine alone, without the game's components: a scene of plain objects.
    TestWorld w{1, stubScenesDir("engine_scenes", {"Reward"})};
    w.load(R"({"objects": [{"name": "host"}, {"name": "gone"}]})", "first");
    w.e().keepAcrossLoads(*w.find("host"));
    w.e().loadScene("Reward");
    EXPECT_EQ(w.e().sceneName(), "first");
    w.frames(1);
    EXPECT_EQ(w.e().sceneName(), "Reward");
    EXPECT_NE(w.find("host"), nullptr);
    EXPECT_EQ(w.find("gone"), nullptr);
}

// A battle's objects are freed in whatever order it ended them; the next scene's must still be made
// into storage and table slots in ascending order, as a fresh process makes them, or a crowd's walks
// jump about the heap. Enough are freed for some to pass the sanitizer's quarantine.
TEST(Engine, ASceneLoadHandsOutStorageAndSlotsInOrderAgain) {
    TestWorld w{1, stubScenesDir("engine_scenes", {"Reward"})};
    w.load(R"({"objects": []})", "first");
    constexpr int kMade = 6000;
    std::vector<Object*> made;
    for (int i = 0; i < kMade; ++i) made.push_back(w.e().createObject("o"));
    for (int i = 0; i < kMade; ++i) w.e().destroyNow(made[size_t(i) * 7919 % kMade]);
    w.e().loadScene("Reward");
    w.frames(1);
    std::vector<Object*> again;
    for (int i = 0; i < 500; ++i) again.push_back(w.e().createObject("o"));
    for (size_t i = 1; i < again.size(); ++i) {
        ASSERT_TRUE(std::less<>()(again[i - 1], again[i])) << "object " << i;
        ASSERT_LT(again[i - 1]->ref().key() >> 32, again[i]->ref().key() >> 32) << "object " << i;
    }
}

TEST(Engine, ButtonCallsItsBoundOperationWithItsArgument) {
    TestWorld w;
    w.load(R"({"objects": [
        {"id": "t", "name": "t", "components": [{"type": "Recorder", "label": "t"}]},
        {"name": "b1", "components": [{"type": "Button", "target": {"ref": "t"}, "component": "Recorder",
                                        "method": "PokeInt", "argType": "int", "arg": "7"}]}]})");
    EXPECT_TRUE(w.find("b1")->getComponent<Button>()->press());
    EXPECT_TRUE(w.e().log().contains("t poked 7"));
}

TEST(SceneLoader, BadFilesNameFileObjectAndFieldAndLoadNothing) {
    struct Case {
        const char* json;
        const char* expect;
    } cases[] = {
        {R"({"objects": [{"name": "a", "components": [{"type": "Nope"}]}]})",
         "object \"a\": Nope: unknown component type"},
        {R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "lable": "x"}]}]})",
         "object \"a\": Recorder.lable: unknown field"},
        {R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "label": 3}]}]})",
         "object \"a\": Recorder.label: expected string"},
        {R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "other": {"ref": "zz"}}]}]})",
         "reference to a missing object \"zz\""},
        {R"({"objects": [{"id": "x", "name": "a"}, {"id": "x", "name": "b"}]})", "duplicate id \"x\""},
        {R"({"objects": [{"name": "a", "layer": 40}]})", "object \"a\": layer: expected an integer 0..31"},
        {R"({"objects": [{"name": "a", "colour": 1}]})", "object \"a\": unknown key \"colour\""},
        {R"({"objects": [{"name": "a", "prefab": "none"}]})", "no template with id \"none\""},
        {R"({"objects": [{"name": "a", "components": [{"type": "Button", "target": null, "component": "Recorder",
             "method": "Poke"}]}]})",
         "a bound button needs a target"},
        {R"({"objects": [{"id": "t", "name": "t"}, {"name": "a", "components": [{"type": "Button",
             "target": {"ref": "t"}, "component": "Recorder", "method": "PokeInt", "argType": "string"}]}]})",
         "takes int, the button gives string"},
        {R"({"objects": [)", "not valid JSON"},
        // A number too large for the parser is bad JSON too, not a crash.
        {R"({"objects": [{"name": "a", "layer": 99999999999999999999999999E99999}]})", "not valid JSON"},
        {R"({"objects": [{"name": "a", "position": [1e300, 0, 0]}]})", "position: expected finite numbers"},
    };
    for (const Case& c : cases) {
        TestWorld w;
        w.load(R"({"objects": [{"name": "old"}]})", "old");
        try {
            w.load(c.json, "bad");
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const SceneError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("<bad>"), std::string::npos) << m;
            EXPECT_NE(m.find(c.expect), std::string::npos) << m;
        }
        // The old scene is untouched and nothing of the bad one is left behind.
        EXPECT_EQ(w.e().sceneName(), "old");
        EXPECT_NE(w.find("old"), nullptr);
        EXPECT_EQ(w.e().roots().size(), 1u);
    }
}

TEST(SceneLoader, PrefabCopiesATemplateWithOverrides) {
    TestWorld w;
    w.load(R"({"templates": [{"id": "isle", "name": "Island", "scale": [2, 1, 2],
                              "components": [{"type": "Recorder", "label": "isle"}]}],
               "objects": [{"prefab": "isle", "name": "North", "position": [0, 0, 50],
                            "components": [{"type": "Recorder", "label": "north"}]}]})");
    Object* n = w.find("North");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->localScale(), (Vec3{2, 1, 2}));
    EXPECT_EQ(n->position(), (Vec3{0, 0, 50}));
    EXPECT_EQ(n->getComponents<Recorder>().size(), 1u);
    EXPECT_EQ(n->getComponent<Recorder>()->label, "north");
    EXPECT_EQ(w.e().log().lines(), (std::vector<std::string>{"north load"}));
}

TEST(Physics, TriggerEntryOncePerPairToBothSidesAndTheBody) {
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "ship", "components": [{"type": "RigidBody"}, {"type": "Recorder", "label": "ship"}],
       "children": [{"name": "Model", "components": [{"type": "SphereCollider", "radius": 1}]}]},
      {"name": "shot", "position": [5, 0, 0], "components": [
         {"type": "SphereCollider", "radius": 0.5, "isTrigger": true}, {"type": "Recorder", "label": "shot"}]}]})");
    w.frames(1, 0.02f);
    EXPECT_FALSE(w.e().log().contains("ship trigger shot"));
    w.find("shot")->setPosition({1.2f, 0, 0});
    w.frames(3, 0.02f);
    EXPECT_EQ(std::count(w.e().log().lines().begin(), w.e().log().lines().end(), "ship trigger shot"), 1);
    EXPECT_EQ(std::count(w.e().log().lines().begin(), w.e().log().lines().end(), "shot trigger Model"), 1);
    // Leaving and coming back is a new contact.
    w.find("shot")->setPosition({9, 0, 0});
    w.frames(1, 0.02f);
    w.find("shot")->setPosition({0, 0, 0});
    w.frames(1, 0.02f);
    EXPECT_EQ(std::count(w.e().log().lines().begin(), w.e().log().lines().end(), "ship trigger shot"), 2);
}

TEST(Physics, RaycastHonoursLengthMaskAndTriggers) {
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "rock", "layer": 8, "position": [0, 0, 10], "components": [{"type": "BoxCollider", "size": [4, 4, 2]}]},
      {"name": "zone", "position": [0, 0, 5], "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true}]}]})");
    w.frames(1, 0.02f);
    auto hit = w.e().physics().raycast({0, 0, 0}, {0, 0, 1}, 20, 1u << 8);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name, "rock");
    EXPECT_NEAR(hit->distance, 9, 1e-4);
    EXPECT_FALSE(w.e().physics().raycast({0, 0, 0}, {0, 0, 1}, 8.5f, 1u << 8));  // too short
    EXPECT_FALSE(w.e().physics().raycast({0, 0, 0}, {0, 0, 1}, 20, 1u << 3));    // other layer
    auto t = w.e().physics().raycast({0, 0, 0}, {0, 0, 1}, 20, ~0u, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->object->name, "zone");
}

TEST(Math, HeadingsAndEulerAngles) {
    EXPECT_NEAR(headingOf(1, 0), 90, 1e-4);
    EXPECT_NEAR(headingOf(0, -1), 180, 1e-4);
    Vec3 f = Quat::yaw(90).forward();
    EXPECT_NEAR(f.x, 1, 1e-5);
    EXPECT_NEAR(f.z, 0, 1e-5);
    EXPECT_NEAR(Quat::yaw(-90).eulerAngles().y, 270, 1e-3);
    for (Vec3 e : {Vec3{10, 20, 30}, Vec3{350, 100, 5}, Vec3{0, 359, 0}, Vec3{45, 0, 300}}) {
        Vec3 back = Quat::euler(e).eulerAngles();
        EXPECT_NEAR(back.x, e.x, 1e-2);
        EXPECT_NEAR(back.y, e.y, 1e-2);
        EXPECT_NEAR(back.z, e.z, 1e-2);
    }
    EXPECT_FLOAT_EQ(deltaAngle(350, 10), 20);
    EXPECT_FLOAT_EQ(deltaAngle(10, 190), 180);  // (-180, 180]
    EXPECT_FLOAT_EQ(turnToward(0, 90, 2), 90);  // factor clamped
}

TEST(Random, RangesAndSeeds) {
    Random a(7), b(7);
    bool sawLow = false;
    for (int i = 0; i < 2000; ++i) {
        int v = a.rangeInt(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
        sawLow |= v == 0;
        ASSERT_EQ(v, b.rangeInt(0, 3));
        float f = a.rangeFloat(0.001f, 0.699f);
        ASSERT_GE(f, 0.001f);
        ASSERT_LE(f, 0.699f);
        b.rangeFloat(0, 1);
    }
    EXPECT_TRUE(sawLow);
    EXPECT_EQ(Random(1).rangeInt(5, 5), 5);
    EXPECT_FLOAT_EQ(Random(1).rangeFloat(2, 2), 2);
}

TEST(SceneLoader, TemplateFilesReferForwardAndLaterFilesUseEarlierPrefabs) {
    std::string dir = processTempDir("loader_files");
    std::filesystem::create_directories(dir + "/templates");
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir + "/templates/" + name) << text;
    };
    // a.json points forward at b.json's shot; b.json builds its big gun from a.json's gun.
    write("a.json", R"({"templates": [{"id": "gun", "name": "Gun",
                         "components": [{"type": "Recorder", "other": {"ref": "shot"}}]}]})");
    write("b.json", R"({"templates": [{"id": "shot", "name": "Shot"},
                                       {"id": "bigGun", "prefab": "gun", "name": "BigGun", "scale": [2, 2, 2]}]})");
    TestWorld w(1, dir);
    w.load(R"({"templateFiles": ["a.json", "b.json"], "objects": []})");
    Object* big = w.e().templateById("bigGun");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->getComponent<Recorder>()->other.get(), w.e().templateById("shot"));
    // A prefab of a template whose references are still waiting for a later file is refused.
    write("c.json", R"({"templates": [{"id": "early", "prefab": "gun2"}]})");
    write("d.json",
          R"({"templates": [{"id": "gun2", "components": [{"type": "Recorder", "other": {"ref": "late"}}]},
                                       {"id": "copy", "prefab": "gun2"}, {"id": "late"}]})");
    EXPECT_THROW(w.load(R"({"templateFiles": ["d.json"], "objects": []})"), SceneError);
}

namespace {
class Watcher : public Component {
public:
    static void describe(TypeBuilder<Watcher>&) {}
    void onBecameVisible() override { engine().log().write(object().name + " visible"); }
    void onBecameInvisible() override { engine().log().write(object().name + " invisible"); }
};
REGISTER_COMPONENT(Watcher);
}  // namespace

TEST(Display, VisibilityCallbacksFollowTheMainCamera) {
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "cam", "tag": "MainCamera", "components": [{"type": "Camera", "fieldOfView": 60}]},
      {"name": "buoy", "position": [0, 0, 20], "components": [{"type": "MeshRenderer"}, {"type": "Watcher"}]},
      {"name": "rock", "position": [0, 0, 20], "components": [{"type": "MeshRenderer"}]}]})");
    w.frames(1);
    EXPECT_EQ(w.e().log().lines(), (std::vector<std::string>{"buoy visible"}));
    w.find("buoy")->setPosition({0, 0, -20});  // behind the camera
    w.frames(2);
    EXPECT_EQ(w.e().log().lines(), (std::vector<std::string>{"buoy visible", "buoy invisible"}));
    // A renderer without listeners still answers when asked.
    EXPECT_TRUE(w.find("rock")->getComponent<MeshRenderer>()->isVisible());
    w.find("cam")->getComponent<Camera>()->enabled = false;
    EXPECT_FALSE(w.find("rock")->getComponent<MeshRenderer>()->isVisible());
    // A listener added later beside an already loaded renderer is heard from the next frame on.
    w.find("cam")->getComponent<Camera>()->enabled = true;
    w.find("rock")->addComponent<Watcher>();
    w.frames(1);
    EXPECT_EQ(w.e().log().lines().back(), "rock visible");
}

TEST(Display, GridLayoutPlacesActiveChildrenInRows) {
    TestWorld w;
    w.load(R"({"templates": [{"id": "cell", "name": "cell"}], "objects": [
      {"name": "grid", "position": [-100, 50, 0],
       "components": [{"type": "GridLayout", "cellSize": [40, 30], "spacing": [10, 5], "columns": 2}],
       "children": [{"name": "a"}, {"name": "hidden", "active": false}, {"name": "b", "position": [0, 0, 7]}]}]})");
    Object* grid = w.find("grid");
    // Items cloned during the frame are placed before it ends; inactive ones keep no cell.
    w.e().clone(*w.e().templateById("cell"), grid);
    w.e().clone(*w.e().templateById("cell"), grid);
    w.frames(1);
    auto at = [&](int i) { return grid->child(i)->localPosition(); };
    EXPECT_EQ(at(0), (Vec3{0, 0, 0}));
    EXPECT_EQ(at(2), (Vec3{50, 0, 7}));  // depth is the child's own
    EXPECT_EQ(at(3), (Vec3{0, -35, 0}));
    EXPECT_EQ(at(4), (Vec3{50, -35, 0}));
    EXPECT_EQ(at(1), (Vec3{0, 0, 0}));
}
