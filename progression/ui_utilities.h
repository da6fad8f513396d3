// Small components that scenes attach to text labels, 3-D texts and decorations. Each works on its own
// object from its engine callbacks; none is called by other components.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

// On its first frame converts the line breaks of its object's UI text label, then removes itself.
class newLineText : public eng::Component {
public:
    static void describe(eng::TypeBuilder<newLineText>& b);
    void onFrame() override;

    // The game's line-break conversion: "*" and the two characters "\n" each become a line break.
    static std::string Convert(const std::string& text);
};

// On load replaces its object's text by the one for the device's system language, when one is given.
class translateLanguages : public eng::Component {
public:
    std::string rus;       // Russian
    std::string Oman;      // Arabic
    std::string France;    // French
    std::string Vietnam;   // Vietnamese
    std::string Brazil;    // Portuguese
    bool canvass = false;  // true: a UI text label; false: a 3-D text

    static void describe(eng::TypeBuilder<translateLanguages>& b);
    void onLoad() override;

    // The field for a system language name ("Russian", "ru", "pt-BR", ...), or null for any other.
    const std::string* textFor(const std::string& language) const;
};

// On load hides its object's mesh renderer; the object stays active.
class removeRender : public eng::Component {
public:
    static void describe(eng::TypeBuilder<removeRender>& b);
    void onLoad() override;
};

// Turns its object about its own axes.
class Rotate : public eng::Component {
public:
    eng::Vec3 RotVector3;  // degrees per second about the object's own x, y and z

    static void describe(eng::TypeBuilder<Rotate>& b);
    void onFrame() override;

private:
    // A frame's turn, worked out again only when the rate or the frame time changes.
    eng::Quat step_;
    eng::Vec3 stepRate_;
    float stepTime_ = -1;
};

// Lets the drawn height of its tiled sprite grow by one world unit per second.
class TileMove : public eng::Component {
public:
    static void describe(eng::TypeBuilder<TileMove>& b);
    void onFrame() override;
};

// On start sets the drawing order of its object's 3-D text, so that it is drawn above sprites.
class OnTextLayer : public eng::Component {
public:
    int32_t Order = 0;  // drawing order; 0 means 600

    static void describe(eng::TypeBuilder<OnTextLayer>& b);
    void onStart() override;
};

// Marks the message plane; no behaviour of its own.
class InfoText : public eng::Component {
public:
    static void describe(eng::TypeBuilder<InfoText>&) {}
};
