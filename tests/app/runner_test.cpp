/*
 * Runs the naval runner headless on tiny scenes written to a temporary folder, and checks what a
 * run leaves behind: its exit status, its log text and its JSON dump. A probe component in those
 * scenes turns input, starts and button presses into log lines and dumped fields, so the tests can
 * tell on which frame something happened. Most tests go through the fixture's run(), which calls
 * naval::runMain. Those that need input sources or single steps build a naval::Runner themselves.
 * The profile database stays in the fixture's folder between runs of one test, so a later run sees
 * what an earlier one stored. The last two tests need no fixture and check how locale names and
 * environment variables become a language name.
 */
#include "app/runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/engine.h"
#include "platform/store.h"

namespace fs = std::filesystem;

// Says in the log what input it sees each frame, counts its frames and boots, and serves as a button
// target, so that a run's output shows when every scripted event landed.
class RunnerProbe : public eng::Component {
public:
    // Set by the scene file and repeated in the log lines, so the output tells which scene's probe
    // wrote them.
    std::string label;
    // Counted by the component itself and read back from the dump, which checks the runner's frame
    // count independently of framesRun().
    int32_t frames = 0;
    // The names given here are what the JSON uses: "label" is set in the scene, "frames" is looked
    // up in the dump, and "Go" and "Load" are the "method" values of the buttons.
    static void describe(eng::TypeBuilder<RunnerProbe>& b) {
        b.field("label", &RunnerProbe::label)
            .field("frames", &RunnerProbe::frames)
            .op("Go", &RunnerProbe::Go)
            .op("Load", &RunnerProbe::Load);
    }
    // Boots is kept in the profile rather than in the component, so it grows by one for each scene
    // start, across runs on the same file. The second line goes out through detail(), which the
    // --verbose test tells apart from write().
    void onStart() override {
        eng::ProfileStore& s = engine().store();
        s.setInt("Boots", s.getInt("Boots") + 1);
        engine().log().write("start " + label + " lang=" + engine().input().systemLanguage());
        engine().log().detail("detail " + label);
    }
    // Builds one line per frame, starting with the engine's frame number, and writes it only if
    // some input was seen. Quiet frames stay silent, which keeps the expected output of the
    // scripted test short enough to compare whole.
    void onFrame() override {
        ++frames;
        const eng::Input& in = engine().input();
        std::ostringstream line;
        line << "f" << engine().time().frameCount;
        bool any = false;
        // The comma operator puts both the text and the flag under the one if; splitting them
        // without braces would set the flag on quiet frames too.
        if (in.keyDown("space")) line << " space", any = true;
        if (in.pointerPressed()) line << " pressed", any = true;
        if (in.pointerReleased()) line << " released", any = true;
        if (in.pointerHeld()) line << " held", any = true;
        if (in.axis("Horizontal") != 0 || in.axis("Vertical") != 0)
            line << " axis " << in.axis("Horizontal") << "," << in.axis("Vertical"), any = true;
        if (any) engine().log().write(line.str());
    }
    // Logs at the moment of the press, so its place among the frame lines shows that a click is
    // delivered before onFrame() of the same frame.
    void Go() { engine().log().write("go " + label); }
    // Asks for the scene by name. The switch does not happen inside this call: the scripted test
    // expects the load to follow the frame of the click.
    void Load(const std::string& scene) { engine().loadScene(scene); }
};
// Makes the type name usable in scene files. A scene naming an unregistered type fails to load, as
// "NoSuchThing" does in broken.json.
REGISTER_COMPONENT(RunnerProbe);

namespace {

// A scene with the probe and two buttons bound to it.
std::string probeScene(const std::string& label, const std::string& goButton) {
    // The two arguments are pasted into the JSON without escaping, so they must not contain quotes
    // or backslashes. The probe has to stay the first object, because the tests read it as
    // objects[0] of the dump.
    return R"({"objects": [
      {"id": "probe", "name": "Probe", "components": [{"type": "RunnerProbe", "label": ")" +
           label + R"("}]},
      {"name": ")" +
           goButton + R"(", "components": [
        {"type": "Button", "target": {"ref": "probe"}, "component": "RunnerProbe", "method": "Go"}]},
      {"name": "b_next", "components": [
        {"type": "Button", "target": {"ref": "probe"}, "component": "RunnerProbe", "method": "Load",
         "argType": "string", "arg": "second"}]},
      {"name": "b_hidden", "active": false, "components": [
        {"type": "Button", "target": {"ref": "probe"}, "component": "RunnerProbe", "method": "Go"}]}
    ]})";
}

