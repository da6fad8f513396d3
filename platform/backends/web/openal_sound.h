// Plays the scenes' audio sources on the page with OpenAL (emscripten's, over Web Audio), as the
// desktop's SDL2_mixer player does: a source started since the last update plays its clip
// (<soundsDir>/<clip>.wav, 16-bit PCM) at its volume times the listener volume; a looping one follows
// the listener volume and stops when its source goes away. A browser keeps a page silent until the
// player touches it: unlock() (from inside the first gesture) lets the sound out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sound_tracks.h"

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
    SoundTracks<unsigned, 0u> tracks_;  // a looping sound's voice: its source
    int started_ = 0;
};

}  // namespace eng::web
