/*
 * Turns a command line into one run of the game: options are parsed and checked, a profile store,
 * an engine and an analytics client are built from them, the game advances in frames of a fixed
 * length, and its state can be dumped as JSON. Other code plugs in through registries of flags,
 * modes, a window client and an HTTP transport, which have to be filled before runMain or setUp
 * reads them. runMain takes a Runner through start, step until it returns false, and finish; a
 * host with its own loop, such as the web page, calls start and step itself.
 */
#include "app/runner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>

#if NAVAL_HTTP
#include "platform/backends/http/curl_transport.h"
#endif
#include "platform/dump.h"
#include "platform/durable_analytics.h"
#include "platform/engine.h"
#include "platform/store.h"

#ifndef NAVAL_SCENES_DIR
// A relative path, so it is looked up from the working directory unless the build defines its own.
#define NAVAL_SCENES_DIR "scenes"
#endif

namespace naval {

// --- Registries for the seams -------------------------------------------------------------------

static std::vector<ExtraFlag>& flagList() {
    // A function-local static is built on the first call, so flags can be registered from static
    // initialisers in other source files, whatever order those run in. The registries below rely
    // on the same thing.
    static std::vector<ExtraFlag> list;
    return list;
}
void addExtraFlag(ExtraFlag flag) {
    flagList().push_back(std::move(flag));
}
// Returns the live list, not a copy. Adding a flag may reallocate it, so none may be added while a
// reference or pointer into it is in use, as in parseRunOptions and runMain.
const std::vector<ExtraFlag>& extraFlags() {
    return flagList();
}

static std::vector<Mode>& modeList() {
    static std::vector<Mode> list;
    return list;
}
void addMode(Mode mode) {
    modeList().push_back(std::move(mode));
}
const std::vector<Mode>& modes() {
    return modeList();
}

// An empty function means the build has no window: usageText then shows --headless as required and
// runMain refuses to run without it.
static std::function<void(Runner&)>& windowClient() {
    static std::function<void(Runner&)> install;
    return install;
}
void setWindowClient(std::function<void(Runner&)> install) {
    windowClient() = std::move(install);
}

// Read once, in setUp, and only in a build without NAVAL_HTTP; with it, curl is used and a factory
// set here has no effect. It has to be set before the first call to setJavaBridge or start, since
// either one runs setUp.
static std::function<std::unique_ptr<eng::HttpTransport>()>& httpTransport() {
    static std::function<std::unique_ptr<eng::HttpTransport>()> make;
    return make;
}
void setHttpTransport(std::function<std::unique_ptr<eng::HttpTransport>()> make) {
    httpTransport() = std::move(make);
}

std::string defaultScenesDir() {
    return NAVAL_SCENES_DIR;
}

// --- System language ----------------------------------------------------------------------------

std::string languageForLocale(const std::string& locale) {
    // "ll_CC.encoding@modifier"; only the language and the country matter.
    std::string base = locale.substr(0, locale.find_first_of(".@"));
    // Tested after the encoding is cut off, so "C.UTF-8" counts as "C" and gives English.
    if (base.empty() || base == "C" || base == "POSIX") return "English";
    std::string lang, country;
    size_t sep = base.find_first_of("_-");
    lang = base.substr(0, sep);
    if (sep != std::string::npos) country = base.substr(sep + 1);
    // The cast matters: tolower and toupper are undefined for a negative char, which a non-ASCII
    // byte can be. After both loops "ZH-cn" matches the same entries as "zh_CN".
    for (char& c : lang) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : country) c = char(std::toupper(static_cast<unsigned char>(c)));