// Gives each test its own folder with scenes, profile, scripts and dump, so no test depends on
// what another left.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name keeps tests apart, and the process id keeps apart test programs running at
        // the same time.
        dir_ =
            fs::temp_directory_path() /
            ("naval_runner_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "_" + std::to_string(::getpid()));
        // Process ids get reused, so a folder left by an interrupted run may still be there; an
        // old p.db in it would spoil the Boots count.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "scenes");
        // Names the scene that a run without --scene begins with. The tests count on this being
        // "tiny".
        write("scenes/build.json", R"({"boot": "tiny"})");
        write("scenes/tiny.json", probeScene("tiny", "b_go"));
        // Its go button is called b_go2, not b_go, so a click by name also proves which scene is
        // loaded.
        write("scenes/second.json", probeScene("second", "b_go2"));
        write("scenes/broken.json",
              R"({"objects": [{"name": "X", "components": [{"type": "NoSuchThing"}]}]})");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& rel) const { return (dir_ / rel).string(); }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a run reads it. The parent folder must already exist.
    void write(const std::string& rel, const std::string& text) const { std::ofstream(dir_ / rel) << text; }
    // Runs `naval` with the scenes and profile of the fixture in front of `args`.
    int run(std::vector<std::string> args) {
        // The fixture's options come first so that a test can repeat one of them: in the scripted
        // test "--language Russian" follows "--language English" and wins.
        std::vector<std::string> all = {"--headless", "--scenes",   path("scenes"), "--profile",
                                        path("p.db"), "--language", "English"};
        all.insert(all.end(), args.begin(), args.end());
        // Emptied before each run, so a search in the output cannot match a line from the previous
        // case of a loop.
        out_.str("");
        err_.str("");
        return naval::runMain(all, out_, err_);
    }
    // Reads the fixed name dump.json, so a run must have been given path("dump.json") as its dump
    // file. Parsing throws if the file is missing or empty.
    nlohmann::json dump() const {
        std::ifstream in(dir_ / "dump.json");
        return nlohmann::json::parse(in);
    }
    fs::path dir_;
    std::ostringstream out_, err_;
};

TEST_F(RunnerTest, RunsFramesOrSecondsAndDumpsSceneAndProfile) {
    struct Case {
        std::vector<std::string> args;
        int frames;
    };
    // With --seconds the count is the time divided by the frame time: 1 / 0.25 gives 4 frames, and
    // 10 s at 1/60 s gives 600.
    const Case cases[] = {
        {{"--frames", "5"}, 5},
        {{"--frames", "0"}, 0},
        {{"--seconds", "1", "--frame-time", "0.25"}, 4},
        {{"--seconds=1"}, 60},  // the default frame time is 1/60 s: rounding must not add a frame
        {{}, 600},              // neither given: 10 s
    };
    // Follows the expected Boots across the cases: it is 1 after the first, still 1 after the run
    // of 0 frames, and 4 after the last.
    int boots = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dump", path("dump.json")});
        ASSERT_EQ(run(args), 0) << err_.str();
        nlohmann::json d = dump();
        EXPECT_EQ(d["scene"], "tiny");
        ASSERT_GE(d["objects"].size(), 1u);
        EXPECT_EQ(d["objects"][0]["name"], "Probe");
        EXPECT_EQ(d["objects"][0]["components"]["RunnerProbe"]["frames"], c.frames);
        // The profile lives on between runs; a run without a frame never starts its components.
        if (c.frames > 0) ++boots;
        EXPECT_EQ(d["profile"].value("Boots", 0), boots);
        EXPECT_EQ(out_.str().find("start tiny lang=English") != std::string::npos, c.frames > 0);
    }
}

