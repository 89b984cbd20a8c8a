// Presentation on a live llvmpipe context: fitting, the skip test and its
// forced presents, the picture that reaches the window, CPU images, the
// held frame, the display options, overlays, shots and the swap watchdog.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <zlib.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "golden_harness.h"
#include "platform/temp_dir.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/textures/fmv_hd.h"

// Host overlay images and shot requests as the tests set them.
namespace {
struct FakeImage {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
};
FakeImage s_text, s_rewind;
double s_slide = 0.0;
int32_t s_osd_needs_present = 0;
std::string s_shot_path;
int s_shot_result = -1, s_present_done = 0;

int hand_out(const FakeImage& img, const uint32_t** px, int32_t* w, int32_t* h) {
    if (img.px.empty()) return 0;
    *px = img.px.data();
    *w = img.w;
    *h = img.h;
    return 1;
}

FakeImage solid(int32_t w, int32_t h, uint32_t argb) {
    return {std::vector<uint32_t>(static_cast<size_t>(w) * h, argb), w, h};
}
}  // namespace

extern "C" {
int host_osd_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return hand_out(s_text, px, w, h);
}
int psx_rewind_overlay_image(const uint32_t** px, int32_t* w, int32_t* h) {
    return hand_out(s_rewind, px, w, h);
}
double psx_rewind_slide(void) {
    return s_slide;
}
int32_t host_osd_needs_present(void) {
    return s_osd_needs_present;
}
// The window pixel at (s_window_probe_x, s_window_probe_y) in GL rows, read
// just before the swap when x is not negative.
int s_window_probe_x = -1, s_window_probe_y = 0;
uint8_t s_window_px[4] = {0, 0, 0, 0};
// Called after each probe read (the blending tests collect every picture).
void (*s_window_probe_hook)(void) = nullptr;
void host_osd_present_done(void) {
    ++s_present_done;
    if (s_window_probe_x < 0) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(s_window_probe_x, s_window_probe_y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, s_window_px);
    if (s_window_probe_hook) s_window_probe_hook();
}
}

// Read by the render-thread tests, which share this program's host fakes.
int gl_test_present_done_count() {
    return s_present_done;
}

extern "C" {
int present_shot_take(char* buffer, int32_t size) {
    if (s_shot_path.empty()) return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", s_shot_path.c_str());
    s_shot_path.clear();
    return 1;
}
void present_shot_done(int ok) {
    s_shot_result = ok;
}
}

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The window as last presented: the held copy taken just before the swap,
// GL rows (bottom first).
Rgb held_pixel(int x, int y_from_top) {
    uint8_t px[4] = {0, 0, 0, 0};
    hold_materialize();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hold_fbo);
    glReadPixels(x, s_hold_th - 1 - y_from_top, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return {px[0], px[1], px[2]};
}

// The file's bytes (empty when missing); the file is removed.
std::vector<uint8_t> take_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        bytes.resize(1 << 22);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    std::filesystem::remove(path);
    return bytes;
}

GlPresRecord last_record() {
    GlPresRecord r{};
    EXPECT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
    return r;
}

uint64_t swaps_taken() {
    uint64_t skipped = 0, swaps = 0;
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    return swaps;
}

// SDL's offscreen windows keep the surface size they were made with, so a
// window of another size is a new window with the renderer started on it.
SDL_Window* s_present_window = nullptr;

// Four colour bands over the 320 x 240 display area, grey below row 120.
void fill_display_bands() {
    for (int i = 0; i < 4; ++i)
        GL_BACKEND.fill_rect(i * 80, 0, 80, 240, static_cast<uint16_t>(0x1F << (5 * (i % 3))));
    GL_BACKEND.fill_rect(0, 120, 320, 120, 0x4210);
    gl_renderer_sync_cpu();
}

// Each window pixel of a picture shown twice its size at (left, top) is
// what the display conversion makes of its VRAM pixel (each 5-bit channel c
// as (c << 3) | (c >> 2)).
void expect_display_at_twice(int left, int top) {
    GpuDisplayInfo info{};
    info.width = 320;
    info.picture_height = 240;
    for (int y = 0; y < 240; y += 17) {
        for (int x = 0; x < 320; x += 13) {
            const uint32_t want = gpu_display_pixel_argb(&info, x, y);
            ASSERT_EQ(held_pixel(left + 2 * x + 1, top + 2 * y + 1),
                      (Rgb{static_cast<uint8_t>(want >> 16), static_cast<uint8_t>(want >> 8),
                           static_cast<uint8_t>(want)}))
                << x << "," << y;
        }
    }
}

class GlPresentTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        resize(640, 480);
        golden_reset_gpu(1);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_post_gamma(1.0f);
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_invalidate_present();
        gl_renderer_present_probe_reset();
        s_text = s_rewind = FakeImage{};
        s_slide = 0.0;
        s_shot_result = -1;
    }
    void TearDown() override {
        s_text = s_rewind = FakeImage{};
        GlContextTest::TearDown();
    }
    static void TearDownTestSuite() {
        if (!s_present_window) return;
        gl_renderer_shutdown();
        SDL_DestroyWindow(s_present_window);
        s_present_window = nullptr;
        gl_renderer_init_context(window());
    }
    static void resize(int w, int h) {
        int pw = 0, ph = 0;
        if (s_present_window) SDL_GetWindowSizeInPixels(s_present_window, &pw, &ph);
        if (pw == w && ph == h) return;
        gl_renderer_shutdown();
        if (s_present_window) SDL_DestroyWindow(s_present_window);
        s_present_window = SDL_CreateWindow("quelvaron-gl-present", w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(s_present_window, nullptr);
        ASSERT_NE(gl_renderer_init_context(s_present_window), 0);
        SDL_GetWindowSizeInPixels(s_present_window, &pw, &ph);
        ASSERT_EQ(pw, w);
        ASSERT_EQ(ph, h);
    }
    // Runs the forced presents out so the skip test decides.
    static void settle(int x, int y, int w, int h) {
        for (int i = 0; i < 9; ++i) gl_renderer_present_vram(x, y, w, h, 0, 1);
        gl_renderer_present_probe_reset();
    }
};

TEST(GlPresentFitTest, FitsAspectIntoWindow) {
    struct Case {
        int32_t num, den, W, H;
        GlFit fit;
    } cases[] = {
        {4, 3, 640, 480, {0, 0, 640, 480}},      // exact: no bars
        {4, 3, 1920, 1080, {240, 0, 1440, 1080}},  // pillarbox
        {4, 3, 1280, 1024, {0, 32, 1280, 960}},   // letterbox
        {16, 9, 640, 480, {0, 60, 640, 360}},
        {0, 9, 640, 480, {0, 0, 640, 480}},       // non-positive: 4:3
        {1600, 900, 1280, 1024, {0, 152, 1280, 720}},  // a held 1600 x 900 window copy
    };
    for (const Case& c : cases) {
        const GlFit f = gl_fit_window(c.num, c.den, c.W, c.H);
        EXPECT_EQ(f.x, c.fit.x) << c.W << "x" << c.H;
        EXPECT_EQ(f.y, c.fit.y) << c.W << "x" << c.H;
        EXPECT_EQ(f.w, c.fit.w) << c.W << "x" << c.H;
        EXPECT_EQ(f.h, c.fit.h) << c.W << "x" << c.H;
    }
}

TEST(GlPresentFitTest, OverlayScaleFollowsWindowHeight) {
    struct Case {
        int32_t h, scale, margin;
    } cases[] = {{1080, 2, 16}, {400, 1, 8}, {5000, 8, 64}, {479, 1, 8}, {960, 2, 16}};
    for (const Case& c : cases) {
        int32_t s = 0, m = 0;
        gl_overlay_scale(c.h, &s, &m);
        EXPECT_EQ(s, c.scale) << c.h;
        EXPECT_EQ(m, c.margin) << c.h;
    }
}

// The display area reaches the window scaled into the letterbox: each
// window pixel shows exactly what the display conversion makes of its VRAM
// pixel (each 5-bit channel c as (c << 3) | (c >> 2)).
TEST_F(GlPresentTest, DisplayAreaReachesWindowScaled) {
    resize(640, 540);
    fill_display_bands();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const GlPresRecord rec = last_record();
    EXPECT_EQ(rec.path, 0);
    EXPECT_EQ(rec.dx, 0);
    EXPECT_EQ(rec.dy, 30);
    EXPECT_EQ(rec.dw, 640);
    EXPECT_EQ(rec.dh, 480);
    expect_display_at_twice(0, 30);
    // Bars stay opaque black.
    EXPECT_EQ(held_pixel(320, 5), (Rgb{0, 0, 0}));
    EXPECT_EQ(held_pixel(320, 535), (Rgb{0, 0, 0}));
}

// Every window pixel of a picture at twice its size shows the texel under
// it, at the picture's edges too: a picture mapped through the texel centres
// of its first and last columns would show its neighbour's texel half way
// to either edge. The display area is a pattern of single columns and rows
// (red on even columns, green on odd rows); CPU images (24-bit movies) go
// through the same mapping.
TEST_F(GlPresentTest, EveryWindowPixelShowsTheTexelUnderIt) {
    std::vector<uint16_t> area(320 * 240);
    std::vector<uint32_t> image(320 * 240);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            area[y * 320 + x] = static_cast<uint16_t>((x % 2 ? 0 : 0x1F) | (y % 2 ? 0x3E0 : 0));
            image[y * 320 + x] = 0xFF000000u | (x % 2 ? 0 : 0xFF0000u) | (y % 2 ? 0xFF00u : 0);
        }
    }
    GL_BACKEND.vram_transfer_in(0, 0, 320, 240, area.data());
    gl_renderer_sync_cpu();
    for (const bool cpu : {false, true}) {
        if (cpu) {
            gl_renderer_present(image.data(), 320, 240, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
        } else {
            gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        }
        for (const int y : {0, 1, 2, 3, 239, 476, 477, 478, 479}) {
            for (const int x : {0, 1, 2, 3, 319, 320, 636, 637, 638, 639}) {
                const Rgb want{static_cast<uint8_t>(x / 2 % 2 ? 0 : 255),
                               static_cast<uint8_t>(y / 2 % 2 ? 255 : 0), 0};
                ASSERT_EQ(held_pixel(x, y), want) << (cpu ? "CPU image " : "VRAM ") << x << "," << y;
            }
        }
    }
}

