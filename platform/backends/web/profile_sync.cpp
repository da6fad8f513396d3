#include "platform/backends/web/profile_sync.h"

#include <emscripten.h>

namespace eng::web {

namespace {

ProfileSync* current = nullptr;

// clang-format off
// Another tab of the same page plays the same profile: only one may (a Web Lock held while the page
// lives), or the two would undo each other's gold at every sync.
EM_JS(void, naval_profile_mount, (const char* dir), {
    const d = UTF8ToString(dir);
    Module.navalProfile = { dir: d, durable: false, syncs: 0, problem: "" };
    const mount = function() {
        try {
            FS.mkdirTree(d);
            FS.mount(IDBFS, {}, d);
        } catch (e) {
            Module._naval_profile_loaded(1);
            return;
        }
        FS.syncfs(true, function(err) { Module._naval_profile_loaded(err ? 1 : 0); });
    };
    if (!navigator.locks) {
        mount();
        return;
    }
    navigator.locks.request("naval-profile:" + d, { ifAvailable: true }, function(lock) {
        if (!lock) {
            Module._naval_profile_loaded(2);
            return;
        }
        mount();
        return new Promise(function() {});
    });
});

// The folder's files, summed by size and change time: a change of any of them changes it.
EM_JS(double, naval_profile_signature, (const char* dir), {
    const d = UTF8ToString(dir);
    let sum = 0;
    try {
        for (const name of FS.readdir(d)) {
            if (name === "." || name === "..") continue;
            const st = FS.stat(d + "/" + name);
            sum += st.size * 1e-3 + st.mtime.getTime() + name.length;
        }
    } catch (e) {
    }
    return sum;
});

EM_JS(void, naval_profile_sync, (), {
    FS.syncfs(false, function(err) {
        Module.navalProfile.syncs++;
        Module._naval_profile_synced(err ? 1 : 0);
    });
});

EM_JS(void, naval_profile_state, (int durable), {
    Module.navalProfile.durable = !!durable;
});
// clang-format on

}  // namespace

ProfileSync::ProfileSync(std::string dir, std::function<void(const std::string&)> ready,
                         std::function<void(const std::string&)> refused)
    : dir_(std::move(dir)), ready_(std::move(ready)), refused_(std::move(refused)) {
    current = this;
    naval_profile_mount(dir_.c_str());
}

ProfileSync::~ProfileSync() {
    if (current == this) current = nullptr;
}

void ProfileSync::loaded(const std::string& problem) {
    signature_ = naval_profile_signature(dir_.c_str());
    naval_profile_state(1);
    if (ready_) {
        auto r = std::move(ready_);
        ready_ = nullptr;
        r(problem);
    }
}

void ProfileSync::refused(const std::string& why) {
    if (refused_) {
        auto r = std::move(refused_);
        refused_ = nullptr;
        r(why);
    }
}

void ProfileSync::afterFrame() {
    const double s = naval_profile_signature(dir_.c_str());
    if (s != signature_) {
        signature_ = s;
        ++changes_;
        naval_profile_state(0);
    }
    if (syncing_ < 0 && saved_ < changes_) start();
}

void ProfileSync::flush() {
    afterFrame();
}

void ProfileSync::start() {
    syncing_ = changes_;
    naval_profile_sync();
}

void ProfileSync::synced(const std::string& problem) {
    problem_ = problem;
    if (problem.empty()) saved_ = syncing_;
    syncing_ = -1;
    naval_profile_state(durable() ? 1 : 0);
    // Changes made while this sync ran go out now, not at the next frame: a hidden page gets none. A
    // failed sync is tried again at the next frame instead, so a refusing IndexedDB is not asked in a loop.
    if (problem.empty() && saved_ < changes_) start();
}

bool ProfileSync::durable() const {
    return saved_ == changes_ && syncing_ < 0;
}

}  // namespace eng::web

extern "C" {

EMSCRIPTEN_KEEPALIVE void naval_profile_loaded(int failed) {
    if (!eng::web::current) return;
    if (failed == 2) {
        eng::web::current->refused(
            "the game is open in another tab of this browser, on the same profile; close that one first");
        return;
    }
    eng::web::current->loaded(failed ? "the browser keeps no IndexedDB for this page: the profile lasts "
                                       "as long as the tab"
                                     : "");
}

EMSCRIPTEN_KEEPALIVE void naval_profile_synced(int failed) {
    if (eng::web::current) eng::web::current->synced(failed ? "IndexedDB refused the profile's sync" : "");
}
}
