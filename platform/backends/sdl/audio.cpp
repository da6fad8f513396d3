/*
 * Turns the play counters of the scenes' audio sources into mixer channels. An update walks the
 * whole object tree, compares a source's playCount with the count remembered in its track, starts
 * a sound when it has grown, and finally drops the tracks whose source was not met. Clips are
 * loaded on first use and kept until the destructor; without a device the counters are still
 * followed but nothing plays.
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
    // Channels stop first, since the mixer would go on reading the freed samples.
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
    // A failed load is stored as null, so the file is tried and named once.
    chunks_[clip] = c;
    return c;
}

std::string SoundPlayer::takeMissing() {
    std::string m;
    m.swap(missing_);
    return m;
}

void SoundPlayer::update(const Engine& engine) {
    for (auto& [key, t] : tracks_) t.seen = false;
    const float listener = clampf(engine.listenerVolume, 0, 1);
    auto level = [&](const AudioSource& s) {
        // Volume 0.5 under a listener at 0.5 gives 0.25 * 128 = 32.
        return int(std::lround(clampf(s.volume, 0, 1) * listener * MIX_MAX_VOLUME));
    };
    for (Object* root : engine.roots()) {
        // Inactive objects too: a source that comes back must not replay what it played before.
        root->visit(true, [&](const Object& o) {
            for (AudioSource* s : o.getComponents<AudioSource>()) {
                Track& t = tracks_[Ref<AudioSource>(s).key()];
                t.seen = true;
                if (!s->enabled || !o.activeInHierarchy()) {
                    t.count = s->playCount;
                    if (open_ && t.channel >= 0 && Mix_Playing(t.channel)) Mix_HaltChannel(t.channel);
                    t.channel = -1;
                    continue;
                }
                // A counter that went from 2 to 5 between updates starts one sound, not three.
                if (s->playCount > t.count && open_ && !s->clip.empty()) {
                    if (Mix_Chunk* c = chunk(s->clip)) {
                        if (t.channel >= 0 && Mix_GetChunk(t.channel) == c) Mix_HaltChannel(t.channel);
                        int ch = Mix_PlayChannel(-1, c, s->loop ? -1 : 0);
                        // Negative when all 32 channels are busy; the sound is then skipped.
                        if (ch >= 0) {
                            Mix_Volume(ch, level(*s));
                            ++started_;
                        }
                        // A one-shot's channel is forgotten: the mixer may soon give it to another
                        // sound, which must not be changed or halted through this track.
                        t.channel = s->loop ? ch : -1;
                    }
                }
                t.count = s->playCount;
                if (t.channel >= 0) Mix_Volume(t.channel, level(*s));
            }
            return true;
        });
    }
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        // Its source is gone: a looping sound stops with it.
        if (open_ && it->second.channel >= 0 && Mix_Playing(it->second.channel))
            Mix_HaltChannel(it->second.channel);
        it = tracks_.erase(it);
    }
}

}  // namespace eng::sdl
