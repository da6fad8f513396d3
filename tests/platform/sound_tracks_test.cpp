// The sound players' shared rules, on a fake voice: what starts a sound, and what a looping one follows
// and stops with.
#include "platform/sound_tracks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_world.h"

namespace {

struct FakePlayer {
    eng::SoundTracks<int, -1> tracks;
    std::vector<std::string> log;  // "start <clip>", "follow <voice>", "stop <voice>"
    int next = 1;
    void update(const eng::Engine& e, bool canPlay = true) {
        tracks.update(
            e, canPlay,
            [&](const eng::AudioSource& s, int& voice) {
                log.push_back("start " + s.clip);
                voice = s.loop ? next++ : -1;
            },
            [&](const eng::AudioSource&, int voice) { log.push_back("follow " + std::to_string(voice)); },
            [&](int& voice) {
                if (voice >= 0) log.push_back("stop " + std::to_string(voice));
                voice = -1;
            });
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

TEST(SoundTracks, ALoopFollowsItsSourceAndStopsWhenItIsDisabledOrGone) {
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "Music", "components": [{"type": "AudioSource", "clip": "music", "loop": true, "playOnLoad": true}]},
      {"name": "Shot", "components": [{"type": "AudioSource", "clip": "shot"}]}]})");
    FakePlayer p;
    p.update(w.e(), false);  // no device yet: nothing starts, and the play is not held back for later
    EXPECT_EQ(p.take(), Log{});
    auto* music = w.find("Music")->getComponent<eng::AudioSource>();
    music->play();
    p.update(w.e());
    EXPECT_EQ(p.take(), (Log{"start music", "follow 1"}));
    p.update(w.e());
    EXPECT_EQ(p.take(), Log{"follow 1"});

    w.find("Shot")->getComponent<eng::AudioSource>()->play();
    p.update(w.e());
    EXPECT_EQ(p.take(), (Log{"follow 1", "start shot"}));  // a one-shot keeps no voice

    music->enabled = false;
    p.update(w.e());
    EXPECT_EQ(p.take(), Log{"stop 1"});
    music->enabled = true;
    p.update(w.e());
    EXPECT_EQ(p.take(), Log{});  // back without a new play: silent

    music->play();
    p.update(w.e());
    EXPECT_EQ(p.take(), (Log{"start music", "follow 2"}));
    w.e().destroyNow(w.find("Music"));
    p.update(w.e());
    EXPECT_EQ(p.take(), Log{"stop 2"});
}

}  // namespace