// A browser drives the run one frame per call: step() runs exactly one frame while the run goes on, says
// when it is over, then runs none; a stop asked during a frame ends the run after that frame.
TEST_F(RunnerTest, StepRunsOneFrameACallUntilTheRunIsOver) {
    struct Case {
        int64_t frames;
        // Counted from 0, so a stop asked at frame 1 still lets two frames run.
        int64_t stopAt;  // the frame whose input source asks for the stop; -1: none
        std::vector<bool> steps;
    };
    // The call that runs the last frame already returns false. With 3 frames the third call runs a
    // frame and says false; the fourth says false and runs nothing.
    const Case cases[] = {
        {3, -1, {true, true, false, false}},
        {0, -1, {false}},
        {10, 1, {true, false, false}},
    };
    struct Stopper : naval::InputSource {
        naval::Runner* runner = nullptr;
        int64_t at = -1, seen = 0;
        void beforeFrame(eng::Engine&, double) override {
            // Compares before counting up, so the first frame is number 0; an "at" of -1 never
            // matches and the run ends by its frame limit.
            if (seen++ == at) runner->requestStop();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        naval::RunOptions o;
        o.headless = true;
        o.scenesDir = path("scenes");
        o.profile = path("step.db");
        o.language = "English";
        o.frames = c.frames;
        o.dumpPath = path("dump.json");
        naval::Runner runner(o, out_);
        auto stopper = std::make_unique<Stopper>();
        // The source needs the runner to ask for the stop, and this must be set before ownership
        // moves to the runner below.
        stopper->runner = &runner;
        stopper->at = c.stopAt;
        runner.addInputSource(std::move(stopper));
        runner.start();
        std::vector<bool> steps;
        // Calls step() as often as the case lists results, going past the end of the run where the
        // case does, to show that late calls add no frames.
        for (size_t i = 0; i < c.steps.size(); ++i) steps.push_back(runner.step());
        EXPECT_EQ(steps, c.steps);
        // For the stopped case this is 1 + 1 = 2 frames out of the 10 allowed.
        const int64_t ran = c.stopAt >= 0 ? c.stopAt + 1 : c.frames;
        EXPECT_EQ(runner.framesRun(), ran);
        // Closes the run before the dump is read; the probe's own count must then agree with
        // framesRun().
        runner.finish();
        EXPECT_EQ(dump()["objects"][0]["components"]["RunnerProbe"]["frames"], ran);
    }
}

TEST_F(RunnerTest, ScriptedInputLandsOnItsFramesAcrossSceneLoads) {
    write("play.txt",
          "# every event at the start of a frame of 0.05 s\n"
          "0    key space\n"
          "0.05 joystick 1 0\n"
          "0.1  joystick 0 0\n"
          "0.1  click b_go\n"
          "0.12 click b_next   # lands on the frame at 0.15; the load follows that frame\n"
          "0.2  click b_go2\n"
          "0.25 pointer down 5 6\n"
          "0.3  pointer up 5 6\n");
    ASSERT_EQ(
        run({"--frames", "8", "--frame-time", "0.05", "--input", path("play.txt"), "--language", "Russian"}),
        0)
        << err_.str();
    // The whole output is compared, so an extra line fails as surely as a missing one. Frames 3, 4
    // and 7 see no key, pointer or axis input and leave no line. The frame number runs on over the
    // scene load: the pointer goes down at 0.25 s, which is f5.
    EXPECT_EQ(out_.str(),
              "scene \"tiny\" loaded\n"
              "start tiny lang=Russian\n"
              "f0 space\n"
              "f1 pressed held axis 1,0\n"
              "go tiny\n"
              "f2 released\n"
              "scene \"second\" loaded\n"
              // The click comes before the second scene's first frame, so before its start steps.
              "go second\n"
              "start second lang=Russian\n"
              "f5 pressed held\n"
              "f6 released\n");
}

TEST_F(RunnerTest, ClickWithoutAnActiveButtonStopsNamingTheLine) {
    struct Case {
        const char* script;
        const char* says;
    };
    // In the last case b_next lands on frame 0 and the load follows it, so at 0.1 s, frame 2, the
    // current scene has b_go2 but no b_go.
    const Case cases[] = {
        {"0 key space\n0.05 click b_missing\n",
         ":2: click: no button on an active object named \"b_missing\""},
        // Inactive objects cannot be tapped.
        {"0 click b_hidden\n", ":1: click: no button on an active object named \"b_hidden\""},
        // The first scene's button is gone once the second scene is in.
        {"0 click b_next\n0.1 click b_go\n",
         ":2: click: no button on an active object named \"b_go\" in scene \"second\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        write("bad.txt", c.script);
        EXPECT_EQ(run({"--frames", "10", "--frame-time", "0.05", "--input", path("bad.txt"), "--dump",
                       path("dump.json")}),
                  1);
        // The message starts with the script's path and the line number, counted from 1, so a
        // maintainer can go straight to the failing event.
        EXPECT_NE(err_.str().find(path("bad.txt") + c.says), std::string::npos) << err_.str();
        // The state at the failure is still dumped for the maintainer.
        EXPECT_FALSE(dump()["scene"].get<std::string>().empty());
    }
}

TEST_F(RunnerTest, BadArgumentsExitWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The values are chosen on both sides of the float range: 1e-300 becomes zero as a float,
    // while 1e-45 survives as a tiny nonzero number, so a check for zero alone would miss it.
    const Case cases[] = {
        {{"--frames"}, "--frames: expects a value"},
        {{"--frames", "-3"}, "--frames: expected a whole number"},
        {{"--frames", "2", "--seconds", "1"}, "give one or the other"},
        {{"--seconds", "soon"}, "--seconds: expected a number of seconds"},
        {{"--frame-time", "0"}, "--frame-time: expected a number of seconds above 0"},
        {{"--frame-time", "5"}, "--frame-time: at most 1 second"},
        // Zero once a float, or too small to move the game clock: the run would never end.
        {{"--frame-time", "1e-300"}, "--frame-time: at least 0.0001 seconds per frame"},
        {{"--frame-time", "1e-45"}, "--frame-time: at least 0.0001 seconds per frame"},
        {{"--seed", "-1"}, "--seed: expected a whole number"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--headless=yes"}, "--headless: takes no value"},
        {{"stray"}, "unexpected argument \"stray\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Status 2 stands for a wrong command line, and the usage text goes with it; unusable
        // files and scenes give status 1 in the next test.
        EXPECT_EQ(run(c.args), 2);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find("usage: naval"), std::string::npos);
    }
    std::ostringstream out, err;
    // Calls runMain directly because run() would put --headless in front.
    EXPECT_EQ(naval::runMain({"--frames", "1"}, out, err), 2);
    EXPECT_NE(err.str().find("run it with --headless"), std::string::npos) << err.str();
    EXPECT_EQ(naval::runMain({"--help"}, out, err), 0);
    EXPECT_NE(out.str().find("--input FILE"), std::string::npos);
}

TEST_F(RunnerTest, BadDataExitsWithStatus1AndAClearMessage) {
    fs::create_directories(dir_ / "empty");
    // A folder where the profile file should be, so that the database cannot be opened.
    fs::create_directories(dir_ / "taken.db");
    write("script.txt", "0 key space\n0.5 jump\n");
    // 1e39 is a valid double but above the largest float, about 3.4e38, so the script must be
    // refused rather than yield an infinite position.
    write("far.txt", "0 pointer down 1e39 0\n");
    fs::create_directories(dir_ / "scenes/folder.json");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--scene", "broken"}, "scene: " + path("scenes/broken.json") + ": object \"X\": NoSuchThing"},
        {{"--scene", "nowhere"}, "scene: " + path("scenes/nowhere.json") + ": no such scene"},
        {{"--scenes", path("empty")}, "scene: " + path("empty/build.json") + ": cannot be read"},
        {{"--profile", path("taken.db")}, "profile: "},
        {{"--input", path("script.txt")}, "input: " + path("script.txt") + ":2: unknown event \"jump\""},
        {{"--input", path("none.txt")}, "input: " + path("none.txt") + ": cannot be read"},
        {{"--input", path("empty")}, "input: " + path("empty") + ": is a folder, not a file"},
        {{"--scene", "folder"},
         "scene: " + path("scenes/folder.json") + ": no such scene (is a folder, not a file)"},
        {{"--input", path("far.txt")},
         "input: " + path("far.txt") + ":1: pointer: X Y beyond the float range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(run(c.args), 1);
        EXPECT_NE(err_.str().find("naval: " + c.says), std::string::npos) << err_.str();
    }
}

// The default output is the session a person follows (scene loads, the log's lines); the detail
// lines, such as the bots' steering, only with --verbose.
TEST_F(RunnerTest, SessionShowsSceneLoadsAndDetailLinesOnlyWhenVerbose) {
    // The click lands on frame 1 and the load follows it, so the third frame is the first in which
    // the second scene can start. With fewer than 3 frames "start second" would not appear.
    write("next.input", "0.05 click b_next\n");
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "default");
        std::vector<std::string> args = {"--frames", "3",       "--frame-time",
                                         "0.05",     "--input", path("next.input")};
        if (verbose) args.push_back("--verbose");
        ASSERT_EQ(run(args), 0) << err_.str();
        const std::string out = out_.str();
        const size_t tiny = out.find("scene \"tiny\" loaded\n");
        const size_t second = out.find("scene \"second\" loaded\n");
        ASSERT_NE(tiny, std::string::npos) << out;
        ASSERT_NE(second, std::string::npos) << out;
        EXPECT_LT(tiny, second);
        EXPECT_NE(out.find("start second lang=English"), std::string::npos) << out;
        EXPECT_EQ(out.find("detail tiny") != std::string::npos, verbose) << out;
        EXPECT_EQ(out.find("profile: "), std::string::npos)
            << "a run on a given --profile says nothing of it";
    }
}

