// The on-screen display: toast lifetime, the text layout, the volume bar,
// the layout scale, the REC marker and the overlays drawn onto a renderer.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/host/fake_clock.h"
#include "host/frame/on_screen_display.h"
#include "host/savestate/savestate_panel.h"

std::vector<std::string> osd_layout_text(const std::string& text, int32_t* height);

namespace {

class OnScreenDisplay : public testing::Test {
  protected:
    ScopedFakeClock clock_;
    void SetUp() override { host_osd_reset_for_tests(); }
    // A hidden window on SDL's offscreen driver and its renderer.
    static void open_renderer(int width, int height, SDL_Window** w, SDL_Renderer** r) {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        *w = SDL_CreateWindow("t", width, height, SDL_WINDOW_HIDDEN);
        ASSERT_NE(*w, nullptr);
        *r = SDL_CreateRenderer(*w, nullptr);
        ASSERT_NE(*r, nullptr) << SDL_GetError();
    }
};

TEST_F(OnScreenDisplay, ToastLastsTwoSecondsAndANewOneReplacesIt) {
    host_osd_push("x", 0);
    clock_.advance_ms(1999);
    EXPECT_STREQ(host_osd_toast(), "x");
    host_osd_push("y", 0);
    EXPECT_STREQ(host_osd_toast(), "y");
    clock_.advance_ms(2000);
    EXPECT_EQ(host_osd_toast(), nullptr);
    EXPECT_EQ(host_osd_needs_present(), 1) << "one more present clears it from the screen";
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
    host_osd_push("", 5000);
    EXPECT_EQ(host_osd_toast(), nullptr) << "empty text is ignored";
}

TEST_F(OnScreenDisplay, TextLayout) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        int32_t height;
    };
    const std::string words39 = "aaaa bbbb cccc dddd eeee ffff gggg hhhhh";  // 40 chars, no ": "
    const Case cases[] = {
        {"Fast forward: off", {"Fast forward: off"}, 24},
        {words39.substr(0, 39), {"aaaa bbbb cccc dddd eeee ffff gggg", "hhhh"}, 44},
        {"Disc: the second disc of the set is not mounted",
         {"Disc:", "the second disc of the set is not", "mounted"},
         64},
        {"Menu:    ", {"Menu:    "}, 24},  // under 39 characters: one line as given
        // Punctuation beyond the font's ASCII: one look-alike per character,
        // so the note keeps its one line.
        {"Rewind is off \xE2\x80\x94 enable it in Settings", {"Rewind is off - enable it in Settings"}, 24},
        {"Loading\xE2\x80\xA6 \xE2\x80\x9C" "1280\xC3\x97" "960\xE2\x80\x9D \xE6\x97\xA5",
         {"Loading... \"1280x960\" ?"}, 24},
    };
    for (const Case& c : cases) {
        int32_t h = 0;
        EXPECT_EQ(osd_layout_text(c.text, &h), c.lines) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
    const std::string four = "Save: slot three was written to the cards";  // 41 chars
    int32_t h = 0;
    const std::vector<std::string> lines = osd_layout_text(four, &h);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Save:");
    EXPECT_EQ(h, 44);

    std::string long_text;
    while (long_text.size() < 200) long_text += "word ";
    long_text.resize(200);
    const std::vector<std::string> three = osd_layout_text(long_text, &h);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(three[2].substr(three[2].size() - 3), "...");
    EXPECT_LE(three[2].size(), 38u);
}

TEST_F(OnScreenDisplay, TextImageSizeAndDiagnosticsCut) {
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    EXPECT_EQ(host_osd_image(&px, &w, &h), 0);
    host_osd_push("Hello", 0);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 5 * 16 + 8);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(px[0], 0xFF202020u) << "background";
    // A note of three lines is an image three lines high.
    host_osd_push("Mounting \"demo.cue\" instead of \"demo.bin\" so the disc's 2 tracks (including CD audio) are "
                  "available.",
                  0);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(h, 3 * 20 + 4);
    host_osd_push("Hello", 0);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    const std::string fifty(50, 'd');
    EXPECT_EQ(host_osd_set_diagnostics(fifty.c_str(), nullptr), 1);
    EXPECT_EQ(host_osd_set_diagnostics(fifty.c_str(), ""), 0) << "unchanged";
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 37 * 16 + 8) << "diagnostics keep 37 characters";
    EXPECT_EQ(h, 2 * 16 + 8);
}

TEST_F(OnScreenDisplay, VolumeBar) {
    host_volume_set(1);
    EXPECT_EQ(host_volume_get(), 1);
    host_osd_show_volume(1, 0);
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 240);
    int white_rows = 0;
    for (int32_t y = 4; y < 236; ++y) white_rows += px[y * 32 + 16] == 0xFFFFFFFFu;
    EXPECT_EQ(white_rows, 2) << "(1 x 232 + 50) / 100";
    EXPECT_EQ(px[235 * 32 + 16], 0xFFFFFFFFu) << "the fill rises from the bottom";
    EXPECT_EQ(px[0], 0xFFE0E0E0u);

    EXPECT_EQ(host_volume_adjust(-150), 0);
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    EXPECT_EQ(px[235 * 32 + 16], 0xFF202020u) << "an empty bar";
    EXPECT_EQ(host_volume_adjust(500), 100);
    clock_.advance_ms(2000);
    EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 0);
}

