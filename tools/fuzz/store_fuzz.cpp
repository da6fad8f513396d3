// Fuzzes the profile store's contents: a valid SQLite file made by the store itself, then filled by
// the fuzzer with rows of any SQLite type (integers beyond 32 bits, reals, text, blobs, nulls) and
// optionally rebuilt as a look-alike table without its constraints or with its markers changed. The
// store must open it (or keep it aside and start afresh), and every read must agree with the entries it
// lists; writes must read back. StoreError is an allowed answer, any other exception or a sanitizer
// report is a fault.
//
// Input: byte 0 chooses the rebuild (bit 0: copy the table without constraints, bit 1: change the
// user version, bit 2: change the application id), then rows until the bytes run out: per column one
// type byte (0 null, 1 integer, 2 real, 3 text, 4 blob) and its value (8 bytes for numbers, a length
// byte and that many bytes for text and blobs).
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/store.h"

namespace {

struct Bytes {
    const uint8_t* p;
    size_t n;
    bool take(void* out, size_t k) {
        if (n < k) return false;
        std::memcpy(out, p, k);
        p += k;
        n -= k;
        return true;
    }
};

// Binds one fuzzed value to parameter i; false once the bytes run out.
bool bindValue(sqlite3_stmt* st, int i, Bytes& in) {
    uint8_t type = 0;
    if (!in.take(&type, 1)) return false;
    switch (type % 5) {
        case 0:
            sqlite3_bind_null(st, i);
            return true;
        case 1: {
            int64_t v;
            if (!in.take(&v, 8)) return false;
            sqlite3_bind_int64(st, i, v);
            return true;
        }
        case 2: {
            double v;
            if (!in.take(&v, 8)) return false;
            sqlite3_bind_double(st, i, v);
            return true;
        }
        default: {
            uint8_t len = 0;
            if (!in.take(&len, 1) || in.n < len) return false;
            if (type % 5 == 3)
                sqlite3_bind_text(st, i, reinterpret_cast<const char*>(in.p), len, SQLITE_TRANSIENT);
            else
                sqlite3_bind_blob(st, i, in.p, len, SQLITE_TRANSIENT);
            in.p += len;
            in.n -= len;
            return true;
        }
    }
}

// Fills the file with rows of any type and shape, and with the mode's changes of its layout.
void fill(const std::string& path, Bytes in) {
    uint8_t mode = 0;
    in.take(&mode, 1);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    if (mode & 1)
        sqlite3_exec(db,
                     "CREATE TABLE loose AS SELECT * FROM profile; DROP TABLE profile;"
                     " ALTER TABLE loose RENAME TO profile",
                     nullptr, nullptr, nullptr);
    if (mode & 2) sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
    if (mode & 4) sqlite3_exec(db, "PRAGMA application_id = 1", nullptr, nullptr, nullptr);
    // As many parameters as the table has columns, whatever the store's schema is today.
    int columns = 0;
    sqlite3_stmt* info = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(profile)", -1, &info, nullptr) == SQLITE_OK)
        while (sqlite3_step(info) == SQLITE_ROW) ++columns;
    sqlite3_finalize(info);
    if (columns > 0) {
        std::string sql = "INSERT OR REPLACE INTO profile VALUES (?";
        for (int i = 1; i < columns; ++i) sql += ", ?";
        sql += ")";
        sqlite3_stmt* ins = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr) == SQLITE_OK) {
            for (bool more = true; more;) {
                for (int i = 1; i <= columns && more; ++i) more = bindValue(ins, i, in);
                if (more) sqlite3_step(ins);  // a constraint refusing the row is the schema doing its work
                sqlite3_reset(ins);
                sqlite3_clear_bindings(ins);
            }
        }
        sqlite3_finalize(ins);
    }
    sqlite3_close(db);
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In memory where the machine has it: every write is synced, and the disk would set the pace.
    static const struct Scratch {
        std::string dir;
        Scratch() {
            std::error_code ec;
            std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                             ? "/dev/shm"
                                             : std::filesystem::temp_directory_path();
            dir = (base / ("naval_store_fuzz_" + std::to_string(::getpid()))).string();
        }
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } scratch;
    const std::string& dir = scratch.dir;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/profile.db";
    try {
        eng::openSqliteStore(path);  // the store's own schema, in a valid file
        fill(path, Bytes{data, size});
        std::string notice;
        auto store = eng::openSqliteStore(path, &notice);
        for (const eng::StoreEntry& e : store->entries()) {
            if (e.isInt)
                check(store->getInt(e.key) == e.intValue);
            else
                check(store->getString(e.key) == e.stringValue);
        }
        for (const eng::StoreEntry& e : store->entries()) {
            store->setInt(e.key, e.intValue + (e.intValue < INT32_MAX ? 1 : 0));
            check(store->getInt(e.key) == e.intValue + (e.intValue < INT32_MAX ? 1 : 0));
            store->setString(e.key, e.key);
            check(store->getString(e.key) == e.key);
        }
    } catch (const eng::StoreError&) {
    }
    return 0;
}