    // Chinese is settled here because the country or script decides the name; the table below has
    // no "zh" entry. "zh_SG" gives ChineseSimplified, "zh_HK" ChineseTraditional, and a bare "zh"
    // plain Chinese.
    if (lang == "zh") {
        if (country == "CN" || country == "SG" || country == "HANS") return "ChineseSimplified";
        if (country == "TW" || country == "HK" || country == "MO" || country == "HANT")
            return "ChineseTraditional";
        return "Chinese";
    }
    static const std::map<std::string, std::string> names = {
        {"af", "Afrikaans"},     {"ar", "Arabic"},     {"eu", "Basque"},        {"be", "Belarusian"},
        {"bg", "Bulgarian"},     {"ca", "Catalan"},    {"cs", "Czech"},         {"da", "Danish"},
        {"nl", "Dutch"},         {"en", "English"},    {"et", "Estonian"},      {"fo", "Faroese"},
        {"fi", "Finnish"},       {"fr", "French"},     {"de", "German"},        {"el", "Greek"},
        {"he", "Hebrew"},        {"iw", "Hebrew"},     {"hi", "Hindi"},         {"hu", "Hungarian"},
        {"is", "Icelandic"},     {"id", "Indonesian"}, {"it", "Italian"},       {"ja", "Japanese"},
        {"ko", "Korean"},        {"lv", "Latvian"},    {"lt", "Lithuanian"},    {"nb", "Norwegian"},
        {"nn", "Norwegian"},     {"no", "Norwegian"},  {"pl", "Polish"},        {"pt", "Portuguese"},
        {"ro", "Romanian"},      {"ru", "Russian"},    {"sr", "SerboCroatian"}, {"hr", "SerboCroatian"},
        {"sh", "SerboCroatian"}, {"sk", "Slovak"},     {"sl", "Slovenian"},     {"es", "Spanish"},
        {"sv", "Swedish"},       {"th", "Thai"},       {"tr", "Turkish"},       {"uk", "Ukrainian"},
        {"vi", "Vietnamese"},
    };
    auto it = names.find(lang);
    // A language that is named but not in the table is "Unknown", unlike a missing or "C" locale,
    // which is English.
    return it == names.end() ? "Unknown" : it->second;
}

std::string systemLanguageFromEnvironment() {
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    // GNU's LANGUAGE is a preference list ("ru:en"); its first entry is the one the player chose.
    std::string language = env("LANGUAGE");
    language = language.substr(0, language.find(':'));
    // The first variable that is not empty decides, even if its value maps to "Unknown" or
    // English: with LANGUAGE unset, LC_ALL=C and LANG=de_DE the result is English, and LANG is not
    // looked at.
    for (const std::string& v : {language, env("LC_ALL"), env("LC_MESSAGES"), env("LANG")})
        if (!v.empty()) return languageForLocale(v);
    return "English";
}

// --- Options ------------------------------------------------------------------------------------

namespace {

// One option after splitting. The flag travels with its value so that the number parsers can name
// it in their errors.
struct Arg {
    std::string flag;
    std::string value;
};

int64_t parseCount(const Arg& a) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    // Parsing stops at the first character that is not a digit: "12x" leaves end at "x" and is
    // refused. An empty value leaves end at the terminator, so it needs its own test. A number too
    // large for the type is clamped and shows only in errno.
    long long v = std::strtoll(a.value.c_str(), &end, 10);
    if (a.value.empty() || *end || errno || v < 0)
        throw UsageError(a.flag + ": expected a whole number, 0 or more, got \"" + a.value + "\"");
    return v;
}

double parseSeconds(const Arg& a, bool allowZero) {
    char* end = nullptr;
    // strtod also accepts "inf" and "nan", and turns an overflow such as "1e999" into infinity;
    // the isfinite test rejects all three.
    double v = std::strtod(a.value.c_str(), &end);
    if (a.value.empty() || *end || !std::isfinite(v) || v < 0 || (!allowZero && v == 0))
        throw UsageError(a.flag + ": expected a number of seconds" +
                         (allowZero ? ", 0 or more" : " above 0") + ", got \"" + a.value + "\"");
    return v;
}

}  // namespace