TEST_F(RunnerTest, RunOnThePlayersOwnProfileSaysWhichFile) {
    const char* saved = std::getenv("NAVAL_PROFILE");
    // Copied at once, because setenv() may invalidate the pointer that getenv() returned.
    const std::string before = saved ? saved : "";
    setenv("NAVAL_PROFILE", path("own.db").c_str(), 1);
    // Calls runMain without --profile, which run() always adds; otherwise NAVAL_PROFILE would not
    // be what picks the file.
    const int status =
        naval::runMain({"--headless", "--scenes", path("scenes"), "--frames", "1"}, out_, err_);
    // Restored before the first ASSERT, which returns from the test on failure and would leave the
    // variable changed for later tests. A variable that was not set is removed rather than set to
    // empty.
    if (saved)
        setenv("NAVAL_PROFILE", before.c_str(), 1);
    else
        unsetenv("NAVAL_PROFILE");
    ASSERT_EQ(status, 0) << err_.str();
    EXPECT_NE(out_.str().find("profile: " + path("own.db") + " (the player's own"), std::string::npos)
        << out_.str();
}

TEST_F(RunnerTest, NicknameThatIsNotUtf8IsDumpedWithReplacementCharacters) {
    // The returned store is a temporary, released at the end of this statement, before the run
    // opens the same file.
    eng::openSqliteStore(path("p.db"))->setString("Nickname", "\xff\xfe\xe8\x88\xb9");  // two stray bytes, 船
    ASSERT_EQ(run({"--frames", "1", "--dump", path("dump.json")}), 0) << err_.str();
    // Each stray byte becomes one U+FFFD (ef bf bd) and the valid three-byte character is kept. By
    // default nlohmann::json throws when it serializes invalid UTF-8, so the text has to be
    // repaired before the dump is written.
    EXPECT_EQ(dump()["profile"]["Nickname"], "\xef\xbf\xbd\xef\xbf\xbd\xe8\x88\xb9");
}

