// Text as textures: SDL_ttf (stb_truetype on the page) renders a label once, white, and the texture is
// kept while the label is drawn, so a frame re-renders only labels that changed. Colours are applied
// when drawing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/backends/sdl/gl.h"

typedef struct _TTF_Font TTF_Font;

namespace eng::sdl {

// Font files with Chinese characters where common systems put them (Debian's fonts-wqy-microhei first,
// the look the screenshots were made with).
const std::vector<std::string>& knownCjkFonts();
// A font file for the UI's Chinese texts: $NAVAL_FONT when it is set, else the first of `known` that
// exists, else (with `askFontconfig`) the font fontconfig matches for Chinese when it has the glyphs.
// Empty when there is none, and `problem` says what is missing and how to get it.
std::string findCjkFont(const std::vector<std::string>& known, bool askFontconfig, std::string* problem);

class TextCache {
public:
    struct Texture {
        GLuint id = 0;
        int width = 0, height = 0;  // pixels
    };
    // Throws std::runtime_error when the font cannot be opened.
    TextCache(const Gl& gl, const std::string& fontPath);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // `text` at `pixelSize`, its lines broken at '\n' (and, with `wrapWidth` above 0, where a line would
    // be wider than that many pixels) and centred. Null for an empty text or one the font cannot render.
    const Texture* get(const std::string& text, int pixelSize, int wrapWidth = 0);
    // Frees what was not drawn for a while (a label that changes every frame would otherwise pile up).
    void endFrame();
    uint64_t renders() const { return renders_; }  // how many textures were made, ever
    size_t size() const { return entries_.size(); }

private:
    // The backend's (text.cpp, web/text_stb.cpp): the font at a size (null when it cannot be opened), one
    // label rasterised as get() says and uploaded into `tex` (false when the font cannot render it), and
    // the fonts closed.
    TTF_Font* font(int pixelSize);
    bool rasterise(TTF_Font& face, const std::string& text, int wrapWidth, Texture& tex);
    void closeFonts();
    struct Entry {
        Texture tex;
        uint64_t lastUsed = 0;
    };
    const Gl& gl_;
    std::string fontPath_;
    std::map<int, TTF_Font*> fonts_;
    std::unordered_map<std::string, Entry> entries_;
    uint64_t frame_ = 0;
    uint64_t renders_ = 0;
};

}  // namespace eng::sdl
