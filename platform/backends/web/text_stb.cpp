// The page's text cache: the same cache as the desktop's (platform/backends/sdl/text.h), with labels
// rasterised by stb_truetype from the font subset the build makes, since the browser has no SDL_ttf.
// The header's font handle is completed here with stb_truetype's face at one pixel size. Layout follows
// SDL_ttf's wrapped rendering: lines broken at '\n' and, with a wrap width, at the last space or
// between CJK characters before a line would grow wider; each line centred; white, coverage in alpha.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/backends/sdl/text.h"

struct _TTF_Font {
    std::shared_ptr<const std::vector<unsigned char>> data;  // stb reads the file's bytes in place
    stbtt_fontinfo info{};
    float scale = 1;               // font units to pixels
    int ascent = 0, lineSkip = 0;  // pixels
};

namespace eng::sdl {

namespace {

std::vector<char32_t> decodeUtf8(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + size_t(n) > s.size()) {  // a stray byte shows as the replacement glyph
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

// Where a wrapped line may end before this character: CJK text has no spaces between words.
bool breaksBefore(char32_t c) {
    return c >= 0x2E80;
}

struct Line {
    std::vector<char32_t> chars;
    float width = 0;
};

float advance(const _TTF_Font& f, char32_t c) {
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&f.info, int(c), &adv, &lsb);
    return float(adv) * f.scale;
}

float widthOf(const _TTF_Font& f, const std::vector<char32_t>& chars) {
    float w = 0;
    for (char32_t c : chars) w += advance(f, c);
    return w;
}

std::vector<Line> layout(const _TTF_Font& f, const std::vector<char32_t>& text, int wrapWidth) {
    std::vector<Line> lines(1);
    size_t lastBreak = 0;  // the current line may end before this index; 0: nowhere yet
    bool wrapped = false;  // the current line began at a wrap, so its leading spaces go
    for (char32_t c : text) {
        Line* line = &lines.back();
        if (c == '\n') {
            lines.emplace_back();
            lastBreak = 0;
            wrapped = false;
            continue;
        }
        const float w = advance(f, c);
        if (wrapWidth > 0 && !line->chars.empty() && line->width + w > float(wrapWidth) && c != ' ') {
            // At a space or a CJK character the line ends here; inside a word at its last break, or here
            // when the word alone is wider than a line.
            const size_t at = breaksBefore(c) || lastBreak == 0 ? line->chars.size() : lastBreak;
            Line next;
            next.chars.assign(line->chars.begin() + std::ptrdiff_t(at), line->chars.end());
            line->chars.resize(at);
            while (!line->chars.empty() && line->chars.back() == ' ') line->chars.pop_back();
            line->width = widthOf(f, line->chars);
            next.width = widthOf(f, next.chars);
            lines.push_back(std::move(next));
            line = &lines.back();
            lastBreak = 0;
            wrapped = true;
        }
        if (c == ' ' && wrapped && line->chars.empty()) continue;
        if (breaksBefore(c) && !line->chars.empty()) lastBreak = line->chars.size();
        line->chars.push_back(c);
        line->width += w;
        if (c == ' ' || breaksBefore(c)) lastBreak = line->chars.size();
    }
    return lines;
}

}  // namespace

TextCache::TextCache(const Gl& gl, const std::string& fontPath) : gl_(gl), fontPath_(fontPath) {
    if (!font(32)) throw std::runtime_error(fontPath + ": cannot be opened as a font");
}

void TextCache::closeFonts() {
    for (auto& [size, f] : fonts_) delete f;
}

TTF_Font* TextCache::font(int pixelSize) {
    auto it = fonts_.find(pixelSize);
    if (it != fonts_.end()) return it->second;
    std::shared_ptr<const std::vector<unsigned char>> data;
    for (auto& [size, f] : fonts_)
        if (f) data = f->data;
    if (!data) {
        std::ifstream in(fontPath_, std::ios::binary);
        if (!in) return nullptr;
        data = std::make_shared<const std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                                  std::istreambuf_iterator<char>());
    }
    auto f = std::make_unique<_TTF_Font>();
    f->data = data;
    const int offset = stbtt_GetFontOffsetForIndex(data->data(), 0);
    if (offset < 0 || !stbtt_InitFont(&f->info, data->data(), offset)) return nullptr;
    // SDL_ttf's size is the em in pixels (72 dpi), so the desktop and the page draw labels alike.
    f->scale = stbtt_ScaleForMappingEmToPixels(&f->info, float(pixelSize));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&f->info, &ascent, &descent, &gap);
    f->ascent = int(std::ceil(float(ascent) * f->scale));
    f->lineSkip = int(std::ceil(float(ascent - descent + gap) * f->scale));
    return fonts_[pixelSize] = f.release();
}

bool TextCache::rasterise(TTF_Font& face, const std::string& text, int wrapWidth, Texture& tex) {
    const std::vector<Line> lines = layout(face, decodeUtf8(text), wrapWidth);
    float widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    const int w = std::max(1, int(std::ceil(widest)));
    const int h = face.lineSkip * int(lines.size());
    std::vector<unsigned char> alpha(size_t(w) * size_t(h), 0);
    std::vector<unsigned char> glyph;
    for (size_t li = 0; li < lines.size(); ++li) {
        float x = 0.5f * (float(w) - lines[li].width);
        const int baseline = int(li) * face.lineSkip + face.ascent;
        for (char32_t c : lines[li].chars) {
            const float shift = x - std::floor(x);
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetCodepointBitmapBoxSubpixel(&face.info, int(c), face.scale, face.scale, shift, 0, &x0,
                                                &y0, &x1, &y1);
            const int gw = x1 - x0, gh = y1 - y0;
            if (gw > 0 && gh > 0) {
                glyph.assign(size_t(gw) * size_t(gh), 0);
                stbtt_MakeCodepointBitmapSubpixel(&face.info, glyph.data(), gw, gh, gw, face.scale,
                                                  face.scale, shift, 0, int(c));
                const int ox = int(std::floor(x)) + x0, oy = baseline + y0;
                for (int gy = 0; gy < gh; ++gy) {
                    const int py = oy + gy;
                    if (py < 0 || py >= h) continue;
                    for (int gx = 0; gx < gw; ++gx) {
                        const int px = ox + gx;
                        if (px < 0 || px >= w) continue;
                        unsigned char& a = alpha[size_t(py) * size_t(w) + size_t(px)];
                        a = std::max(a, glyph[size_t(gy) * size_t(gw) + size_t(gx)]);
                    }
                }
            }
            x += advance(face, c);
        }
    }
    std::vector<unsigned char> rgba(alpha.size() * 4, 255);
    for (size_t i = 0; i < alpha.size(); ++i) rgba[4 * i + 3] = alpha[i];
    tex.id = gl_.rgbaTexture(w, h, rgba.data(), false);
    tex.width = w;
    tex.height = h;
    return true;
}

}  // namespace eng::sdl
