/*
 * Runs one set of writes and batches against the in-memory store and the SQLite store, then turns
 * to files on disk: killed writers, damaged or foreign files, full disks, missing permissions and
 * several processes on one profile. A typical case builds a file in its own folder, often with raw
 * bytes or SQL, opens it through openSqliteStore, and compares contents, error text and folder
 * snapshots. A store has to be closed before its path is opened again, because a second open is
 * refused while the first one lives. The helper program at STORE_WRITER plays the other process,
 * and its values must follow the same rule as writerValue. File size limits, the commit observer
 * and environment variables belong to the whole process, so the tests that change them put them
 * back afterwards.
 */
#include "platform/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using eng::ProfileStore;
using eng::StoreEntry;
using eng::StoreError;

// A private folder per test, removed afterwards, so tests never see each other's files.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X's in the buffer it is given, so the template has to be a
        // writable string, and path_ is taken from it only after the call.
        std::string tmpl = (fs::path(::testing::TempDir()) / "naval_store_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor. A
        // folder that cannot be deleted is simply left behind.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Only joins the names and creates nothing; the name may hold several levels, as in
    // "a/b/c/profile.db".
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A file that is missing or cannot be opened reads as "", the same as an empty one, so a caller
// that must tell them apart checks fs::exists as well.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed by the end of this statement, and the
    // bytes are in place before the store opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file in the folder with its bytes: the "nothing of the player's was touched" check.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Keys are full paths, including those in subfolders, and a folder is recorded as "<dir>".
    // Comparing two of these maps therefore shows files that appeared, vanished or changed, but
    // not changes of permissions or times.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        files[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : "<dir>";
    }
    return files;
}

// Names of the files added, removed or changed between two snapshots (short enough to print).
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    // This pass finds removed and changed files. The contains test has to come first, because at()
    // throws for a missing name. The second pass adds the new files.
    for (const auto& [name, bytes] : before)
        if (!after.contains(name) || after.at(name) != bytes) names.push_back(name);
    for (const auto& [name, bytes] : after)
        if (!before.contains(name)) names.push_back(name);
    return names;
}

// Runs SQL on the file behind the store's back, to build foreign or damaged databases.
void rawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT macros return from the enclosing function only, which is why this helper returns
    // void. After a failure here the calling test is marked failed but carries on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // sqlite3_exec runs all the statements in the string in turn and stops at the first error, so
    // callers can pass several separated by semicolons.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The message is copied before SQLite's buffer is freed, and the database is closed before the
    // result is asserted, so a failing statement does not leave a connection open on the file
    // under test.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Returns "ok" for a sound database, the reported problems run together for a broken one, and ""
// if the file cannot be opened, so comparing with "ok" covers all three.
std::string integrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** vals, char**) {
                *static_cast<std::string*>(out) += vals[0] ? vals[0] : "";
                // Any value but 0 would make sqlite3_exec abort, and later problem rows would be
                // lost.
                return 0;
            },
            &result, nullptr);
    }
    // Closed on the failure path too: sqlite3_open_v2 usually hands back a handle even when it
    // reports an error.
    sqlite3_close(db);
    return result;
}

using Value = std::variant<int32_t, std::string>;
// The active member of the variant says which setter put() calls and which getter expectContents()
// expects to find the value, so 5 and "5" are different values here.
struct KeyValue {
    std::string key;
    Value value;
};

// The kind is part of the text, so the integer 5 gives k=int:5 and the string gives k=str:"5". A
// value stored as the wrong kind then shows up as a mismatch.
std::string describe(const StoreEntry& e) {
    return e.key + (e.isInt ? "=int:" + std::to_string(e.intValue) : "=str:\"" + e.stringValue + "\"");
}

std::string describe(const KeyValue& kv) {
    // Goes through a StoreEntry so that expected and actual values are printed by the same code.
    // The integer branch leaves isInt alone and relies on it being true by default.
    StoreEntry e;
    e.key = kv.key;
    if (const int32_t* i = std::get_if<int32_t>(&kv.value)) {
        e.intValue = *i;
    } else {
        e.isInt = false;
        e.stringValue = std::get<std::string>(kv.value);
    }
    return describe(e);
}

void put(ProfileStore& store, const KeyValue& kv) {
    if (const int32_t* i = std::get_if<int32_t>(&kv.value)) {
        store.setInt(kv.key, *i);
    } else {
        store.setString(kv.key, std::get<std::string>(kv.value));
    }
}

// Checks entries() and both getters against the expected final contents, in key order.
void expectContents(ProfileStore& store, const std::vector<KeyValue>& expected) {
    // Whole lists are compared as text, so one check catches missing, extra, misordered and
    // wrongly typed entries, and a failure prints readable lines. The expected list has to be
    // sorted already, since nothing sorts it here.
    std::vector<std::string> want, got;
    for (const KeyValue& kv : expected) want.push_back(describe(kv));
    for (const StoreEntry& e : store.entries()) got.push_back(describe(e));
    EXPECT_EQ(got, want);
    for (const KeyValue& kv : expected) {
        SCOPED_TRACE("key " + kv.key);
        if (const int32_t* i = std::get_if<int32_t>(&kv.value)) {
            EXPECT_EQ(store.getInt(kv.key), *i);
            EXPECT_EQ(store.getString(kv.key), "");  // the other kind reads as missing
        } else {
            EXPECT_EQ(store.getString(kv.key), std::get<std::string>(kv.value));
            EXPECT_EQ(store.getInt(kv.key), 0);
        }
    }
    // A key that does not exist reads as 0 or "" and is not an error. This also means a getter
    // alone cannot tell a missing key from a stored 0 or "", which is why entries() is checked as
    // well.
    EXPECT_EQ(store.getInt("never written"), 0);
    EXPECT_EQ(store.getString("never written"), "");
}

