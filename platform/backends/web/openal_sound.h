// Plays the scenes' audio sources on the page with OpenAL (emscripten's, over Web Audio), as the
// desktop's SDL2_mixer player does: a source started since the last update plays its clip
// (<soundsDir>/<clip>.wav, 16-bit PCM) at its volume times the listener volume; a looping one follows
// the listener volume and stops when its source goes away. A browser keeps a page silent until the
// player touches it: unlock() (from inside the first gesture) lets the sound out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace eng {
class Engine;
}

namespace eng::web {

class SoundPlayer {
public:
    explicit SoundPlayer(std::string soundsDir);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    void update(const Engine& engine);
    void unlock();
    // Sound stops while the page is hidden, and comes back with it.
    void pause(bool paused);
    bool available() const { return device_ != nullptr; }
    // "running" once unlocked; "suspended" before the first touch.
    std::string state() const;
    const std::string& problem() const { return problem_; }
    int started() const { return started_; }
    std::string takeMissing();

private:
    unsigned buffer(const std::string& clip);  // 0: none
    unsigned freeSource();
    void* device_ = nullptr;
    void* context_ = nullptr;
    std::string dir_, problem_, missing_;
    std::map<std::string, unsigned> buffers_;
    std::vector<unsigned> sources_;
    struct Track {
        int32_t count = 0;
        unsigned source = 0;  // the looping sound's source
        bool seen = false;
    };
    std::unordered_map<uint64_t, Track> tracks_;
    int started_ = 0;
};

}  // namespace eng::web
