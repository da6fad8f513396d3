#include "platform/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "platform/sqlite_rows.h"

namespace eng {

// ---------------------------------------------------------------------------------------------
// Batches

ProfileStore::Batch::Batch(ProfileStore& store) : store_(store) {
    store_.beginBatch(store_.batchDepth_);
    ++store_.batchDepth_;
}

ProfileStore::Batch::~Batch() {
    if (!open_) return;
    --store_.batchDepth_;
    store_.undoBatch(store_.batchDepth_);
}

void ProfileStore::Batch::commit() {
    if (!open_) return;
    open_ = false;
    --store_.batchDepth_;
    // A failed commit has undone the batch already (the backend's business), so nothing is left open.
    store_.commitBatch(store_.batchDepth_);
}

// ---------------------------------------------------------------------------------------------
// MemoryStore

namespace {

auto findKey(std::vector<StoreEntry>& items, const std::string& key) {
    return std::lower_bound(items.begin(), items.end(), key,
                            [](const StoreEntry& e, const std::string& k) { return e.key < k; });
}

// The entry for `key`, inserted in sorted position when missing.
StoreEntry& slotFor(std::vector<StoreEntry>& items, const std::string& key) {
    auto it = findKey(items, key);
    if (it == items.end() || it->key != key) {
        it = items.insert(it, StoreEntry{});
        it->key = key;
    }
    return *it;
}

}  // namespace

int32_t MemoryStore::getInt(const std::string& key) {
    auto it = findKey(items_, key);
    return it != items_.end() && it->key == key && it->isInt ? it->intValue : 0;
}

void MemoryStore::setInt(const std::string& key, int32_t value) {
    StoreEntry& e = slotFor(items_, key);
    e.isInt = true;
    e.intValue = value;
    e.stringValue.clear();
}

std::string MemoryStore::getString(const std::string& key) {
    auto it = findKey(items_, key);
    return it != items_.end() && it->key == key && !it->isInt ? it->stringValue : std::string();
}

void MemoryStore::setString(const std::string& key, const std::string& value) {
    StoreEntry& e = slotFor(items_, key);
    e.isInt = false;
    e.intValue = 0;
    e.stringValue = value;
}

std::vector<StoreEntry> MemoryStore::entries() {
    return items_;
}

void MemoryStore::beginBatch(int) {
    undo_.push_back(items_);
}

void MemoryStore::commitBatch(int) {
    undo_.pop_back();
}

void MemoryStore::undoBatch(int) noexcept {
    items_ = std::move(undo_.back());
    undo_.pop_back();
}

// ---------------------------------------------------------------------------------------------
// SQLite store

namespace {

namespace fs = std::filesystem;

void (*commitObserver)() = nullptr;

void committed() {
    if (commitObserver) commitObserver();
}

// Marks the file as ours, so a database from another program is never mistaken for a profile.
constexpr int32_t kApplicationId = 0x4E41564C;  // "NAVL"
// Bump when the table layout changes, and migrate older files where openChecked() checks it.
constexpr int32_t kSchemaVersion = 1;

// WITHOUT ROWID: the key is the only lookup path, so a separate rowid b-tree is wasted space.
// The CHECK keeps "one kind per key" true even if a bug or a hand edit tries otherwise.
// SQLite keeps this text in the file and the open compares it byte for byte: a table of the same
// name without these constraints is not ours. Never edit it without a schema version bump.
constexpr const char* kCreateTable =
    "CREATE TABLE profile ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " int_value INTEGER,"
    " string_value TEXT,"
    " CHECK ((typeof(int_value) = 'integer' AND int_value BETWEEN -2147483648 AND 2147483647"
    "         AND string_value IS NULL)"
    "     OR (int_value IS NULL AND typeof(string_value) = 'text'))"
    ") WITHOUT ROWID";

// How long an open or a write waits for a lock held by someone else (a tool reading the file, say).
constexpr int kBusyTimeoutMs = 5000;

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbClose>;

struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// Resets a cached statement on scope exit so no read transaction or stale binding outlives a call.
class StmtUse {
public:
    explicit StmtUse(sqlite3_stmt* s) : s_(s) {}
    ~StmtUse() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    StmtUse(const StmtUse&) = delete;
    StmtUse& operator=(const StmtUse&) = delete;
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_;
};

std::string sqliteReason(sqlite3* db, int rc) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The OS error is only meaningful for failed system calls; otherwise it may be stale.
    int primary = rc & 0xff;
    if (db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL)) {
        if (int sysErr = sqlite3_system_errno(db); sysErr != 0) {
            reason += std::string(" (") + std::strerror(sysErr) + ")";
        }
    }
    return reason;
}

