/*
 * Plays clips through SDL_mixer, loading each WAV on first use and keeping it until the player is
 * destroyed. update() works out the listener's level and hands tracks_ three callbacks that start
 * a source's sound, adjust its volume or end it. A clip that fails to load is kept as null, so it
 * is reported once through takeMissing() and not tried again.
 */
#include "platform/backends/sdl/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>

#include "platform/engine.h"

namespace eng::sdl {

SoundPlayer::SoundPlayer(std::string soundsDir) : dir_(std::move(soundsDir)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        problem_ = std::string("no audio: ") + SDL_GetError();
        return;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        problem_ = std::string("no audio device: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(32);
    open_ = true;
}

SoundPlayer::~SoundPlayer() {
    if (!open_) return;
    // Silence the channels first, since they play straight out of the chunks freed next.
    Mix_HaltChannel(-1);
    for (auto& [clip, c] : chunks_)
        if (c) Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SoundPlayer::chunk(const std::string& clip) {
    auto it = chunks_.find(clip);
    if (it != chunks_.end()) return it->second;
    Mix_Chunk* c = Mix_LoadWAV((dir_ + "/" + clip + ".wav").c_str());
    if (!c) missing_ += (missing_.empty() ? "" : ", ") + clip;
    chunks_[clip] = c;
    return c;
}

std::string SoundPlayer::takeMissing() {
    std::string m;
    m.swap(missing_);
    return m;
}

void SoundPlayer::update(const Engine& engine) {
    const float listener = clampf(engine.listenerVolume, 0, 1);
    auto level = [&](const AudioSource& s) {
        return int(std::lround(clampf(s.volume, 0, 1) * listener * MIX_MAX_VOLUME));
    };
    auto start = [&](const AudioSource& s, int& channel) {
        Mix_Chunk* c = chunk(s.clip);
        if (!c) return;
        // A looping source started again would sound twice. The chunk test spares a channel that
        // has since taken another clip.
        if (channel >= 0 && Mix_GetChunk(channel) == c) Mix_HaltChannel(channel);
        // With all 32 channels busy this gives -1, and the sound is dropped uncounted.
        const int ch = Mix_PlayChannel(-1, c, s.loop ? -1 : 0);
        if (ch >= 0) {
            Mix_Volume(ch, level(s));
            ++started_;
        }
        channel = s.loop ? ch : -1;
    };
    auto follow = [&](const AudioSource& s, int channel) { Mix_Volume(channel, level(s)); };
    auto stop = [&](int& channel) {
        // To SDL_mixer a channel of -1 means all of them, hence the test.
        if (open_ && channel >= 0 && Mix_Playing(channel)) Mix_HaltChannel(channel);
        channel = -1;
    };
    tracks_.update(engine, open_, start, follow, stop);
}

}  // namespace eng::sdl
