// Where the UI's Chinese font comes from, and what the player is told when there is none.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/backends/sdl/text.h"

TEST(CjkFont, IsFoundByNameListOrFontconfigAndItsAbsenceIsSpelledOut) {
    unsetenv("NAVAL_FONT");
    const std::string present = eng::sdl::knownCjkFonts().front();  // fonts-wqy-microhei, from scripts/setup
    ASSERT_TRUE(std::filesystem::exists(present));
    std::string problem;
    EXPECT_EQ(eng::sdl::findCjkFont({"/nonexistent/a.ttc", present}, false, &problem), present);

    // Fontconfig offers one of the Chinese fonts installed (fonts-wqy-microhei, fonts-noto-cjk).
    const std::string offered = eng::sdl::findCjkFont({"/nonexistent/a.ttc"}, true, &problem);
    EXPECT_TRUE(std::filesystem::exists(offered)) << problem;

    EXPECT_EQ(eng::sdl::findCjkFont({"/nonexistent/a.ttc", "/nonexistent/b.ttc"}, false, &problem), "");
    EXPECT_EQ(
        problem,
        "no font with Chinese characters: none of /nonexistent/a.ttc /nonexistent/b.ttc exists; install "
        "fonts-wqy-microhei (or fonts-noto-cjk), or set NAVAL_FONT to a font file");

    setenv("NAVAL_FONT", "/nonexistent/chosen.ttf", 1);
    EXPECT_EQ(eng::sdl::findCjkFont({present}, true, &problem), "");
    EXPECT_EQ(problem, "NAVAL_FONT names /nonexistent/chosen.ttf, which is not a file");
    setenv("NAVAL_FONT", present.c_str(), 1);
    EXPECT_EQ(eng::sdl::findCjkFont({}, false, &problem), present);
    unsetenv("NAVAL_FONT");
}