// The bezel frames every picture that leaves bars: the VRAM display area,
// a CPU image (a 24-bit movie frame) and the held frame re-presented.
TEST_F(GlPresentTest, BezelFramesVramCpuAndHeldPictures) {
    resize(800, 480);
    std::vector<uint8_t> bezel(4 * 4 * 4, 0);
    for (size_t i = 0; i < bezel.size(); i += 4) {
        bezel[i] = 200;
        bezel[i + 3] = 255;
    }
    ASSERT_EQ(gl_renderer_set_bezel(bezel.data(), 4, 4), 1);
    const std::vector<uint32_t> green(320 * 240, 0xFF00FF00u);
    const std::function<void()> presents[] = {
        [] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); },
        [&] { gl_renderer_present(green.data(), 320, 240, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { ASSERT_EQ(gl_renderer_present_hold_last(), 1); },
    };
    for (size_t i = 0; i < std::size(presents); ++i) {
        presents[i]();
        EXPECT_EQ(held_pixel(20, 240).r, 200) << "present " << i;
        EXPECT_EQ(held_pixel(780, 240).r, 200) << "present " << i;
    }
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
}

// Where a one-pixel line's top edge lies in each window column it crosses
// (rows from the top, -1 when the column shows none of it).
std::vector<int> line_top_edge(int x0, int x1) {
    hold_materialize();
    std::vector<uint8_t> px(static_cast<size_t>(s_hold_tw) * s_hold_th * 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hold_fbo);
    glReadPixels(0, 0, s_hold_tw, s_hold_th, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<int> top;
    for (int x = x0; x < x1; ++x) {
        int row = -1;
        for (int y = 0; y < s_hold_th && row < 0; ++y)
            if (px[(static_cast<size_t>(s_hold_th - 1 - y) * s_hold_tw + x) * 4] != 0) row = y;
        top.push_back(row);
    }
    return top;
}

int steps_of(const std::vector<int>& top) {
    int steps = 0;
    for (size_t i = 1; i < top.size(); ++i) steps += top[i] >= 0 && top[i - 1] >= 0 && top[i] != top[i - 1];
    return steps;
}

// At internal scale 3 a window three times the display's size shows the
// picture drawn at that scale: a one-pixel line of slope 1/2 across 100
// native columns steps 50 times at 1x, and about three times as often
// when it is drawn and presented at 3x.
// A native-wide surface presents through path 1 at its own aspect: the
// centre shows the 4:3 picture scaled as the VRAM present shows it, the
// margins what was drawn there. A base without a surface presents nothing.
TEST_F(GlPresentTest, WideSurfacePresentsItsCentreAsThePicture) {
    resize(800, 480);
    gl_renderer_set_display_aspect(5, 3);  // what a 400-column surface is made for
    fill_display_bands();
    GL_BACKEND.wide_configure(400, 40);
    ASSERT_EQ(GL_BACKEND.wide_set_target(0), 1);
    GL_BACKEND.wide_clear_margins(0, 0, 240, 0x7C00, 3);
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    const GlPresRecord rec = last_record();
    EXPECT_EQ(rec.path, 1);
    EXPECT_EQ(rec.dw, 800);
    EXPECT_EQ(rec.dh, 480);
    expect_display_at_twice(80, 0);
    EXPECT_EQ(held_pixel(10, 100), (Rgb{0, 0, 255}));
    EXPECT_EQ(held_pixel(790, 400), (Rgb{0, 0, 255}));
    GL_BACKEND.wide_configure(0, 0);
    gl_renderer_set_display_aspect(4, 3);
}

TEST_F(GlPresentTest, InternalScaleThreePresentsThreeTimesTheDetail) {
    resize(960, 720);
    int steps[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        const int scale = pass == 0 ? 1 : 3;
        gl_renderer_shutdown();
        GL_BACKEND.set_scale(scale);
        ASSERT_NE(gl_renderer_init_context(s_present_window), 0);
        ASSERT_EQ(gl_renderer_hr_scale(), scale);
        golden_reset_gpu(1);
        gl_renderer_set_display_aspect(4, 3);
        Gp0Stream gp0;
        gp0.draw_area(0, 0, 1023, 511).draw_offset(0, 0).mask(0, 0).fill(0, 0, 0, 320, 240);
        gp0.line(0x0000F8, 100, 100, 200, 150).send();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        const std::vector<int> top = line_top_edge(3 * 110, 3 * 190);
        steps[pass] = steps_of(top);
    }
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
    ASSERT_NE(gl_renderer_init_context(s_present_window), 0);
    // Columns 110..189 hold 40 native steps; at 3x the edge moves every
    // second window column.
    EXPECT_EQ(steps[0], 40);
    EXPECT_GE(steps[1], 110);
}

TEST_F(GlPresentTest, UnchangedPresentIsSkippedUntilVramOrForceChanges) {
    settle(0, 0, 320, 240);
    const uint64_t draws = gl_api_draw_calls();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(gl_api_draw_calls(), draws);  // a skipped present draws nothing
    uint64_t skipped = 0, swaps = 0;
    int32_t force = -1;
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, &force);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(swaps, 0u);
    EXPECT_EQ(force, 0);

    // A change inside the rectangle makes the next one swap; outside not.
    GL_BACKEND.fill_rect(400, 300, 8, 8, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(swaps_taken(), 0u);
    GL_BACKEND.fill_rect(10, 10, 8, 8, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(swaps_taken(), 1u);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 240), 0);

    // An OSD that needs a present makes it swap.
    s_osd_needs_present = 1;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    s_osd_needs_present = 0;
    EXPECT_EQ(swaps_taken(), 1u);

    // A different rectangle is never skipped; invalidation forces 8.
    gl_renderer_present_vram(0, 0, 256, 240, 0, 1);
    EXPECT_EQ(swaps_taken(), 1u);
    gl_renderer_invalidate_present();
    for (int i = 0; i < 10; ++i) gl_renderer_present_vram(0, 0, 256, 240, 0, 1);
    EXPECT_EQ(swaps_taken(), 8u);
}

