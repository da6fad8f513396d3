// What the loader and the registry refuse: data that would be merged, narrowed or wrapped without a
// word, hierarchies deeper than the engine walks, and templates that would hold themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/display.h"
#include "platform/engine.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// Feeds the loader small JSON scenes and checks the text of the SceneError each bad one raises,
// and that a refused scene leaves no root objects behind. Tally is the component those scenes fill
// in and the target their Buttons call, so one type covers both field values and call arguments.
// Values and depths right at a limit are then loaded and driven through presses, clones and parent
// changes, to show that the limit itself still works. The last test reads from a folder on disk
// instead of a string.
class Tally : public Component {
public:
    int32_t count = 0;
    float amount = 0;
    static void describe(TypeBuilder<Tally>& b) {
        // The scenes below use these strings: "count" as a key of the component, "Add" and "Scale"
        // as a Button's "method". The int32_t and float parameters match the "int" and "float"
        // given there as argType.
        b.field("count", &Tally::count).op("Add", &Tally::Add).op("Scale", &Tally::Scale);
    }
    void Add(int32_t n) { count += n; }
    void Scale(float f) { amount = f; }
};
REGISTER_COMPONENT(Tally);

// Named like an engine type.
class OtherText : public Component {
public:
    // Not registered by macro: the test adds this type by hand under the name "Text", which is
    // already taken.
    static void describe(TypeBuilder<OtherText>&) {}
};

// Objects nested `levels` deep, each one unit along x from its parent; `innermost` adds keys to the
// deepest one.
std::string chain(int levels, const std::string& innermost = "") {
    std::string s;
    // Each pass leaves its object open, so the next one nests inside it. For 2 levels the text is
    // n1 with an open children array, then n2 followed by innermost, which must therefore begin
    // with a comma. levels must be at least 1.
    for (int i = 1; i <= levels; ++i)
        s += R"({"name": "n)" + std::to_string(i) + R"(", "position": [1, 0, 0])" +
             (i < levels ? R"(, "children": [)" : innermost);
    s += "}";
    // The deepest object is already closed; each of its levels - 1 ancestors still needs its
    // children array and itself closed.
    for (int i = 1; i < levels; ++i) s += "]}";
    return s;
}

// Returns the error's text, or "accepted" when the load succeeds, which contains none of the
// expected messages and so fails the caller's check. Exceptions of other types pass through.
std::string loadError(TestWorld& w, const std::string& json) {
    try {
        w.load(json, "bad");
    } catch (const SceneError& e) {
        return e.what();
    }
    return "accepted";
}

}  // namespace

TEST(Registry, ASecondTypeUnderATakenNameIsRefusedAndTheFirstStays) {
    EXPECT_THROW(registry().add<OtherText>("Text"), std::logic_error);
    const TypeInfo* t = registry().find("Text");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, std::type_index(typeid(Text)));
    // The refused add must leave nothing behind under the second type either.
    EXPECT_EQ(registry().find(typeid(OtherText)), nullptr);
    registry().add<Text>("Text");  // the same type again stays a no-op
}

