// The profile's folder on the page: a folder of the in-memory file system, kept in the browser's
// IndexedDB (emscripten's IDBFS). At start its files are read back from IndexedDB before the game opens
// the store; after a frame in which any of them changed, the folder is written to IndexedDB.
//
// When a write is durable: the store's write lands in memory when setInt returns; it is durable once the
// IndexedDB sync that began after it has completed (durable() is then true, and `Module.navalProfile`
// says so to the page). A tab closed before that loses the writes of those last frames, never older
// ones: each sync writes whole files, and IndexedDB commits a sync's transaction whole or not at all.
#pragma once

#include <functional>
#include <string>

namespace eng::web {

class ProfileSync {
public:
    // Mounts `dir` on IndexedDB and reads it back; `ready` runs once it is there (or with the reason it
    // is not, e.g. a private window without IndexedDB: then the profile lives for this tab only).
    // `refused` runs instead when another tab of this browser plays the same profile: only one may.
    ProfileSync(std::string dir, std::function<void(const std::string& problem)> ready,
                std::function<void(const std::string& why)> refused);
    ~ProfileSync();
    ProfileSync(const ProfileSync&) = delete;
    ProfileSync& operator=(const ProfileSync&) = delete;

    // After every frame: starts a sync when a file changed and none is running.
    void afterFrame();
    // Starts a sync now if anything is unsaved (the page is being hidden).
    void flush();
    // Every change seen so far is in IndexedDB.
    bool durable() const;

    // The callbacks' way in.
    void loaded(const std::string& problem);
    void synced(const std::string& problem);
    void refused(const std::string& why);

private:
    void start();
    std::string dir_;
    std::function<void(const std::string&)> ready_, refused_;
    double signature_ = 0;
    long changes_ = 0, syncing_ = -1, saved_ = 0;  // change counts: seen, being written, written
    std::string problem_;
};

}  // namespace eng::web