TEST_F(RunnerTest, CorruptProfileIsKeptAsideAndTheNoticePrinted) {
    write("p.db", "this is not a database, but it is the player's file");
    ASSERT_EQ(run({"--frames", "1"}), 0) << err_.str();
    EXPECT_NE(out_.str().find(path("p.db")), std::string::npos) << out_.str();
    bool keptAside = false;
    // rfind() with position 0 matches only at the start of the name, so this is a "begins with"
    // test; what follows the dash is left open.
    for (auto& e : fs::directory_iterator(dir_))
        keptAside = keptAside || e.path().filename().string().rfind("p.db.corrupt-", 0) == 0;
    EXPECT_TRUE(keptAside);
}

// The seam for other input producers: a source sees the run time before each frame and can end the run;
// a mode's extra flags are parsed with the common ones and recorded in order.
TEST_F(RunnerTest, InputSourcesCanStopTheRunAndExtraFlagsAreRecorded) {
    struct StopAt : naval::InputSource {
        naval::Runner* runner;
        double at;
        std::vector<double> seen;
        void beforeFrame(eng::Engine&, double t) override {
            seen.push_back(t);
            // The small tolerance keeps a time a hair below the mark from letting one more frame
            // pass.
            if (t >= at - 1e-6) runner->requestStop();
        }
    };
    naval::RunOptions o;
    o.scenesDir = path("scenes");
    o.profile = path("p.db");
    // A quarter is exact in binary, so the times seen below can be compared for equality.
    o.frameTime = 0.25f;
    o.seconds = 10;
    std::ostringstream out;
    naval::Runner runner(o, out);
    auto src = std::make_unique<StopAt>();
    // Taken before the move, since src is empty afterwards. The runner owns the source from then
    // on, so this pointer is good only while the runner lives.
    StopAt* stop = src.get();
    stop->runner = &runner;
    stop->at = 0.5;
    runner.addInputSource(std::move(src));
    runner.run();
    EXPECT_EQ(runner.framesRun(), 3);  // the frame that begins at 0.5 still runs
    EXPECT_EQ(stop->seen, (std::vector<double>{0, 0.25, 0.5}));

    // The second field says whether the flag takes a value. A flag without one is recorded with an
    // empty string, and a repeated flag is recorded each time instead of replacing the first.
    std::vector<naval::ExtraFlag> extra = {{"--autoplay", false, "", nullptr},
                                           {"--speed", true, "", nullptr}};
    naval::RunOptions p =
        naval::parseRunOptions({"--speed", "2", "--headless", "--autoplay", "--speed=3"}, extra);
    EXPECT_TRUE(p.headless);
    EXPECT_EQ(p.extras, (std::vector<std::pair<std::string, std::string>>{
                            {"--speed", "2"}, {"--autoplay", ""}, {"--speed", "3"}}));
    // A value given to a flag that takes none, or missing from one that needs it, is a usage error
    // for extra flags just as for the common ones.
    EXPECT_THROW(naval::parseRunOptions({"--autoplay=1"}, extra), naval::UsageError);
    EXPECT_THROW(naval::parseRunOptions({"--speed"}, extra), naval::UsageError);
}