TEST(SceneLoader, RefusesMergedNarrowedAndSelfHoldingData) {
    // Deliberately unfinished JSON: it stops inside the Button after a comma, and each case adds
    // the method and argument and closes everything that is open.
    const std::string button = R"({"id": "t", "name": "t", "components": [{"type": "Tally"}]},
        {"name": "b", "components": [{"type": "Button", "target": {"ref": "t"}, "component": "Tally", )";
    // The numbers would look harmless if narrowed: 4294967297 is 2^32 + 1 and would become 1. In
    // the last case neither part is too deep alone: the copy sits at level 31 and has 40 levels
    // below it, which makes 71.
    struct Case {
        std::string json;
        const char* expect;
    } cases[] = {
        {R"({"objects": [{"name": "a", "components": [{"type": "Tally", "count": 1}, {"type": "Tally", "count": 2}]}]})",
         "object \"a\": Tally: listed twice"},
        // A prefab's component of the same type is still overridden, once.
        {R"({"templates": [{"id": "tp", "components": [{"type": "Tally"}]}],
             "objects": [{"name": "a", "prefab": "tp", "components": [{"type": "Tally"}, {"type": "Tally"}]}]})",
         "object \"a\": Tally: listed twice"},
        {R"({"objects": [{"name": "a", "components": [{"type": "Tally", "count": 18446744073709551615}]}]})",
         "object \"a\": Tally.count: expected int (32-bit)"},
        {R"({"objects": [{"name": "a", "components": [{"type": "Tally", "count": 2147483648}]}]})",
         "Tally.count: expected int (32-bit)"},
        {R"({"objects": [{"name": "a", "layer": 18446744073709551615}]})",
         "object \"a\": layer: expected an integer 0..31"},
        {R"({"objects": [)" + button + R"("method": "Add", "argType": "int", "arg": "4294967297"}]}]})",
         "object \"b\": Button.Add: argument \"4294967297\" is not a 32-bit integer"},
        {R"({"objects": [)" + button + R"("method": "Add", "argType": "int", "arg": "12abc"}]}]})",
         "Button.Add: argument \"12abc\" is not a 32-bit integer"},
        {R"({"objects": [)" + button + R"("method": "Scale", "argType": "float", "arg": "1e39"}]}]})",
         "Button.Scale: argument \"1e39\" is not a finite number"},
        {R"({"templates": [{"id": "loop", "name": "loop", "children": [{"name": "inner", "prefab": "loop"}]}]})",
         "object \"inner\": prefab: template \"loop\" cannot hold a copy of itself"},
        {R"({"templates": [{"id": "loop", "children": [{"name": "x", "children": [{"name": "deeper", "prefab": "loop"}]}]}]})",
         "template \"loop\" cannot hold a copy of itself"},
        {R"({"objects": [)" + chain(kMaxHierarchyDepth + 1) + "]}",
         "object \"n65\": children: nested deeper than 64 levels"},
        {R"({"templates": [{"id": "tall", "children": [)" + chain(40) + R"(]}], "objects": [)" +
             chain(30, R"(, "children": [{"name": "copy", "prefab": "tall"}])") + "]}",
         "object \"copy\": prefab: a copy of \"tall\" here nests deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        TestWorld w;
        std::string m = loadError(w, c.json);
        EXPECT_NE(m.find("<bad>"), std::string::npos) << m;
        EXPECT_NE(m.find(c.expect), std::string::npos) << m;
        // In the Button cases the valid object "t" comes before the faulty one, and it must not
        // remain either.
        EXPECT_TRUE(w.e().roots().empty());
    }
}

TEST(SceneLoader, ButtonArgumentsAtTheEdgesOfTheirRangeWork) {
    TestWorld w;
    w.load(R"({"objects": [{"id": "t", "name": "t", "components": [{"type": "Tally"}]},
        {"name": "lo", "components": [{"type": "Button", "target": {"ref": "t"}, "component": "Tally",
                                        "method": "Add", "argType": "int", "arg": "-2147483648"}]},
        {"name": "hi", "components": [{"type": "Button", "target": {"ref": "t"}, "component": "Tally",
                                        "method": "Add", "argType": "int", "arg": "2147483647"}]}]})");
    ASSERT_TRUE(w.find("lo")->getComponent<Button>()->press());
    ASSERT_TRUE(w.find("hi")->getComponent<Button>()->press());
    // Add accumulates, so both extremes must have arrived whole: 0 - 2147483648 + 2147483647 = -1.
    EXPECT_EQ(w.find("t")->getComponent<Tally>()->count, -1);
    // An argument changed after loading is refused at the press, not narrowed.
    w.find("hi")->getComponent<Button>()->arg = "99999999999";
    // A bad argument at this point gives false rather than an exception, and the unchanged count
    // shows that Add did not run.
    EXPECT_FALSE(w.find("hi")->getComponent<Button>()->press());
    EXPECT_EQ(w.find("t")->getComponent<Tally>()->count, -1);
}

TEST(Hierarchy, DepthIsBoundedAtLoadAndAtRunTimeAndPosesFoldTheWholeChain) {
    TestWorld w;
    w.load(R"({"objects": [)" + chain(kMaxHierarchyDepth) + "]}");
    Object* deepest = w.find("n64");
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->depth(), kMaxHierarchyDepth);
    // Every level adds 1 along x, starting with n1 at 1, so a pose that skipped an ancestor would
    // fall short of 64.
    EXPECT_NEAR(deepest->position().x, 64, 1e-3);

    // Deeper data is an error, not a stack overflow, however deep it goes.
    TestWorld w2;
    EXPECT_NE(loadError(w2, R"({"objects": [)" + chain(6000) + "]}").find("nested deeper than 64 levels"),
              std::string::npos);

    // A copy placed where it would nest too deep is refused before anything is made.
    EXPECT_THROW(w.e().createObject("x", deepest), std::logic_error);
    Object* pair = w.e().createObject("pair");
    w.e().createObject("kid", pair);
    EXPECT_THROW(w.e().clone(*pair, w.find("n63")), std::logic_error);
    // The copy's root alone would fit at level 64; its kid would be at 65. Only n64 is still here,
    // so no partial copy was attached.
    EXPECT_EQ(w.find("n63")->childCount(), 1);
    // Moving a two-level tree under the 63rd level is refused with a log line; under the 62nd it fits.
    pair->setParent(w.find("n63"));
    // Unlike createObject and clone, setParent does not throw here: the object keeps its old
    // place, which is no parent.
    EXPECT_EQ(pair->parent(), nullptr);
    EXPECT_TRUE(
        w.e().log().contains("\"pair\" not moved under \"n63\": it would nest deeper than 64 levels"));
    pair->setParent(w.find("n62"));
    // Now pair is at level 63 and its kid at 64, exactly the limit.
    EXPECT_EQ(pair->parent(), w.find("n62"));
}

TEST(SceneLoader, AFolderWhereAFileShouldBeSaysSo) {
    std::string dir = processTempDir("scene_folder");
    std::filesystem::create_directories(dir + "/Boat.json");
    // A folder takes the name of the template file that Uses.json lists, as Boat.json does for a
    // scene, so both kinds of read are tried.
    std::filesystem::create_directories(dir + "/templates/hull.json");
    { std::ofstream(dir + "/Uses.json") << R"({"templateFiles": ["hull.json"]})"; }
    TestWorld w(1, dir);
    for (const char* scene : {"Boat", "Uses"}) {
        try {
            w.e().loadSceneNow(scene);
            // Records the failure without leaving the test, so the other scene is still tried and
            // the folder is still removed.
            ADD_FAILURE() << scene << " loaded";
        } catch (const SceneError& e) {
            EXPECT_NE(std::string(e.what()).find("is a folder, not a file"), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}
