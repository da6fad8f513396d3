#include "platform/display.h"

#include <cmath>

#include "platform/engine.h"

namespace eng {

void Camera::describe(TypeBuilder<Camera>& b) {
    b.field("enabled", &Component::enabled)
        .field("fieldOfView", &Camera::fieldOfView)
        .field("orthographic", &Camera::orthographic)
        .field("orthographicSize", &Camera::orthographicSize)
        .field("nearClip", &Camera::nearClip)
        .field("farClip", &Camera::farClip)
        .field("background", &Camera::background);
}

bool Renderer::isVisible() const {
    return engine().inView(*this);
}

float MeshRenderer::getFloat(const std::string& prop) const {
    auto it = material.find(prop);
    return it == material.end() ? 0.0f : it->second;
}

void MeshRenderer::describe(TypeBuilder<MeshRenderer>& b) {
    describeBase(b);
    b.field("mesh", &MeshRenderer::mesh)
        .field("color", &MeshRenderer::color)
        .field("material", &MeshRenderer::material);
}

void SpriteRenderer::describe(TypeBuilder<SpriteRenderer>& b) {
    describeBase(b);
    b.field("sprite", &SpriteRenderer::sprite)
        .field("color", &SpriteRenderer::color)
        .field("size", &SpriteRenderer::size);
}

void TextMesh::describe(TypeBuilder<TextMesh>& b) {
    describeBase(b);
    b.field("text", &TextMesh::text)
        .field("color", &TextMesh::color)
        .field("characterSize", &TextMesh::characterSize);
}

bool Animator::getBool(const std::string& n) const {
    auto it = bools.find(n);
    return it != bools.end() && it->second;
}

void Animator::describe(TypeBuilder<Animator>& b) {
    b.field("controller", &Animator::controller).field("bools", &Animator::bools);
}

void Text::describe(TypeBuilder<Text>& b) {
    b.field("text", &Text::text)
        .field("color", &Text::color)
        .field("fontSize", &Text::fontSize)
        .field("size", &Text::size);
}

void GridLayout::describe(TypeBuilder<GridLayout>& b) {
    b.field("cellSize", &GridLayout::cellSize)
        .field("spacing", &GridLayout::spacing)
        .field("columns", &GridLayout::columns);
}

void GridLayout::onAfterFrame() {
    const int32_t perRow = columns < 1 ? 1 : columns;
    int32_t i = 0;
    for (const ObjectRef& r : object().children()) {
        Object* c = r.get();
        if (!c || !c->activeSelf() || c->destroyPending()) continue;
        const float col = float(i % perRow), row = float(i / perRow);
        c->setLocalPosition(
            {col * (cellSize.x + spacing.x), -row * (cellSize.y + spacing.y), c->localPosition().z});
        ++i;
    }
}

void Image::describe(TypeBuilder<Image>& b) {
    b.field("enabled", &Component::enabled)
        .field("sprite", &Image::sprite)
        .field("color", &Image::color)
        .field("fillAmount", &Image::fillAmount)
        .field("size", &Image::size);
}

void Button::describe(TypeBuilder<Button>& b) {
    b.field("enabled", &Component::enabled)
        .field("interactable", &Button::interactable)
        .field("size", &Button::size)
        .field("target", &Button::target)
        .field("component", &Button::component)
        .field("method", &Button::method)
        .field("argType", &Button::argType)
        .field("arg", &Button::arg);
}

bool Button::press() {
    Log& log = engine().log();
    auto say = [&](const std::string& why) {
        log.write("button \"" + object().name + "\": " + why);
        return false;
    };
    if (!enabled || !interactable) return say("not interactable");
    if (method.empty()) return false;  // a button with no binding does nothing
    Object* t = target.get();
    if (!t) return say("its target is gone");
    Component* c = t->getComponentByTypeName(component);
    if (!c) return say("\"" + t->name + "\" has no " + component);
    const OpInfo* op = c->type().op(method);
    if (!op) return say(component + " has no operation " + method);
    OpArg a;
    // The loader checked the argument; one set since then is still refused rather than narrowed.
    if (std::string why = parseOpArg(op->arg, arg, &a); !why.empty()) return say(why);
    engine().runCallback(*c, [&] { op->call(*c, a); });
    return true;
}

void AudioSource::describe(TypeBuilder<AudioSource>& b) {
    b.field("enabled", &Component::enabled)
        .field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("loop", &AudioSource::loop)
        .field("playOnLoad", &AudioSource::playOnLoad)
        .field("playCount", &AudioSource::playCount);
}

void AudioSource::play() {
    ++playCount;
}

void AudioSource::onLoad() {
    if (playOnLoad) play();
}

bool setLabelText(Object* o, const std::string& text) {
    if (!o) return false;
    bool set = false;
    if (auto* t = o->getComponent<Text>()) {
        t->text = text;
        set = true;
    }
    if (auto* t = o->getComponent<TextMesh>()) {
        t->text = text;
        set = true;
    }
    return set;
}

void setActive(const ObjectRef& r, bool active) {
    if (Object* o = r.get()) o->setActive(active);
}

void playAudio(Object* o) {
    if (auto* a = o ? o->getComponent<AudioSource>() : nullptr) a->play();
}

}  // namespace eng