TEST(SystemLanguage, MapsLocalesToLanguageNames) {
    struct Case {
        const char* locale;
        const char* language;
    };
    // The encoding after the dot and the modifier after the @ do not affect the result. The region
    // decides only between the Chinese rows here: zh_CN and zh_TW differ, and plain zh has a name
    // of its own. C and POSIX count as English, an unlisted code as Unknown.
    const Case cases[] = {
        {"zh_CN.UTF-8", "ChineseSimplified"},
        {"zh_TW", "ChineseTraditional"},
        {"zh", "Chinese"},
        {"ru_RU.UTF-8", "Russian"},
        {"ar_OM", "Arabic"},
        {"fr_CA", "French"},
        {"vi_VN", "Vietnamese"},
        {"pt_BR.utf8", "Portuguese"},
        {"de_DE@euro", "German"},
        {"en_US.UTF-8", "English"},
        {"C", "English"},
        {"POSIX", "English"},
        {"C.UTF-8", "English"},
        {"xx_YY", "Unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(naval::languageForLocale(c.locale), c.language) << c.locale;
}

TEST(SystemLanguage, EnvironmentOrderIsLanguageThenLcAllThenLcMessagesThenLang) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        const char* expect;
    };
    // LANGUAGE may hold a list, of which the first entry counts: "ru:en" gives Russian. An empty
    // LANGUAGE is passed over like an unset one, so the third row falls through to LC_MESSAGES.
    const Case cases[] = {
        {"ru:en", "fr_FR", "de_DE", "es_ES", "Russian"}, {nullptr, "fr_FR", "de_DE", "es_ES", "French"},
        {"", nullptr, "de_DE", "es_ES", "German"},       {nullptr, nullptr, nullptr, "vi_VN", "Vietnamese"},
        {nullptr, nullptr, nullptr, nullptr, "English"},
    };
    for (const Case& c : cases) {
        // A null value removes the variable, so neither the machine's own settings nor the
        // previous row can show through.
        auto set = [](const char* k, const char* v) { v ? setenv(k, v, 1) : unsetenv(k); };
        set("LANGUAGE", c.language);
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(naval::systemLanguageFromEnvironment(), c.expect);
    }
    for (const char* k : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(k);
}

}  // namespace
