/*
 * Reads which picture each sprite has, decodes PNG icons and owns the textures. loadPictureList()
 * yields the specs that Pictures is built from; icon() then decodes and uploads a file on first
 * request, while portraits are rendered elsewhere and handed in through keepPortrait(). Both maps
 * also hold failures, as a Picture with id 0, so a failed icon is not read again.
 */
#include "platform/backends/sdl/textures.h"

// Debian's stb_image header (libstb-dev), its PNG decoder compiled here: every target, a phone's or a
// browser's too, then decodes the same way without a library of its own.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/backends/sdl/list_file.h"

namespace eng::sdl {

std::map<std::string, PictureSpec> loadPictureList(const std::string& listPath, const std::string& iconsDir) {
    const nlohmann::json pictures =
        readListFile(listPath, "pictures", "{\"pictures\": {\"sprite\": {...}, ...}}");
    std::map<std::string, PictureSpec> out;
    for (auto& [sprite, v] : pictures.items()) {
        const bool icon = v.is_object() && v.contains("icon") && v["icon"].is_string();
        const bool portrait = v.is_object() && v.contains("portrait") && v["portrait"].is_string();
        // Equal flags mean both or neither was given; a value that is not a string counts as not
        // given.
        if (icon == portrait)
            throw std::runtime_error(listPath + ": sprite \"" + sprite +
                                     "\": give either \"icon\" (a name of the icon set) or \"portrait\" (a "
                                     "template id)");
        PictureSpec& s = out[sprite];
        // The icon's value is only checked to be a string: the file is named after the sprite.
        if (icon) s.file = iconsDir + "/" + sprite + ".png";
        if (portrait) s.portrait = v["portrait"].get<std::string>();
    }
    return out;
}

bool readPng(const std::string& path, Rgba* out, std::string* why) {
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb_image return four channels whatever the file holds; `channels` merely
    // receives the file's own count.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!data) {
        if (why) *why = stbi_failure_reason() ? stbi_failure_reason() : "cannot be decoded";
        return false;
    }
    out->width = w;
    out->height = h;
    out->pixels.assign(data, data + size_t(w) * size_t(h) * 4);
    stbi_image_free(data);
    // Adding 127 rounds to nearest: 255 at alpha 128 gives (32640 + 127) / 255 = 128, and alpha
    // 255 leaves a colour unchanged.
    for (size_t i = 0; i < out->pixels.size(); i += 4) {
        const unsigned a = out->pixels[i + 3];
        for (size_t c = 0; c < 3; ++c)
            out->pixels[i + c] = (unsigned char)((out->pixels[i + c] * a + 127) / 255);
    }
    return true;
}

Pictures::Pictures(const Gl& gl, std::map<std::string, PictureSpec> list, LogFn log)
    : gl_(gl), list_(std::move(list)), log_(std::move(log)) {}

// Deletes through gl_, so the context must still exist.
Pictures::~Pictures() {
    for (auto* m : {&icons_, &portraits_})
        for (auto& [name, p] : *m)
            if (p.id) gl_.DeleteTextures(1, &p.id);
}

const Picture* Pictures::icon(const std::string& sprite) {
    if (auto it = icons_.find(sprite); it != icons_.end()) return it->second.id ? &it->second : nullptr;
    auto spec = list_.find(sprite);
    if (spec == list_.end() || spec->second.file.empty()) return nullptr;
    // The entry is made before the file is read, so a failure leaves id 0 behind and later calls
    // return null without reading or logging again.
    Picture& p = icons_[sprite];
    Rgba image;
    std::string why;
    if (!readPng(spec->second.file, &image, &why)) {
        if (log_)
            log_("window: no picture for sprite \"" + sprite + "\" (" + spec->second.file + ": " + why +
                 "), drawn as its shape");
        return nullptr;
    }
    p = upload(image);
    return &p;
}

const std::string* Pictures::portraitOf(const std::string& sprite) const {
    auto spec = list_.find(sprite);
    return spec == list_.end() || spec->second.portrait.empty() ? nullptr : &spec->second.portrait;
}

// Null means not attempted yet, which makes the painter queue the sprite; a failed portrait
// returns a Picture with id 0, which does not.
const Picture* Pictures::portrait(const std::string& sprite) const {
    auto it = portraits_.find(sprite);
    return it == portraits_.end() ? nullptr : &it->second;
}

// Takes over the texture, which the destructor deletes. An empty problem logs nothing; the painter
// passes one when it has no portrait renderer, having logged that already.
void Pictures::keepPortrait(const std::string& sprite, Picture p, const std::string& problem) {
    if (!problem.empty() && log_)
        log_("window: no portrait for sprite \"" + sprite + "\" (" + problem + "), drawn as its shape");
    portraits_[sprite] = p;
}

Picture Pictures::upload(const Rgba& image) const {
    Picture p;
    p.width = image.width;
    p.height = image.height;
    p.id = gl_.rgbaTexture(image.width, image.height, image.pixels.data(), true);
    return p;
}

}  // namespace eng::sdl