RunOptions parseRunOptions(const std::vector<std::string>& args, const std::vector<ExtraFlag>& extra) {
    // Has to agree with the branches below: a built-in flag that reads a.value but is not listed
    // here would refuse "--flag=value" and see an empty value otherwise.
    static const std::vector<std::string> valued = {
        "--scene",   "--scenes",   "--frames", "--seconds", "--frame-time",   "--seed",
        "--profile", "--language", "--dump",   "--input",   "--analytics-url"};
    RunOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        Arg a{args[i], ""};
        bool hasInline = false;
        // Only arguments with two dashes are split, and at the first "=", so "--dump=a=b.json"
        // gives the value "a=b.json".
        if (size_t eq = a.flag.find('='); a.flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            a.value = a.flag.substr(eq + 1);
            a.flag = a.flag.substr(0, eq);
            hasInline = true;
        }
        const ExtraFlag* ef = nullptr;
        // A registered flag is looked up before the built-in ones and handled first below, so one
        // with the same name replaces the built-in. If two registered flags share a name, the
        // later one decides whether a value is taken.
        for (const ExtraFlag& f : extra)
            if (f.name == a.flag) ef = &f;
        bool takesValue =
            ef ? ef->takesValue : std::find(valued.begin(), valued.end(), a.flag) != valued.end();
        if (takesValue && !hasInline) {
            if (i + 1 >= args.size()) throw UsageError(a.flag + ": expects a value");
            // The next argument is taken whatever it looks like: "--frames -5" reaches parseCount
            // as "-5" and is refused there, not as an unknown option.
            a.value = args[++i];
        } else if (!takesValue && hasInline) {
            throw UsageError(a.flag + ": takes no value");
        }

        if (ef) {
            // Only recorded here, since no Runner exists yet; runMain calls the flag's install
            // hook later.
            o.extras.push_back({a.flag, a.value});
        } else if (a.flag == "--headless") {
            o.headless = true;
        } else if (a.flag == "--verbose") {
            o.verbose = true;
        } else if (a.flag == "--analytics-opt-out") {
            o.analyticsOptOut = true;
        } else if (a.flag == "--help" || a.flag == "-h") {
            // Parsing goes on after --help, so a bad option later on the line still raises
            // UsageError.
            o.help = true;
        } else if (a.flag == "--scene") {
            if (a.value.empty()) throw UsageError("--scene: expected a scene name");
            o.scene = a.value;
        } else if (a.flag == "--scenes") {
            if (a.value.empty()) throw UsageError("--scenes: expected a folder");
            o.scenesDir = a.value;
        } else if (a.flag == "--frames") {
            o.frames = parseCount(a);
        } else if (a.flag == "--seconds") {
            o.seconds = parseSeconds(a, true);
        } else if (a.flag == "--frame-time") {
            // Above a second per frame a run is no longer a game; the cap also bounds the physics steps
            // one frame may owe. Below RunOptions::minFrameTime a frame would not move the game clock
            // past the runner's and the scripts' 1e-6 s tolerance (1e-45 is a float's last step above
            // zero, and 1e-300 is zero as a float): the run would never end.
            double dt = parseSeconds(a, false);
            if (dt > 1) throw UsageError("--frame-time: at most 1 second per frame");
            if (dt < RunOptions::minFrameTime)
                throw UsageError("--frame-time: at least 0.0001 seconds per frame, got \"" + a.value + "\"");
            o.frameTime = float(dt);
        } else if (a.flag == "--seed") {
            char* end = nullptr;
            errno = 0;
            // strtoull accepts a minus sign and wraps the number, "-1" becoming
            // 18446744073709551615, so the sign has to be looked for in the text.
            unsigned long long v = std::strtoull(a.value.c_str(), &end, 10);
            if (a.value.empty() || *end || errno || a.value[0] == '-')
                throw UsageError("--seed: expected a whole number, got \"" + a.value + "\"");
            o.seed = v;
        } else if (a.flag == "--profile") {
            if (a.value.empty()) throw UsageError("--profile: expected a file path");
            o.profile = a.value;
        } else if (a.flag == "--language") {
            if (a.value.empty()) throw UsageError("--language: expected a language name such as Chinese");
            o.language = a.value;
        } else if (a.flag == "--dump") {
            if (a.value.empty()) throw UsageError("--dump: expected a file path");
            o.dumpPath = a.value;
        } else if (a.flag == "--analytics-url") {
            if (a.value.rfind("http://", 0) != 0 && a.value.rfind("https://", 0) != 0)
                throw UsageError("--analytics-url: expected an http:// or https:// URL, got \"" + a.value +
                                 "\"");
            o.analyticsUrl = a.value;
        } else if (a.flag == "--input") {
            if (a.value.empty()) throw UsageError("--input: expected a file path");
            o.inputPath = a.value;
        } else if (a.flag.rfind("-", 0) == 0) {
            throw UsageError("unknown option " + a.flag);
        } else {
            throw UsageError("unexpected argument \"" + a.flag + "\"");
        }
    }
    // Tests whether the options were given, not their values: "--frames 0 --seconds 0" is refused
    // too.
    if (o.frames && o.seconds) throw UsageError("--frames and --seconds: give one or the other");
    return o;
}

