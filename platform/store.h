// The profile store: integer and string values by key, durable on every write, and several writes
// durable together as one batch.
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
    // The writes made while a batch is open are one transaction: they become durable together when
    // commit() returns, and a batch left without commit() (a step that threw) undoes them, so a kill
    // or a failed write never keeps half of a purchase. Reads inside see the batch's own writes.
    // Batches nest: an inner one commits into the outer, and only the outermost reaches the disk.
    //     eng::ProfileStore::Batch batch(store);
    //     store.setInt("Ship3", 1);
    //     store.setInt("Gold", gold - price);
    //     batch.commit();
    class Batch {
    public:
        explicit Batch(ProfileStore& store);
        ~Batch();  // undoes the batch's writes when commit() was not reached; never throws
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Throws StoreError when the writes cannot be made durable; they are then undone.
        void commit();

    private:
        ProfileStore& store_;
        bool open_ = true;
    };

    virtual ~ProfileStore() = default;
    virtual int32_t getInt(const std::string& key) = 0;
    virtual void setInt(const std::string& key, int32_t value) = 0;
    virtual std::string getString(const std::string& key) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    // Every key with its value, sorted by key.
    virtual std::vector<StoreEntry> entries() = 0;

protected:
    // A batch at `depth` (0 the outermost) begins, commits or is undone; Batch keeps them paired.
    virtual void beginBatch(int depth) = 0;
    virtual void commitBatch(int depth) = 0;
    virtual void undoBatch(int depth) noexcept = 0;

private:
    int batchDepth_ = 0;
};

// In-memory store for tests and tools.
class MemoryStore : public ProfileStore {
public:
    int32_t getInt(const std::string& key) override;
    void setInt(const std::string& key, int32_t value) override;
    std::string getString(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override;
    std::vector<StoreEntry> entries() override;

protected:
    void beginBatch(int depth) override;
    void commitBatch(int depth) override;
    void undoBatch(int depth) noexcept override;

private:
    std::vector<StoreEntry> items_;              // kept sorted by key
    std::vector<std::vector<StoreEntry>> undo_;  // the items as each open batch found them
};

// SQLite-backed store. open() creates the file (and its folder) when missing. Each write outside a
// batch is one autocommit transaction in WAL mode with synchronous=FULL: durable when the call
// returns; a batch is one such transaction, durable when its commit() returns.
// A file that is not a valid profile database is renamed aside (path + ".corrupt-<unix time>")
// and a fresh store is created; `notice` then receives a line saying so, naming both paths.
// Throws StoreError naming the path and the reason when the store cannot be used: another running
// game has it open (one game per profile: the second is refused, it does not wait), the folder or
// the file is read-only, or a value was changed outside the game into one of the wrong type (the
// message names the key; a read of such a value later throws the same way).
std::unique_ptr<ProfileStore> openSqliteStore(const std::string& path, std::string* notice = nullptr);

// For tests that stop a game right after each durable write in turn: called after every commit of
// every SQLite store of this process (a write outside a batch, or an outermost batch's commit), once
// the commit is durable. Null (the default) for none.
void setStoreCommitObserver(void (*observer)());

// $NAVAL_PROFILE if set, else $XDG_DATA_HOME/naval/profile.db, else ~/.local/share/naval/profile.db.
std::string defaultProfilePath();

}  // namespace eng