TEST_F(GlPresentTest, RectangleOutsideVramCountsAsEmpty) {
    settle(1024, 0, 320, 240);
    gl_renderer_present_vram(1024, 0, 320, 240, 0, 1);
    uint64_t skipped = 0, swaps = 0;
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(swaps, 0u);
}

TEST_F(GlPresentTest, BezelOnlyWhenThePictureLeavesBars) {
    const std::vector<uint8_t> red(4 * 4 * 4, 0);
    std::vector<uint8_t> bezel = red;
    for (size_t i = 0; i < bezel.size(); i += 4) {
        bezel[i] = 200;
        bezel[i + 3] = 255;
    }
    ASSERT_EQ(gl_renderer_set_bezel(bezel.data(), 4, 4), 1);
    const uint64_t before = gl_api_draw_calls();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(gl_api_draw_calls() - before, 1u);  // 4:3 in 4:3: the picture alone
    resize(800, 480);
    ASSERT_EQ(gl_renderer_set_bezel(bezel.data(), 4, 4), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(held_pixel(20, 240).r, 200);  // bezel in the bar
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

TEST_F(GlPresentTest, ShortCpuImageIsLetterboxedAsOn240Lines) {
    resize(1280, 960);
    std::vector<uint32_t> img(320 * 160, 0xFF00FF00u);
    gl_renderer_present(img.data(), 320, 160, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    GlPresRecord rec = last_record();
    EXPECT_EQ(rec.path, 2);
    EXPECT_EQ(rec.dh, 640);
    EXPECT_EQ(rec.dy, 160);
    EXPECT_EQ(held_pixel(640, 480), (Rgb{0, 255, 0}));
    EXPECT_EQ(held_pixel(640, 100), (Rgb{0, 0, 0}));
    // A cropped width keeps the left edge and narrows the picture.
    gl_renderer_present(img.data(), 320, 160, 0, 1, 160, 0, 0, 0, 0, 0, 0, 0);
    rec = last_record();
    EXPECT_EQ(rec.dx, 0);
    EXPECT_EQ(rec.dw, 640);
}

// An HD movie folder whose one source frame (a grey thumbnail) has one
// 1280 x 720 HD frame, drawn at 16:9 in a 4:3 window.
TEST_F(GlPresentTest, HdMovieFrameIsFittedAtItsOwnAspect) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("quelvaron-fmv-" + std::to_string(getpid()));
    fs::create_directories(root / "m" / "frames");
    std::FILE* list = std::fopen((root / "liste.txt").c_str(), "wb");
    std::fputs("m\n", list);
    std::fclose(list);
    std::vector<uint8_t> index{'F', 'M', 'V', 'H', 'D', '0', '0', '3'};
    for (uint32_t v : {1u, 1u, 1u, 1u, 0u, 1u, 0u, 0u, 0u, 0u, ~0u, ~0u, 0u, 0u, 0x80u, 0u}) {
        for (int b = 0; b < 4; ++b) index.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    index.resize(64 + 1 + 4);  // header, the one thumbnail byte (0x80), sector 0
    index[64] = 0x80;
    std::FILE* f = std::fopen((root / "m" / "index.bin").c_str(), "wb");
    std::fwrite(index.data(), 1, index.size(), f);
    std::fclose(f);
    std::vector<uint8_t> frame(1280 * 720 * 4);
    for (size_t i = 0; i < frame.size(); i += 4) frame[i] = 200, frame[i + 1] = 30, frame[i + 2] = 60, frame[i + 3] = 255;
    f = std::fopen((root / "m" / "frames" / "000000.png").c_str(), "wb");
    ASSERT_EQ(png_write_channels(f, frame.data(), 1280, 720, 4), 1);
    std::fclose(f);
    gpu_fmv_hd_shutdown();
    setenv("PSX_FMV_HD_DIR", root.c_str(), 1);

    resize(1280, 960);
    std::vector<uint32_t> grey(64 * 48, 0xFF808080u);
    gl_renderer_note_present_depth24(1);
    GlPresRecord rec{};
    for (int i = 0; i < 60000 && rec.sw != 1280; ++i) {  // until the decoders have the frame
        gl_renderer_present(grey.data(), 64, 48, 1, 1, 0, 0, uint64_t(i), 0, 0, 0, 0, 0);
        rec = last_record();
        if (rec.sw != 1280) SDL_Delay(1);
    }
    EXPECT_EQ(rec.path, 2);
    EXPECT_EQ(rec.sh, 720);
    EXPECT_EQ(rec.dw, 1280);
    EXPECT_EQ(rec.dh, 720) << "16:9, not the 4:3 of fit_4_3";
    EXPECT_EQ(rec.dy, 120);
    EXPECT_EQ(held_pixel(640, 480), (Rgb{200, 30, 60}));
    EXPECT_EQ(held_pixel(640, 60), (Rgb{0, 0, 0}));

    gl_renderer_note_present_depth24(0);  // not a movie: the picture itself
    gl_renderer_present(grey.data(), 64, 48, 1, 1, 0, 0, 70000, 0, 0, 0, 0, 0);
    EXPECT_EQ(held_pixel(640, 480), (Rgb{128, 128, 128}));
    gpu_fmv_hd_shutdown();
    unsetenv("PSX_FMV_HD_DIR");
    fs::remove_all(root);
}

TEST_F(GlPresentTest, ChromaPassOnlyForNotedDepth24Frames) {
    std::vector<uint32_t> img(64 * 64, 0xFF808080u);
    gl_renderer_set_fmv_chroma_smoothing(1);
    const uint64_t before = gl_renderer_fmv_chroma_frames();
    gl_renderer_note_present_depth24(0);
    gl_renderer_present(img.data(), 64, 64, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_fmv_chroma_frames(), before);
    gl_renderer_note_present_depth24(1);
    gl_renderer_present(img.data(), 64, 64, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_fmv_chroma_frames(), before + 1);
    gl_renderer_note_present_depth24(0);
    gl_renderer_set_fmv_chroma_smoothing(0);
}

TEST_F(GlPresentTest, HeldFrameIsPresentedAgainUntilDropped) {
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);  // invalidation dropped it
    EXPECT_EQ(swaps_taken(), 0u);
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    swaps_taken();
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(swaps_taken(), 1u);
    EXPECT_EQ(s_hold_kind, 1);
    gl_renderer_set_post_gamma(2.2f);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    gl_renderer_set_post_gamma(1.0f);
}

// The held picture of a VRAM present is built only when it is needed: it is
// still the picture presented after VRAM and the scanline look changed.
TEST_F(GlPresentTest, HeldVramPictureOutlivesLaterDrawingAndLookChanges) {
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(s_hold_kind, 3);  // nothing window-sized built yet
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x03E0);
    gl_renderer_sync_cpu();
    gl_renderer_set_scanlines(1, 0.6f);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    gl_renderer_set_scanlines(0, 0.5f);
    for (int y : {300, 301}) EXPECT_EQ(held_pixel(300, y), (Rgb{255, 0, 0})) << y;
}

// The window shows what the hold keeps, on every present path.
TEST_F(GlPresentTest, WindowShowsTheHeldPicture) {
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x7C1F);
    const std::vector<uint32_t> img(64 * 64, 0xFF20C040u);
    int32_t W = 0, H = 0;
    ASSERT_TRUE(gl_window_size(&W, &H));
    s_window_probe_x = 300;
    s_window_probe_y = H - 1 - 300;
    for (int path = 0; path < 3; ++path) {
        gl_renderer_invalidate_present();
        if (path == 0) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        if (path == 1) gl_renderer_present(img.data(), 64, 64, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
        if (path == 2) gl_renderer_present_blank();
        const Rgb held = held_pixel(300, 300);
        EXPECT_EQ((Rgb{s_window_px[0], s_window_px[1], s_window_px[2]}), held) << path;
        EXPECT_EQ(held == (Rgb{0, 0, 0}), path == 2) << path;
    }
    s_window_probe_x = -1;
}

TEST_F(GlPresentTest, HoldTextureIsAtLeastOnePixel) {
    hold_ensure_tex(0, -5);
    EXPECT_EQ(s_hold_tw, 1);
    EXPECT_EQ(s_hold_th, 1);
}

TEST_F(GlPresentTest, GammaIsClampedAndAChangeForcesTwoPresents) {
    struct Case {
        float in, stored;
    } cases[] = {{1.004f, 1.0f}, {0.2f, 0.5f}, {9.0f, 3.0f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {2.2f, 2.2f}};
    for (const Case& c : cases) {
        gl_renderer_set_post_gamma(c.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), c.stored) << c.in;
    }
    settle(0, 0, 320, 240);
    gl_renderer_set_post_gamma(2.2f);  // unchanged: nothing forced
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(swaps_taken(), 0u);
    gl_renderer_set_post_gamma(1.8f);
    for (int i = 0; i < 4; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(swaps_taken(), 2u);
}

TEST_F(GlPresentTest, GammaAppliesToThePictureNotTheOverlays) {
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x000F);  // red 15 -> 123
    s_text = solid(8, 8, 0xFF787878u);               // 120 grey
    gl_renderer_set_post_gamma(2.0f);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    // The hold copy is taken before the overlays: read the picture there.
    EXPECT_NEAR(held_pixel(300, 300).r, 255.0 * std::pow(123 / 255.0, 0.5), 2.0);
    const TempDir tmp;
    s_shot_path = tmp.file("gamma_shot.png");
    const std::string path = s_shot_path;
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(s_shot_result, 1);
    const std::vector<uint8_t> bytes = take_file(path);
    ASSERT_FALSE(bytes.empty());
    // Stored blocks: the first row of pixels starts right after the zlib
    // header, the block header and the filter byte.
    const size_t first = 8 + 25 + 8 + 2 + 5 + 1;
    // Row 10, column 10 lies inside the text image at margin 8.
    const size_t at = first + 10 * (1 + 640 * 3) + 10 * 3;
    ASSERT_LT(at + 2, bytes.size());
    EXPECT_EQ(bytes[at], 0x78);
    EXPECT_EQ(bytes[at + 1], 0x78);
    gl_renderer_set_post_gamma(1.0f);
}

TEST_F(GlPresentTest, RewindStripIsSqueezedIntoItsSlide) {
    resize(640, 1080);
    gl_renderer_set_display_aspect(4, 3);
    s_rewind = solid(16, 40, 0xFFFFFFFFu);
    s_slide = 0.5;
    const TempDir tmp;
    s_shot_path = tmp.file("rewind_shot.png");
    const std::string path = s_shot_path;
    gl_renderer_present_blank();
    ASSERT_EQ(s_shot_result, 1);
    const std::vector<uint8_t> bytes = take_file(path);
    ASSERT_FALSE(bytes.empty());
    // Decode the stored blocks back into rows.
    std::vector<uint8_t> raw;
    size_t p = 8 + 25 + 8 + 2;
    for (;;) {
        const bool last = bytes[p] & 1;
        const size_t len = bytes[p + 1] | (bytes[p + 2] << 8);
        raw.insert(raw.end(), bytes.begin() + static_cast<long>(p + 5), bytes.begin() + static_cast<long>(p + 5 + len));
        p += 5 + len;
        if (last) break;
    }
    const size_t row = 1 + 640 * 3;
    ASSERT_EQ(raw.size(), row * 1080);
    EXPECT_EQ(raw[row * 1034 + 1 + 3 * 320], 0);    // above the strip
    EXPECT_EQ(raw[row * 1035 + 1 + 3 * 320], 255);  // top of the strip
    EXPECT_EQ(raw[row * 1079 + 1 + 3 * 320], 255);
}

TEST_F(GlPresentTest, ShotToAnUnopenablePathReportsFailure) {
    s_shot_path = "/nonexistent-dir/quelvaron/shot.png";
    gl_renderer_present_blank();
    EXPECT_EQ(s_shot_result, 0);
}

TEST(GlPresentShotTest, BurstCountFromTheEnvironmentValue) {
    struct Case {
        const char* value;
        int32_t count;
    } cases[] = {{nullptr, 0}, {"", 0}, {"-3", 0}, {"12", 12}, {"500", 240}, {"240", 240}};
    for (const Case& c : cases) EXPECT_EQ(present_shot_burst_count(c.value), c.count) << (c.value ? c.value : "null");
}

// A burst of three captures three consecutive presents and reports once,
// after the third, with one file per frame.
TEST_F(GlPresentTest, BurstWritesConsecutivePresents) {
    setenv("PSX_PRESENT_SHOT_BURST", "3", 1);
    gl_present_shot_env_reset();
    const TempDir tmp;
    const std::string base = tmp.file("burst");
    s_shot_path = base;
    for (int i = 0; i < 2; ++i) {
        gl_renderer_present_blank();
        EXPECT_EQ(s_shot_result, -1) << i;
    }
    gl_renderer_present_blank();
    EXPECT_EQ(s_shot_result, 1);
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> png = take_file(base + "_0" + std::to_string(i) + "_r_f0.png");
        EXPECT_GT(png.size(), 640u * 480 * 3) << i;
    }
    unsetenv("PSX_PRESENT_SHOT_BURST");
    gl_present_shot_env_reset();
}

