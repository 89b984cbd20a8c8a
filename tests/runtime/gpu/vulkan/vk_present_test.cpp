// Presentation on lavapipe under Xvfb: what reaches the window is read back
// from the X server and compared with colours worked out by hand.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "vk_harness.h"
#include "vk_screen_capture.h"

namespace {

// Overlay images handed to the renderer, per kind (notice, volume, rewind,
// menu, recording); an empty picture means "no image".
struct TestOverlay {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
};
TestOverlay g_overlays[5];
int g_present_done = 0;

int hand_out(int kind, const uint32_t** px, int32_t* w, int32_t* h) {
    const TestOverlay& o = g_overlays[kind];
    if (o.px.empty()) return 0;
    *px = o.px.data();
    *w = o.w;
    *h = o.h;
    return 1;
}

void set_overlay(int kind, int w, int h, uint32_t argb) {
    g_overlays[kind] = TestOverlay{std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h), argb), w, h};
}

void clear_overlays() {
    for (TestOverlay& o : g_overlays) o = TestOverlay{};
}

}  // namespace

extern "C" {
int host_osd_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return hand_out(0, px, w, h);
}
int host_osd_volume_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return hand_out(1, px, w, h);
}
int psx_rewind_overlay_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return hand_out(2, px, w, h);
}
int psx_host_menu_overlay_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return hand_out(3, px, w, h);
}
int host_osd_rec_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return hand_out(4, px, w, h);
}
void host_osd_present_done(void) {
    ++g_present_done;
}
}

