// Plays the scenes' audio sources with SDL2_mixer: a source that was started since the last update
// plays its clip (assets/sounds/<clip>.wav) at its volume times the listener volume; a looping one
// follows the listener volume and stops when its source goes away.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/sound_tracks.h"

struct Mix_Chunk;

namespace eng::sdl {

class SoundPlayer {
public:
    // Opens the audio device. Without one the player stays silent and problem() says why; the game
    // runs on.
    explicit SoundPlayer(std::string soundsDir);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    void update(const Engine& engine);
    bool available() const { return open_; }
    const std::string& problem() const { return problem_; }
    int started() const { return started_; }  // sounds started, ever
    // Clips that have no file, each named once, for the log.
    std::string takeMissing();

private:
    Mix_Chunk* chunk(const std::string& clip);
    std::string dir_;
    bool open_ = false;
    std::string problem_;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::string missing_;
    SoundTracks<int, -1> tracks_;  // a looping sound's voice: its channel
    int started_ = 0;
};

}  // namespace eng::sdl
