// The painter's side of the sprites' pictures: drawing a picture where a sprite goes, and making the
// portraits it was asked for.
#include <stdexcept>

#include "platform/backends/sdl/painter.h"
#include "platform/engine.h"

namespace eng::sdl {

void Painter::setPictures(std::unique_ptr<Pictures> pictures) {
    pictures_ = std::move(pictures);
    if (!pictures_ || portraitRenderer_) return;
    try {
        portraitRenderer_ = std::make_unique<PortraitRenderer>(gl_);
    } catch (const std::exception& e) {
        // The icons still draw; the portraits' sprites keep their shapes.
        pictures_->say(std::string("window: no portraits: ") + e.what());
    }
}

bool Painter::drawPicture(const std::string& sprite, const float* mvp, Color color, float fill) {
    if (!pictures_ || sprite.empty()) return false;
    const Picture* p = pictures_->icon(sprite);
    if (!p && pictures_->portraitOf(sprite)) {
        p = pictures_->portrait(sprite);
        if (!p) wantedPortraits_.insert(sprite);
    }
    if (!p || !p->id) return false;
    useFlat(kFlatPicture);
    gl_.UniformMatrix4fv(flat_.mvp, 1, GL_FALSE, mvp);
    gl_.Uniform4f(flat_.color, color.r, color.g, color.b, color.a);
    gl_.Uniform1f(flat_.fill, fill);
    gl_.BindTexture(GL_TEXTURE_2D, p->id);
    gl_.DrawArrays(GL_TRIANGLES, 0, 6);
    ++drawCalls_;
    return true;
}

void Painter::makeWantedPortraits(const Engine& engine) {
    if (wantedPortraits_.empty() || !pictures_) return;
    if (!portraitRenderer_) {
        for (const std::string& sprite : wantedPortraits_) pictures_->keepPortrait(sprite, {}, "");
        wantedPortraits_.clear();
        return;
    }
    // Enough pixels for the largest grid cell, its mipmaps smoothing the edges at the drawn size.
    constexpr int kPortraitPixels = 256;
    const auto draw = [this](const std::string& name) {
        const Mesh* m = mesh(name);
        gl_.BindVertexArray(m->vao);
        gl_.DrawElements(GL_TRIANGLES, m->count, GL_UNSIGNED_SHORT, nullptr);
    };
    for (const std::string& sprite : wantedPortraits_) {
        const std::string* id = pictures_->portraitOf(sprite);
        const Object* t = id ? engine.templateById(*id) : nullptr;
        if (!t) {
            pictures_->keepPortrait(sprite, {}, "the scene has no template \"" + (id ? *id : "") + "\"");
            continue;
        }
        std::string problem;
        Picture p = portraitRenderer_->render(*t, kPortraitPixels, draw, &problem);
        pictures_->keepPortrait(sprite, p, problem);
    }
    wantedPortraits_.clear();
}

}  // namespace eng::sdl