// ---------------------------------------------------------------------------------------------
// The same table runs against every backend, so MemoryStore stays a faithful stand-in.

struct RoundTripCase {
    const char* name;
    // Applied in this order. Repeated keys are deliberate: with {"k", 5} and then {"k", "five"},
    // only the later string may remain.
    std::vector<KeyValue> writes;
    std::vector<KeyValue> expected;  // sorted by key, as entries() must return it
};

const std::vector<RoundTripCase>& roundTripCases() {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // The NUL case passes its length of 3, because converting the bare literal would stop at the
    // NUL and store just "a". Keys sort by byte value: the empty key comes first, then the quote
    // (0x27), "Z" (0x5A), "a" (0x61), and the Chinese key last, as its UTF-8 bytes are all above
    // 0x7F.
    static const std::vector<RoundTripCase> cases = {
        {"ints at the edges",
         {{"zero", 0}, {"max", kMax}, {"min", kMin}, {"neg", -42}},
         {{"max", kMax}, {"min", kMin}, {"neg", -42}, {"zero", 0}}},
        {"strings incl. Chinese, empty and embedded NUL",
         {{"ascii", "hello"},
          {"empty", ""},
          {"chinese", "舰队司令 第一关 ✓"},
          {"emoji", "🚢⚓"},
          {"nul", std::string("a\0b", 3)}},
         {{"ascii", "hello"},
          {"chinese", "舰队司令 第一关 ✓"},
          {"emoji", "🚢⚓"},
          {"empty", ""},
          {"nul", std::string("a\0b", 3)}}},
        {"odd keys sort by bytes",
         {{"玩家名", "张伟"}, {"a", 2}, {"Z", 1}, {"", 7}, {"'; DROP TABLE profile; --", "x"}},
         {{"", 7}, {"'; DROP TABLE profile; --", "x"}, {"Z", 1}, {"a", 2}, {"玩家名", "张伟"}}},
        {"overwrite keeps the last value",
         {{"score", 1}, {"name", "甲"}, {"score", 2}, {"name", "乙"}},
         {{"name", "乙"}, {"score", 2}}},
        {"int replaced by string", {{"k", 5}, {"k", "five"}}, {{"k", "five"}}},
        {"string replaced by int", {{"k", "五"}, {"k", 0}}, {{"k", 0}}},
    };
    return cases;
}

// SqliteAfterReopen closes the store after the writes and opens the file again, so what it checks
// must have come from disk and not from anything the first store object held.
enum class Backend { Memory, Sqlite, SqliteAfterReopen };

