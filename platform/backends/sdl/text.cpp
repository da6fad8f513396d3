/*
 * Finds a font file for the UI's Chinese text and gives TextCache its SDL_ttf half. The search
 * goes from the user's own choice through a list of paths to fontconfig, and reports failure
 * through `problem`, while the TextCache constructor throws. font() opens each size on demand and
 * keeps it in fonts_ until closeFonts(); rasterise() turns one label into a texture with such a
 * font.
 */
#include "platform/backends/sdl/text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace eng::sdl {

namespace {
// What fontconfig matches for Chinese, when that font has the game's characters ("海战", the title).
std::string fontconfigCjkFont() {
    // A configuration of its own, destroyed after the one question (the global one stays for the process).
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return "";
    std::string found;
    FcPattern* want = FcPatternCreate();
    FcPatternAddString(want, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    // Both substitutions have to precede FcFontMatch, which expects a pattern already completed by
    // them.
    FcConfigSubstitute(config, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, want, &result)) {
        FcChar8* file = nullptr;
        FcCharSet* chars = nullptr;
        // FcFontMatch returns the closest font even when it lacks Chinese, so the characters
        // themselves are checked. The file name belongs to the match and is copied into found
        // before the match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch &&
            FcCharSetHasChar(chars, 0x6D77) && FcCharSetHasChar(chars, 0x6218))
            found = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(want);
    FcConfigDestroy(config);
    return found;
}
}  // namespace

const std::vector<std::string>& knownCjkFonts() {
    static const std::vector<std::string> fonts = {
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",            // Debian, Ubuntu: fonts-wqy-microhei
        "/usr/share/fonts/wenquanyi/wqy-microhei/wqy-microhei.ttc",  // Fedora, Arch: wqy-microhei
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",    // Debian, Ubuntu: fonts-noto-cjk
        "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",  // Fedora
        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",         // Arch
    };
    return fonts;
}

std::string findCjkFont(const std::vector<std::string>& known, bool askFontconfig, std::string* problem) {
    std::error_code ec;
    // A NAVAL_FONT that names no file ends the search, so a mistyped path is reported instead of
    // being hidden by another font. An empty value counts as unset.
    if (const char* chosen = std::getenv("NAVAL_FONT"); chosen && *chosen) {
        // With the error code passed in, a path that cannot be examined counts as no file instead
        // of throwing.
        if (std::filesystem::is_regular_file(chosen, ec)) return chosen;
        if (problem) *problem = std::string("NAVAL_FONT names ") + chosen + ", which is not a file";
        return "";
    }
    for (const std::string& f : known)
        if (std::filesystem::is_regular_file(f, ec)) return f;
    if (askFontconfig)
        if (std::string f = fontconfigCjkFont(); !f.empty()) return f;
    if (problem) {
        *problem = "no font with Chinese characters: none of";
        for (const std::string& f : known) *problem += " " + f;
        *problem += std::string(askFontconfig ? " exists and fontconfig offers none" : " exists") +
                    "; install fonts-wqy-microhei (or fonts-noto-cjk), or set NAVAL_FONT to a font file";
    }
    return "";
}

TextCache::TextCache(const Gl& gl, const std::string& fontPath) : gl_(gl), fontPath_(fontPath) {
    if (!TTF_WasInit() && TTF_Init() != 0)
        throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
    // Opening one size here brings a bad font file to light at start-up; the opened font stays in
    // fonts_ for later labels.
    if (!font(32)) throw std::runtime_error(fontPath + ": cannot be opened as a font: " + TTF_GetError());
}

// The map keeps its closed pointers, so font() must not be called afterwards; the destructor calls
// this last.
void TextCache::closeFonts() {
    for (auto& [size, f] : fonts_) TTF_CloseFont(f);
}

TTF_Font* TextCache::font(int pixelSize) {
    auto it = fonts_.find(pixelSize);
    if (it != fonts_.end()) return it->second;
    TTF_Font* f = TTF_OpenFontIndex(fontPath_.c_str(), pixelSize, 0);
    if (f) TTF_SetFontWrappedAlign(f, TTF_WRAPPED_ALIGN_CENTER);
    // A failed open is stored as null too, so that size is not tried again for each new label.
    fonts_[pixelSize] = f;
    return f;
}

bool TextCache::rasterise(TTF_Font& face, const std::string& text, int wrapWidth, Texture& tex) {
    // A wrap width of 0 breaks lines at '\n' only.
    SDL_Surface* s =
        TTF_RenderUTF8_Blended_Wrapped(&face, text.c_str(), SDL_Color{255, 255, 255, 255}, Uint32(wrapWidth));
    if (!s) return false;
    // On a little-endian machine this format lies in memory as the bytes R, G, B, A, the order an
    // RGBA byte texture takes.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(s);
    if (!rgba) return false;
    tex.id = gl_.rgbaTexture(rgba->w, rgba->h, rgba->pixels, false);
    tex.width = rgba->w;
    tex.height = rgba->h;
    SDL_FreeSurface(rgba);
    return true;
}

}  // namespace eng::sdl