[[noreturn]] void throwOpenError(const std::string& path, const std::string& reason) {
    throw StoreError("cannot open profile store '" + path + "': " + reason);
}

// Damage we recover from by moving the file aside; anything else (permissions, I/O, locks) is
// the environment's fault and moving the file would not help.
bool isDamage(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Thrown inside openChecked() when the file is not a usable profile; caught by openSqliteStore().
struct NotAProfile {
    std::string reason;
};

class Connection {
public:
    Connection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

    // Runs a statement during open; damage becomes NotAProfile, other failures StoreError.
    void check(int rc) const {
        if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
        if (isDamage(rc)) throw NotAProfile{sqliteReason(db_, rc)};
        throwOpenError(path_, sqliteReason(db_, rc));
    }

    [[noreturn]] void fail(const std::string& reason) const { throwOpenError(path_, reason); }

    void exec(const char* sql) const { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

    // Each row's columns as text; only used for the handful of queries run at open.
    std::vector<std::vector<std::string>> rows(const char* sql) const {
        std::vector<std::vector<std::string>> out;
        check(sqliteRows(db_, sql, out));
        return out;
    }

    std::string scalar(const char* sql) const {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? std::string() : r[0][0];
    }

    long long number(const char* sql) const { return std::atoll(scalar(sql).c_str()); }

private:
    sqlite3* db_;
    std::string path_;
};

// Ours has exactly one schema object, the profile table, created by exactly kCreateTable: an extra
// index, trigger or view, or a table of the same columns without the constraints, is someone else's.
bool schemaMatches(const Connection& c) {
    auto objects = c.rows("SELECT type, name, tbl_name, sql FROM sqlite_master");
    const std::vector<std::string> ours = {"table", "profile", "profile", kCreateTable};
    return objects.size() == 1 && objects[0] == ours;
}

// Makes a rename or a new file's directory entry survive a power cut. Best effort: some
// filesystems refuse fsync on directories, and the data itself is already synced by SQLite.
void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// True for a missing or empty file too: SQLite turns those into a new database. A file without
// the header must not reach SQLite: with a -wal beside it SQLite would open that log as the file's
// and delete it on close.
bool hasSqliteHeader(const std::string& path) {
    static constexpr char kMagic[] = "SQLite format 3";  // 16 bytes with the NUL
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;  // missing, or unreadable: SQLite reports the real reason
    char head[sizeof kMagic] = {};
    in.read(head, sizeof head);
    return in.gcount() == 0 || (in.gcount() == sizeof head && std::memcmp(head, kMagic, sizeof head) == 0);
}

// SQLite needs to create its log and shared-memory files beside the profile, and a missing profile
// is created there: a folder we cannot write to must be named as the cause, not reported as a file
// SQLite "cannot open".
void requireWritableFolder(const std::string& path) {
    const std::string dir = parentOf(path).empty() ? "." : parentOf(path);
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return;
    const int err = errno;
    throwOpenError(path, "folder '" + dir + "' is " +
                             (err == EACCES || err == EROFS ? "read-only" : "unusable") + " (" +
                             std::strerror(err) + ")");
}

// Opens and validates the file, creating the schema in an empty one. Throws NotAProfile when
// the file is damaged or belongs to someone else, StoreError when it cannot be used at all.
DbPtr openChecked(const std::string& path) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st)) throwOpenError(path, "not a regular file");
    if (!hasSqliteHeader(path)) throw NotAProfile{"not an SQLite database"};

    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) throwOpenError(path, sqliteReason(raw, rc));
    // SQLite quietly falls back to read-only for a file it may not write; every save would then fail.
    if (sqlite3_db_readonly(raw, "main") == 1) throwOpenError(path, "the file is read-only");
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);

    Connection c(raw, path);
    // FULL: each commit is fsynced before the call returns. fullfsync matters on macOS only,
    // where plain fsync does not flush the drive cache.
    c.exec("PRAGMA synchronous=FULL; PRAGMA fullfsync=ON");

    // Checking and creating the schema is one write transaction: whoever else has the file open
    // (another build creating it, a tool) is either done before this starts or waits for it, so a
    // half-made file is never taken for a foreign one. The first read turns a foreign or random file
    // into NOTADB here. Until the file is known to be ours nothing is written: a file we refuse or
    // move aside must reach the player (or a newer build) exactly as it was.
    c.exec("BEGIN IMMEDIATE");
    const long long appId = c.number("PRAGMA application_id");
    const long long version = c.number("PRAGMA user_version");
    if (c.number("SELECT count(*) FROM sqlite_master") == 0 && appId == 0 && version == 0) {
        c.exec(kCreateTable);
        c.exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
        c.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    } else {
        // quick_check also re-runs the table's CHECK constraints. A value that breaks them (written by
        // a tool with the checks off) is no damage to the file: it stays, and the first read of it
        // names the key. Anything else it reports is damage.
        for (const auto& row : c.rows("PRAGMA quick_check")) {
            const std::string& line = row.empty() ? std::string() : row[0];
            if (line != "ok" && !line.starts_with("CHECK constraint failed in profile"))
                throw NotAProfile{"integrity check failed: " + line};
        }
        if (appId != kApplicationId) throw NotAProfile{"it is not a naval profile database"};
        if (version > kSchemaVersion) {
            // Moving it aside would hide the player's newer profile from the build that wrote it.
            throwOpenError(path, "written by a newer version of the game (profile version " +
                                     std::to_string(version) + ", this build reads up to " +
                                     std::to_string(kSchemaVersion) + ")");
        }
        // A future layout change migrates files with 1 <= version < kSchemaVersion here.
        if (version < 1 || !schemaMatches(c)) throw NotAProfile{"unexpected table layout"};
    }
    c.exec("COMMIT");
    syncDirectory(parentOf(path));

    // WAL: a commit appends to the log and syncs it once, where the rollback journal syncs the
    // journal, the file and the journal's reset. Set only now that the file is ours (switching
    // rewrites the header); it is kept in the file, so later opens find it set already.
    std::string mode = c.scalar("PRAGMA journal_mode=WAL");
    if (mode != "wal") c.fail("cannot use a write-ahead log (journal mode is " + mode + ")");
    return db;
}

