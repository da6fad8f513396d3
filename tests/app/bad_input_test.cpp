// Bad input on the command line: a look at an outbox that is empty or someone else's changes nothing,
// and flags a mode would take and ignore are refused, naming themselves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "platform/analytics_outbox.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Maps each entry's file name to its full bytes, so comparing two snapshots shows a file that was
// added, removed, renamed or rewritten. Timestamps are not compared, and subfolders are not
// descended into.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        // Inserting an empty buffer sets the fail bit on `bytes`, but `str()` still gives "", so
        // an empty file is recorded as an empty string.
        bytes << in.rdbuf();
        files[e.path().filename().string()] = bytes.str();
    }
    return files;
}

// Opens the database at `path`, creating it if need be, and runs `sql` on it. The ASSERT macros
// need a void function, and a failure returns from this helper only: the calling test is marked
// failed but goes on.
void sqlite(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

struct Case {
    const char* name;
    // Null when the case needs no file there; the folder then starts empty.
    std::function<void(const std::string& outbox)> make;  // what lies where the outbox would be
    // Replaced only where a whole argument equals it, not inside a longer one.
    std::vector<std::string> args;                        // "PROFILE" stands for the profile's path
    int status;
    const char* says;  // on standard output for status 0, else on standard error
};

TEST(BadInput, ALookChangesNothingAndIgnoredFlagsAreRefused) {
    const std::vector<Case> cases = {
        {"outbox: an empty file",
         [](const std::string& p) { std::ofstream{p}; },
         {"outbox", "--profile", "PROFILE"},
         0,
         "empty, no events and no install id yet"},
        {"outbox: an empty database",
         [](const std::string& p) { sqlite(p, "PRAGMA user_version = 0"); },
         {"outbox", "--profile", "PROFILE"},
         0,
         "empty, no events and no install id yet"},
        {"outbox: another program's database",
         [](const std::string& p) {
             sqlite(p, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('mine')");
         },
         {"outbox", "--profile", "PROFILE"},
         1,
         "is not an analytics outbox (another program's file?); nothing was changed"},
        {"outbox: not a database",
         [](const std::string& p) { std::ofstream{p} << std::string(5000, 'x'); },
         {"outbox", "--profile", "PROFILE"},
         1,
         "nothing was changed"},
        {"sim --career with --idle",
         nullptr,
         {"sim", "--career", "3", "--idle"},
         2,
         "--idle does not go with --career"},
        {"sim --career with --ships",
         nullptr,
         {"sim", "--ships", "5", "--career", "3"},
         2,
         "--ships does not go with"},
        {"sim --career with --scene",
         nullptr,
         {"sim", "--career", "3", "--scene", "2"},
         2,
         "--scene does not go with"},
        {"sim --career with --battles",
         nullptr,
         {"sim", "--career", "3", "--battles", "9"},
         2,
         "--battles does not go"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index names its folder: the first gets "/0", the fifth "/4". The subtraction
        // works only because `c` is a reference into `cases`; a copy would have an unrelated
        // address.
        const fs::path dir = processTempDir("bad_input") + "/" + std::to_string(&c - cases.data());
        // Clears what an aborted earlier run may have left, which would otherwise end up in the
        // snapshot.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Calling an empty `std::function` throws, hence the check. The command is given only the
        // profile's path, so the outbox has to lie beside it under this name.
        if (c.make) c.make((dir / "analytics.db").string());
        // Taken after `make` and before the run, so a newly created profile.db or a leftover
        // journal counts as a change too.
        const auto before = snapshot(dir);
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "PROFILE") a = (dir / "profile.db").string();
        std::ostringstream out, err;
        EXPECT_EQ(naval::runMain(args, out, err), c.status) << out.str() << err.str();
        EXPECT_NE((c.status == 0 ? out : err).str().find(c.says), std::string::npos)
            << out.str() << err.str();
        EXPECT_EQ(snapshot(dir), before) << "a look changed the folder";
        fs::remove_all(dir);
    }
}

// The look reads the write-ahead log of a game that is running (or was killed), not only the file.
TEST(BadInput, ALookAtTheOutboxOfARunningGameReadsItsLog) {
    const fs::path dir = processTempDir("outbox_live");
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Must stay open until the command has run: when the last connection closes, SQLite normally
    // folds the log into the database and deletes it.
    eng::AnalyticsOutbox game((dir / "analytics.db").string(), 100, false);
    game.append("tutorial", {{"step_name", "01_start_tutorial"}});
    game.append("tutorial", {{"step_name", "02_movement_completed"}});
    // Without a log on disk, the checks below could pass by reading the main file alone.
    ASSERT_TRUE(fs::exists(dir / "analytics.db-wal"));
    std::ostringstream out, err;
    ASSERT_EQ(naval::runMain({"outbox", "--profile", (dir / "profile.db").string()}, out, err), 0)
        << err.str();
    EXPECT_NE(out.str().find(": 2 events, install id " + game.installId()), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(" tutorial {\"step_name\":\"02_movement_completed\"}"), std::string::npos)
        << out.str();
}

}  // namespace
