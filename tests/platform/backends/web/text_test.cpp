// The page's text: the font subset holds every character the game shows, and the stb_truetype cache lays
// labels out as the desktop's does (lines, wrapping, centring), white with coverage in alpha.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "platform/backends/sdl/text.h"

#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace {

// A file that can't be opened comes back as an empty vector, not an error, so a caller must check
// for empty before parsing the bytes.
std::vector<unsigned char> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the cache uploads, by texture id: no GL context is needed to see the pixels.
struct Uploads {
    // Static, so every test in this binary shares these maps and counters and nothing resets them
    // between tests; compare counts against a value taken earlier.
    static inline std::map<GLuint, std::vector<unsigned char>> pixels;
    // Ids start at 1 because GL reserves texture name 0 for "no texture".
    static inline GLuint bound = 0, next = 1;
    static inline int deleted = 0;
};

// The lambdas capture nothing, so whatever they record goes into the statics of Uploads.
eng::sdl::Gl fakeGl() {
    eng::sdl::Gl gl;
    // Writes a single id whatever count is asked for, so it only suits callers that generate one
    // texture at a time.
    gl.GenTextures = [](GLsizei, GLuint* t) { *t = Uploads::next++; };
    gl.BindTexture = [](GLenum, GLuint t) { Uploads::bound = t; };
    gl.PixelStorei = [](GLenum, GLint) {};
    gl.TexParameteri = [](GLenum, GLenum, GLint) {};
    gl.DeleteTextures = [](GLsizei, const GLuint* t) {
        Uploads::pixels.erase(*t);
        ++Uploads::deleted;
    };
    // Copies the pixels during the call, since the caller may free its buffer afterwards. It reads
    // four bytes per pixel with no row padding and files them under the texture bound last.
    gl.TexImage2D = [](GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void* d) {
        const auto* p = static_cast<const unsigned char*>(d);
        Uploads::pixels[Uploads::bound].assign(p, p + size_t(w) * size_t(h) * 4);
    };
    return gl;
}

// Columns [first, last] that have ink in rows [top, bottom); -1 when none.
std::pair<int, int> inkColumns(const eng::sdl::TextCache::Texture& t, int top, int bottom) {
    // Throws if the texture was never uploaded or has been deleted.
    const std::vector<unsigned char>& px = Uploads::pixels.at(t.id);
    int first = -1, last = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < t.width; ++x)
            if (px[(size_t(y) * size_t(t.width) + size_t(x)) * 4 + 3] > 128) {
                // A lower row may have ink further left than the rows above it, so the first
                // column can still move left after it is set.
                if (first < 0 || x < first) first = x;
                last = std::max(last, x);
            }
    return {first, last};
}

TEST(WebText, TheSubsetHasAGlyphForEveryCharacterTheScenesAndSourcesUse) {
    std::vector<unsigned char> font = readFile(NAVAL_WEB_FONT);
    ASSERT_FALSE(font.empty()) << NAVAL_WEB_FONT;
    EXPECT_LT(font.size(), 400u * 1024) << "the subset should be far smaller than the 5 MB font";
    stbtt_fontinfo info;
    // stb_truetype keeps a pointer into the font bytes, so the vector must stay alive and
    // unchanged while info is used.
    ASSERT_TRUE(stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0)));
    std::set<uint32_t> used;
    for (const char* dir : {"scenes", "battle", "progression", "services", "app"})
        for (const auto& e :
             std::filesystem::recursive_directory_iterator(std::string(NAVAL_SOURCE_DIR) + "/" + dir)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".json" && ext != ".cpp" && ext != ".h") continue;
            std::vector<unsigned char> s = readFile(e.path());
            for (size_t i = 0; i < s.size(); ++i) {
                // Skips ASCII and continuation bytes, so each multi-byte character is decoded
                // once, from its lead byte.
                if (s[i] < 0xC0) continue;
                // The lead byte gives the length, and the mask keeps its payload bits. For 战 (E6
                // 88 98) n is 3, E6 & 0F gives 6, then adding 08 gives 0x188 and adding 18 gives
                // 0x6218.
                const int n = s[i] >= 0xF0 ? 4 : s[i] >= 0xE0 ? 3 : 2;
                uint32_t cp = s[i] & (0x7F >> n);
                for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
                    cp = (cp << 6) | (s[i + size_t(k)] & 0x3F);
                used.insert(cp);
            }
        }
    // The scan above skips ASCII, so the printable range is added by hand.
    for (uint32_t c = 0x20; c < 0x7F; ++c) used.insert(c);
    ASSERT_TRUE(used.count(U'战'));
    // Glyph index 0 is the font's missing-glyph box.
    for (uint32_t c : used) EXPECT_NE(stbtt_FindGlyphIndex(&info, int(c)), 0) << "U+" << std::hex << c;
}