namespace eng {

namespace {

void walkUiUnder(const Object& o, const UiPlacement& at,
                 const std::function<void(const Object&, const UiPlacement&)>& fn) {
    for (const ObjectRef& r : o.children()) {
        const Object* c = r.get();
        if (!c || !c->activeInHierarchy()) continue;
        UiPlacement p{{at.centre.x + at.scale.x * c->localPosition().x,
                       at.centre.y + at.scale.y * c->localPosition().y},
                      {at.scale.x * c->localScale().x, at.scale.y * c->localScale().y}};
        fn(*c, p);
        walkUiUnder(*c, p, fn);
    }
}

void findCanvases(const Object& o, const std::function<void(const Object&, const UiPlacement&)>& fn) {
    if (!o.activeInHierarchy()) return;
    if (o.getComponent<Canvas>()) {
        // The canvas is the screen itself: its own transform places nothing.
        walkUiUnder(o, UiPlacement{}, fn);
        return;
    }
    for (const ObjectRef& r : o.children())
        if (const Object* c = r.get()) findCanvases(*c, fn);
}

bool holds(Vec2 centre, Vec2 size, Vec2 scale, Vec2 p) {
    float hw = 0.5f * std::fabs(size.x * scale.x), hh = 0.5f * std::fabs(size.y * scale.y);
    return std::fabs(p.x - centre.x) <= hw && std::fabs(p.y - centre.y) <= hh && hw > 0 && hh > 0;
}

}  // namespace

void walkUi(const Engine& engine, const std::function<void(const Object&, const UiPlacement&)>& fn) {
    for (Object* root : engine.roots()) findCanvases(*root, fn);
}

Button* buttonAt(const Engine& engine, Vec2 point) {
    const Screen& s = engine.screen();
    const Vec2 p{point.x - 0.5f * float(s.width), point.y - 0.5f * float(s.height)};
    const Object* top = nullptr;
    walkUi(engine, [&](const Object& o, const UiPlacement& at) {
        bool hit = false;
        for (const auto& c : o.components()) {
            if (!c->enabled) continue;
            if (auto* i = dynamic_cast<const Image*>(c.get()))
                hit = hit || holds(at.centre, i->size, at.scale, p);
            else if (auto* t = dynamic_cast<const Text*>(c.get()))
                hit = hit || holds(at.centre, t->size, at.scale, p);
            else if (auto* b = dynamic_cast<const Button*>(c.get()))
                hit = hit || holds(at.centre, b->size, at.scale, p);
        }
        if (hit) top = &o;
    });
    for (const Object* o = top; o && !o->getComponent<Canvas>(); o = o->parent())
        for (Button* b : o->getComponents<Button>())
            if (b->enabled) return b;
    return nullptr;
}

}  // namespace eng
