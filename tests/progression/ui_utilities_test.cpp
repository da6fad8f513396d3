// Text and decoration components: the line-break conversion, translations by system language,
// drawing order, and the per-frame decorations.
#include "progression/ui_utilities.h"

#include <gtest/gtest.h>

#include "platform/display.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// Sets its label's text on load, as the game's components do with computed texts.
class SetsTextOnLoad : public Component {
public:
    std::string value;
    static void describe(TypeBuilder<SetsTextOnLoad>& b) { b.field("value", &SetsTextOnLoad::value); }
    // Runs while the scene loads, so the label already holds this value when the first frame
    // starts. The result of getComponent is used unchecked, so the object must also carry a Text.
    void onLoad() override { object().getComponent<Text>()->text = value; }
};
REGISTER_COMPONENT(SetsTextOnLoad);

}  // namespace

// In these literals "\\n" is two characters, a backslash and the letter n, while "\n" is one real
// line break. Either marker gives one break of its own, so "a\\n*b" becomes a, two breaks, b. A
// backslash before another letter, as in "\\t stays", passes through unchanged.
TEST(LineBreaks, ConvertsAsterisksAndBackslashN) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"加速*充能", "加速\n充能"},
        {"双倍*攻击", "双倍\n攻击"},
        {"plain text", "plain text"},
        {"a\\nb", "a\nb"},
        {"**", "\n\n"},
        {"a\\n*b", "a\n\nb"},
        {"ends in \\", "ends in \\"},  // a lone backslash at the end is kept
        {"\\t stays", "\\t stays"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(newLineText::Convert(c.in), c.out) << c.in;
}

// The scene's own "scene*text" is overwritten during load. Finding the loaded value converted
// after one frame shows that the conversion reads the label then, and not a copy taken from the
// scene.
TEST(LineBreaks, NewLineTextConvertsOnFirstFrameThenRemovesItself) {
    TestWorld w;
    w.load(R"({"objects": [{"name": "label", "components": [
        {"type": "Text", "text": "scene*text"},
        {"type": "SetsTextOnLoad", "value": "升级*船只"},
        {"type": "newLineText"}]}]})");
    Object* label = w.find("label");
    EXPECT_EQ(label->getComponent<Text>()->text, "升级*船只");  // not before the first frame
    w.frames(1);
    EXPECT_EQ(label->getComponent<Text>()->text, "升级\n船只");
    EXPECT_EQ(label->getComponent<newLineText>(), nullptr);
    // Only the converter goes away: the object and its Text have to outlive it, or the label would
    // vanish with its text.
    ASSERT_NE(w.find("label"), nullptr);
    ASSERT_NE(label->getComponent<Text>(), nullptr);
}

// The canvass flag picks the one label that changes: true translates the Text, false the TextMesh,
// and the other keeps its scene text. Translations get line breaks too, so "Fran*çais" arrives on
// two lines. German, Chinese and English have no translation here and leave both labels alone.
TEST(Translations, ChoosesTextBySystemLanguage) {
    struct Case {
        const char* language;
        bool canvass;
        const char* uiText;    // expected UI label text after load
        const char* meshText;  // expected 3-D text after load
    } cases[] = {
        {"Russian", true, "Да\nНет", "mesh"}, {"ru", true, "Да\nНет", "mesh"},
        {"Arabic", true, "عربي", "mesh"},     {"French", false, "ui", "Fran\nçais"},
        {"Vietnamese", true, "Việt", "mesh"}, {"Portuguese", true, "Português", "mesh"},
        {"pt-BR", true, "Português", "mesh"}, {"German", true, "ui", "mesh"},
        {"Chinese", false, "ui", "mesh"},     {"English", true, "ui", "mesh"},
    };
    for (const Case& c : cases) {
        TestWorld w;
        // Set before the load, because the texts are checked without running a frame: the language
        // is already needed while the scene loads.
        w.e().input().setSystemLanguage(c.language);
        std::string canvass = c.canvass ? "true" : "false";
        w.load(R"({"objects": [{"name": "t", "components": [
            {"type": "Text", "text": "ui"}, {"type": "TextMesh", "text": "mesh"},
            {"type": "translateLanguages", "rus": "Да*Нет", "Oman": "عربي", "France": "Fran*çais",
             "Vietnam": "Việt", "Brazil": "Português", "canvass": )" +
               canvass + "}]}]}");
        Object* t = w.find("t");
        EXPECT_EQ(t->getComponent<Text>()->text, c.uiText) << c.language;
        EXPECT_EQ(t->getComponent<TextMesh>()->text, c.meshText) << c.language;
    }
}