// The result becomes part of the test's name, and GoogleTest accepts only letters, digits and
// underscores there.
const char* backendName(Backend b) {
    switch (b) {
        case Backend::Memory:
            return "Memory";
        case Backend::Sqlite:
            return "Sqlite";
        case Backend::SqliteAfterReopen:
            return "SqliteAfterReopen";
    }
    return "Unknown";
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Backend. Without it a failure would show the parameter as a bare number or bytes.
void PrintTo(Backend b, std::ostream* os) {
    *os << backendName(b);
}

class StoreRoundTripTest : public ::testing::TestWithParam<Backend> {};

TEST_P(StoreRoundTripTest, TableOfWrites) {
    TempDir dir;
    int n = 0;
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        // A fresh file for each case keeps one case's keys out of the next one's entries().
        std::string path = dir / ("case" + std::to_string(n++) + ".db");
        std::unique_ptr<ProfileStore> store;
        if (GetParam() == Backend::Memory) {
            store = std::make_unique<eng::MemoryStore>();
        } else {
            store = eng::openSqliteStore(path);
        }
        for (const KeyValue& kv : c.writes) put(*store, kv);
        if (GetParam() == Backend::SqliteAfterReopen) {
            // The old store must be destroyed before the path is opened again; while it lives, the
            // second open would be refused as in use.
            store.reset();
            // Starting from "unset" shows that opening a good file clears the notice, which an
            // empty string left untouched would not prove.
            std::string notice = "unset";
            store = eng::openSqliteStore(path, &notice);
            EXPECT_EQ(notice, "");
        }
        expectContents(*store, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreRoundTripTest,
                         ::testing::Values(Backend::Memory, Backend::Sqlite, Backend::SqliteAfterReopen),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // Without this generator the suites would be told apart by the
                             // indexes 0, 1 and 2.
                             return backendName(info.param);
                         });

// Batches: what is left after a batch commits or is abandoned, nested or not, on every backend.
struct BatchCase {
    const char* name;
    std::function<void(ProfileStore&)> run;  // starts from {"a": 1, "s": "old"}
    std::vector<KeyValue> expected;
};

// A Batch undoes its writes when it is destroyed without commit(), so the cases are built around
// where each one goes out of scope. Those run with SqliteAfterReopen also show that the outcome is
// what reached the file.
TEST_P(StoreRoundTripTest, BatchesKeepAllOrNothing) {
    using Batch = ProfileStore::Batch;
    const std::vector<BatchCase> cases = {
        {"committed: every write stays",
         [](ProfileStore& st) {
             Batch b(st);
             st.setInt("a", 2);
             st.setString("s", "new");
             st.setInt("c", 3);
             EXPECT_EQ(st.getInt("a"), 2);  // a batch reads its own writes
             b.commit();
         },
         {{"a", 2}, {"c", 3}, {"s", "new"}}},
        {"abandoned: replaced values come back, new keys go",
         [](ProfileStore& st) {
             Batch b(st);
             st.setInt("a", 2);
             // Replaces a string with an integer, so undoing it has to bring back the old kind as
             // well as the old text.
             st.setInt("s", 5);
             st.setInt("c", 3);
         },
         {{"a", 1}, {"s", "old"}}},
        {"a throw out of the batch undoes it",
         [](ProfileStore& st) {
             try {
                 // The batch is declared inside the try block so that the throw destroys it during
                 // unwinding, before the handler is entered.
                 Batch b(st);
                 st.setInt("a", 2);
                 throw StoreError("the step failed");
             } catch (const StoreError&) {
             }
         },
         {{"a", 1}, {"s", "old"}}},
        {"inner abandoned, outer committed: only the outer's writes",
         [](ProfileStore& st) {
             Batch outer(st);
             st.setInt("a", 2);
             {
                 // The inner batch ends first and may undo only its own writes: "a" goes 1, 2, 9
                 // and must return to 2, the value the outer batch gave it, not to 1.
                 Batch inner(st);
                 st.setInt("b", 9);
                 st.setInt("a", 9);
             }
             st.setInt("c", 3);
             outer.commit();
         },
         {{"a", 2}, {"c", 3}, {"s", "old"}}},
        {"inner committed, outer abandoned: nothing",
         [](ProfileStore& st) {
             Batch outer(st);
             st.setInt("a", 2);
             // Both batches end at the closing brace in reverse order, inner first. Its commit
             // only hands its writes to the outer batch, so when the outer one is abandoned, "b"
             // goes too.
             Batch inner(st);
             st.setInt("b", 9);
             inner.commit();
         },
         {{"a", 1}, {"s", "old"}}},
        {"writes after a batch are on their own again",
         [](ProfileStore& st) {
             {
                 Batch b(st);
                 st.setInt("b", 9);
             }
             // If the abandoned batch were still open at this point, this write would be lost when
             // the store closes, and the reopened file would lack "c".
             st.setInt("c", 3);
         },
         {{"a", 1}, {"c", 3}, {"s", "old"}}},
    };
    TempDir dir;
    int n = 0;
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / ("batch" + std::to_string(n++) + ".db");
        std::unique_ptr<ProfileStore> store;
        if (GetParam() == Backend::Memory)
            store = std::make_unique<eng::MemoryStore>();
        else
            store = eng::openSqliteStore(path);
        // The starting values are written outside any batch, so they stand whatever the case does
        // next.
        store->setInt("a", 1);
        store->setString("s", "old");
        c.run(*store);
        if (GetParam() == Backend::SqliteAfterReopen) {
            store.reset();
            store = eng::openSqliteStore(path);
        }
        expectContents(*store, c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// SQLite store: files on disk.

TEST(SqliteStoreTest, CreatesMissingFolders) {
    TempDir dir;
    std::string path = dir / "a/b/c/profile.db";
    // The store is a temporary that closes at the end of the statement, which lets the next line
    // open the same path.
    eng::openSqliteStore(path)->setInt("x", 1);
    EXPECT_EQ(eng::openSqliteStore(path)->getInt("x"), 1);
}

// Value rule shared with store_writer_main.cpp.
KeyValue writerValue(long i) {
    // Even numbers give integers and odd ones strings, so a stream of writes uses both columns: k0
    // is 1, k1 is "第1号" and k2 is 15. The helper program must use the same rule, or the
    // comparisons below fail.
    std::string key = "k" + std::to_string(i);
    if (i % 2 == 0) return {key, static_cast<int32_t>(i * 7 + 1)};
    return {key, "第" + std::to_string(i) + "号"};
}

TEST(SqliteStoreTest, SigkillKeepsEveryCompletedWrite) {
    // Several kill points, from right after start-up to deep in a stream of commits: about one kill
    // in six lands inside a commit and leaves a hot journal for the reopen to roll back.
    for (int killAfter : {1, 5, 20, 50, 100, 150}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " writes");
        TempDir dir;
        std::string path = dir / "profile.db";

        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's standard output becomes the pipe, and the parent reads from it the
            // number of each write the helper reports.
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            // The write count is far above any kill point, so the helper is still busy when the
            // signal comes. execl returns only on failure, and _exit then leaves without running
            // the exit handlers or flushing the buffers copied from the test process.
            execl(STORE_WRITER, STORE_WRITER, path.c_str(), "100000000", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent has to drop its own copy of the write end. Otherwise fgets would wait for
        // ever if the writer died early, since the pipe would never reach end of file.
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        ASSERT_NE(lines, nullptr);
        long last = -1;
        char buf[64];
        // Lines count up from 0 and last starts at -1, so for killAfter = 5 the loop stops once it
        // has read 0 to 4 and last is 4.
        while (last + 1 < killAfter && std::fgets(buf, sizeof buf, lines)) {
            long got = std::strtol(buf, nullptr, 10);
            ASSERT_EQ(got, last + 1) << "writer output out of order";
            last = got;
        }
        // The kill comes before the pipe is closed, so the writer dies from SIGKILL and not from
        // SIGPIPE on its next line. waitpid then makes sure it is gone before the store is opened.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        std::fclose(lines);
        ASSERT_EQ(last + 1, killAfter) << "writer stopped early, status " << status;
        // Confirms that the signal ended the writer. If it had exited by itself, the test would
        // say nothing about an interrupted commit.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        std::string notice;
        auto store = eng::openSqliteStore(path, &notice);
        EXPECT_EQ(notice, "") << "a killed writer must not leave a file that looks damaged";
        EXPECT_EQ(integrityCheck(path), "ok");
        for (long i = 0; i <= last; ++i) {
            KeyValue want = writerValue(i);
            if (const int32_t* v = std::get_if<int32_t>(&want.value)) {
                ASSERT_EQ(store->getInt(want.key), *v) << want.key;
            } else {
                ASSERT_EQ(store->getString(want.key), std::get<std::string>(want.value)) << want.key;
            }
        }
        // The writer may have finished more writes than the pipe had handed over before the kill
        // landed (more so on a busy machine), and the one in flight may or may not have landed: what
        // exists is a gapless run k0..kM with M >= last, every value right.
        std::vector<StoreEntry> all = store->entries();
        EXPECT_GE(all.size(), static_cast<size_t>(last + 1)) << all.size() << " entries";
        for (const StoreEntry& e : all) {
            // Skips the leading "k" to get the number. Keys are distinct, so if every number is
            // below the count there can be no gap: k0, k1, k3 are three entries, and 3 < 3 fails.
            long i = std::strtol(e.key.c_str() + 1, nullptr, 10);
            EXPECT_LT(i, static_cast<long>(all.size())) << "a gap before " << e.key;
            EXPECT_EQ(describe(e), describe(writerValue(i)));
        }
    }
}

struct BadFileCase {
    const char* name;
    std::function<void(const std::string& path)> make;
};

// Each case makes a file the store cannot use. Opening it must still give a working, empty store,
// with the old file kept under a new name and both paths given in the notice.
TEST(SqliteStoreTest, DamagedOrForeignFileIsKeptAsideAndReplaced) {
    const std::vector<BadFileCase> cases = {
        {"random bytes",
         [](const std::string& p) {
             // The fixed seed produces the same bytes on every run, so a failure can be repeated.
             std::mt19937 rng(1234);
             std::string bytes(8192, '\0');
             for (char& ch : bytes) ch = static_cast<char>(rng());
             writeFile(p, bytes);
         }},
        {"text file", [](const std::string& p) { writeFile(p, "player=ana\nlevel=3\n"); }},
        {"damaged file with a log beside it",
         [](const std::string& p) {
             writeFile(p, std::string(4096, '\x7f'));
             writeFile(p + "-wal", "log bytes that belong to the damaged file");
         }},
        {"another program's database",
         [](const std::string& p) { rawExec(p, "CREATE TABLE scores (name TEXT, points INTEGER)"); }},
        {"another program's versioned database",
         [](const std::string& p) { rawExec(p, "CREATE TABLE t (x); PRAGMA user_version = 5"); }},
        {"foreign table named like ours",
         [](const std::string& p) { rawExec(p, "CREATE TABLE profile (key TEXT PRIMARY KEY, value BLOB)"); }},
        {"our file with the table layout changed",
         [](const std::string& p) {
             // Making the file through the store first leaves the changed table as the only thing
             // wrong with it. The store goes at the end of the statement, before the raw SQL runs.
             eng::openSqliteStore(p)->setInt("x", 1);
             rawExec(p, "DROP TABLE profile; CREATE TABLE profile (key TEXT PRIMARY KEY, value BLOB)");
         }},
        {"our file with the table's constraints dropped",
         [](const std::string& p) {
             eng::openSqliteStore(p)->setInt("x", 1);
             // The columns match but the checks on them are gone, so values the game could not use
             // get in: 4294967301 is 2^32 + 5, which would turn into 5 if cut to 32 bits, and
             // 'one' is text in an integer column.
             rawExec(
                 p,
                 "DROP TABLE profile; CREATE TABLE profile (key TEXT PRIMARY KEY NOT NULL, int_value INTEGER,"
                 " string_value TEXT) WITHOUT ROWID; INSERT INTO profile VALUES ('Gold', 4294967301, NULL),"
                 " ('Ship0', 'one', NULL)");
         }},
        {"our file with a trigger added",
         [](const std::string& p) {
             eng::openSqliteStore(p)->setInt("x", 1);
             // The table definition is untouched here, so looking at that alone would miss the
             // trigger, which empties the table after each insert.
             rawExec(p, "CREATE TRIGGER t AFTER INSERT ON profile BEGIN DELETE FROM profile; END");
         }},
        {"our file with a damaged page",
         [](const std::string& p) {
             auto store = eng::openSqliteStore(p);
             for (int i = 0; i < 300; ++i) store->setString("key" + std::to_string(i), std::string(50, 'v'));
             // Closed before the file is read back, so that the rows are in the main file and not
             // still in the log beside it.
             store.reset();
             std::string bytes = readFile(p);
             // The values alone come to 300 * 50 = 15000 bytes, more than the 12288 needed for
             // three 4096-byte pages. The damage covers bytes 4096 to 12287, so a shorter file
             // would be overrun.
             ASSERT_GT(bytes.size(), 3 * 4096u);
             // Page 2 onwards holds the table; the header on page 1 stays valid.
             std::fill(bytes.begin() + 4096, bytes.begin() + 3 * 4096, '\x5a');
             writeFile(p, bytes);
         }},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir / "profile.db";
        c.make(path);
        const auto before = snapshot(dir.path());

        std::string notice;
        auto store = eng::openSqliteStore(path, &notice);
        EXPECT_TRUE(store->entries().empty());
        // A write as well as the empty listing, to show that the replacement can be used and not
        // just opened.
        store->setString("fresh", "新的");

        std::vector<std::string> asides;
        // The whole name must match, so a log moved along with the file, ending in "-wal", is not
        // counted as a second copy.
        const std::regex asideName(R"(profile\.db\.corrupt-\d+(-\d+)?)");
        for (const auto& e : fs::directory_iterator(dir.path())) {
            if (std::regex_match(e.path().filename().string(), asideName))
                asides.push_back(e.path().string());
        }
        ASSERT_EQ(asides.size(), 1u);
        // The file and anything beside it that belonged to it, byte for byte under the new name.
        for (const auto& [name, bytes] : before) {
            // Puts the old suffix on the new name: for the file itself the rest is empty, and for
            // path + "-wal" it is "-wal", giving "profile.db.corrupt-<time>-wal".
            std::string moved = asides[0] + name.substr(path.size());
            EXPECT_TRUE(fs::exists(moved)) << moved;
            EXPECT_EQ(readFile(moved), bytes) << moved;
        }
        EXPECT_NE(notice.find("'" + path + "'"), std::string::npos) << notice;
        EXPECT_NE(notice.find("'" + asides[0] + "'"), std::string::npos) << notice;

        // The replacement is a proper store, not flagged again on the next start.
        store.reset();
        // notice still holds the text from the first open, so finding it empty afterwards shows
        // that this open reset it.
        store = eng::openSqliteStore(path, &notice);
        EXPECT_EQ(notice, "");
        EXPECT_EQ(store->getString("fresh"), "新的");
    }
}

TEST(SqliteStoreTest, MoveAsideNeverOverwritesEarlierCopies) {
    TempDir dir;
    std::string path = dir / "profile.db";
    // Occupy the plain timestamp names for the next minute, so the store must add a counter.
    const long long start = static_cast<long long>(std::time(nullptr));
    // Both ends are included, which makes 61 names. The open below has to happen within that
    // minute, or the store would find a free plain name and add no counter.
    for (long long t = start; t <= start + 60; ++t) {
        writeFile(path + ".corrupt-" + std::to_string(t), "earlier copy " + std::to_string(t));
    }
    const auto before = snapshot(dir.path());
    // Written after the snapshot, so that the snapshot holds only the earlier copies, all of which
    // must survive unchanged.
    writeFile(path, "garbage that is not a database");

    std::string notice;
    eng::openSqliteStore(path, &notice);

    auto after = snapshot(dir.path());
    // Indexing adds an empty entry for a name that has vanished, so a deleted copy fails the
    // comparison instead of being skipped.
    for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;
    std::vector<std::string> added;
    for (const auto& [name, bytes] : after) {
        if (!before.contains(name) && name.starts_with(path + ".corrupt-")) added.push_back(name);
    }
    ASSERT_EQ(added.size(), 1u);
    // The plain name for the current second is taken, so the first counter tried is 1 and the name
    // ends in "-1".
    EXPECT_TRUE(added[0].ends_with("-1")) << added[0];
    EXPECT_EQ(after[added[0]], "garbage that is not a database");
    EXPECT_NE(notice.find(added[0]), std::string::npos) << notice;
}

// These paths are refused, unlike damaged files, which are moved aside: the open throws, the
// message holds the path and the reason, and the folder looks the same as before.
TEST(SqliteStoreTest, UnusablePathThrowsNamingPathAndTouchesNothing) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> make;  // returns the path to open
        const char* reason;                               // expected in the message
    };
    const std::vector<Case> cases = {
        {"path is a folder",
         [](const TempDir& d) {
             fs::create_directories(d / "profile.db");
             return d / "profile.db";
         },
         "not a regular file"},
        {"folder cannot be created",
         [](const TempDir& d) {
             // A regular file stands where a parent folder is needed, so creating the folder fails
             // even for root, which a permission bit would not ensure.
             writeFile(d / "blocker", "a file where a folder should be");
             return d / "blocker/naval/profile.db";
         },
         "cannot create folder"},
        {"written by a newer version",
         [](const TempDir& d) {
             std::string p = d / "profile.db";
             eng::openSqliteStore(p)->setInt("x", 1);
             // The file is sound and only its version number is higher than this store knows.
             // Moving it aside would take a player's good profile away, so the open must refuse
             // and leave it in place.
             rawExec(p, "PRAGMA user_version = 99");
             return p;
         },
         "newer version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = c.make(dir);
        const auto before = snapshot(dir.path());
        try {
            eng::openSqliteStore(path);
            ADD_FAILURE() << "expected StoreError";
        } catch (const StoreError& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find(path), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(SqliteStoreTest, FailedWriteThrowsNamingKeyAndKeepsOldValue) {
    TempDir dir;
    std::string path = dir / "profile.db";
    auto store = eng::openSqliteStore(path);
    store->setString("save", "old");

    // Cap file sizes at the current database size: growing it now fails the way a full disk does.
    // Works for root too, unlike a read-only file.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that SQLite can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit cap = saved;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, so the restore below works without root.
    cap.rlim_cur = static_cast<rlim_t>(fs::file_size(path));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    std::string message;
    // The exception is only recorded here, and the checks wait until the limit and signal handler
    // are restored. An ASSERT in between would return with the cap still on and make later tests
    // fail.
    try {
        store->setString("save", std::string(1 << 20, 'x'));
    } catch (const StoreError& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    ASSERT_NE(message, "") << "write past the size limit reported success";
    EXPECT_NE(message.find("'save'"), std::string::npos) << message;
    EXPECT_EQ(store->getString("save"), "old");
    store->setString("save", "new");  // the store recovers once space is back
    store.reset();
    EXPECT_EQ(eng::openSqliteStore(path)->getString("save"), "new");
}

// The batch form of the full-disk test: buying a ship takes two writes, and a failure between them
// must leave neither the ship nor a changed amount of gold.
TEST(SqliteStoreTest, FailedWriteInsideABatchUndoesTheWholeBatch) {
    TempDir dir;
    std::string path = dir / "profile.db";
    auto store = eng::openSqliteStore(path);
    store->setInt("Gold", 500);
    store->setInt("Ship3", 0);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit cap = saved;
    cap.rlim_cur = static_cast<rlim_t>(fs::file_size(path));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    std::string message;
    try {
        // Declared inside the try block, so the batch is undone during unwinding while the size
        // cap is still on: undoing must work even with no room to grow.
        ProfileStore::Batch batch(*store);
        store->setInt("Ship3", 1);
        store->setString("note", std::string(1 << 20, 'x'));  // past the cap: fails like a full disk
        // Not reached once the write above throws; a store that wrongly reported success would go
        // on and commit.
        store->setInt("Gold", 0);
        batch.commit();
    } catch (const StoreError& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    ASSERT_NE(message, "") << "a batch past the size limit reported success";
    EXPECT_EQ(store->getInt("Ship3"), 0) << "half a purchase was kept";
    EXPECT_EQ(store->getInt("Gold"), 500);
    {
        ProfileStore::Batch batch(*store);  // the store takes batches again once space is back
        store->setInt("Ship3", 1);
        store->setInt("Gold", 200);
        batch.commit();
    }
    store.reset();
    // Reopened so that the values are read back from the file, which shows that the later batch
    // was saved.
    auto reopened = eng::openSqliteStore(path);
    EXPECT_EQ(reopened->getInt("Ship3"), 1);
    EXPECT_EQ(reopened->getInt("Gold"), 200);
}

// The kill-after-each-commit tests count on the observer seeing each durable commit once: a plain
// write, or a whole batch however nested, never a write inside one.
TEST(SqliteStoreTest, CommitObserverSeesEachDurableCommitOnce) {
    // Static, so the lambda passed as the observer can count without capturing anything. It is set
    // to 0 separately because a static starts only once, while the test may be repeated in one
    // process.
    static int commits;
    commits = 0;
    // Installed before the store is opened, so the final count also shows that creating the file
    // does not notify the observer.
    eng::setStoreCommitObserver([] { ++commits; });
    TempDir dir;
    {
        auto store = eng::openSqliteStore(dir / "profile.db");
        store->setInt("a", 1);
        store->setString("b", "x");
        {
            ProfileStore::Batch outer(*store);
            store->setInt("a", 2);
            {
                ProfileStore::Batch inner(*store);
                store->setInt("c", 3);
                inner.commit();
            }
            // The two plain writes have been counted. The inner commit has not, because its write
            // can still be undone with the outer batch.
            EXPECT_EQ(commits, 2);
            outer.commit();
        }
        {
            ProfileStore::Batch abandoned(*store);
            store->setInt("d", 4);
        }
        store->setInt("e", 5);
    }
    // Removed before the check so that stores in later tests do not go on calling it. The expected
    // 4 are the writes of "a", "b" and "e" plus the outer batch; the abandoned batch adds nothing.
    eng::setStoreCommitObserver(nullptr);
    EXPECT_EQ(commits, 4);
}

// ---------------------------------------------------------------------------------------------
// SQLite store: what a file changed outside the game holds, and who else has it open.

// Values a tool wrote past the table's checks (PRAGMA ignore_check_constraints): a read of the key
// while the game runs, and the next start, fail naming it, never returning a converted value, and
// the file stays as it was.
TEST(SqliteStoreTest, ValueOfTheWrongStoredTypeIsAnErrorNamingTheKey) {
    struct Case {
        const char* name;
        const char* row;  // (key, int_value, string_value)
        // Picks the getter that matches the column holding the bad value. The other getter may
        // treat the key as missing, which is not what is tested here.
        bool readAsInt;
    };
    const std::vector<Case> cases = {
        {"integer past 32 bits", "('Gold', 4294967301, NULL)", true},
        {"text in the integer column", "('Gold', 'abc', NULL)", true},
        {"real number in the integer column", "('Gold', 2.5, NULL)", true},
        {"blob in the text column", "('Gold', NULL, x'00ff')", false},
        {"both kinds at once", "('Gold', 5, 'five')", true},
    };
    auto expectNamed = [](const std::string& path, const std::function<void()>& read) {
        try {
            read();
            ADD_FAILURE() << "expected StoreError";
        } catch (const StoreError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find("'Gold' holds"), std::string::npos) << msg;
            EXPECT_NE(msg.find(path), std::string::npos) << msg;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir / "profile.db";
        auto store = eng::openSqliteStore(path);
        store->setInt("Ship0", 1);
        // The row is added while the store is open, to reach the read path of a running game. This
        // depends on a plain SQLite connection being able to write to the file at that time.
        rawExec(path,
                std::string("PRAGMA ignore_check_constraints = 1; INSERT INTO profile VALUES ") + c.row);
        expectNamed(path,
                    [&] { c.readAsInt ? (void)store->getInt("Gold") : (void)store->getString("Gold"); });
        // One bad row fails the whole listing, while reads of other single keys still work.
        expectNamed(path, [&] { store->entries(); });
        EXPECT_EQ(store->getInt("Ship0"), 1) << "the other keys still read";
        // Closed before the snapshot, since closing can itself change the files, and so that the
        // next open fails because of the value and not because the profile is in use.
        store.reset();

        const auto before = snapshot(dir.path());
        expectNamed(path, [&] { eng::openSqliteStore(path); });
        // Compares lists of names instead of the two snapshots, so a failure prints file names and
        // not whole binary databases.
        EXPECT_EQ(changedFiles(before, snapshot(dir.path())), std::vector<std::string>{});
    }
}

// Keys a tool wrote that the game never would (a blob, a NUL inside the text) cannot be read back by
// the name they are listed under: listing them, or the next start, fails naming the key escaped, and
// the file stays as it was.
TEST(SqliteStoreTest, KeyThatIsNotPlainTextIsAnErrorNamingIt) {
    const struct {
        const char* row;
        const char* named;
    } cases[] = {
        {"(x'476f6c64', 5, NULL)", "\"Gold\" is a blob"},
        {"('Go' || char(0) || 'ld', 5, NULL)", "\"Go\\x00ld\" is text with a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        std::string path = dir / "profile.db";
        auto store = eng::openSqliteStore(path);
        store->setInt("Ship0", 1);
        rawExec(path, std::string("INSERT INTO profile VALUES ") + c.row);
        auto expectNamed = [&](const std::function<void()>& read) {
            try {
                read();
                ADD_FAILURE() << "expected StoreError";
            } catch (const StoreError& e) {
                // Looks for the escaped form, "Go\x00ld" with the NUL spelled out. A raw NUL would
                // cut the text short when read through what().
                EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
            }
        };
        expectNamed([&] { store->entries(); });
        EXPECT_EQ(store->getInt("Ship0"), 1) << "the other keys still read";
        store.reset();
        const auto before = snapshot(dir.path());
        expectNamed([&] { eng::openSqliteStore(path); });
        EXPECT_EQ(changedFiles(before, snapshot(dir.path())), std::vector<std::string>{});
    }
}

// The store_writer helper run as a child, with its exit status and what it printed.
struct WriterRun {
    // Call start(), then finish() once; out, err and status mean nothing until finish() has run.
    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    int status = 0;
    std::string out, err;

    // `unprivileged`: when the tests run as root, the child drops to "nobody" first, so that
    // permissions apply to it as they would to a player.
    static WriterRun start(const std::string& path, int writes, bool unprivileged = false) {
        WriterRun r;
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
        r.pid = fork();
        if (r.pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            // The originals are closed after dup2, so the only write ends left in the child are
            // its standard streams and the pipes reach end of file when it exits.
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            // The group is dropped before the user, because a process that has given up root may
            // no longer change its group. Codes 126 and 127 keep a failed set-up apart from the 0
            // and 1 that tests expect of the helper.
            if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
            const std::string n = std::to_string(writes);
            execl(STORE_WRITER, STORE_WRITER, path.c_str(), n.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // If the parent kept its write ends, drain() would block for ever waiting for the end of
        // the pipe.
        close(out[1]);
        close(err[1]);
        r.outFd = out[0];
        r.errFd = err[0];
        return r;
    }

    // Waits for the child; its output is small enough to sit in the pipes until then.
    WriterRun& finish() {
        waitpid(pid, &status, 0);
        // drain() also closes the descriptor, so a second finish() on the same run would read from
        // a closed one.
        out = drain(outFd);
        err = drain(errFd);
        return *this;
    }
    // The exit code has meaning only after a normal exit, so WIFEXITED is tested first and a child
    // killed by a signal matches no code.
    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

private:
    static std::string drain(int fd) {
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        close(fd);
        return text;
    }
};

// Looks at file names in the top folder only, so a match in the folder's own path does not count.
std::vector<std::string> filesNamed(const TempDir& dir, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().find(part) != std::string::npos) found.push_back(e.path().string());
    return found;
}

TEST(SqliteStoreTest, FolderOrFileWeMayNotWriteIsNamedAsSuch) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> make;  // returns the path to open
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"new profile in a read-only folder",
         [](const TempDir& d) {
             fs::create_directories(d / "ro");
             fs::permissions(d / "ro", fs::perms(0555));
             return d / "ro/profile.db";
         },
         "is read-only"},
        {"existing profile in a read-only folder",
         [](const TempDir& d) {
             fs::create_directories(d / "ro");
             // The profile is made while the folder can still be written to, and the permissions
             // are taken away afterwards.
             eng::openSqliteStore(d / "ro/profile.db")->setInt("Gold", 7);
             fs::permissions(d / "ro", fs::perms(0555));
             return d / "ro/profile.db";
         },
         "is read-only"},
        {"read-only profile in a writable folder",
         [](const TempDir& d) {
             fs::create_directories(d / "rw");
             eng::openSqliteStore(d / "rw/profile.db")->setInt("Gold", 7);
             // The folder is open to everyone, so the child may create files in it, and the mode
             // of the profile itself is the only thing left to object to.
             fs::permissions(d / "rw", fs::perms(0777));
             fs::permissions(d / "rw/profile.db", fs::perms(0444));
             return d / "rw/profile.db";
         },
         "the file is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // mkdtemp makes the folder with mode 0700, which would stop the child before it got as far
        // as the case's own obstacle.
        fs::permissions(dir.path(), fs::perms(0755));  // the unprivileged child must reach inside
        std::string path = c.make(dir);
        const auto before = snapshot(dir.path());
        WriterRun r = WriterRun::start(path, 1, /*unprivileged=*/true);
        r.finish();
        EXPECT_TRUE(r.exitedWith(1)) << "status " << r.status << ", " << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // SQLite's general wording must not be what the player sees, as it would not say which
        // permission is missing.
        EXPECT_EQ(r.err.find("unable to open"), std::string::npos) << r.err;
        EXPECT_EQ(changedFiles(before, snapshot(dir.path())), std::vector<std::string>{});
        for (const auto& e : fs::directory_iterator(dir.path()))  // so TempDir can clean up
            fs::permissions(e.path(), fs::perms(0755));
    }
}

// Checks the refusal both inside one process and between two, since a lock owned by the process
// could miss the first case.
TEST(SqliteStoreTest, SecondGameOnTheSameProfileIsRefusedUntilTheFirstCloses) {
    TempDir dir;
    std::string path = dir / "profile.db";
    auto first = eng::openSqliteStore(path);
    first->setInt("Gold", 100);

    try {
        eng::openSqliteStore(path);
        ADD_FAILURE() << "a second store in this process was opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another running game"), std::string::npos)
            << e.what();
    }
    WriterRun other = WriterRun::start(path, 1);
    other.finish();
    EXPECT_TRUE(other.exitedWith(1)) << other.status;
    EXPECT_NE(other.err.find("'" + path + "': it is in use by another running game"), std::string::npos)
        << other.err;
    EXPECT_EQ(first->getInt("Gold"), 100);
    // k0 is the first key the helper writes, with the value 1, so 0 here means the key is missing.
    EXPECT_EQ(first->getInt("k0"), 0) << "the refused process wrote nothing";

    // Closing the first store must release the profile: the same helper command that was refused
    // above now exits with 0.
    first.reset();
    WriterRun later = WriterRun::start(path, 1);
    later.finish();
    EXPECT_TRUE(later.exitedWith(0)) << later.err;
    EXPECT_EQ(eng::openSqliteStore(path)->getInt("Gold"), 100);
}

TEST(SqliteStoreTest, FourGamesStartingOnAFreshProfileNeverMoveItAside) {
    // The race it guards against (schema checked outside one transaction) hit about one trial in 20.
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        TempDir dir;
        std::string path = dir / "profile.db";
        std::vector<WriterRun> runs;
        // All four are started before any is waited for, so that they compete to create the same
        // file.
        for (int i = 0; i < 4; ++i) runs.push_back(WriterRun::start(path, 2));
        int wrote = 0;
        for (WriterRun& r : runs) {
            r.finish();
            if (r.exitedWith(0)) {
                ++wrote;
                EXPECT_EQ(r.out, "0\n1\n");
            } else {
                // Refused, with the reason; never a damaged-file notice or another failure.
                EXPECT_TRUE(r.exitedWith(1)) << r.status;
                // Losing the race is a normal result, so which child wins and how many do is left
                // open; at least one must.
                EXPECT_NE(r.err.find("in use by another running game"), std::string::npos) << r.err;
            }
        }
        EXPECT_GE(wrote, 1);
        EXPECT_EQ(filesNamed(dir, ".corrupt-"), std::vector<std::string>{});
        std::string notice;
        auto store = eng::openSqliteStore(path, &notice);
        EXPECT_EQ(notice, "");
        // Several children may have succeeded one after another, but they write the same k0 and k1
        // by the same rule, so the contents do not depend on who came first or last.
        for (const StoreEntry& e : store->entries())
            EXPECT_EQ(describe(e), describe(writerValue(std::strtol(e.key.c_str() + 1, nullptr, 10))));
    }
}

TEST(SqliteStoreTest, ProfileFromTheRollbackJournalBuildIsKeptAndMovedToTheLog) {
    TempDir dir;
    std::string path = dir / "profile.db";
    eng::openSqliteStore(path)->setString("Nickname", "张伟");
    rawExec(path, "PRAGMA journal_mode = TRUNCATE");  // as earlier builds left their files
    // Makes sure the set-up worked: these two header bytes are 1 for a rollback-journal database.
    // If the switch had failed, the test would pass without converting anything.
    ASSERT_EQ(readFile(path).substr(18, 2), std::string("\x01\x01", 2));

    std::string notice;
    auto store = eng::openSqliteStore(path, &notice);
    EXPECT_EQ(notice, "");
    EXPECT_EQ(store->getString("Nickname"), "张伟");
    store->setInt("Gold", 5);
    // File format bytes 18 and 19 are 2 for a write-ahead-log database.
    EXPECT_EQ(readFile(path).substr(18, 2), std::string("\x02\x02", 2));
    // Checked while the store is still open, because SQLite normally deletes the log when the last
    // connection closes.
    EXPECT_TRUE(fs::exists(path + "-wal"));
}

// ---------------------------------------------------------------------------------------------

TEST(StorePathTest, DefaultPrefersOverrideThenXdgThenHome) {
    using Env = std::optional<std::string>;
    struct Case {
        Env naval, xdg, home;
        std::string expected;
    };
    // The last case holds a relative XDG_DATA_HOME, which is skipped in favour of HOME, so the
    // profile's place does not depend on the folder the game is started from.
    const std::vector<Case> cases = {
        {"/games/p.db", "/xdg", "/home/u", "/games/p.db"},
        {std::nullopt, "/xdg", "/home/u", "/xdg/naval/profile.db"},
        {"", "/xdg", "/home/u", "/xdg/naval/profile.db"},  // empty counts as unset
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/naval/profile.db"},
        {std::nullopt, "relative/dir", "/home/u", "/home/u/.local/share/naval/profile.db"},
    };
    // The order must match the fields naval, xdg and home, since values are paired with these
    // names by index.
    const char* names[] = {"NAVAL_PROFILE", "XDG_DATA_HOME", "HOME"};
    Env saved[3];
    for (int i = 0; i < 3; ++i) {
        // Copied into a string at once, because the pointer from getenv may stop being valid when
        // the variable is changed.
        if (const char* v = std::getenv(names[i])) saved[i] = v;
    }
    auto apply = [&](const Env* values) {
        for (int i = 0; i < 3; ++i) {
            // An unset variable is removed and not set to "", so the cases can tell the two apart
            // and the last call restores the environment exactly.
            if (values[i]) {
                setenv(names[i], values[i]->c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const Env values[] = {c.naval, c.xdg, c.home};
        apply(values);
        EXPECT_EQ(eng::defaultProfilePath(), c.expected);
    }
    // The loop uses EXPECT and not ASSERT, so a wrong path in one case still lets the test get
    // here and give the variables back.
    apply(saved);
}

}  // namespace