TEST_F(GlPresentTest, OptionSettersClampOrIgnore) {
    gl_renderer_set_display_aspect(0, 9);
    EXPECT_EQ(s_aspect_num, 4);
    EXPECT_EQ(s_aspect_den, 3);
    EXPECT_EQ(gl_renderer_set_scanlines(1, 1.7f), 1);
    float strength = 0;
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 1.0f);
    gl_renderer_set_scanlines(0, -3.0f);
    gl_renderer_get_scanlines(&strength);
    EXPECT_FLOAT_EQ(strength, 0.0f);
    gl_renderer_set_fmv_filter(2);
    gl_renderer_set_fmv_filter(4);
    gl_renderer_set_fmv_filter(-1);
    EXPECT_EQ(s_fmv_filter_cfg, 2);
    gl_renderer_set_fmv_filter(0);
    gl_renderer_set_present_thread(1, 9);
    EXPECT_EQ(gl_renderer_present_thread_slots(), 4);
    gl_renderer_set_present_thread(1, 0);
    EXPECT_EQ(gl_renderer_present_thread_slots(), 2);
    gl_renderer_set_present_thread(0, 3);
    gl_renderer_set_swap_interval(-1);
    EXPECT_GE(gl_renderer_get_swap_interval(), 0);
    gl_renderer_set_swap_interval(0);
}