// The scene gives a French text but no "rus", so a Russian system finds nothing to show and the
// label must not be blanked.
TEST(Translations, EmptyTranslationKeepsSceneText) {
    TestWorld w;
    w.e().input().setSystemLanguage("Russian");
    w.load(R"({"objects": [{"name": "t", "components": [
        {"type": "Text", "text": "开始"}, {"type": "translateLanguages", "France": "Début", "canvass": true}]}]})");
    EXPECT_EQ(w.find("t")->getComponent<Text>()->text, "开始");
}

// Only an exact zero is replaced. The -3 case keeps its sign, which a test for "zero or less"
// would break.
TEST(TextLayer, ZeroOrderMeans600) {
    struct Case {
        int order;
        int expected;
    } cases[] = {{5, 5}, {0, 600}, {-3, -3}};
    for (const Case& c : cases) {
        TestWorld w;
        w.load(R"({"objects": [{"name": "t", "components": [{"type": "TextMesh", "text": "x"},
                   {"type": "OnTextLayer", "Order": )" +
               std::to_string(c.order) + "}]}]}");
        w.frames(1);
        EXPECT_EQ(w.find("t")->getComponent<TextMesh>()->sortingOrder, c.expected) << c.order;
    }
}

TEST(Decorations, HideRotateAndGrow) {
    TestWorld w;
    w.load(R"({"objects": [
        {"name": "wall", "components": [{"type": "MeshRenderer"}, {"type": "SphereCollider"}, {"type": "removeRender"}]},
        {"name": "spin", "rotation": [0, 0, 90], "components": [{"type": "Rotate", "RotVector3": [0, 90, 0]}]},
        {"name": "tile", "components": [{"type": "SpriteRenderer", "size": [2, 3]}, {"type": "TileMove"}]}]})");
    Object* wall = w.find("wall");
    // Checked before any frame: the renderer is off as soon as the scene is loaded, while the
    // object itself stays active.
    EXPECT_FALSE(wall->getComponent<MeshRenderer>()->enabled);
    EXPECT_TRUE(wall->activeInHierarchy());

    // Sixty steps of 1/60 s make the per-second rates readable directly: RotVector3's 90 becomes a
    // quarter turn.
    w.frames(60, 1.0f / 60.0f);  // one second
    // 90 degrees about its own y axis, which the 90-degree roll has laid along world x: the nose
    // ends up along the rolled x axis, not along world x as a world-axis turn would give.
    Vec3 rolledX = Quat::euler(0, 0, 90).right();
    Vec3 fwd = w.find("spin")->forward();
    EXPECT_NEAR(fwd.x, rolledX.x, 1e-3);
    EXPECT_NEAR(fwd.y, rolledX.y, 1e-3);
    EXPECT_NEAR(fwd.z, rolledX.z, 1e-3);

    // Only the height grows, by one unit per second: 3 + 1 = 4, with a small tolerance for the
    // rounding of sixty additions. The width must stay at 2.
    Vec2 size = w.find("tile")->getComponent<SpriteRenderer>()->size;
    EXPECT_FLOAT_EQ(size.x, 2);
    EXPECT_NEAR(size.y, 4, 1e-4);
}