// Renames the file, with any -journal/-wal/-shm beside it, to a name that does not exist yet.
// Those belong to the old file: left behind, the fresh store would delete or misapply them.
std::string moveAside(const std::string& path) {
    static const char* const kSidecars[] = {"-journal", "-wal", "-shm"};
    const std::string base = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    auto taken = [](const std::string& name) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(name, ec))) return true;
        for (const char* s : kSidecars) {
            if (fs::exists(fs::symlink_status(name + s, ec))) return true;
        }
        return false;
    };
    std::string aside = base;
    for (int n = 1; taken(aside); ++n) aside = base + "-" + std::to_string(n);

    auto move = [&](const std::string& from, const std::string& to) {
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            int err = errno;
            throwOpenError(
                path, "it is damaged and could not be moved aside to '" + to + "': " + std::strerror(err));
        }
    };
    move(path, aside);
    for (const char* s : kSidecars) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path + s, ec))) move(path + s, aside + s);
    }
    syncDirectory(parentOf(path));
    return aside;
}

// One game per profile: a second instance writing the same keys would undo the first one's
// counters and gold. The lock is an open-file-description lock on one byte of the profile that
// SQLite never locks (its locks sit in the 512 bytes from 1 GiB), so it cannot disturb SQLite's, is
// not dropped when some other descriptor of the file closes, refuses a second open in this process
// too, and is released by the kernel however the process ends. No lock file is left behind.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            const int err = errno;
            throwOpenError(path, std::string(err == EACCES || err == EROFS ? "the file is read-only"
                                                                           : "cannot open it") +
                                     " (" + std::strerror(err) + ")");
        }
