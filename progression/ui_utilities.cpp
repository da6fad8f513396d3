#include "progression/ui_utilities.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/bits.h"
#include "platform/display.h"

using eng::Object;

namespace {

// The renderer that draws an object's mesh: a mesh renderer, or else its 3-D text.
eng::Renderer* meshRendererOf(const Object& o) {
    if (auto* m = o.getComponent<eng::MeshRenderer>()) return m;
    return o.getComponent<eng::TextMesh>();
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

// --- newLineText -----------------------------------------------------------------------------------

void newLineText::describe(eng::TypeBuilder<newLineText>&) {}

std::string newLineText::Convert(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '*') {
            out += '\n';
        } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Runs on the first frame rather than on load, so that texts other components set on load or start
// are converted too.
void newLineText::onFrame() {
    if (auto* t = object().getComponent<eng::Text>()) t->text = Convert(t->text);
    engine().destroy(this);
}

REGISTER_COMPONENT(newLineText);

// --- translateLanguages ----------------------------------------------------------------------------

void translateLanguages::describe(eng::TypeBuilder<translateLanguages>& b) {
    b.field("rus", &translateLanguages::rus)
        .field("Oman", &translateLanguages::Oman)
        .field("France", &translateLanguages::France)
        .field("Vietnam", &translateLanguages::Vietnam)
        .field("Brazil", &translateLanguages::Brazil)
        .field("canvass", &translateLanguages::canvass);
}

const std::string* translateLanguages::textFor(const std::string& language) const {
    // Platforms name the language in full ("Russian") or by code, with or without a region
    // ("ru", "pt-BR", "pt_BR", "Portuguese (Brazil)"): only the base language counts.
    std::string base = lower(language.substr(0, language.find_first_of("-_ (")));
    struct Entry {
        const char* name;
        const char* code;
        const std::string translateLanguages::*text;
    };
    static const Entry table[] = {
        {"russian", "ru", &translateLanguages::rus},       {"arabic", "ar", &translateLanguages::Oman},
        {"french", "fr", &translateLanguages::France},     {"vietnamese", "vi", &translateLanguages::Vietnam},
        {"portuguese", "pt", &translateLanguages::Brazil},
    };
    for (const Entry& e : table)
        if (base == e.name || base == e.code) return &(this->*e.text);
    return nullptr;
}

void translateLanguages::onLoad() {
    const std::string* chosen = textFor(engine().input().systemLanguage());
    if (!chosen || chosen->empty()) return;
    std::string text = newLineText::Convert(*chosen);
    if (canvass) {
        if (auto* t = object().getComponent<eng::Text>()) t->text = text;
    } else {
        if (auto* t = object().getComponent<eng::TextMesh>()) t->text = text;
    }
}

REGISTER_COMPONENT(translateLanguages);

// --- removeRender ----------------------------------------------------------------------------------

void removeRender::describe(eng::TypeBuilder<removeRender>&) {}

void removeRender::onLoad() {
    if (eng::Renderer* r = meshRendererOf(object())) r->enabled = false;
}

REGISTER_COMPONENT(removeRender);

// --- Rotate ----------------------------------------------------------------------------------------

void Rotate::describe(eng::TypeBuilder<Rotate>& b) {
    b.field("RotVector3", &Rotate::RotVector3);
}

void Rotate::onFrame() {
    // About the object's own axes: the turn is applied after (inside) its present rotation.
    const float dt = engine().time().frameTime;
    // Compared bit for bit: a rate of -0 turns by -0, not by the +0 kept.
    if (!eng::sameBits(dt, stepTime_) || !eng::sameBits(RotVector3, stepRate_)) {
        step_ = eng::Quat::euler(RotVector3 * dt);
        stepTime_ = dt;
        stepRate_ = RotVector3;
    }
    object().setLocalRotation((object().localRotation() * step_).normalized());
}

REGISTER_COMPONENT(Rotate);

// --- TileMove --------------------------------------------------------------------------------------

void TileMove::describe(eng::TypeBuilder<TileMove>&) {}

void TileMove::onFrame() {
    if (auto* s = object().getComponent<eng::SpriteRenderer>()) s->size.y += engine().time().frameTime;
}

REGISTER_COMPONENT(TileMove);

// --- OnTextLayer -----------------------------------------------------------------------------------

void OnTextLayer::describe(eng::TypeBuilder<OnTextLayer>& b) {
    b.field("Order", &OnTextLayer::Order);
}

void OnTextLayer::onStart() {
    if (Order == 0) Order = 600;
    if (eng::Renderer* r = meshRendererOf(object())) r->sortingOrder = Order;
}

REGISTER_COMPONENT(OnTextLayer);

REGISTER_COMPONENT(InfoText);