// Sharpening writes only the mode when the texture size is unusable; the
// area resolve starts when the scaled source is over 1.25 x the viewport.
TEST_F(GlPresentTest, SharpAndAreaUniforms) {
    const auto get_iv = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(SDL_GL_GetProcAddress("glGetUniformiv"));
    const auto get_fv = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(SDL_GL_GetProcAddress("glGetUniformfv"));
    ASSERT_TRUE(get_iv && get_fv);
    GLint sharp = -1;
    GLfloat size[2] = {-1, -1};
    p_glUseProgram(s_present_prog);
    p_glUniform2f(s_present_uTexSize, 7.0f, 7.0f);
    present_set_sharp(1, 0, 240, 1280, 960);
    get_iv(s_present_prog, s_present_uSharp, &sharp);
    get_fv(s_present_prog, s_present_uTexSize, size);
    EXPECT_EQ(sharp, 0);
    EXPECT_EQ(size[0], 7.0f);
    p_glUseProgram(0);
    struct Case {
        int vw, sharp;
    } cases[] = {{1000, 3}, {1100, 0}};
    for (const Case& c : cases) {
        present_target_quad(s_hr_tex, 1024.0f, 512.0f, 0, 0, 320, 240, 0, 0, 0, c.vw, 960, 1, 1, 4);
        get_iv(s_present_prog, s_present_uSharp, &sharp);
        EXPECT_EQ(sharp, c.sharp) << c.vw;
    }
}