#if defined(__EMSCRIPTEN__)
        // The web has no file locks (emscripten's fcntl has no F_OFD_SETLK and pretends every other lock
        // succeeds), and one program there is one page or one node process: the lock is a table of the
        // files this program holds, keyed by file identity, so a second open in it is still refused. A
        // second tab is the page's to refuse.
        struct stat st = {};
        if (::fstat(fd_, &st) != 0) {
            const int err = errno;
            ::close(fd_);
            throwOpenError(path, std::string("cannot lock it (") + std::strerror(err) + ")");
        }
        key_ = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
        if (!held().insert(key_).second) {
            ::close(fd_);
            throwOpenError(path, "it is in use by another running game; close that one first");
        }
#else
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kLockOffset;
        lock.l_len = 1;
        if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
            const int err = errno;
            ::close(fd_);
            if (err == EAGAIN || err == EACCES) {
                throwOpenError(path, "it is in use by another running game; close that one first");
            }
            throwOpenError(path, std::string("cannot lock it (") + std::strerror(err) + ")");
        }
#endif
    }
    ~InstanceLock() {
#if defined(__EMSCRIPTEN__)
        held().erase(key_);
#endif
        ::close(fd_);
    }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
#if defined(__EMSCRIPTEN__)
    static std::set<std::pair<uint64_t, uint64_t>>& held() {
        static std::set<std::pair<uint64_t, uint64_t>> files;
        return files;
    }
    std::pair<uint64_t, uint64_t> key_;
#else
    static constexpr off_t kLockOffset = 0x40000000 + 0x400;
#endif
    int fd_ = -1;
};

class SqliteStore : public ProfileStore {
public:
    SqliteStore(std::unique_ptr<InstanceLock> lock, DbPtr db, std::string path)
        : lock_(std::move(lock)), db_(std::move(db)), path_(std::move(path)) {
        // Prepared once: the SQL never contains a key, keys and values are always bound.
        get_ = prepare("SELECT key, int_value, string_value FROM profile WHERE key = ?1");
        // REPLACE also clears the other kind's column, so a key always holds exactly one kind.
        setInt_ =
            prepare("INSERT OR REPLACE INTO profile (key, int_value, string_value) VALUES (?1, ?2, NULL)");
        setString_ =
            prepare("INSERT OR REPLACE INTO profile (key, int_value, string_value) VALUES (?1, NULL, ?2)");
        entries_ = prepare("SELECT key, int_value, string_value FROM profile ORDER BY key");
        // Every value is checked once here, so a profile changed outside the game is refused at the
        // start, naming the key, instead of failing in the middle of a battle or a purchase.
        entries();
    }

    int32_t getInt(const std::string& key) override {
        std::optional<StoreEntry> e = get(key);
        return e && e->isInt ? e->intValue : 0;
    }

    void setInt(const std::string& key, int32_t value) override {
        StmtUse use(setInt_.get());
        bindKey(use.get(), key);
        sqlite3_bind_int(use.get(), 2, value);
        write(use.get(), key);
    }

    std::string getString(const std::string& key) override {
        std::optional<StoreEntry> e = get(key);
        return e && !e->isInt ? std::move(e->stringValue) : std::string();
    }

    void setString(const std::string& key, const std::string& value) override {
        StmtUse use(setString_.get());
        bindKey(use.get(), key);
        // SQLITE_STATIC is safe: StmtUse clears the binding before `value` can go away.
        bindText(use.get(), 2, value);
        write(use.get(), key);
    }

    std::vector<StoreEntry> entries() override {
        StmtUse use(entries_.get());
        std::vector<StoreEntry> out;
        int rc;
        while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {
            out.push_back(rowEntry(use.get()));
        }
        if (rc != SQLITE_DONE) {
            throw StoreError("cannot read profile store '" + path_ + "': " + sqliteReason(db_.get(), rc));
        }
        return out;
    }

private:
    // The key's row, checked; nothing when the key was never written.
    std::optional<StoreEntry> get(const std::string& key) {
        StmtUse use(get_.get());
        bindKey(use.get(), key);
        int rc = sqlite3_step(use.get());
        if (rc == SQLITE_ROW) return rowEntry(use.get());
        if (rc != SQLITE_DONE) throw readError(key);
        return std::nullopt;
    }

