/*
 * Registers the display components' fields and carries out what they do at run time: grid
 * placement, button presses, label text, audio starts and UI hit tests. The UI functions share one
 * depth-first walk from the scene roots, which folds position and scale down from each canvas and
 * turns enabled images, texts and buttons into elements in paint order. Hit tests take the last
 * element holding a point and climb from its object to a button. A press then looks its target up
 * afresh by name and runs the operation through the engine.
 */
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

// Looks up with find, so asking for an unset property gives 0 and adds no entry to the material
// map, as operator[] would.
float MeshRenderer::getFloat(const std::string& prop) const {
    auto it = material.find(prop);
    return it == material.end() ? 0.0f : it->second;
}

void MeshRenderer::describe(TypeBuilder<MeshRenderer>& b) {
    // Adds the fields shared by renderers (enabled, sortingOrder, boundsRadius); the calls below
    // add only this type's own.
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
    b.field("enabled", &Component::enabled)
        .field("text", &Text::text)
        .field("color", &Text::color)
        .field("fontSize", &Text::fontSize)
        .field("size", &Text::size);
}

void GridLayout::describe(TypeBuilder<GridLayout>& b) {
    b.field("cellSize", &GridLayout::cellSize)
        .field("spacing", &GridLayout::spacing)
        .field("columns", &GridLayout::columns);
}