// Pictures are drawn by copies of the present program compiled for their
// modes: each mode shows the same window through its copy as through the
// present program.
TEST_F(GlPresentTest, ModeCopiesShowWhatThePresentProgramShows) {
    for (int i = 0; i < 32; ++i)
        GL_BACKEND.fill_rect(i * 10, 0, 10, 240, static_cast<uint16_t>(i | (31 - i) << 5 | (i * 7 % 32) << 10));
    GL_BACKEND.fill_rect(0, 100, 320, 3, 0x7FFF);
    gl_renderer_sync_cpu();
    std::vector<uint32_t> img(64 * 48);
    for (size_t i = 0; i < img.size(); ++i) img[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    const auto vram = [](int smooth) { gl_renderer_present_vram(0, 0, 320, 240, smooth, 1); };
    const auto cpu = [&img](int filter, int d24) {
        gl_renderer_set_fmv_filter(filter);
        gl_renderer_set_fmv_chroma_smoothing(d24);
        gl_renderer_note_present_depth24(d24);
        gl_renderer_present(img.data(), 64, 48, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    struct Case {
        const char* name;
        std::function<void()> present;
    } cases[] = {
        {"nearest", [&] { vram(0); }},
        {"linear", [&] { vram(1); }},
        {"scanlines", [&] { gl_renderer_set_scanlines(1, 0.6f), vram(1); }},
        {"gamma", [&] { gl_renderer_set_post_gamma(2.2f), vram(0); }},
        {"area resolve",
         [] {
             present_target_quad(s_hr_tex, 1024.0f, 512.0f, 0, 0, 320, 240, 0, 0, 0, 200, 150, 1, 1, 4);
             hold_capture_drawable();
         }},
        {"cpu bilinear", [&] { cpu(1, 0); }},
        {"cpu sharp bilinear", [&] { cpu(2, 0); }},
        {"cpu bicubic", [&] { cpu(3, 0); }},
        {"cpu chroma", [&] { cpu(1, 1); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> shown[2];
        for (int copies = 0; copies < 2; ++copies) {
            gl_present_test_mode_copies(copies);
            gl_renderer_invalidate_present();
            c.present();
            hold_materialize();
            shown[copies].resize(static_cast<size_t>(s_hold_tw) * s_hold_th * 4);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hold_fbo);
            glReadPixels(0, 0, s_hold_tw, s_hold_th, GL_RGBA, GL_UNSIGNED_BYTE, shown[copies].data());
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        }
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_set_post_gamma(1.0f);
        cpu(0, 0);
        EXPECT_TRUE(shown[0] == shown[1]) << c.name;
    }
    gl_present_test_mode_copies(1);
}

TEST_F(GlPresentTest, ThirdSlowSwapDisablesVsync) {
    testing::internal::CaptureStderr();
    s_swap_interval = 1;
    gl_renderer_test_swap_delay_ns(300000000ull);
    gl_renderer_present_blank();
    gl_renderer_present_blank();
    EXPECT_EQ(g_present_vsync_disabled, 0);
    gl_renderer_test_swap_delay_ns(0);
    gl_renderer_present_blank();  // fast swaps in between do not reset it
    gl_renderer_test_swap_delay_ns(300000000ull);
    gl_renderer_present_blank();
    gl_renderer_test_swap_delay_ns(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_present_vsync_disabled, 1);
    EXPECT_EQ(s_swap_interval, 0);
    EXPECT_NE(err.find("quelvaron: OpenGL swap blocked repeatedly; disabled driver vsync\n"), std::string::npos);
    gl_renderer_set_swap_interval(1);
    EXPECT_EQ(s_swap_interval, 0);
    g_present_vsync_disabled = 0;
    g_present_slow_count = 0;
}

TEST_F(GlPresentTest, OverlayProvidersWithoutImagesAreSkipped) {
    s_text = solid(0, 0, 0);
    s_present_done = 0;
    const uint64_t before = gl_api_draw_calls();
    gl_renderer_present_blank();
    EXPECT_EQ(gl_api_draw_calls(), before);
    EXPECT_EQ(s_present_done, 1);
}

// ---- PNG writer -------------------------------------------------------

std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, int w, int h, int channels = 3) {
    uint8_t* png = nullptr;
    const size_t n = png_encode_channels(rgb.data(), w, h, channels, &png);
    std::vector<uint8_t> out(png, png + n);
    std::free(png);
    return out;
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

TEST(GlPngTest, OneRedPixelHasTheStoredStreamByteForByte) {
    const std::vector<uint8_t> png = encode({255, 0, 0}, 1, 1);
    ASSERT_GE(png.size(), 8u + 25 + 12 + 15 + 12);
    const uint8_t* idat = png.data() + 8 + 25;
    EXPECT_EQ(be32(idat), 15u);
    EXPECT_EQ(std::memcmp(idat + 4, "IDAT", 4), 0);
    const uint8_t want[] = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0xFF, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(idat + 8, want, sizeof(want)), 0);
    const uint8_t filtered[] = {0x00, 0xFF, 0x00, 0x00};
    EXPECT_EQ(be32(idat + 8 + 11), adler32(1, filtered, 4));
}

// Every chunk's CRC verifies and the stream inflates to the filtered rows,
// across a block boundary (21,846 pixels: 65,539 bytes in blocks of 65,535
// and 4).
TEST(GlPngTest, ChunksVerifyAndStreamInflates) {
    const int w = 21846;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> png = encode(rgb, w, 1);
    size_t p = 8;
    std::vector<uint8_t> zdata;
    int chunks = 0;
    while (p + 12 <= png.size()) {
        const uint32_t len = be32(&png[p]);
        const uint32_t crc = crc32(0, &png[p + 4], len + 4);
        EXPECT_EQ(be32(&png[p + 8 + len]), crc) << chunks;
        if (std::memcmp(&png[p + 4], "IDAT", 4) == 0) zdata.assign(&png[p + 8], &png[p + 8 + len]);
        p += 12 + len;
        ++chunks;
    }
    EXPECT_EQ(chunks, 3);
    EXPECT_EQ(p, png.size());
    ASSERT_GT(zdata.size(), 2u + 5 + 65535);
    EXPECT_EQ(zdata[2], 0);  // first block not final
    EXPECT_EQ(zdata[3] | (zdata[4] << 8), 65535);
    EXPECT_EQ(zdata[2 + 5 + 65535], 1);
    EXPECT_EQ(zdata[2 + 5 + 65535 + 1] | (zdata[2 + 5 + 65535 + 2] << 8), 4);
    std::vector<uint8_t> raw(rgb.size() + 1);
    uLongf out = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &out, zdata.data(), zdata.size()), Z_OK);
    EXPECT_EQ(out, raw.size());
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(std::memcmp(raw.data() + 1, rgb.data(), rgb.size()), 0);
}

// Four channels give colour type 6 and rows of width x 4 bytes; other counts
// are refused.
TEST(GlPngTest, RgbaRowsAndChannelCounts) {
    const std::vector<uint8_t> rgba = {255, 0, 0, 128, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> png = encode(rgba, 2, 2, 4);
    ASSERT_GT(png.size(), 8u + 25 + 12);
    EXPECT_EQ(png[8 + 8 + 9], 6);  // IHDR colour type
    const uint32_t len = be32(&png[8 + 25]);
    std::vector<uint8_t> raw(2 * (1 + 8));
    uLongf out = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &out, &png[8 + 25 + 8], len), Z_OK);
    const std::vector<uint8_t> want = {0, 255, 0, 0, 128, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(raw, want);
    for (int channels : {0, 1, 2, 5}) EXPECT_TRUE(encode(rgba, 2, 2, channels).empty()) << channels;
}

// The writer streams the file through one block-sized buffer; it must write
// exactly what the whole-file encoder builds, across block boundaries too.
TEST(GlPngTest, StreamedWriterMatchesTheWholeFileEncoder) {
    const int cases[][3] = {{1, 1, 4}, {3, 2, 3}, {64, 255, 4}, {1, 16384, 3}, {777, 333, 3}, {300, 300, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + "x" + std::to_string(c[1]) + "x" + std::to_string(c[2]));
        std::vector<uint8_t> px(static_cast<size_t>(c[0]) * c[1] * c[2]);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 31 + 7);
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(png_write_channels(f, px.data(), c[0], c[1], c[2]), 1);
        const long size = std::ftell(f);
        std::rewind(f);
        std::vector<uint8_t> written(static_cast<size_t>(size));
        ASSERT_EQ(std::fread(written.data(), 1, written.size(), f), written.size());
        std::fclose(f);
        EXPECT_EQ(written, encode(px, c[0], c[1], c[2]));
    }
}

TEST(GlPngTest, WriterReportsAFileInError) {
    std::FILE* f = std::fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::vector<uint8_t> rgb(3 * 4, 9);
    EXPECT_EQ(png_write_channels(f, rgb.data(), 2, 2, 3), 0);
    std::fclose(f);
}

}  // namespace
