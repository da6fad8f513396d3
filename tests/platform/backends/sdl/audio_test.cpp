/*
 * Checks the game's sounds in two steps: the files themselves, then their playback. The first test
 * remakes the sounds into a temporary directory, compares them byte for byte with the checked-in
 * ones, and then looks for a file behind each clip named in the scenes. The second drives a player
 * over a small scene, calling update after each change and reading the running total of sounds
 * started.
 */
#include "platform/backends/sdl/audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "platform/engine.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a sound missing from the assets shows up
// as a mismatch.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Sounds, EveryClipTheScenesNameIsCheckedInAsTheMakerWritesIt) {
    const fs::path assets = fs::path(NAVAL_SOURCE_DIR) / "assets" / "sounds";
    const fs::path tmp = processTempDir("sounds");
    const std::string cmd =
        std::string(MAKE_SOUNDS) + " " + (assets / "sounds.json").string() + " " + tmp.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int made = 0;
    for (const auto& f : fs::directory_iterator(tmp)) {
        SCOPED_TRACE(f.path().filename());
        ++made;
        // A stale file means someone tuned the parameters and did not remake the sounds.
        EXPECT_EQ(slurp(f.path()), slurp(assets / f.path().filename()));
    }
    // Without this, a maker that wrote nothing would pass, as the loop above would have compared
    // nothing.
    EXPECT_GT(made, 0);

    std::set<std::string> clips;
    // Matches the text of the scene files without parsing them; an empty clip name does not match
    // and is left out.
    const std::regex clip("\"clip\": *\"([^\"]+)\"");
    for (const auto& f : fs::recursive_directory_iterator(fs::path(NAVAL_SOURCE_DIR) / "scenes")) {
        if (f.path().extension() != ".json") continue;
        const std::string text = slurp(f.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), clip); it != std::sregex_iterator();
             ++it)
            clips.insert((*it)[1]);
    }
    EXPECT_FALSE(clips.empty());
    for (const std::string& c : clips)
        EXPECT_TRUE(fs::exists(assets / (c + ".wav"))) << "no sound for clip " << c;
}

TEST(SoundPlayer, StartsWhatTheSourcesPlayOnceAndNeverReplaysASourceThatComesBack) {
    // Set before the player is created, so that the test needs no sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TestWorld w;
    w.load(R"({"objects": [
      {"name": "Music", "components": [{"type": "AudioSource", "clip": "battle_music", "loop": true, "playOnLoad": true}]},
      {"name": "Shot", "components": [{"type": "AudioSource", "clip": "cannon_shot"}]},
      {"name": "Odd", "components": [{"type": "AudioSource", "clip": "no_such_clip"}]}]})");
    eng::sdl::SoundPlayer player(std::string(NAVAL_SOURCE_DIR) + "/assets/sounds");
    ASSERT_TRUE(player.available()) << player.problem();
    player.update(w.e());
    EXPECT_EQ(player.started(), 1);  // the music, played on load
    player.update(w.e());
    EXPECT_EQ(player.started(), 1);

    auto* shot = w.find("Shot")->getComponent<eng::AudioSource>();
    shot->play();
    shot->play();  // twice in one frame: one sound
    player.update(w.e());
    EXPECT_EQ(player.started(), 2);

    eng::Object* shotObject = w.find("Shot");
    shotObject->setActive(false);
    // The player has to see a frame without the source; otherwise the return below would not be
    // noticed as one. The total stays at 2: one for the music, one for the shot.
    player.update(w.e());
    shotObject->setActive(true);
    player.update(w.e());
    EXPECT_EQ(player.started(), 2);

    w.find("Odd")->getComponent<eng::AudioSource>()->play();
    player.update(w.e());
    EXPECT_EQ(player.started(), 2);
    // A clip without a file adds nothing to the total; its name is handed out once, and the second
    // call finds nothing left.
    EXPECT_EQ(player.takeMissing(), "no_such_clip");
    EXPECT_EQ(player.takeMissing(), "");
}