TEST_F(OnScreenDisplay, ScaleAndMarginFollowTheTargetHeight) {
    struct Case {
        int32_t height, scale, margin;
    };
    for (const Case& c : {Case{0, 1, 8}, Case{479, 1, 8}, Case{480, 1, 8}, Case{1080, 2, 16},
                          Case{4320, 8, 64}, Case{8640, 8, 64}}) {
        int32_t k = 0, m = 0;
        host_osd_layout(c.height, &k, &m);
        EXPECT_EQ(k, c.scale) << c.height;
        EXPECT_EQ(m, c.margin) << c.height;
    }
}

TEST_F(OnScreenDisplay, RecMarkerGeometry) {
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    EXPECT_EQ(host_osd_rec_image(&px, &w, &h), 0);
    host_osd_set_rec(1);
    ASSERT_EQ(host_osd_rec_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 72);
    ASSERT_EQ(h, 16);
    const uint32_t red = 0xFFE8262Au;
    auto at = [&](int x, int y) { return px[y * 72 + x]; };
    EXPECT_EQ(at(3, 0), 0u);
    EXPECT_EQ(at(4, 0), red);
    EXPECT_EQ(at(11, 15), red);
    EXPECT_EQ(at(12, 15), 0u);
    EXPECT_EQ(at(1, 2), 0u);
    EXPECT_EQ(at(2, 3), red);
    EXPECT_EQ(at(0, 4), red);
    EXPECT_EQ(at(15, 11), red);
    EXPECT_EQ(at(16, 8), 0u) << "the gap before the word";
    int word = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 24; x < 72; ++x) word += at(x, y) == red;
    EXPECT_GT(word, 0) << "REC drawn from x = 24";
    host_osd_set_rec(0);
    EXPECT_EQ(host_osd_needs_present(), 1);
}

// Drawn onto an SDL renderer: the toast's box at the margin, scaled by 2 on
// a 960-line target, the volume bar at the right edge.
TEST_F(OnScreenDisplay, DrawsOntoTheRendererAtTheMarginAndScale) {
    SDL_Window* w = nullptr;
    SDL_Renderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_renderer(1280, 960, &w, &r));
    SDL_SetRenderDrawColor(r, 0, 0, 255, 255);
    SDL_RenderClear(r);
    host_osd_push("Hi", 0);
    host_osd_show_volume(100, 0);
    host_osd_draw_sdl(r);
    SDL_Surface* shot = SDL_RenderReadPixels(r, nullptr);
    ASSERT_NE(shot, nullptr);
    SDL_Surface* px = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(shot);
    ASSERT_NE(px, nullptr);
    auto at = [&](int x, int y) {
        return static_cast<const uint32_t*>(px->pixels)[y * (px->pitch / 4) + x] & 0xFFFFFFu;
    };
    // k = 2, m = 16: the 40 x 24 toast image covers 16..95 x 16..63.
    EXPECT_EQ(at(15, 15), 0x0000FFu) << "outside the margin";
    EXPECT_EQ(at(17, 17), 0x202020u) << "the toast's background";
    EXPECT_EQ(at(94, 62), 0x202020u);
    EXPECT_EQ(at(97, 40), 0x0000FFu) << "past the scaled image";
    // The 32 x 240 bar scaled by 2 at x = 1280 - 64 - 16, centred.
    EXPECT_EQ(at(1200, 480), 0xE0E0E0u) << "the bar's frame, 4 image pixels = 8 wide";
    EXPECT_EQ(at(1220, 480), 0xFFFFFFu) << "the full bar's fill";
    EXPECT_EQ(at(1199, 480), 0x0000FFu);
    SDL_DestroySurface(px);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The menu image is drawn anew when it changes in place (a notice on the
// open save-state panel), and only an open, opaque menu hides the picture.
TEST_F(OnScreenDisplay, MenuOverlayFollowsItsImageChangedInPlace) {
    SDL_Window* w = nullptr;
    SDL_Renderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_renderer(640, 480, &w, &r));
    SDL_SetRenderLogicalPresentation(r, 640, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    auto drawn_at = [&](int x, int y) {
        SDL_SetRenderDrawColor(r, 0, 0, 255, 255);
        SDL_RenderClear(r);
        host_osd_draw_sdl(r);
        const SDL_Rect one{x, y, 1, 1};
        SDL_Surface* shot = SDL_RenderReadPixels(r, &one);
        SDL_Surface* px = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888) : nullptr;
        SDL_DestroySurface(shot);
        const uint32_t v = px ? *static_cast<const uint32_t*>(px->pixels) & 0xFFFFFFu : 0xDEAD;
        SDL_DestroySurface(px);
        return v;
    };
    EXPECT_EQ(host_osd_menu_hides_picture(r), 0) << "closed";
    EXPECT_EQ(drawn_at(600, 450), 0x0000FFu);
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(host_osd_menu_hides_picture(r), 1);
    EXPECT_EQ(drawn_at(600, 450), 0x171B25u) << "the footer band";
    psx_savestate_menu_set_notice("SAVED");
    EXPECT_EQ(drawn_at(600, 450), 0x3A3218u) << "the notice band, drawn into the same canvas";
    psx_savestate_menu_set_notice(nullptr);
    psx_savestate_menu_set_state(0, 0);
    EXPECT_EQ(host_osd_menu_hides_picture(r), 0);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
