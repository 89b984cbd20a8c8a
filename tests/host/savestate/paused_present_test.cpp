// One paused present on each renderer, read back from the X server (Xvfb;
// OpenGL on llvmpipe, Vulkan on lavapipe, SDL's renderer for the software
// path): the OpenGL and software paths present the held picture again, the
// Vulkan renderer a blank one, and each draws the rewind strip and the
// save-state panel the host hands out.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/frame/present_cadence.h"
#include "host/frame/software_present.h"
#include "host/savestate/savestate_menu.h"
#include "host/savestate/savestate_panel.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/machine/clock.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/rewind.h"
#include "vk_screen_capture.h"

namespace {

constexpr int kW = 640, kH = 480;
// The strip is 176 of 480 rows; fully up it starts at row 304.
constexpr int kStripTop = kH - 176;

struct Screen {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

bool near(uint32_t a, uint32_t b, int tolerance = 2) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// Pixels of the window that differ from the save-state panel's own image.
int differs_from_panel(const Screen& s) {
    const uint32_t* panel = nullptr;
    int32_t pw = 0, ph = 0;
    if (!psx_savestate_menu_overlay_image(&panel, &pw, &ph) || pw != s.w || ph != s.h) return -1;
    int n = 0;
    for (size_t i = 0; i < s.px.size(); ++i) n += near(s.px[i], panel[i] & 0xFFFFFFu) ? 0 : 1;
    return n;
}

class PausedPresent : public ::testing::Test {
  protected:
    static SDL_Window* open_window(SDL_WindowFlags flags, std::string* why) {
        if (!std::getenv("DISPLAY")) {
            *why = "no X display (run under run_headless.sh)";
            return nullptr;
        }
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
            *why = std::string("SDL video: ") + SDL_GetError();
            return nullptr;
        }
        SDL_Window* w = SDL_CreateWindow("quelvaron paused present", kW, kH, flags);
        if (!w) *why = std::string("SDL window: ") + SDL_GetError();
        return w;
    }
    void TearDown() override {
        savestate_menu_reset_for_tests();  // closed without a note
        psx_savestate_menu_set_state(0, 0);
        psx_rewind_panel_link()->slide = 0.0f;
    }
    // One pass of the paused loops' present with the strip fully up, then
    // with the save-state menu open; the guest does not run.
    void present_both(Screen* strip, Screen* panel) {
        const uint64_t cycles = psx_get_cycle_count();
        RewindPanelLink* link = psx_rewind_panel_link();
        link->slide = 1.0f;
        link->dirty = 1;
        paused_present(1000);
        *strip = capture();
        link->slide = 0.0f;
        savestate_menu_toggle(0);
        ASSERT_EQ(savestate_menu_open, 1);
        paused_present(1008);
        *panel = capture();
        EXPECT_EQ(psx_get_cycle_count(), cycles);
    }
    // The window as the X server shows it.
    virtual Screen capture() {
        Screen s;
        s.px = capture_x11_window(window_, &s.w, &s.h);
        return s;
    }
    SDL_Window* window_ = nullptr;
};

class PausedPresentGl : public PausedPresent {
  protected:
    void SetUp() override {
        static SDL_Window* window = nullptr;
        static std::string why;
        if (!window && why.empty()) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            window = open_window(SDL_WINDOW_OPENGL, &why);
            if (window && !gl_renderer_init_context(window)) why = "no OpenGL 3.3 context";
            if (!why.empty()) window = nullptr;
        }
        if (!window) GTEST_SKIP() << why;
        window_ = window;
        g_gl_active = true;
        g_vk_active = false;
    }
};

class PausedPresentVk : public PausedPresent {
  protected:
    void SetUp() override {
        static SDL_Window* window = nullptr;
        static std::string why;
        if (!window && why.empty()) {
            window = open_window(SDL_WINDOW_VULKAN, &why);
            vk_renderer_set_present_mode(0);
            if (window && !vk_renderer_init_context(window)) why = "no Vulkan device (lavapipe)";
            if (!why.empty()) window = nullptr;
        }
        if (!window) GTEST_SKIP() << why;
        window_ = window;
        g_gl_active = false;
        g_vk_active = true;
    }
    Screen capture() override {
        vk_renderer_sync_cpu();
        return PausedPresent::capture();
    }
};

class PausedPresentSw : public PausedPresent {
  protected:
    void SetUp() override {
        static SDL_Window* window = nullptr;
        static std::string why;
        if (!window && why.empty()) {
            window = open_window(0, &why);
            sdl_window = window;
            if (window && ensure_sw_sdl_present() != 0) why = "no SDL renderer";
            if (!why.empty()) window = nullptr;
        }
        if (!window) GTEST_SKIP() << why;
        window_ = window;
        g_gl_active = g_vk_active = false;
    }
};

}  // namespace

// The held picture (a CPU image, green) stays on screen above the strip;
// the strip and the panel replace what lies under them (the OpenGL
// presenter draws overlays without blending).
TEST_F(PausedPresentGl, HeldPictureUnderThePanels) {
    const std::vector<uint32_t> held(320 * 240, 0xFF20C040u);
    gl_renderer_present(held.data(), 320, 240, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    Screen strip, panel;
    present_both(&strip, &panel);
    ASSERT_EQ(strip.w, kW);
    ASSERT_EQ(strip.h, kH);
    for (int y : {0, 150, kStripTop - 1}) EXPECT_EQ(strip.at(320, y), 0x20C040u) << y;
    for (int y : {kStripTop + 60, kH - 40}) EXPECT_EQ(strip.at(600, y), 0x101218u) << y;
    EXPECT_EQ(differs_from_panel(panel), 0);
}

// No picture is held: the blank frame is black above the strip.
TEST_F(PausedPresentVk, BlankFrameUnderThePanels) {
    Screen strip, panel;
    present_both(&strip, &panel);
    ASSERT_EQ(strip.w, kW);
    ASSERT_EQ(strip.h, kH);
    for (int y : {0, 150, kStripTop - 1}) EXPECT_EQ(strip.at(320, y), 0x000000u) << y;
    for (int y : {kStripTop + 60, kH - 40}) EXPECT_TRUE(near(strip.at(600, y), 0x101218u)) << std::hex << strip.at(600, y);
    EXPECT_EQ(differs_from_panel(panel), 0);
}

// SDL's renderer blends the translucent strip over the held picture:
// 0xE0 of (0x10, 0x12, 0x18) and 0x1F of (0x20, 0xC0, 0x40), over 255,
// gives (18, 39, 29).
TEST_F(PausedPresentSw, HeldPictureUnderThePanels) {
    const std::vector<uint32_t> held(320 * 240, 0xFF20C040u);
    software_present_image(held.data(), 320, 240, true, false, 0, 0);
    Screen strip, panel;
    present_both(&strip, &panel);
    ASSERT_EQ(strip.w, kW);
    ASSERT_EQ(strip.h, kH);
    for (int y : {0, 150, kStripTop - 1}) EXPECT_EQ(strip.at(320, y), 0x20C040u) << y;
    for (int y : {kStripTop + 60, kH - 40}) EXPECT_TRUE(near(strip.at(600, y), 0x12271Du)) << std::hex << strip.at(600, y);
    EXPECT_EQ(differs_from_panel(panel), 0);
}
