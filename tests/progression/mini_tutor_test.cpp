// The loading hint: one of its hints shown, the named scene loaded once 2.4 s have passed.
#include <gtest/gtest.h>

#include <set>

#include "progression/tutorial.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// The hint sits under templates, so nothing of it runs until a test clones it. Its three children
// start inactive, so a child that find returns afterwards is one the component switched on.
constexpr const char* kHintScene = R"({
  "objects": [{"name": "Canvas", "components": [{"type": "Canvas"}]}],
  "templates": [
    {"id": "hint", "name": "MiniTutor", "components": [
        {"type": "MiniTutor", "tutors": [{"ref": "h0"}, {"ref": "h1"}, {"ref": "h2"}]}],
     "children": [{"id": "h0", "name": "h0", "active": false}, {"id": "h1", "name": "h1", "active": false},
                  {"id": "h2", "name": "h2", "active": false}]}]})";

// Clones the hint as the menu's start does and returns the names of the hints shown.
std::set<std::string> startHint(TestWorld& w, const std::string& level) {
    w.load(kHintScene, "Menu");
    Object* hint = w.e().clone(*w.e().templateById("hint"), w.find("Canvas"));
    // The level goes onto the clone before the first frame runs, so the component has it from its
    // first update.
    hint->getComponent<MiniTutor>()->level = level;
    w.frames(1);
    std::set<std::string> shown;
    for (const char* n : {"h0", "h1", "h2"})
        if (w.find(n)) shown.insert(n);
    return shown;
}

}  // namespace

TEST(MiniTutor, ShowsOneHintAndLoadsTheLevelAfterItsDelay) {
    TestWorld w{1, stubScenesDir("mini_tutor", {"2"})};
    EXPECT_EQ(startHint(w, "2").size(), 1u);
    // The frame run in startHint plus 2.3 s is still short of 2.4 s, and the next 0.15 s brings
    // the total to at least 2.45 s.
    w.run(2.3f);
    EXPECT_EQ(w.e().sceneName(), "Menu");
    w.run(0.15f);
    EXPECT_EQ(w.e().sceneName(), "2");
    EXPECT_NE(w.find("Scene2"), nullptr);
}

TEST(MiniTutor, EveryHintCanComeUp) {
    std::set<std::string> seen;
    // The choice of hint depends on the world's seed, so fixed seeds make the outcome repeatable.
    // The loop stops once all three hints were seen and gives up after 40 worlds.
    for (uint64_t seed = 1; seed <= 40 && seen.size() < 3; ++seed) {
        TestWorld w{seed, stubScenesDir("mini_tutor", {"2"})};
        for (const std::string& n : startHint(w, "2")) seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST(MiniTutor, AnUnknownLevelIsAskedForOnce) {
    TestWorld w{1, stubScenesDir("mini_tutor", {"2"})};
    startHint(w, "nowhere");
    // Running well past the delay gives a request repeated on later frames time to show up as
    // extra log lines.
    w.run(4);
    EXPECT_EQ(w.e().sceneName(), "Menu");
    size_t asks = 0;
    for (const std::string& l : w.e().log().lines()) asks += l.find("nowhere") != std::string::npos;
    EXPECT_EQ(asks, 1u);
}