namespace {

constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
// A full 5-bit channel of VRAM (31) is its expansion 255 in the swapchain;
// the blit fallback copies the surface's bytes, 31 << 3.
constexpr uint32_t kVramRed = 0xFF0000, kVramBlue = 0x0000FF;
constexpr uint32_t kBlitRed = 0xF80000, kBlitBlue = 0x0000F8;

// The window as the X server shows it, 0xRRGGBB per pixel.
struct Screen {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

Screen capture() {
    p_vkDeviceWaitIdle(vkr::s_ctx.dev);
    Screen s;
    s.px = capture_x11_window(vk_harness_window(), &s.w, &s.h);
    return s;
}

// The present number of the newest closed record, -1 when there is none.
long last_present() {
    char buf[1024];
    vk_perf_json(buf, sizeof buf, 1);
    long f = -1;
    std::sscanf(buf, "[{\"f\":%ld", &f);
    return f;
}

// Resizes the window and presents until a frame reaches a swapchain of the
// new size: the first present after a resize finds the old one out of date
// and drops its frame, and a test before may have left it stale already.
void resize_window(int w, int h) {
    SDL_SetWindowSize(vk_harness_window(), w, h);
    SDL_SyncWindow(vk_harness_window());
    for (int i = 0; i < 4; ++i) {
        const long before = last_present();
        vk_renderer_present_blank();
        if (last_present() == before + 1 && vkr::s_ctx.sc_extent.width == static_cast<uint32_t>(w)) break;
    }
}

// Left half red, right half blue: 64 x 48 VRAM pixels at the origin.
void two_colour_picture() {
    vkb_fill_rect(0, 0, 32, 48, 0x001F);
    vkb_fill_rect(32, 0, 32, 48, 0x7C00);
}

class VulkanPresent : public ::testing::Test {
protected:
    void SetUp() override {
        VK_REQUIRE_DEVICE();
        clear_overlays();
        resize_window(400, 240);
        ASSERT_EQ(vkr::s_ctx.sc_extent.width, 400u);
        ASSERT_EQ(vkr::s_ctx.sc_extent.height, 240u);
    }
    void TearDown() override { clear_overlays(); }
};

TEST_F(VulkanPresent, VramRectangleIsPillarboxedAt4To3) {
    two_colour_picture();
    const long before = last_present();
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 64, 48, 0, 1), 1);
    EXPECT_EQ(last_present(), before + 1);
    const Screen s = capture();
    ASSERT_EQ(s.w, 400);
    // 4:3 in 400 x 240: 320 wide from x 40; red up to x 200, blue after.
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    for (const Probe p : {Probe{5, 120, kBlack}, Probe{39, 10, kBlack}, Probe{41, 10, kVramRed},
                          Probe{198, 230, kVramRed}, Probe{202, 120, kVramBlue}, Probe{358, 5, kVramBlue}, Probe{361, 120, kBlack}})
        EXPECT_EQ(s.at(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

// Smoothed, the picture's edge texels blend with themselves: the green VRAM
// right of and below the red rectangle never reaches the window.
TEST_F(VulkanPresent, SmoothedPictureEdgesKeepTheirOwnColour) {
    vkb_fill_rect(0, 0, 96, 72, 0x03E0);
    vkb_fill_rect(0, 0, 64, 48, 0x001F);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 64, 48, 1, 1), 1);
    const Screen s = capture();
    // 320 x 240 from x 40: the last column is x 359, the last row y 239.
    for (const int y : {0, 120, 239}) EXPECT_EQ(s.at(359, y), kVramRed) << "right edge, row " << y;
    for (const int x : {40, 200, 359}) EXPECT_EQ(s.at(x, 239), kVramRed) << "bottom edge, column " << x;
}

// Drivers report a resized window as out of date or as suboptimal (the frame
// then still goes to the old swapchain); either way one frame is dropped
// while the swapchain is rebuilt and the next one presents at the new size.
TEST_F(VulkanPresent, AResizeDropsOneFrameAndRebuildsTheSwapchain) {
    two_colour_picture();
    SDL_SetWindowSize(vk_harness_window(), 320, 240);
    SDL_SyncWindow(vk_harness_window());
    const long before = last_present();
    int calls = 0;
    while (calls < 3 && vkr::s_ctx.sc_extent.width != 320u) {
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 64, 48, 0, 1), 1);
        ++calls;
    }
    ASSERT_EQ(vkr::s_ctx.sc_extent.width, 320u);
    EXPECT_EQ(last_present(), before + calls - 1) << "exactly one frame dropped";
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 64, 48, 0, 1), 1);
    EXPECT_EQ(last_present(), before + calls);
    const Screen s = capture();
    ASSERT_EQ(s.w, 320);
    EXPECT_EQ(s.at(2, 120), kVramRed);  // 4:3 now fills the window
    EXPECT_EQ(s.at(317, 120), kVramBlue);
}

// A minimised window: the surface reports no area, as drivers do for an
// iconified window.
PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR s_real_caps = nullptr;
VkResult VKAPI_CALL minimised_caps(VkPhysicalDevice dev, VkSurfaceKHR surface, VkSurfaceCapabilitiesKHR* caps) {
    const VkResult r = s_real_caps(dev, surface, caps);
    caps->currentExtent = VkExtent2D{0, 0};
    return r;
}

// While the window has no area no swapchain can exist and frames are
// dropped; once it has an area again the next present makes a swapchain
// and shows the picture, without a restart of the renderer.
TEST_F(VulkanPresent, ZeroSizedWindowDropsFramesUntilRestored) {
    two_colour_picture();
    s_real_caps = p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = minimised_caps;
    SDL_SetWindowSize(vk_harness_window(), 320, 240);  // the swapchain no longer fits
    SDL_SyncWindow(vk_harness_window());
    const long before = last_present();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vk_renderer_present_vram(0, 0, 64, 48, 0, 1), 1);
    const bool gone = vkr::s_ctx.swapchain == VK_NULL_HANDLE;
    const long while_minimised = last_present();
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = s_real_caps;
    EXPECT_TRUE(gone);
    EXPECT_LE(while_minimised, before + 1) << "at most the frame that found the old swapchain stale";
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 64, 48, 0, 1), 1);
    EXPECT_EQ(last_present(), while_minimised + 1);
    ASSERT_EQ(vkr::s_ctx.sc_extent.width, 320u);
    const Screen s = capture();
    ASSERT_EQ(s.w, 320);
    EXPECT_EQ(s.at(2, 120), kVramRed);
    EXPECT_EQ(s.at(317, 120), kVramBlue);
}

