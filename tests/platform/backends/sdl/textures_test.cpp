// Every sprite the scenes name is drawn as what it is: a picture (an icon file made by the build, or a
// portrait of a template the scene holds) or a shape that assets/sprites.json declares, never the
// rectangle that stands in for a sprite nobody drew.
#include "platform/backends/sdl/textures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/backends/sdl/painter.h"
#include "platform/display.h"
#include "support/test_world.h"

namespace fs = std::filesystem;

namespace {

const std::string kSource = NAVAL_SOURCE_DIR;

// Sprite names anywhere in a scene file: images and sprite renderers ("sprite"), the shop's icons of
// the ship and captain templates ("Icon"), the skill buttons' lists ("SkillIco").
void spriteNames(const nlohmann::json& v, const std::string& file, std::map<std::string, std::string>& out) {
    if (v.is_object()) {
        for (auto& [k, x] : v.items()) {
            if ((k == "sprite" || k == "Icon") && x.is_string() && !x.get<std::string>().empty())
                out.emplace(x.get<std::string>(), file);
            if (k == "SkillIco" && x.is_array())
                for (auto& s : x)
                    if (s.is_string()) out.emplace(s.get<std::string>(), file);
            spriteNames(x, file, out);
        }
    } else if (v.is_array()) {
        for (auto& x : v) spriteNames(x, file, out);
    }
}

std::map<std::string, std::string> sceneSprites() {
    std::map<std::string, std::string> out;
    for (const fs::path& dir : {fs::path(kSource) / "scenes", fs::path(kSource) / "scenes" / "templates"})
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".json") {
                std::ifstream in(e.path());
                spriteNames(nlohmann::json::parse(in), e.path().filename().string(), out);
            }
    return out;
}

TEST(Pictures, EverySpriteTheScenesNameIsAPictureOrADeclaredShape) {
    const auto shapes = eng::sdl::loadSpriteShapes(kSource + "/assets/sprites.json");
    const auto pictures = eng::sdl::loadPictureList(kSource + "/assets/icons/icons.json",
                                                    std::string(NAVAL_BINARY_DIR) + "/icons");
    // The portraits' templates, as the menu (the scene with the shop) holds them.
    TestWorld w;
    w.e().loadSceneNow("Menu");

    const auto used = sceneSprites();
    ASSERT_GT(used.size(), 30u);
    for (const auto& [sprite, file] : used) {
        SCOPED_TRACE("sprite \"" + sprite + "\" of " + file);
        auto pic = pictures.find(sprite);
        const bool shape = shapes.count(sprite) > 0;
        ASSERT_NE(shape, pic != pictures.end()) << "needs exactly one of a picture and a declared shape";
        if (shape) continue;
        if (!pic->second.portrait.empty()) {
            const eng::Object* t = w.e().templateById(pic->second.portrait);
            ASSERT_NE(t, nullptr) << "no template \"" << pic->second.portrait << "\" in the menu";
            EXPECT_FALSE(t->getComponentsInChildren<eng::MeshRenderer>(true).empty());
            continue;
        }
        // An icon: a square picture with a drawn glyph, neither empty nor one flat colour.
        eng::sdl::Rgba image;
        std::string why;
        ASSERT_TRUE(eng::sdl::readPng(pic->second.file, &image, &why)) << why;
        EXPECT_EQ(image.width, image.height);
        EXPECT_GE(image.width, 128);
        size_t opaque = 0;  // drawn pixels (a badge may be see-through)
        std::set<int> colours;
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            if (image.pixels[i + 3] < 128) continue;
            ++opaque;
            colours.insert(image.pixels[i] >> 4 << 8 | image.pixels[i + 1] >> 4 << 4 |
                           image.pixels[i + 2] >> 4);
        }
        const size_t n = image.pixels.size() / 4;
        EXPECT_GT(opaque, n / 10);
        EXPECT_LT(opaque, n * 95 / 100);
        EXPECT_GE(colours.size(), 2u);
    }
    // No picture is listed that no scene names (a renamed sprite would leave its picture behind).
    for (const auto& [sprite, spec] : pictures) EXPECT_TRUE(used.count(sprite)) << sprite;
}

TEST(Pictures, AListEntryThatIsNotExactlyAnIconOrAPortraitIsRefusedByName) {
    const fs::path dir = fs::path(NAVAL_BINARY_DIR) / "pictures_test";
    fs::create_directories(dir);
    for (const char* entry : {R"({"icon": "cannon", "portrait": "model0"})", R"({"color": "#FFFFFF"})",
                              R"({"icon": 3})", R"("cannon")"}) {
        SCOPED_TRACE(entry);
        std::ofstream(dir / "list.json")
            << R"({"pictures": {"ok": {"icon": "cannon"}, "bad": )" << entry << "}}";
        try {
            eng::sdl::loadPictureList((dir / "list.json").string(), "icons");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("list.json: sprite \"bad\""), std::string::npos) << e.what();
        }
    }
}

}  // namespace