    StmtPtr prepare(const char* sql) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        StmtPtr stmt(raw);
        if (rc != SQLITE_OK) throwOpenError(path_, sqliteReason(db_.get(), rc));
        return stmt;
    }

    // The 64-bit length cannot wrap negative (which would mean "up to the NUL"); a text too big
    // for SQLite leaves the parameter NULL, which the NOT NULL / CHECK constraints then reject.
    static void bindText(sqlite3_stmt* s, int index, const std::string& text) {
        sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    static void bindKey(sqlite3_stmt* s, const std::string& key) { bindText(s, 1, key); }

    // Sized copy: values may contain NUL bytes, so the terminator cannot be trusted.
    // A key for a message: quoted, with bytes outside printable ASCII as \xNN.
    static std::string escaped(const std::string& key) {
        static const char* const kHex = "0123456789abcdef";
        std::string out = "\"";
        for (unsigned char ch : key) {
            if (ch >= 0x20 && ch < 0x7f && ch != '"' && ch != '\\') {
                out += char(ch);
            } else {
                out += "\\x";
                out += kHex[ch >> 4];
                out += kHex[ch & 15];
            }
        }
        return out + "\"";
    }

    static std::string columnBytes(sqlite3_stmt* s, int col) {
        const unsigned char* text = sqlite3_column_text(s, col);
        int size = sqlite3_column_bytes(s, col);
        return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
                    : std::string();
    }

    // Values are read as what is stored, never converted: the constraints keep them right, but a
    // tool can switch the checks off, and 4294967301 must not come back as 5 nor "12abc" as 12.
    int32_t intColumn(sqlite3_stmt* s, int col, const std::string& key) const {
        if (sqlite3_column_type(s, col) != SQLITE_INTEGER)
            throw badValue(key, "a " + typeName(s, col), "an integer");
        const sqlite3_int64 v = sqlite3_column_int64(s, col);
        if (v < INT32_MIN || v > INT32_MAX) throw badValue(key, std::to_string(v), "a 32-bit integer");
        return static_cast<int32_t>(v);
    }

    std::string textColumn(sqlite3_stmt* s, int col, const std::string& key) const {
        if (sqlite3_column_type(s, col) != SQLITE_TEXT)
            throw badValue(key, "a " + typeName(s, col), "a text");
        return columnBytes(s, col);
    }

    // One row of (key, int_value, string_value), holding exactly one kind of value.
    StoreEntry rowEntry(sqlite3_stmt* s) const {
        StoreEntry e;
        // The game writes keys as plain text. A blob, or text with a NUL byte in it (a tool's doing),
        // could not be read back by the name it is listed under, so it is refused like a bad value.
        // The type is read before the bytes: reading them as text converts the value.
        const int keyType = sqlite3_column_type(s, 0);
        e.key = columnBytes(s, 0);
        if (keyType != SQLITE_TEXT || e.key.find('\0') != std::string::npos)
            throw StoreError("profile store '" + path_ + "': the key " + escaped(e.key) + " is " +
                             (keyType == SQLITE_TEXT ? "text with a NUL byte" : "a " + typeName(keyType)) +
                             ", which the game never writes; the file was changed outside the game");
        const bool hasInt = sqlite3_column_type(s, 1) != SQLITE_NULL;
        const bool hasString = sqlite3_column_type(s, 2) != SQLITE_NULL;
        if (hasInt == hasString)
            throw badValue(e.key, hasInt ? "both an integer and a text" : "no value", "one value");
        e.isInt = hasInt;
        if (hasInt)
            e.intValue = intColumn(s, 1, e.key);
        else
            e.stringValue = textColumn(s, 2, e.key);
        return e;
    }

    static std::string typeName(sqlite3_stmt* s, int col) { return typeName(sqlite3_column_type(s, col)); }
    static std::string typeName(int type) {
        switch (type) {
            case SQLITE_INTEGER:
                return "integer";
            case SQLITE_FLOAT:
                return "real number";
            case SQLITE_TEXT:
                return "text";
            case SQLITE_BLOB:
                return "blob";
            default:
                return "null";
        }
    }

    StoreError badValue(const std::string& key, const std::string& held, const char* wanted) const {
        return StoreError("profile store '" + path_ + "': '" + key + "' holds " + held + " where " + wanted +
                          " belongs; the file was changed outside the game");
    }

    // Outside a batch one statement in autocommit: when step returns DONE the change is committed
    // and synced. Inside one it joins the batch's transaction.
    void write(sqlite3_stmt* s, const std::string& key) {
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) {
            throw StoreError("cannot save '" + key + "' to profile store '" + path_ +
                             "': " + sqliteReason(db_.get(), rc));
        }
        if (sqlite3_get_autocommit(db_.get())) committed();
    }

    void beginBatch(int depth) override {
        // IMMEDIATE takes the write lock at once, so a reader elsewhere cannot make the batch's
        // first write wait; a nested batch is a savepoint, undone on its own.
        batchSql(depth == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT b" + std::to_string(depth), "begin a batch");
    }

    void commitBatch(int depth) override {
        if (depth > 0) {
            batchSql("RELEASE b" + std::to_string(depth), "commit a batch");
            return;
        }
        const int rc = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const std::string reason = sqliteReason(db_.get(), rc);
            // SQLite may keep the transaction open after a failed commit (a busy lock): nothing of it
            // may reach the disk later with some other write.
            if (!sqlite3_get_autocommit(db_.get()))
                sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw StoreError("cannot save a batch of writes to profile store '" + path_ + "': " + reason);
        }
        committed();
    }

    void undoBatch(int depth) noexcept override {
        // A failed write may have ended the transaction already (SQLite rolls back on a full disk).
        if (sqlite3_get_autocommit(db_.get())) return;
        const std::string sql =
            depth == 0 ? "ROLLBACK"
                       : "ROLLBACK TO b" + std::to_string(depth) + "; RELEASE b" + std::to_string(depth);
        sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }

    void batchSql(const std::string& sql, const char* what) {
        const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw StoreError(std::string("cannot ") + what + " in profile store '" + path_ +
                             "': " + sqliteReason(db_.get(), rc));
    }

    StoreError readError(const std::string& key) {
        return StoreError("cannot read '" + key + "' from profile store '" + path_ +
                          "': " + sqliteReason(db_.get(), sqlite3_extended_errcode(db_.get())));
    }

    // Declared first so it is released after the database is closed.
    std::unique_ptr<InstanceLock> lock_;
    // Declared before the statements so it is closed after they are finalized.
    DbPtr db_;
    std::string path_;
    StmtPtr get_, setInt_, setString_, entries_;
};

}  // namespace