TEST_F(VulkanPresent, ShortCpuPictureKeepsTheProportionOfA240RowFrame) {
    const std::vector<uint32_t> green(8 * 120, 0xFF00FF00u);
    vk_renderer_present_cpu(green.data(), 8, 120, 0, 1);
    const Screen s = capture();
    // 120 of 240 rows: 120 rows high, 60 rows down.
    EXPECT_EQ(s.at(200, 58), kBlack);
    EXPECT_EQ(s.at(200, 61), kGreen);
    EXPECT_EQ(s.at(200, 178), kGreen);
    EXPECT_EQ(s.at(200, 181), kBlack);
    EXPECT_EQ(s.at(20, 120), kBlack);

    const long before = last_present();
    vk_renderer_present_cpu(nullptr, 8, 120, 0, 1);  // unusable: black
    EXPECT_EQ(last_present(), before + 1);
    EXPECT_EQ(capture().at(200, 120), kBlack);
}

TEST_F(VulkanPresent, OverlaysAreCopiedWithoutBlendingAndClippedAtTheRight) {
    two_colour_picture();
    set_overlay(0, 4, 4, 0x0000FF00u);  // notice: green with alpha 0, still copied
    set_overlay(3, 500, 10, 0xFF0000FFu);  // menu wider than the window: x 0, y 115
    set_overlay(4, 6, 6, 0xFFFF0000u);  // recording: x 400 - 6 - 8 = 386, y 8
    const int done = g_present_done;
    vk_renderer_present_vram(0, 0, 64, 48, 0, 1);
    EXPECT_EQ(g_present_done, done + 1);
    Screen s = capture();
    EXPECT_EQ(s.at(9, 9), kGreen);
    EXPECT_EQ(s.at(13, 13), kBlack);
    EXPECT_EQ(s.at(0, 116), kBlue);
    EXPECT_EQ(s.at(399, 124), kBlue);
    EXPECT_EQ(s.at(399, 126), kBlack);
    EXPECT_EQ(s.at(388, 10), kRed);

    // A swapchain format the overlay bytes do not match draws none.
    const uint32_t format = vkr::s_ctx.sc_format;
    vkr::s_ctx.sc_format = VK_FORMAT_R8G8B8A8_UNORM;
    vk_renderer_present_vram(0, 0, 64, 48, 0, 1);
    vkr::s_ctx.sc_format = format;
    EXPECT_EQ(g_present_done, done + 2);
    s = capture();
    EXPECT_EQ(s.at(9, 9), kBlack);
    EXPECT_EQ(s.at(100, 116), kVramRed);
}

TEST_F(VulkanPresent, BlankFrameIsBlackWithOverlays) {
    set_overlay(0, 4, 4, 0xFFFF0000u);
    vk_renderer_present_blank();
    const Screen s = capture();
    EXPECT_EQ(s.at(200, 120), kBlack);
    EXPECT_EQ(s.at(9, 9), kRed);
}

// Without room for the overlays the frame is presented without them; a CPU
// picture whose buffers cannot be made is presented black.
TEST_F(VulkanPresent, StagingFailuresDropTheOverlaysOrShowBlack) {
    two_colour_picture();
    vkr::flush_cpu_upload();                // the picture's upload takes its staging now
    set_overlay(3, 390, 200, 0xFF00FF00u);  // a menu larger than any before: new staging
    const int done = g_present_done;
    const long before = last_present();
    vkr::s_staging_fail_next = true;
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 64, 48, 0, 1), 1);
    EXPECT_EQ(g_present_done, done + 1);
    EXPECT_EQ(last_present(), before + 1);
    EXPECT_EQ(capture().at(100, 120), kVramRed) << "the picture, no menu";
    clear_overlays();

    const std::vector<uint32_t> green(16 * 240, 0xFF00FF00u);
    vkr::s_staging_fail_next = true;
    vk_renderer_present_cpu(green.data(), 16, 240, 0, 1);
    EXPECT_EQ(last_present(), before + 2);
    EXPECT_EQ(capture().at(200, 120), kBlack);
    vk_renderer_present_cpu(green.data(), 16, 240, 0, 1);
    EXPECT_EQ(capture().at(200, 120), kGreen) << "the next frame makes them";
}

