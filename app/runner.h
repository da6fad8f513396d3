// The headless runner: command-line options, the engine's set-up (scenes folder, seed, profile store,
// system language, log printing) and the frame loop fed by input sources.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/input_script.h"

namespace eng {
class DurableAnalytics;
class Engine;
class HttpTransport;
class JavaBridge;
class ProfileStore;
}  // namespace eng

namespace naval {

// Bad command-line arguments; main prints the message with the usage and exits with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RunOptions {
    bool headless = false;
    std::string scene;      // empty: the boot scene named by <scenesDir>/build.json
    std::string scenesDir;  // empty: the project's scenes/ folder (defaultScenesDir())
    std::optional<int64_t> frames;
    std::optional<double> seconds;  // neither given: defaultSeconds
    float frameTime = 1.0f / 60.0f;
    uint64_t seed = 1;
    std::string profile;           // empty: eng::defaultProfilePath()
    std::string language;          // empty: systemLanguageFromEnvironment()
    std::string dumpPath;          // --dump FILE
    std::string inputPath;         // --input FILE
    std::string analyticsUrl;      // --analytics-url URL; empty: $NAVAL_ANALYTICS_URL, else nothing is sent
    bool analyticsOptOut = false;  // --analytics-opt-out (or NAVAL_ANALYTICS_OPT_OUT=1): no outbox at all
    bool verbose = false;          // --verbose: also the log's detail lines (the bots' steering)
    bool help = false;
    // Uses of extra flags, in order: (flag name, value or "").
    std::vector<std::pair<std::string, std::string>> extras;
    static constexpr double defaultSeconds = 10;
    static constexpr double minFrameTime = 1e-4;  // seconds; see --frame-time
};

class Runner;

// A flag added to the common ones by another part of the tooling (e.g. --autoplay, which adds an
// input source). `install` runs once per use, after the runner is built and before it runs, and may
// throw UsageError.
struct ExtraFlag {
    std::string name;  // with the dashes: "--autoplay"
    bool takesValue = false;
    std::string help;  // one line for the usage text
    std::function<void(const std::string& value, Runner& runner)> install;
};
// Flags the headless run accepts beyond the common ones, e.g. from a static initialiser:
//   static const bool added = (naval::addExtraFlag({...}), true);
void addExtraFlag(ExtraFlag flag);
const std::vector<ExtraFlag>& extraFlags();

// Parses the arguments after the program name (and after a mode word, if any). Throws UsageError.
RunOptions parseRunOptions(const std::vector<std::string>& args, const std::vector<ExtraFlag>& extra = {});
std::string usageText(const std::vector<ExtraFlag>& extra = {});

// The folder the build was configured from, + "/scenes".
std::string defaultScenesDir();

// The engine's system-language name for a POSIX locale ("zh_CN.UTF-8" -> "ChineseSimplified",
// "ru_RU" -> "Russian", "C" -> "English", unknown -> "Unknown").
std::string languageForLocale(const std::string& locale);
// From LANGUAGE (its first entry), else LC_ALL, else LC_MESSAGES, else LANG; "English" when none is set.
std::string systemLanguageFromEnvironment();

// One run: builds the engine from the options, loads the first scene and runs the frames. Log lines
// (and the store's notice) go to `out` as they are written; errors are thrown (UsageError, InputError,
// eng::SceneError, eng::StoreError) after the dump, if one was asked for, has been written.
class Runner {
public:
    Runner(RunOptions options, std::ostream& out);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Polled before every frame, in the order added. The --input script is added by run() itself,
    // before any source added here.
    void addInputSource(std::unique_ptr<InputSource> source);
    // Opens the store and builds the engine; run() calls it when it has not been called.
    void setUp();
    // Puts the engine on this Java bridge for the run (by default it has the desktop's: not Android).
    void setJavaBridge(std::unique_ptr<eng::JavaBridge> bridge);
    // The whole run: start(), step() until it returns false, finish().
    void run();
    // The run in the shape every front end drives (a browser calls back once a frame): start() loads the
    // first scene; step() plays one frame (the input sources first) and returns whether the run goes on
    // (false once its length is reached or a stop was asked for; then it runs no frame); finish() tells
    // the input sources the run is over, ends the analytics session and writes the dump. Each writes the dump
    // before it lets a failure through.
    void start();
    bool step();
    void finish();
    // The readable session: a line when the loaded scene changes.
    void reportScene();

    const RunOptions& options() const { return options_; }
    // Extra flags may adjust the run (its length, for instance) before it starts.
    RunOptions& options() { return options_; }
    // Ends the run once the frame about to run (or running now) is over; an input source calls it
    // from beforeFrame when its work is done.
    void requestStop() { stopRequested_ = true; }
    eng::Engine* engine() { return engine_.get(); }
    int64_t framesRun() const { return framesRun_; }

private:
    bool done() const;
    template <class F>
    auto dumpingOnFailure(F&& f);
    void writeDump();
    RunOptions options_;
    std::ostream& out_;
    std::unique_ptr<eng::ProfileStore> store_;
    std::unique_ptr<eng::JavaBridge> javaBridge_;  // outlives the engine
    std::unique_ptr<eng::Engine> engine_;
    // After the engine, so that it closes (its last lines going to the engine's log) before the engine goes.
    std::unique_ptr<eng::DurableAnalytics> analytics_;
    std::vector<std::unique_ptr<InputSource>> sources_;
    int64_t framesRun_ = 0;
    double startTime_ = 0;  // game time when the first scene had loaded
    bool stopRequested_ = false;
    std::string shownScene_;  // the scene the session last reported as loaded
};

// The whole of `naval`: the first argument may name a mode; otherwise the common options follow.
// Returns the exit status: 0 ok, 1 bad data or a failed run, 2 bad arguments.
int runMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The desktop client, when the build has one, runs `naval` without --headless: `install` gets the runner
// after the extra flags and before it runs, and adds the window as its last input source (the window
// paces, draws and plays the frames). Without one, `naval` needs --headless.
void setWindowClient(std::function<void(Runner& runner)> install);

// The HTTP transport for the analytics upload in a build without libcurl (the web page's); without one
// such a build keeps the events in the outbox.
void setHttpTransport(std::function<std::unique_ptr<eng::HttpTransport>()> make);

// A mode reached as `naval WORD ...` (for example a simulator); gets the arguments after WORD.
struct Mode {
    std::string word;
    std::string summary;
    std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)> main;
};
// Modes other files add, the same way as extra flags.
void addMode(Mode mode);
const std::vector<Mode>& modes();

}  // namespace naval
