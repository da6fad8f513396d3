// The display model: what a window would draw and play, kept as plain data so that it runs headless
// and a client backend can draw it. Meshes are named primitives ("box", "sphere", "cylinder", "cone",
// "tube" (a cylinder without caps), "ring" (a flat ring in x-z, 1 across, its hole 0.96 across), "plane",
// "quad") or a mesh file under assets/.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/registry.h"

namespace eng {

class Camera : public Component {
public:
    float fieldOfView = 60;  // vertical, degrees
    bool orthographic = false;
    float orthographicSize = 5;  // half the view's height, world units
    float nearClip = 0.3f;
    float farClip = 1000;
    Color background{0.2f, 0.4f, 0.6f, 1};
    static void describe(TypeBuilder<Camera>& b);
};

// Base of everything that draws: tracks whether the main camera sees it.
class Renderer : public Component {
public:
    int32_t sortingOrder = 0;
    // Whether the main camera sees it now (worked out on demand; the per-frame test that raises the
    // visibility callbacks runs only where a component listens for them).
    bool isVisible() const;
    // Radius used by the view test, in units of the object's largest scale axis.
    float boundsRadius = 1;
    template <class T>
    static void describeBase(TypeBuilder<T>& b) {
        b.field("enabled", &Component::enabled)
            .field("sortingOrder", &Renderer::sortingOrder)
            .field("boundsRadius", &Renderer::boundsRadius);
    }

private:
    friend class Engine;
    bool visible_ = false;
};

class MeshRenderer : public Renderer {
public:
    std::string mesh = "box";
    Color color;
    // This renderer's own material values ("_Metallic", "_Glossiness", ...): every renderer holds its
    // own copy, so changing one never changes the template's.
    std::map<std::string, float> material;
    float getFloat(const std::string& prop) const;
    void setFloat(const std::string& prop, float v) { material[prop] = v; }
    static void describe(TypeBuilder<MeshRenderer>& b);
};

class SpriteRenderer : public Renderer {
public:
    std::string sprite;
    Color color;
    Vec2 size{1, 1};  // drawn size, world units
    static void describe(TypeBuilder<SpriteRenderer>& b);
};

// 3-D text drawn in the world.
class TextMesh : public Renderer {
public:
    std::string text;
    Color color;
    float characterSize = 1;
    static void describe(TypeBuilder<TextMesh>& b);
};

class Animator : public Component {
public:
    std::string controller;
    std::map<std::string, bool> bools;
    void setBool(const std::string& n, bool v) { bools[n] = v; }
    bool getBool(const std::string& n) const;
    static void describe(TypeBuilder<Animator>& b);
};

// UI elements. A UI object's local position under the canvas is in screen pixels (origin at the
// canvas centre, y up); `size` is its rectangle.
class Text : public Component {
public:
    std::string text;
    Color color;
    int32_t fontSize = 32;
    Vec2 size{200, 50};
    static void describe(TypeBuilder<Text>& b);
};

class Image : public Component {
public:
    std::string sprite;
    Color color;
    float fillAmount = 1;  // 0..1, for bars
    Vec2 size{100, 100};
    static void describe(TypeBuilder<Image>& b);
};

// A button calls one registered operation of a component when pressed, with an optional fixed argument.
class Button : public Component {
public:
    bool interactable = true;
    Vec2 size{100, 100};
    ObjectRef target;              // the object whose component is called
    std::string component;         // its component type name
    std::string method;            // the operation
    std::string argType = "none";  // "none", "string", "int" or "float"
    std::string arg;               // the fixed argument, as written
    bool back = false;             // the back key (Escape, Android's back) presses it when on top
    // Calls the bound operation; false (and a log line) when it cannot.
    bool press();
    // What a press would call ("Component.method"), or why it would call nothing ("" for a button
    // with no binding).
    std::string handler(bool* ok) const;

private:
    struct Binding {
        Component* component = nullptr;
        const OpInfo* op = nullptr;  // null: nothing to call, for the reason in `why` ("" for no binding)
        OpArg arg;
        std::string why;
    };
    Binding bind() const;

public:
    static void describe(TypeBuilder<Button>& b);
};

class AudioSource : public Component {
public:
    std::string clip;
    float volume = 1;
    bool loop = false;
    bool playOnLoad = false;
    void play();
    int32_t playCount = 0;  // how often it was started (the client plays; tests count)
    void onLoad() override;
    static void describe(TypeBuilder<AudioSource>& b);
};

// Lays its active children out in rows of `columns` cells, in child order, after every frame (so
// items cloned into it at run time are placed before they are drawn). The first cell's centre is the
// object's own origin; cells run right, then rows down.
class GridLayout : public Component {
public:
    Vec2 cellSize{100, 100};  // pixels
    Vec2 spacing{0, 0};       // pixels between cells
    int32_t columns = 1;      // cells per row; below 1 counts as 1
    void onAfterFrame() override;
    static void describe(TypeBuilder<GridLayout>& b);
};

// Marks the canvas root of the UI.
class Canvas : public Component {
public:
    static void describe(TypeBuilder<Canvas>&) {}
};

struct Screen {
    int width = 1280;
    int height = 720;
    float aspect() const { return height > 0 ? float(width) / float(height) : 1.0f; }
};

// Where a UI object lies: its centre in screen pixels from the canvas centre (y up), and the scale
// folded down from the canvas (a panel folded to scale 0 has no area).
struct UiPlacement {
    Vec2 centre;
    Vec2 scale{1, 1};
};
// The UI objects under every active canvas, in drawing order (a parent before its children, siblings in
// their order, canvases in scene order), so a later one is drawn over an earlier one.
void walkUi(const Engine& engine, const std::function<void(const Object&, const UiPlacement&)>& fn);

// One UI element as it lies on the screen: an enabled image, text or button of an object under a
// canvas, its centre in screen pixels from the canvas centre (y up) and its rectangle's size, scale
// folded in. A text's rectangle is its layout box; a button's is its hit area, which is not drawn.
struct UiElement {
    const Object* object = nullptr;
    const Component* part = nullptr;  // an Image, a Text or a Button
    Vec2 centre;
    Vec2 size;   // may be negative along a mirrored axis
    Vec2 scale;  // folded down from the canvas (a text's glyphs are drawn at its font size times this)
    bool holds(Vec2 p) const;
};
// The one order of the UI: elements in the order they are painted (within an object, its components
// in order). The painter draws them in this order and a click goes to the last one that holds it, so
// whatever is drawn on top takes the click.
void forEachUiElement(const Engine& engine, const std::function<void(const UiElement&)>& fn);
// The same, as a list (`out` is cleared and refilled, keeping its storage).
void uiElements(const Engine& engine, std::vector<UiElement>& out);
std::vector<UiElement> uiElements(const Engine& engine);
// The nearest enabled button on the object or above it in the hierarchy, below the canvas.
Button* buttonOf(const Object& o);
// The button a tap at `point` (screen pixels from the lower-left corner, y up) lands on: the topmost UI
// element whose rectangle holds the point takes the tap, and buttonOf it receives it. Null when the tap
// lands on no element or the element is under no button.
Button* buttonAt(const Engine& engine, Vec2 point);
// The button the back key presses: the topmost enabled, interactable button marked `back` that a tap
// at its own centre reaches (one under a panel is not pressed through it). Null when there is none.
Button* backButton(const Engine& engine);

// Null-safe steps for the game's UI code: a missing object makes the step do nothing.
// The text of the object's UI label and of its 3-D text, where it has them; false when it has neither
// (or is absent), so a caller can log what is missing.
bool setLabelText(Object* o, const std::string& text);
// Activates or deactivates the object, when the handle still reads it.
void setActive(const ObjectRef& r, bool active);
// Plays the object's audio source, when it is there and has one.
void playAudio(Object* o);

}  // namespace eng