std::string usageText(const std::vector<ExtraFlag>& extra) {
    std::string s = windowClient()
                        ? "usage: naval [--headless] [options]   (without --headless: in a window)\n"
                        : "usage: naval --headless [options]\n";
    for (const Mode& m : modes()) s += "       naval " + m.word + " ...   " + m.summary + "\n";
    s += "  --scene NAME        first scene (default: the boot scene of build.json)\n"
         "  --scenes DIR        scenes folder (default: " +
         defaultScenesDir() +
         ")\n"
         "  --frames N          run N frames\n"
         "  --seconds S         run S seconds of game time (default 10)\n"
         "  --frame-time DT     seconds per frame, 0.0001 to 1 (default 1/60)\n"
         "  --seed N            random seed (default 1)\n"
         "  --profile PATH      profile database (default: $NAVAL_PROFILE, else the XDG data folder)\n"
         "  --language NAME     system language the game sees (default: from LANGUAGE/LC_ALL/LANG)\n"
         "  --dump FILE         write the scene and profile as JSON at exit\n"
         "  --verbose           also print the log's detail lines (every bot's steering)\n"
         "  --input FILE        play an input script (joystick, pointer, key, click lines)\n"
         "  --analytics-url URL send analytics events there (default: $NAVAL_ANALYTICS_URL; none: kept)\n"
         "  --analytics-opt-out collect no analytics and delete the outbox (or NAVAL_ANALYTICS_OPT_OUT=1)\n";
    for (const ExtraFlag& f : extra) {
        std::string left = "  " + f.name + (f.takesValue ? " VALUE" : "");
        // Pads to the column where the built-in help texts start. The length test is needed
        // because resize would cut a longer name.
        if (left.size() < 22) left.resize(22, ' ');
        s += left + f.help + "\n";
    }
    return s;
}

// --- Runner -------------------------------------------------------------------------------------

Runner::Runner(RunOptions options, std::ostream& out) : options_(std::move(options)), out_(out) {
    // Empty scenes folder and language are filled in here, so later code need not check them. An
    // empty profile is left as it is, because setUp uses it to tell that the player's own profile
    // is in play.
    if (options_.scenesDir.empty()) options_.scenesDir = defaultScenesDir();
    if (options_.language.empty()) options_.language = systemLanguageFromEnvironment();
}

Runner::~Runner() {
    // The engine goes after the analytics client; nothing may reach the client in between.
    if (engine_) engine_->setAnalytics(nullptr);
}

void Runner::addInputSource(std::unique_ptr<InputSource> source) {
    // Sources are called in this order each frame. The runner owns them; a caller that keeps a raw
    // pointer, as the web page does, may use it only while the runner lives.
    sources_.push_back(std::move(source));
}

