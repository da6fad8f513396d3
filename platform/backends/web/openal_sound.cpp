/*
 * Plays clips through a fixed pool of OpenAL sources, with each clip's WAVE file read on first use
 * and its buffer kept until the player is destroyed. update() hands three callbacks, start, follow
 * and stop, to the track keeper, which holds the source of each looping sound. Pausing acts on the
 * whole Web Audio context rather than on single sources. Without a device the player still exists,
 * and problem_ says why it is silent.
 */
#include "platform/backends/web/openal_sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <emscripten.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/engine.h"

namespace eng::web {

namespace {

constexpr int kSources = 32;

// The PCM of a RIFF WAVE file: 16-bit samples, mono or stereo. False for anything else.
bool readWav(const std::string& path, std::vector<char>& pcm, ALenum& format, int& rate) {
    // A file that cannot be opened reads as empty and fails the size test below.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, f.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, f.data() + at, 2);
        return v;
    };
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0, bits = 0;
    // Walks the chunks after the 12-byte header; each has a 4-byte name, a 4-byte size and then
    // its data.
    for (size_t at = 12; at + 8 <= f.size();) {
        const uint32_t size = u32(at + 4);
        if (at + 8 + size > f.size()) return false;
        // The 16 bytes required here cover the furthest field read, the bit depth at offset 22.
        if (std::memcmp(f.data() + at, "fmt ", 4) == 0 && size >= 16) {
            if (u16(at + 8) != 1) return false;  // PCM only
            channels = u16(at + 10);
            rate = int(u32(at + 12));
            bits = u16(at + 22);
        } else if (std::memcmp(f.data() + at, "data", 4) == 0) {
            // A data chunk that comes before the format chunk finds bits still 0 and is refused.
            if (bits != 16 || (channels != 1 && channels != 2)) return false;
            format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
            pcm.assign(f.begin() + std::ptrdiff_t(at + 8), f.begin() + std::ptrdiff_t(at + 8 + size));
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes at offset 12 puts the next at 12 + 8
        // + 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    return false;
}

}  // namespace

SoundPlayer::SoundPlayer(std::string soundsDir) : dir_(std::move(soundsDir)) {
    ALCdevice* d = alcOpenDevice(nullptr);
    if (!d) {
        problem_ = "no audio device (the browser has no Web Audio)";
        return;
    }
    ALCcontext* c = alcCreateContext(d, nullptr);
    if (!c) {
        alcCloseDevice(d);
        problem_ = "no audio context";
        return;
    }
    alcMakeContextCurrent(c);
    device_ = d;
    context_ = c;
    sources_.resize(kSources);
    alGenSources(kSources, sources_.data());
}

SoundPlayer::~SoundPlayer() {
    if (!device_) return;
    // Sources go before buffers, since OpenAL refuses to delete a buffer still attached to a
    // source.
    alDeleteSources(ALsizei(sources_.size()), sources_.data());
    for (auto& [clip, b] : buffers_)
        if (b) alDeleteBuffers(1, &b);
    // A context must not be current when it is destroyed, and the device closes only after its
    // contexts are gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(context_));
    alcCloseDevice(static_cast<ALCdevice*>(device_));
}

// Must run inside a user gesture, when browsers allow audio to resume. The flag stays set on
// Module and lets pause(false) resume the context later.
void SoundPlayer::unlock() {
    // clang-format off
    EM_ASM({
        Module.navalSoundUnlocked = true;
        if (typeof AL !== "undefined" && AL.currentCtx && AL.currentCtx.audioCtx.state !== "running")
            AL.currentCtx.audioCtx.resume();
    });
    // clang-format on
}

// Suspending stops the context's clock, so sounds continue from where they were. Before unlock() a
// call with false changes nothing.
void SoundPlayer::pause(bool paused) {
    // clang-format off
    EM_ASM({
        if (typeof AL === "undefined" || !AL.currentCtx) return;
        const a = AL.currentCtx.audioCtx;
        if ($0 && a.state === "running") a.suspend();
        else if (!$0 && a.state === "suspended" && Module.navalSoundUnlocked) a.resume();
    }, paused ? 1 : 0);
    // clang-format on
}

std::string SoundPlayer::state() const {
    // clang-format off
    const int s = EM_ASM_INT({
        if (typeof AL === "undefined" || !AL.currentCtx) return 0;
        return AL.currentCtx.audioCtx.state === "running" ? 2 : 1;
    });
    // clang-format on
    return s == 2 ? "running" : s == 1 ? "suspended" : "none";
}

// A failed clip is cached as 0 too, so its file is not tried again and its name enters missing_
// once.
unsigned SoundPlayer::buffer(const std::string& clip) {
    auto it = buffers_.find(clip);
    if (it != buffers_.end()) return it->second;
    std::vector<char> pcm;
    ALenum format = 0;
    int rate = 0;
    ALuint b = 0;
    if (readWav(dir_ + "/" + clip + ".wav", pcm, format, rate)) {
        alGenBuffers(1, &b);
        alBufferData(b, format, pcm.data(), ALsizei(pcm.size()), rate);
    } else {
        missing_ += (missing_.empty() ? "" : ", ") + clip;
    }
    buffers_[clip] = b;
    return b;
}

// A looping source keeps playing until it is stopped, so it is not handed out while a track holds
// it. 0 means all 32 are busy.
unsigned SoundPlayer::freeSource() {
    for (ALuint s : sources_) {
        ALint st = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &st);
        if (st != AL_PLAYING) return s;
    }
    return 0;
}

std::string SoundPlayer::takeMissing() {
    std::string m;
    m.swap(missing_);
    return m;
}

void SoundPlayer::update(const Engine& engine) {
    const float listener = clampf(engine.listenerVolume, 0, 1);
    // Both factors are limited to 0..1: a volume of 1.5 with a listener volume of 0.8 gives 0.8.
    auto gain = [&](const AudioSource& s) { return clampf(s.volume, 0, 1) * listener; };
    auto stop = [](unsigned& source) {
        if (source) alSourceStop(source);
        source = 0;
    };
    auto start = [&](const AudioSource& s, unsigned& source) {
        const ALuint b = buffer(s.clip);
        if (!b) return;
        // Stopping the old voice first returns its source to the pool for the search below.
        stop(source);
        if (ALuint src = freeSource()) {
            alSourcei(src, AL_BUFFER, ALint(b));
            alSourcei(src, AL_LOOPING, s.loop ? AL_TRUE : AL_FALSE);
            alSourcef(src, AL_GAIN, gain(s));
            alSourcePlay(src);
            ++started_;
            // Only a loop's source is kept; a one-shot leaves 0 here and its source becomes free
            // when the clip ends.
            if (s.loop) source = src;
        }
    };
    auto follow = [&](const AudioSource& s, unsigned source) { alSourcef(source, AL_GAIN, gain(s)); };
    tracks_.update(engine, device_ != nullptr, start, follow, stop);
}

}  // namespace eng::web
