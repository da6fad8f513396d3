// Pictures for sprites: icons rendered to PNG files at build time (tools/icons/render_icons.py, from the
// list assets/icons/icons.json) and portraits the painter renders from a template of the scene. A
// sprite that has neither, or whose file cannot be read, is drawn as its flat shape (assets/sprites.json).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/backends/sdl/gl.h"

namespace eng::sdl {

// What the list says of one sprite: an icon file, or the id of the template its portrait shows.
struct PictureSpec {
    std::string file;
    std::string portrait;
};
// Reads {"pictures": {"sprite": {"icon": ...} | {"portrait": "template id"}}}; an icon's file is
// <iconsDir>/<sprite>.png. Throws std::runtime_error naming the file and the entry.
std::map<std::string, PictureSpec> loadPictureList(const std::string& listPath, const std::string& iconsDir);

// RGBA, 8 bits a channel, rows top-down, colours premultiplied by alpha (so filtering between a
// picture's edge and its clear surroundings does not darken the edge).
struct Rgba {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};
// Decodes a PNG file; false with the reason when it cannot.
bool readPng(const std::string& path, Rgba* out, std::string* why);

// A picture's texture; its rows run top-down, as a file's do (portraits are rendered that way up).
struct Picture {
    GLuint id = 0;
    int width = 0, height = 0;
};

// The GL textures of the pictures, each made on first use and kept for the life of the context.
class Pictures {
public:
    using LogFn = std::function<void(const std::string&)>;
    Pictures(const Gl& gl, std::map<std::string, PictureSpec> list, LogFn log);
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // The sprite's icon, or null: no icon listed, or its file cannot be read (said once in the log).
    const Picture* icon(const std::string& sprite);
    // The template id of the sprite's portrait, or null when it has none.
    const std::string* portraitOf(const std::string& sprite) const;
    // A portrait made, or one that could not be (null texture: the shape stands in, said once).
    const Picture* portrait(const std::string& sprite) const;
    void keepPortrait(const std::string& sprite, Picture p, const std::string& problem);
    // A line for the log.
    void say(const std::string& line) const {
        if (log_) log_(line);
    }
    // Uploads with mipmaps (pictures are drawn smaller than they are made).
    Picture upload(const Rgba& image) const;

private:
    const Gl& gl_;
    std::map<std::string, PictureSpec> list_;
    LogFn log_;
    std::map<std::string, Picture> icons_;      // tried; id 0 when it failed
    std::map<std::string, Picture> portraits_;  // tried; id 0 when it failed
};

}  // namespace eng::sdl