void Runner::setUp() {
    // setJavaBridge and start both call this, in either order, and only the first call builds
    // anything.
    if (engine_) return;
    std::string path = options_.profile.empty() ? eng::defaultProfilePath() : options_.profile;
    std::string notice;
    store_ = eng::openSqliteStore(path, &notice);
    // Without --profile the run plays on the player's own profile; say which file it changes.
    if (options_.profile.empty())
        out_ << "profile: " << path << " (the player's own; --profile PATH for another)" << std::endl;
    if (!notice.empty()) out_ << notice << std::endl;

    eng::EngineConfig cfg;
    cfg.scenesDir = options_.scenesDir;
    cfg.seed = options_.seed;
    // The config takes a plain pointer, so store_ has to outlive the engine.
    cfg.store = store_.get();
    engine_ = std::make_unique<eng::Engine>(cfg);
    // The sink captures this, so the Runner must stay at one address, and the stream must last as
    // long as the engine logs.
    engine_->log().sink = [this](const std::string& line) { out_ << line << std::endl; };
    engine_->log().detailToSink = options_.verbose;
    engine_->input().setSystemLanguage(options_.language);

    // Events go to the durable outbox beside the profile (and, with a URL, to the endpoint); it logs
    // each event as the engine's recording client would. A player who opted out has no outbox: the
    // events are only logged, and what an earlier run kept is deleted.
    const std::string outboxPath = eng::outboxPathFor(path);
    const char* optOut = std::getenv("NAVAL_ANALYTICS_OPT_OUT");
    // An empty variable or "0" does not opt out; any other text does.
    if (options_.analyticsOptOut || (optOut && *optOut && std::string(optOut) != "0")) {
        const bool had = eng::removeOutbox(outboxPath);
        out_ << "analytics: off (opted out); nothing is kept or sent"
             << (had ? ", and the outbox " + outboxPath + " is deleted" : "") << std::endl;
        // Leaves analytics_ null, which is why step and finish test it before use.
        return;
    }
    eng::AnalyticsSettings analytics;
    const char* url = std::getenv("NAVAL_ANALYTICS_URL");
    const char* key = std::getenv("NAVAL_ANALYTICS_KEY");
    // The command line wins over the environment. With neither, the URL is empty and no transport
    // is made.
    analytics.url = !options_.analyticsUrl.empty() ? options_.analyticsUrl : url ? url : "";
    analytics.writeKey = key ? key : "";
    analytics.context.appVersion = NAVAL_VERSION;
    try {
#if NAVAL_HTTP
        auto transport = analytics.url.empty() ? nullptr : eng::makeCurlTransport();
#else
        // A host may bring its own transport (the web page's); without one the events stay in the outbox
        // for a build that sends.
        std::unique_ptr<eng::HttpTransport> transport =
            analytics.url.empty() || !httpTransport() ? nullptr : httpTransport()();
        if (!analytics.url.empty() && !transport)
            out_ << "analytics: this build cannot send (no HTTP transport); events stay in the outbox"
                 << std::endl;
#endif
        analytics_ = std::make_unique<eng::DurableAnalytics>(outboxPath, analytics, std::move(transport),
                                                             &engine_->log());
        // Reached only if the client was built. After a StoreError analytics_ stays null and the
        // engine keeps the client it had.
        engine_->setAnalytics(analytics_.get());
    } catch (const eng::StoreError& e) {
        // The game plays on without the outbox; its events are still logged.
        out_ << "analytics: " << e.what() << "; events are only logged in this run" << std::endl;
    }
}

void Runner::setJavaBridge(std::unique_ptr<eng::JavaBridge> bridge) {
    setUp();
    // The engine is pointed at the new bridge before the assignment below destroys a previous one,
    // so it does not hold a dangling pointer in between.
    engine_->setJavaBridge(bridge.get());
    javaBridge_ = std::move(bridge);
}

void Runner::run() {
    start();
    while (step()) {
    }
    finish();
}

// Each part writes the dump before it lets a failure through: the state at the failure is what a
// maintainer wants to see, and a second failure while writing it must not hide the first.
template <class F>
auto Runner::dumpingOnFailure(F&& f) {
    try {
        // Passes on what the callable returns: step's bool, or nothing for start and finish.
        return f();
    } catch (...) {
        try {
            writeDump();
        } catch (...) {
        }
        // Once the inner handler has ended, a bare throw refers to the first exception again, with
        // its type intact for runMain's handlers.
        throw;
    }
}

void Runner::start() {
    // Outside the wrapper: if building the engine fails there is no state to dump.
    setUp();
    dumpingOnFailure([&] {
        // The script goes to the front, ahead of sources added earlier such as the window client,
        // so its input is applied first in each frame.
        if (!options_.inputPath.empty())
            sources_.insert(sources_.begin(), std::make_unique<ScriptInput>(
                                                  loadInputScript(options_.inputPath), options_.inputPath));
        engine_->loadSceneNow(options_.scene.empty() ? engine_->bootScene() : options_.scene);
        reportScene();
        // Taken after the scene has loaded, so --seconds and the sources' run time count from here
        // and not from zero on the engine's clock.
        startTime_ = engine_->time().gameTime;
    });
}

bool Runner::done() const {
    if (stopRequested_) return true;
    if (options_.frames) return framesRun_ >= *options_.frames;
    // Whole frames until the time is reached; the tolerance absorbs summed rounding.
    const double seconds = options_.seconds.value_or(RunOptions::defaultSeconds);
    // With --seconds 1 and frames of 0.3 s the run ends after the fourth frame, at 1.2 s. If four
    // frames of 0.25 s summed to 0.9999999, the tolerance would still end the run there instead of
    // playing a fifth. An infinite limit is never reached.
    return engine_->time().gameTime - startTime_ >= seconds - 1e-6;
}