// Left margin red, the rest blue, on rows 0..239 of frame buffer 0's wide
// surface (448 wide, 64-pixel margins).
void wide_picture() {
    vkb_wide_configure(448, 64);
    vkb_wide_clear(0, 0, 240, 0x7C00);
    vkb_wide_clear_margins(0, 0, 240, 0x001F, 1);
}

// The display aspect the wide surface is made for (448 x 240: 28:15), for
// the length of a test.
struct WideAspect {
    WideAspect() { vk_renderer_set_display_aspect(28, 15); }
    ~WideAspect() { vk_renderer_set_display_aspect(4, 3); }
};

// That aspect letterboxed into 400 x 240.
vkrules::Rect wide_box() {
    return vkrules::letterbox(28, 15, 400, 240);
}

void expect_wide_picture(const Screen& s) {
    const vkrules::Rect box = wide_box();
    ASSERT_GT(box.y0, 4);
    EXPECT_EQ(s.at(200, box.y0 - 3), kBlack);
    EXPECT_EQ(s.at(200, box.y1 + 2), kBlack);
    // A surface is drawn in 8-bit channels (a full 5-bit channel is 255), and
    // 64 of its 448 columns are the first 57 of 400.
    EXPECT_EQ(s.at(3, 120), kRed);
    EXPECT_EQ(s.at(54, 120), kRed);
    EXPECT_EQ(s.at(60, 120), kBlue);
    EXPECT_EQ(s.at(396, box.y0 + 2), kBlue);
}

TEST_F(VulkanPresent, WideSurfaceIsLetterboxedAtTheDisplayAspect) {
    const WideAspect aspect;
    wide_picture();
    const long before = last_present();
    const int done = g_present_done;
    EXPECT_EQ(vk_renderer_present_wide(7, 0, 240, 0), 0) << "no surface for that key";
    EXPECT_EQ(last_present(), before);
    EXPECT_EQ(g_present_done, done);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 1);
    EXPECT_EQ(last_present(), before + 1);
    expect_wide_picture(capture());

    // A dropped frame (the swapchain no longer fits the window) still counts
    // as presented for the host.
    SDL_SetWindowSize(vk_harness_window(), 320, 240);
    SDL_SyncWindow(vk_harness_window());
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 1);
    vkb_wide_configure(0, 0);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0) << "wide surfaces off";
}

// The blit fallback lasts until the renderer restarts: the test restarts
// it on the way out, so the tests after it (in any order) present normally.
TEST_F(VulkanPresent, ZPresentPassFailureFallsBackToBlitsWithOneLine) {
    struct Restart {
        ~Restart() { EXPECT_TRUE(vk_harness_restart(1)); }
    } restart;
    two_colour_picture();
    testing::internal::CaptureStderr();
    vkr::s_pp_fail_next_build = true;
    vk_renderer_present_vram(0, 0, 64, 48, 0, 1);
    vk_renderer_present_vram(0, 0, 64, 48, 0, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "quelvaron: vulkan: present pass unavailable, using blit\n");
    const Screen s = capture();
    EXPECT_EQ(s.at(5, 120), kBlack);
    EXPECT_EQ(s.at(41, 10), kBlitRed);
    EXPECT_EQ(s.at(358, 5), kBlitBlue);
    const WideAspect aspect;
    wide_picture();
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 1);
    expect_wide_picture(capture());
}

}  // namespace