std::unique_ptr<ProfileStore> openSqliteStore(const std::string& path, std::string* notice) {
    if (notice) notice->clear();
    if (path.empty()) throwOpenError(path, "no path given");

    std::string parent = parentOf(path);
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) throwOpenError(path, "cannot create folder '" + parent + "': " + ec.message());
    }
    {
        std::error_code ec;
        fs::file_status st = fs::status(path, ec);
        if (!ec && fs::exists(st) && !fs::is_regular_file(st)) throwOpenError(path, "not a regular file");
    }
    requireWritableFolder(path);
    // Taken before SQLite sees the file, so checking or creating the schema never races our own kind.
    auto lock = std::make_unique<InstanceLock>(path);

    try {
        DbPtr db = openChecked(path);
        return std::make_unique<SqliteStore>(std::move(lock), std::move(db), path);
    } catch (const NotAProfile& bad) {
        std::string aside = moveAside(path);
        // The lock went aside with the old file; the new one is taken before the old is let go.
        lock = std::make_unique<InstanceLock>(path);
        try {
            DbPtr db = openChecked(path);
            if (notice) {
                *notice = "Profile '" + path + "' could not be read (" + bad.reason + "); it was kept as '" +
                          aside + "' and a new profile was started.";
            }
            return std::make_unique<SqliteStore>(std::move(lock), std::move(db), path);
        } catch (const NotAProfile& again) {
            throwOpenError(path, "a fresh store is unusable too: " + again.reason);
        }
    }
}

void setStoreCommitObserver(void (*observer)()) {
    commitObserver = observer;
}

std::string defaultProfilePath() {
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    if (std::string p = env("NAVAL_PROFILE"); !p.empty()) return p;
    // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
    if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
        return xdg + "/naval/profile.db";
    }
    std::string home = env("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    // A relative fallback would scatter profiles wherever the game happened to be started.
    if (home.empty()) throw StoreError("cannot find a home folder for the profile; set NAVAL_PROFILE");
    return home + "/.local/share/naval/profile.db";
}

}  // namespace eng
