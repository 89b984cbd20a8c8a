// Colour emoji sprites: registration, the byte cap when admitting and when
// rendering again at a new size, and the sprites as coloured glyphs of the
// main font in an ImGui atlas (no renderer; the atlas owns its pixels).
#include "launcher/shell/launcher_emoji_atlas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_neighbours.h"

namespace {

int s_renders = 0;

}  // namespace

// A square sprite of the asked size, red for "R", green otherwise; "X"
// cannot be rendered. The program links with --wrap for both, so the sprite
// cache calls these in place of the font back-end.
extern "C" int32_t __wrap_dorvik_emoji_render(const char* sequence, size_t length, int32_t px, EmojiImage* out) {
    ++s_renders;
    *out = EmojiImage{0, 0, nullptr};
    if (length == 1 && sequence[0] == 'X') return 0;
    const size_t bytes = static_cast<size_t>(px) * static_cast<size_t>(px) * 4;
    out->pixels = static_cast<uint8_t*>(std::malloc(bytes));
    for (size_t i = 0; i < bytes; i += 4) {
        const bool red = sequence[0] == 'R';
        out->pixels[i] = red ? 255 : 0;
        out->pixels[i + 1] = red ? 0 : 255;
        out->pixels[i + 2] = 0;
        out->pixels[i + 3] = 255;
    }
    out->width = out->height = px;
    return 1;
}
extern "C" void __wrap_dorvik_emoji_free(EmojiImage* image) {
    std::free(image->pixels);
    *image = EmojiImage{0, 0, nullptr};
}

namespace {

class EmojiAtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_emoji_reset_for_test();
        s_renders = 0;
    }
    void TearDown() override { launcher_emoji_reset_for_test(); }
    static uint32_t sprite(const char* s) { return launcher_emoji_sprite(s, std::strlen(s)); }
};

}  // namespace

TEST_F(EmojiAtlasTest, SequencesGetOneCodepointEachAndFailuresAreRemembered) {
    EXPECT_EQ(sprite("R"), 0u) << "sprites are off until the fonts give a size";
    EXPECT_EQ(launcher_emoji_sprite_count(), 0);
    launcher_emoji_set_pixel_size(16);
    EXPECT_EQ(sprite("R"), kEmojiFirstCodepoint);
    EXPECT_TRUE(launcher_emoji_atlas_dirty());
    EXPECT_EQ(sprite("G"), kEmojiFirstCodepoint + 1);
    EXPECT_EQ(sprite("R"), kEmojiFirstCodepoint) << "the same sequence keeps its sprite";
    EXPECT_EQ(sprite("X"), 0u);
    const int renders = s_renders;
    EXPECT_EQ(sprite("X"), 0u);
    EXPECT_EQ(s_renders, renders) << "a failed render is not tried again";
    EXPECT_EQ(launcher_emoji_sprite_count(), 3);
    EXPECT_EQ(launcher_emoji_sprite_bytes(), 2u * 16 * 16 * 4);
}

TEST_F(EmojiAtlasTest, SpritesStopAtTheByteCap) {
    // 600 x 600 sprites take 1,440,000 bytes each: the sixth is still
    // admitted (7,200,000 held before it), the seventh is not.
    launcher_emoji_set_pixel_size(600);
    const char* names[] = {"A", "B", "C", "D", "E", "F"};
    for (const char* n : names) EXPECT_NE(sprite(n), 0u) << n;
    EXPECT_EQ(launcher_emoji_sprite_bytes(), 6u * 1440000u);
    EXPECT_GT(launcher_emoji_sprite_bytes(), kEmojiMaxBytes);
    EXPECT_EQ(sprite("G"), 0u);
    EXPECT_EQ(launcher_emoji_sprite_count(), 6) << "no entry for a refused sequence";
    // At 800 (2,560,000 each) only the first four are rendered again.
    launcher_emoji_set_pixel_size(800);
    EXPECT_EQ(launcher_emoji_sprite_bytes(), 4u * 2560000u);
    EXPECT_NE(sprite("D"), 0u);
    EXPECT_EQ(sprite("E"), 0u);
    EXPECT_EQ(sprite("F"), 0u);
    launcher_emoji_set_pixel_size(0);
    EXPECT_EQ(sprite("A"), 0u) << "size 0 turns sprites off";
}

TEST_F(EmojiAtlasTest, SpritesAreColouredGlyphsOfTheMainFont) {
    launcher_emoji_set_pixel_size(16);
    const uint32_t red = sprite("R");
    ASSERT_NE(red, 0u);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // glyphs load on demand, as with the GL back end
    ImFontConfig cfg;
    cfg.SizePixels = 16.0f;
    ImFont* main = io.Fonts->AddFontDefault(&cfg);
    launcher_emoji_add_to_font(io.Fonts, 16.0f);
    EXPECT_FALSE(launcher_emoji_atlas_dirty());
    ImGui::NewFrame();
    ImFontBaked* baked = main->GetFontBaked(16.0f);
    const ImFontGlyph* g = baked->FindGlyphNoFallback(static_cast<ImWchar>(red));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Colored);
    EXPECT_FLOAT_EQ(g->AdvanceX, 17.0f) << "width + 1";
    EXPECT_FLOAT_EQ(g->X1 - g->X0, 16.0f);
    EXPECT_FLOAT_EQ(g->Y0, 0.0f) << "centred on the font size";
    ImFontAtlasRect rect;
    ASSERT_TRUE(io.Fonts->GetCustomRect(g->PackId, &rect));
    ImTextureData* tex = io.Fonts->TexData;
    ASSERT_EQ(tex->Format, ImTextureFormat_RGBA32);
    const auto* px = static_cast<const unsigned char*>(tex->GetPixelsAt(rect.x + 3, rect.y + 5));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[3], 255);
    // A code point past the sprites stays unknown to the sprite source.
    EXPECT_EQ(baked->FindGlyphNoFallback(static_cast<ImWchar>(red + 5)), nullptr);
    ImGui::Render();
    ImGui::DestroyContext();
}