// Positions are worked out anew from the child order on each call, so a child removed or
// deactivated closes its gap the next time. With 3 columns, 100 by 100 cells and spacing (10, 0),
// the fifth placed child has i = 4, so column 1, row 1, and lands at (110, -100).
void GridLayout::onAfterFrame() {
    // Keeps the remainder and division below from dividing by zero.
    const int32_t perRow = columns < 1 ? 1 : columns;
    int32_t i = 0;
    for (const ObjectRef& r : object().children()) {
        Object* c = r.get();
        // A skipped child does not advance i, so it leaves no empty cell.
        if (!c || !c->activeSelf() || c->destroyPending()) continue;
        const float col = float(i % perRow), row = float(i / perRow);
        // Rows go down because y points up, hence the minus; the child's own z is kept.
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
        .field("arg", &Button::arg)
        .field("back", &Button::back);
}

// Resolves the stored names to a component and operation on every call, so no component pointer is
// kept between presses. A non-null op means every check passed, including the argument's. On a
// refusal the component may still be set, so callers must test op.
Button::Binding Button::bind() const {
    Binding b;
    // Clears op as well, because the argument check fails only after op has been found.
    auto refused = [&b](std::string why) {
        b.op = nullptr;
        b.why = std::move(why);
        return b;
    };
    // Comes before the empty-method test, so a disabled button without a binding still gives a
    // reason.
    if (!enabled || !interactable) return refused("not interactable");
    if (method.empty()) return b;  // a button with no binding does nothing, and says nothing
    Object* t = target.get();
    if (!t) return refused("its target is gone");
    b.component = t->getComponentByTypeName(component);
    if (!b.component) return refused("\"" + t->name + "\" has no " + component);
    b.op = b.component->type().op(method);
    if (!b.op) return refused(component + " has no operation " + method);
    // The loader checked the argument; one set since then is still refused rather than narrowed.
    if (std::string why = parseOpArg(b.op->arg, arg, &b.arg); !why.empty()) return refused(why);
    return b;
}

std::string Button::handler(bool* ok) const {
    const Binding b = bind();
    *ok = b.op != nullptr;
    return b.op ? component + "." + method : b.why;
}

bool Button::press() {
    // Taps come in the middle of a battle: nothing is built unless the press fails.
    Binding b = bind();
    if (!b.op) {
        // An empty reason means no binding, which fails without a log line.
        if (!b.why.empty()) engine().log().write("button \"" + object().name + "\": " + b.why);
        return false;
    }
    // The result is true once the operation has been run this way; nothing the operation returns
    // is looked at.
    engine().runCallback(*b.component, [&] { b.op->call(*b.component, b.arg); });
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
    // The two label kinds are tested independently, so an object with both gets the text in both.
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

// Reports the descendants of o, whose own placement is `at`. A child's local position is scaled by
// its parent's folded scale: under a parent at x = 100 with scale 2, a child at local x = 30 lies
// at 160. Rotation plays no part.
void walkUiUnder(const Object& o, const UiPlacement& at,
                 const std::function<void(const Object&, const UiPlacement&)>& fn) {
    for (const ObjectRef& r : o.children()) {
        const Object* c = r.get();
        // An inactive child ends the walk there, so its whole subtree is left out.
        if (!c || !c->activeInHierarchy()) continue;
        UiPlacement p{{at.centre.x + at.scale.x * c->localPosition().x,
                       at.centre.y + at.scale.y * c->localPosition().y},
                      {at.scale.x * c->localScale().x, at.scale.y * c->localScale().y}};
        // Called before descending, which is what puts a parent beneath its children in paint
        // order.
        fn(*c, p);
        walkUiUnder(*c, p, fn);
    }
}

// Searches down to the first canvas on each branch. The canvas object itself is not passed to fn,
// so an image or button placed directly on it yields no element.
void findCanvases(const Object& o, const std::function<void(const Object&, const UiPlacement&)>& fn) {
    if (!o.activeInHierarchy()) return;
    if (o.getComponent<Canvas>()) {
        // The canvas is the screen itself: its own transform places nothing.
        walkUiUnder(o, UiPlacement{}, fn);
        // Stopping here keeps a canvas nested in this one from being walked a second time; it
        // counts as an ordinary UI object.
        return;
    }
    for (const ObjectRef& r : o.children())
        if (const Object* c = r.get()) findCanvases(*c, fn);
}

}  // namespace

void walkUi(const Engine& engine, const std::function<void(const Object&, const UiPlacement&)>& fn) {
    for (Object* root : engine.roots()) findCanvases(*root, fn);
}

// Edges count as inside. The absolute values let a mirrored size such as -100 still reach 50 each
// way, and the tests above zero keep a collapsed element from being hit at its exact centre.
bool UiElement::holds(Vec2 p) const {
    const float hw = 0.5f * std::fabs(size.x), hh = 0.5f * std::fabs(size.y);
    return hw > 0 && hh > 0 && std::fabs(p.x - centre.x) <= hw && std::fabs(p.y - centre.y) <= hh;
}

void forEachUiElement(const Engine& engine, const std::function<void(const UiElement&)>& fn) {
    walkUi(engine, [&fn](const Object& o, const UiPlacement& at) {
        for (const auto& c : o.components()) {
            // The walk has checked only that the object is active; each component's own flag is
            // checked here.
            if (!c->enabled) continue;
            Vec2 size;
            if (auto* i = dynamic_cast<const Image*>(c.get()))
                size = i->size;
            else if (auto* t = dynamic_cast<const Text*>(c.get()))
                size = t->size;
            else if (auto* b = dynamic_cast<const Button*>(c.get()))
                size = b->size;
            else
                continue;
            fn({&o, c.get(), at.centre, {size.x * at.scale.x, size.y * at.scale.y}, at.scale});
        }
    });
}

void uiElements(const Engine& engine, std::vector<UiElement>& out) {
    out.clear();
    forEachUiElement(engine, [&out](const UiElement& e) { out.push_back(e); });
}

std::vector<UiElement> uiElements(const Engine& engine) {
    std::vector<UiElement> out;
    uiElements(engine, out);
    return out;
}

// The climb stops before looking at the canvas object's own buttons. Only `enabled` is tested, so
// a non-interactable button still receives the tap, and press() then refuses it instead of a
// button further up getting it.
Button* buttonOf(const Object& o) {
    for (const Object* p = &o; p && !p->getComponent<Canvas>(); p = p->parent())
        for (Button* b : p->getComponents<Button>())
            if (b->enabled) return b;
    return nullptr;
}

namespace {

// The first hit from the back decides alone: if it belongs to no button the answer is null, and
// elements beneath are not tried.
Button* topmostAt(const std::vector<UiElement>& elements, Vec2 p) {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        if (it->holds(p)) return buttonOf(*it->object);
    return nullptr;
}

}  // namespace

Button* buttonAt(const Engine& engine, Vec2 point) {
    // Taps come every frame of a battle: the walk keeps the last element that holds the point (the
    // topmost), with no list built.
    const Screen& s = engine.screen();
    struct Hit {
        // The tap measured from the canvas centre instead of the lower-left corner: on a 1280 by
        // 720 screen, (640, 360) becomes (0, 0).
        Vec2 p;
        const Object* top = nullptr;
    } hit{{point.x - 0.5f * float(s.width), point.y - 0.5f * float(s.height)}};
    forEachUiElement(engine, [&hit](const UiElement& e) {
        if (e.holds(hit.p)) hit.top = e.object;
    });
    return hit.top ? buttonOf(*hit.top) : nullptr;
}

Button* backButton(const Engine& engine) {
    const std::vector<UiElement> elements = uiElements(engine);
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        auto* b = dynamic_cast<const Button*>(it->part);
        // `enabled` needs no test, since the list holds only enabled components.
        if (!b || !b->back || !b->interactable) continue;
        Button* reached = topmostAt(elements, it->centre);
        // The element on top may be the button's own label, as the climb from it still ends at b.
        // When something else covers the centre, the search goes on to the next `back` button
        // below.
        if (reached == b) return reached;
    }
    return nullptr;
}

}  // namespace eng