bool Runner::step() {
    return dumpingOnFailure([&] {
        // Checked on entry as well as at the end, so --frames 0 plays nothing and a call after the
        // end is harmless. With --frames 2 the first call returns true and the second, having
        // played its frame, returns false.
        if (done()) return false;
        const double runTime = engine_->time().gameTime - startTime_;
        // Input goes in before the frame so that the frame acts on it. runTime is the time at the
        // frame's start, 0 for the first one.
        for (auto& s : sources_) s->beforeFrame(*engine_, runTime);
        engine_->frame(options_.frameTime);
        if (analytics_) analytics_->frame();
        ++framesRun_;
        // The scene can change inside a frame, so it is compared after each one.
        reportScene();
        return !done();
    });
}

void Runner::finish() {
    dumpingOnFailure([&] {
        for (auto& s : sources_) s->finish();
        if (analytics_) analytics_->close();
    });
    // Outside the wrapper, which would answer a failed write by writing again. If a step above
    // throws, the wrapper has already dumped and this line is not reached.
    writeDump();
}

void Runner::reportScene() {
    // Compares names only, so loading the same scene again prints nothing.
    if (engine_->sceneName() == shownScene_) return;
    shownScene_ = engine_->sceneName();
    out_ << "scene \"" << shownScene_ << "\" loaded" << std::endl;
}

void Runner::writeDump() {
    if (options_.dumpPath.empty() || !engine_) return;
    std::ofstream f(options_.dumpPath, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error(options_.dumpPath + ": cannot be written");
    f << eng::dumpText(*engine_) << '\n';
    // Writes are buffered, so an error such as a full disk may appear only when the file is
    // closed; hence the second test of the stream.
    f.close();
    if (!f) throw std::runtime_error(options_.dumpPath + ": cannot be written");
}

// --- main ---------------------------------------------------------------------------------------

int runMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A mode's word counts only as the first argument and takes all the rest unparsed. Anywhere
    // else parseRunOptions treats it like any other argument.
    if (!args.empty())
        for (const Mode& m : modes())
            if (args[0] == m.word)
                return m.main(std::vector<std::string>(args.begin() + 1, args.end()), out, err);

    const std::vector<ExtraFlag>& extra = extraFlags();
    RunOptions options;
    try {
        options = parseRunOptions(args, extra);
    } catch (const UsageError& e) {
        err << "naval: " << e.what() << "\n" << usageText(extra);
        return 2;
    }
    // Comes before the window test so that --help works in a build without a window.
    if (options.help) {
        out << usageText(extra);
        return 0;
    }
    if (!options.headless && !windowClient()) {
        err << "naval: this build has no window; run it with --headless\n" << usageText(extra);
        return 2;
    }
    // A window plays until the player closes it.
    if (!options.headless && !options.frames && !options.seconds)
        options.seconds = std::numeric_limits<double>::infinity();

    try {
        Runner runner(options, out);
        // Hooks run in command-line order, once for each time a flag was given, and before the
        // window client and run(), so what they set up is in place when the first scene loads.
        for (const auto& [name, value] : options.extras)
            for (const ExtraFlag& f : extra)
                if (f.name == name && f.install) f.install(value, runner);
        if (!options.headless) windowClient()(runner);
        runner.run();
        // The summary goes to err, which keeps out for the log and scene lines.
        err << "naval: " << runner.framesRun() << " frames, " << runner.engine()->time().gameTime
            << " s of game time, scene \"" << runner.engine()->sceneName() << "\"\n";
        return 0;
    } catch (const UsageError& e) {
        // A UsageError raised this late, for instance by an install hook, gives the same exit code
        // 2 as a parsing error but does not print the usage text.
        err << "naval: " << e.what() << "\n";
        return 2;
    } catch (const InputError& e) {
        err << "naval: input: " << e.what() << "\n";
    } catch (const eng::SceneError& e) {
        err << "naval: scene: " << e.what() << "\n";
    } catch (const eng::StoreError& e) {
        err << "naval: profile: " << e.what() << "\n";
    } catch (const std::exception& e) {
        // Handlers are tried in order, so this general one has to stay last or it would catch the
        // specific errors derived from it and lose their prefixes.
        err << "naval: " << e.what() << "\n";
    }
    // Reached from the handlers that do not return, so a run that failed exits with 1, apart from
    // the 2 for wrong usage.
    return 1;
}

}  // namespace naval
