// The profile store: integer and string values by key, durable on every write.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace eng {

// Raised when the store cannot be opened or a write cannot be made durable.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StoreEntry {
    std::string key;
    bool isInt = true;  // false: a string value
    int32_t intValue = 0;
    std::string stringValue;
};

// A key holds either an integer or a string; reading the other kind reads as missing.
// Missing keys read 0 and "". Writes create or replace.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual int32_t getInt(const std::string& key) = 0;
    virtual void setInt(const std::string& key, int32_t value) = 0;
    virtual std::string getString(const std::string& key) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    // Every key with its value, sorted by key.
    virtual std::vector<StoreEntry> entries() = 0;
};

// In-memory store for tests and tools.
class MemoryStore : public ProfileStore {
public:
    int32_t getInt(const std::string& key) override;
    void setInt(const std::string& key, int32_t value) override;
    std::string getString(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override;
    std::vector<StoreEntry> entries() override;

private:
    std::vector<StoreEntry> items_;  // kept sorted by key
};

// SQLite-backed store. open() creates the file (and its folder) when missing. Each write is one
// autocommit transaction in WAL mode with synchronous=FULL: durable when the call returns.
// A file that is not a valid profile database is renamed aside (path + ".corrupt-<unix time>")
// and a fresh store is created; `notice` then receives a line saying so, naming both paths.
// Throws StoreError naming the path and the reason when the store cannot be used: another running
// game has it open (one game per profile: the second is refused, it does not wait), the folder or
// the file is read-only, or a value was changed outside the game into one of the wrong type (the
// message names the key; a read of such a value later throws the same way).
std::unique_ptr<ProfileStore> openSqliteStore(const std::string& path, std::string* notice = nullptr);

// $NAVAL_PROFILE if set, else $XDG_DATA_HOME/naval/profile.db, else ~/.local/share/naval/profile.db.
std::string defaultProfilePath();

}  // namespace eng
