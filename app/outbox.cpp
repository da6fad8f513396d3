// `naval outbox [--profile PATH]`: prints the analytics events waiting in the outbox beside the profile,
// oldest first, one per line: time, message id, event name and its properties as sent.
//
// A look changes nothing: the file is opened read-only, straight through SQLite, rather than through
// the game's outbox, which makes its schema and an install id in an empty file. An empty file is
// reported as such; another program's file is refused, as it is.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/runner.h"
#include "platform/analytics_outbox.h"
#include "platform/sqlite_rows.h"
#include "platform/store.h"

namespace naval {

namespace {

// The outbox's own mark (its application id, "NAVO"), as the game writes it.
constexpr int32_t kOutboxApplicationId = 0x4E41564F;

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

class ReadOnlyOutbox {
public:
    explicit ReadOnlyOutbox(const std::string& path) : path_(path) {
        // Without a write-ahead log beside it (the game closed it, or it is not ours) the file is all
        // there is, and opened as immutable SQLite leaves no -wal and -shm files behind either. With
        // one (the game is running, or was killed) the log is read too.
        std::string uri = "file:";
        for (unsigned char ch : path) {
            static const char* const kHex = "0123456789ABCDEF";
            if (ch == '%' || ch == '?' || ch == '#' || ch < 0x20) {
                uri += '%';
                uri += kHex[ch >> 4];
                uri += kHex[ch & 15];
            } else {
                uri += char(ch);
            }
        }
        if (!std::filesystem::exists(path + "-wal")) uri += "?immutable=1";
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK) fail("cannot open it");
    }

    // Every row of a query, each column as text.
    std::vector<std::vector<std::string>> rows(const char* sql) {
        std::vector<std::vector<std::string>> out;
        if (eng::sqliteRows(db_.get(), sql, out) != SQLITE_DONE) fail("cannot read it");
        return out;
    }

    std::string scalar(const char* sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? std::string() : r[0][0];
    }

    [[noreturn]] void fail(const std::string& what) {
        throw eng::StoreError("analytics outbox '" + path_ + "': " + what + " (" + sqlite3_errmsg(db_.get()) +
                              "); nothing was changed");
    }

private:
    std::string path_;
    std::unique_ptr<sqlite3, DbClose> db_;
};

int outboxMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string profile;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--profile" && i + 1 < args.size() && !args[i + 1].empty()) {
            profile = args[++i];
        } else if (args[i].rfind("--profile=", 0) == 0 && args[i].size() > 10) {
            profile = args[i].substr(10);
        } else {
            err << "naval outbox: unexpected argument \"" << args[i]
                << "\"\nusage: naval outbox [--profile PATH]\n";
            return 2;
        }
    }
    try {
        const std::string path = eng::outboxPathFor(profile.empty() ? eng::defaultProfilePath() : profile);
        // Looking must not create one.
        if (!std::filesystem::exists(path)) {
            out << "analytics outbox " << path << ": none yet\n";
            return 0;
        }
        if (!std::filesystem::is_regular_file(path)) {
            err << "naval outbox: analytics outbox '" << path << "' is not a regular file\n";
            return 1;
        }
        if (std::filesystem::file_size(path) == 0) {
            out << "analytics outbox " << path << ": empty, no events and no install id yet\n";
            return 0;
        }
        ReadOnlyOutbox db(path);
        // The first read also tells a file that is no database at all.
        const std::string id = db.scalar("PRAGMA application_id");
        if (std::stoll(id.empty() ? "0" : id) != kOutboxApplicationId) {
            if (id == "0" && db.scalar("SELECT count(*) FROM sqlite_master") == "0") {
                out << "analytics outbox " << path << ": empty, no events and no install id yet\n";
                return 0;
            }
            err << "naval outbox: analytics outbox '" << path
                << "' is not an analytics outbox (another program's file?); nothing was changed\n";
            return 1;
        }
        const std::string installId = db.scalar("SELECT value FROM meta WHERE key = 'install_id'");
        const auto events = db.rows("SELECT timestamp, id, name, properties FROM outbox ORDER BY seq");
        out << "analytics outbox " << path << ": " << events.size()
            << (events.size() == 1 ? " event" : " events") << ", install id " << installId << "\n";
        for (const auto& e : events) out << e[0] << " " << e[1] << " " << e[2] << " " << e[3] << "\n";
        return 0;
    } catch (const eng::StoreError& e) {
        err << "naval outbox: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "naval outbox: " << e.what() << "\n";
        return 1;
    }
}

const bool added = (addMode({"outbox", "print the analytics events waiting to be sent", outboxMain}), true);

}  // namespace

}  // namespace naval
