// What a sound player does with the scenes' audio sources, whatever plays the sound: a source whose play
// count went up since the last update starts its clip; a looping one keeps a voice (the backend's channel
// or source) that follows the source's volume and stops when the source is disabled or goes away.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/engine.h"

namespace eng {

// `Voice` is the backend's handle of a playing sound, `kNone` the handle of none.
template <class Voice, Voice kNone>
class SoundTracks {
public:
    // One pass over every audio source: `start(source, voice)` for one started since the last update (when
    // `canPlay` and it names a clip), leaving in `voice` what it keeps playing (kNone for a sound that
    // plays out by itself); `follow(source, voice)` for a kept voice; `stop(voice)`, which leaves it kNone,
    // when its source is disabled or gone.
    template <class Start, class Follow, class Stop>
    void update(const Engine& engine, bool canPlay, Start start, Follow follow, Stop stop) {
        for (auto& [key, t] : tracks_) t.seen = false;
        for (Object* root : engine.roots()) {
            // Inactive objects too: a source that comes back must not replay what it played before.
            root->visit(true, [&](const Object& o) {
                for (AudioSource* s : o.getComponents<AudioSource>()) {
                    Track& t = tracks_[Ref<AudioSource>(s).key()];
                    t.seen = true;
                    if (!s->enabled || !o.activeInHierarchy()) {
                        t.count = s->playCount;
                        stop(t.voice);
                        continue;
                    }
                    if (s->playCount > t.count && canPlay && !s->clip.empty()) start(*s, t.voice);
                    t.count = s->playCount;
                    if (t.voice != kNone) follow(*s, t.voice);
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
            stop(it->second.voice);
            it = tracks_.erase(it);
        }
    }

private:
    struct Track {
        int32_t count = 0;
        Voice voice = kNone;
        bool seen = false;
    };
    std::unordered_map<uint64_t, Track> tracks_;
};

}  // namespace eng