TEST(WebText, LabelsAreLaidOutInLinesWrappedAndCentred) {
    eng::sdl::Gl gl = fakeGl();
    eng::sdl::TextCache cache(gl, NAVAL_WEB_FONT);
    const auto* one = cache.get("开", 32);
    ASSERT_TRUE(one);
    // Taken from a one-line label, this is the unit for the heights and row bands checked below.
    const int lineH = one->height;
    EXPECT_GE(lineH, 32);
    EXPECT_LE(lineH, 48);
    struct Case {
        const char* text;
        int wrap;
        int lines;
        // In pixels at size 32: four CJK characters come to about 128, two to about 64.
        int minWidth, maxWidth;
    } cases[] = {
        {"开始战斗", 0, 1, 120, 136},         // a CJK character is an em wide
        {"开始\n战斗", 0, 2, 60, 68},         // broken at '\n'
        {"开始战斗开始战斗", 70, 4, 60, 68},  // CJK wraps between any two characters
        {"ab cd ef", 0, 1, 40, 140},
        {"abcd efgh", 90, 2, 40, 90},  // Latin wraps at the space, not inside a word
        {"开始战斗", 10, 4, 30, 34},   // narrower than one character: one per line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto* t = cache.get(c.text, 32, c.wrap);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->height, c.lines * lineH);
        EXPECT_GE(t->width, c.minWidth);
        EXPECT_LE(t->width, c.maxWidth);
        const std::vector<unsigned char>& px = Uploads::pixels.at(t->id);
        ASSERT_EQ(px.size(), size_t(t->width) * size_t(t->height) * 4);
        // Transparent pixels must be white too, since only alpha carries the coverage.
        for (size_t i = 0; i < px.size(); i += 4)
            ASSERT_EQ(px[i] + px[i + 1] + px[i + 2], 3 * 255) << "white";
        for (int l = 0; l < c.lines; ++l) EXPECT_GE(inkColumns(*t, l * lineH, (l + 1) * lineH).first, 0) << l;
    }
    // A short line over a long one sits in the middle.
    const auto* t = cache.get("一\n一一一一", 32);
    ASSERT_TRUE(t);
    auto [first, last] = inkColumns(*t, 0, lineH);
    EXPECT_NEAR(0.5 * (first + last), 0.5 * t->width, 3);
    // One character of 32 centred in about 128 starts near 48, past a third of the width (about
    // 43); a left-aligned one would start near 0.
    EXPECT_GT(first, t->width / 3);
}

TEST(WebText, AKeptLabelIsNotRenderedAgainAndAnUndrawnOneIsFreed) {
    eng::sdl::Gl gl = fakeGl();
    eng::sdl::TextCache cache(gl, NAVAL_WEB_FONT);
    EXPECT_EQ(cache.get("", 32), nullptr);
    const auto* a = cache.get("金币 120", 24);
    EXPECT_EQ(cache.get("金币 120", 24), a);
    EXPECT_EQ(cache.renders(), 1u);
    // Earlier tests may have deleted textures already, so only the difference counts.
    const int deleted = Uploads::deleted;
    // No get() between these frames, so the label goes undrawn long enough to be dropped.
    for (int i = 0; i < 200; ++i) cache.endFrame();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(Uploads::deleted, deleted + 1);
    EXPECT_THROW(eng::sdl::TextCache(gl, "/nonexistent/font.ttf"), std::runtime_error);
}

}  // namespace
