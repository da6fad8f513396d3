// The analytics host: the events it reports, their keys, values and flushes, and the host's life
// from the boot scene across later scene loads.
#include "services/metrica.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_dir.h"
#include "support/test_world.h"

using eng::AnalyticsParams;

namespace {

const char* kBoot = R"({"objects": [{"name": "AnalyticsHost", "components": [{"type": "Metrica"}]}]})";

// A scenes folder of its own, so the boot scene can go on to a real "Menu" file.
std::string writeScenes() {
    namespace fs = std::filesystem;
    // The file names matter: the tests load "boot" and "1" by name, and the host moves on to
    // "Menu". Each stream is a temporary that closes at the end of its statement, so the contents
    // are on disk before an engine reads them.
    fs::path dir = fs::path(processTempDir("metrica_scenes"));
    fs::create_directories(dir);
    std::ofstream(dir / "boot.json") << kBoot;
    std::ofstream(dir / "Menu.json") << R"({"objects": [{"name": "MenuManager"}]})";
    std::ofstream(dir / "1.json") << R"({"objects": [{"name": "GameManager"}]})";
    return dir.string();
}

// Counts only root objects and skips those already marked for destruction, so a duplicate host on
// its way out is not counted.
int hostCount(eng::Engine& e) {
    int n = 0;
    for (eng::Object* r : e.roots())
        if (r->name == "AnalyticsHost" && !r->destroyPending()) ++n;
    return n;
}

// Builds the parameters shared by level_start and level_finish. Only the name and count vary; the
// rest are the fixed values expected in these tests. Numbers are written as int64_t because the
// comparison tells integers from text.
AnalyticsParams battle(std::string name, int64_t count) {
    return {{"level_name", name},
            {"level_count", count},
            {"level_diff", std::string("easy")},
            {"level_loop", int64_t{1}},
            {"level_random", int64_t{1}},
            {"level_type", std::string("normal")},
            {"game_mode", std::string("classic")}};
}

// Extends the shared battle parameters with the outcome. The progress given here is the value
// expected in the event, which for a win differs from the one passed to level_finish.
AnalyticsParams finish(std::string name, int64_t count, std::string result, int64_t progress, int64_t time) {
    AnalyticsParams p = battle(name, count);
    p.add("result", result).add("progress", progress).add("time", time).add("continue", int64_t{0});
    return p;
}

}  // namespace

// Follows one host object through three scene changes. The reference taken after the first boot is
// compared with what find returns later, so a host that was destroyed and recreated would fail
// even though its name matches.
TEST(Metrica, BootKeepsTheHostAcrossLoadsAndGoesToMenu) {
    TestWorld w(1, writeScenes());
    w.e().loadSceneNow("boot");
    eng::ObjectRef host = w.find("AnalyticsHost");
    ASSERT_TRUE(host);
    w.frames(1);
    EXPECT_EQ(w.e().sceneName(), "Menu");
    EXPECT_NE(w.find("MenuManager"), nullptr);
    EXPECT_EQ(w.find("AnalyticsHost"), host.get());
    EXPECT_EQ(Metrica::Find(w.e()), host->getComponent<Metrica>());

    w.e().loadScene("1");
    w.frames(1);
    EXPECT_EQ(w.e().sceneName(), "1");
    EXPECT_EQ(w.find("AnalyticsHost"), host.get());

    // Booting again must not leave a second host that would report every event twice.
    w.e().loadSceneNow("boot");
    // Gives the second boot time to move on to Menu and drop its extra host. The survivor must be
    // the original object, not the newly loaded one.
    w.frames(2);
    EXPECT_EQ(w.e().sceneName(), "Menu");
    EXPECT_EQ(hostCount(w.e()), 1);
    EXPECT_EQ(w.find("AnalyticsHost"), host.get());
}

TEST(Metrica, EventsCarryTheirKeysValuesAndFlushes) {
    struct Case {
        const char* what;
        std::function<void(Metrica&)> call;
        std::string event;
        AnalyticsParams params;
        int flushes;
    };
    // In the win case 40 is passed as progress and 100 is expected, while lose keeps its 76 and
    // leave its 21. The last number of each entry is the expected flush count, 0 only for the skin
    // purchase.
    const Case cases[] = {
        {"start", [](Metrica& m) { m.level_start(1, "ice", 4); }, "level_start", battle("ice", 4), 1},
        {"win overrides progress", [](Metrica& m) { m.level_finish(1, "summer", 7, "win", 40, 93, 0); },
         "level_finish", finish("summer", 7, "win", 100, 93), 1},
        {"lose keeps progress", [](Metrica& m) { m.level_finish(1, "storm", 2, "lose", 76, 5, 0); },
         "level_finish", finish("storm", 2, "lose", 76, 5), 1},
        {"leave keeps progress", [](Metrica& m) { m.level_finish(1, "ice", 3, "leave", 21, 0, 0); },
         "level_finish", finish("ice", 3, "leave", 21, 0), 1},
        {"purchase is not flushed",
         [](Metrica& m) { m.skin_unlock("capitan", "Capitan7", "common", "specific_currency"); },
         "skin_unlock",
         AnalyticsParams{{"skin_type", std::string("capitan")},
                         {"skin_name", std::string("Capitan7")},
                         {"skin_rarity", std::string("common")},
                         {"unlock_type", std::string("specific_currency")}},
         0},
        {"tutorial step", [](Metrica& m) { m.tutorial("02_movement_completed"); }, "tutorial",
         AnalyticsParams{{"step_name", std::string("02_movement_completed")}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case keeps the event list and flush counter at zero, so exactly one
        // event can be demanded below.
        TestWorld w;
        w.load(kBoot);
        Metrica* m = Metrica::Find(w.e());
        ASSERT_NE(m, nullptr);
        c.call(*m);
        ASSERT_EQ(w.analytics->events.size(), 1u);
        EXPECT_EQ(w.analytics->events[0].name, c.event);
        EXPECT_EQ(w.analytics->events[0].params, c.params);  // integers stay integers, not text
        EXPECT_EQ(w.analytics->flushes, c.flushes);
    }
}

// A purchase is only recorded, and the flush made by the following level_start covers both. Two
// events with one flush, the purchase first, show that it is neither lost nor reordered.
TEST(Metrica, PurchaseGoesOutWithTheNextFlush) {
    TestWorld w;
    w.load(kBoot);
    Metrica* m = Metrica::Find(w.e());
    ASSERT_NE(m, nullptr);
    m->skin_unlock("ship", "Ship2", "common", "specific_currency");
    EXPECT_EQ(w.analytics->flushes, 0);
    m->level_start(1, "ice", 1);
    ASSERT_EQ(w.analytics->events.size(), 2u);
    EXPECT_EQ(w.analytics->events[0].name, "skin_unlock");
    EXPECT_EQ(w.analytics->flushes, 1);
}
