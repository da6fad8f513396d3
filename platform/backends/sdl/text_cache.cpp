// The text cache's bookkeeping, the same on every backend: labels are kept by size, wrap width and text,
// and freed when they go undrawn. Each backend opens fonts and rasterises a label (text.cpp on SDL_ttf,
// web/text_stb.cpp on stb_truetype).
#include <algorithm>

#include "platform/backends/sdl/text.h"

namespace eng::sdl {

namespace {
// Frames a texture survives undrawn: a panel that closes and opens again within a second keeps it.
constexpr uint64_t kKeepFrames = 90;
}  // namespace

TextCache::~TextCache() {
    for (auto& [key, e] : entries_) gl_.DeleteTextures(1, &e.tex.id);
    closeFonts();
}

const TextCache::Texture* TextCache::get(const std::string& text, int pixelSize, int wrapWidth) {
    if (text.empty()) return nullptr;
    pixelSize = std::clamp(pixelSize, 4, 256);
    wrapWidth = std::max(wrapWidth, 0);
    std::string key = std::to_string(pixelSize) + '\x1f' + std::to_string(wrapWidth) + '\x1f' + text;
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second.lastUsed = frame_;
        return it->second.tex.id ? &it->second.tex : nullptr;
    }
    Entry& e = entries_[key];
    e.lastUsed = frame_;
    ++renders_;
    TTF_Font* f = font(pixelSize);
    if (!f || !rasterise(*f, text, wrapWidth, e.tex)) return nullptr;
    return &e.tex;
}

void TextCache::endFrame() {
    ++frame_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (frame_ - it->second.lastUsed > kKeepFrames) {
            if (it->second.tex.id) gl_.DeleteTextures(1, &it->second.tex.id);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace eng::sdl
