// Portraits: a template of the scene (a ship model, a captain figure) rendered once into a texture, so
// that a shop's grid shows the very model it sells. The painter hands over how to draw its meshes.
#pragma once

#include <functional>
#include <string>

#include "platform/backends/sdl/gl.h"
#include "platform/backends/sdl/textures.h"

namespace eng {
class Object;
}

namespace eng::sdl {

class PortraitRenderer {
public:
    // Binds and draws the named mesh (attribute 0 the position, 1 the normal).
    using DrawMesh = std::function<void(const std::string& mesh)>;
    // Throws std::runtime_error when its shaders do not build.
    explicit PortraitRenderer(const Gl& gl);
    ~PortraitRenderer();
    PortraitRenderer(const PortraitRenderer&) = delete;
    PortraitRenderer& operator=(const PortraitRenderer&) = delete;

    // The template's mesh renderers seen from ahead on the left and a little above (the bow, along +x,
    // to the right), framed to fill a square of `size` pixels on a clear background (a figure much
    // taller than wide from its top down). Leaves the
    // default framebuffer bound; the viewport, depth and blend state are the caller's to set again.
    // A template with nothing drawn gives a null texture and the reason in `problem`.
    Picture render(const Object& root, int size, const DrawMesh& draw, std::string* problem) const;

private:
    const Gl& gl_;
    GLuint program_ = 0;
    GLint model_ = -1, viewProj_ = -1, invScale_ = -1, color_ = -1;
};

}  // namespace eng::sdl
