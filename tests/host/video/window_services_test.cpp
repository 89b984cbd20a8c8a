// The game window: its first size for the display aspect, the fullscreen
// modes and the way back to the saved window, the exclusive refresh rate and
// the debug server's window size.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "host/frame/present_cadence.h"
#include "host/frame/software_present.h"
#include "host/video/window_services.h"
#include "tests/host/test_support.h"
#include "video_fakes.h"

namespace {

// Without a width, the height is taken in 360-line steps of the usable area: 1080 lines hold
// three, giving 4:3 a 960 x 720 window and 16:9 one of 1280 x 720. A given width is cut to the
// area first and the height follows. 5000 becomes 1920, which would need 1440 lines, so 1080 lines
// and a width of 1440 remain.
TEST(WindowAspect, FirstSizeFitsTheUsableArea) {
    video_fakes_reset();
    struct Case {
        int32_t w, num, den;
        bool bounds;
        int32_t want_w, want_h;
        const char* why;
    } const cases[] = {
        {0, 4, 3, true, 960, 720, "no width on 1080 lines: 4 x 240 x 3 / 3"},
        {5000, 4, 3, true, 1440, 1080, "cut to 1920 x 1440, then to the height"},
        {0, 16, 9, true, 1280, 720, "16:9 at three 360-line steps"},
        {300, 4, 3, true, 640, 480, "never narrower than 640"},
        {0, 4, 3, false, 640, 480, "no bounds: 4 x 480 / 3"},
        {1000, 4, 3, false, 1000, 750, "no bounds keeps a wide request"},
    };
    for (const Case& c : cases) {
        video_fakes().usable_ok = c.bounds;
        // The width is both request and result; the height is only a result.
        int32_t w = c.w, h = 0;
        clamp_window_aspect(&w, &h, c.num, c.den);
        EXPECT_EQ(w, c.want_w) << c.why;
        EXPECT_EQ(h, c.want_h) << c.why;
    }
    video_fakes().usable = SDL_Rect{0, 0, 1280, 700};
    // The last case of the table left the bounds switched off, and this one needs them.
    video_fakes().usable_ok = true;
    int32_t w = 0, h = 0;
    clamp_window_aspect(&w, &h, 4, 3);
    EXPECT_EQ(w, 640) << "below 720 lines: 4 x 480 / 3";
    EXPECT_EQ(h, 480);
}

// Runs real SDL windows on the offscreen driver, so size and flag changes can be read back, while
// the display modes and the maximized state come from the fakes.
class Fullscreen : public ::testing::Test {
  protected:
    ScopedEnv env_{{"PSX_EXCLUSIVE_REFRESH_HZ", std::nullopt}};
    SDL_Window* win_ = nullptr;
    void SetUp() override {
        video_fakes_reset();
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
        win_ = SDL_CreateWindow("fs", 800, 600, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(win_, nullptr);
        // The fullscreen mode is kept in a global that outlives each test's window, so this runs
        // again for every new one.
        psx_window_fullscreen_init();
    }
    void TearDown() override {
        SDL_DestroyWindow(win_);
        SDL_Quit();
    }
};

// Mode 0 is the window, 1 desktop fullscreen and 2 exclusive. The window's size and style are
// saved only when leaving mode 0.
TEST_F(Fullscreen, ExclusiveAndBackRestoresTheSavedWindow) {
    EXPECT_EQ(psx_window_fullscreen_set(win_, 2), 0);
    EXPECT_EQ(s_window_fullscreen, 2);
    const PsxWindowFullscreen saved = psx_window_fullscreen_state();
    EXPECT_EQ(saved.w, 800);
    EXPECT_EQ(saved.h, 600);
    EXPECT_TRUE(saved.bordered);
    EXPECT_TRUE(saved.resizable);
    ASSERT_EQ(video_fakes().modes_set.size(), 1u);
    EXPECT_EQ(video_fakes().modes_set[0].w, 1920);

    // Desktop fullscreen after exclusive keeps what was saved from the window.
    EXPECT_EQ(psx_window_fullscreen_set(win_, 1), 0);
    // Saving again on the step from 2 to 1 would store the fullscreen state and lose the 800 x 600
    // window.
    EXPECT_EQ(psx_window_fullscreen_state().w, 800);

    EXPECT_EQ(psx_window_fullscreen_set(win_, 0), 0);
    EXPECT_EQ(s_window_fullscreen, 0);
    const SDL_WindowFlags flags = SDL_GetWindowFlags(win_);
    EXPECT_EQ(flags & SDL_WINDOW_BORDERLESS, 0u) << "bordered again";
    EXPECT_EQ(flags & SDL_WINDOW_RESIZABLE, SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);
    int w = 0, h = 0;
    SDL_GetWindowSize(win_, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(psx_window_fullscreen_set(win_, 0), 0) << "the same mode changes nothing";
}

TEST_F(Fullscreen, AMaximizedWindowIsMaximizedAgain) {
    video_fakes().maximized = true;
    ASSERT_EQ(psx_window_fullscreen_set(win_, 2), 0);
    EXPECT_TRUE(psx_window_fullscreen_state().maximized);
    // Cleared before going back, so the request to maximize can only come from the saved state,
    // not from the current flags.
    video_fakes().maximized = false;
    ASSERT_EQ(psx_window_fullscreen_set(win_, 0), 0);
    EXPECT_EQ(video_fakes().maximize_requests, 1);
    ASSERT_EQ(psx_window_fullscreen_set(win_, 1), 0);
    ASSERT_EQ(psx_window_fullscreen_set(win_, 0), 0);
    EXPECT_EQ(video_fakes().maximize_requests, 1) << "saved again when leaving the window: not maximized";
}

TEST_F(Fullscreen, RefusalsLeaveTheModeAlone) {
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, 1), -1);
    EXPECT_EQ(psx_window_fullscreen_set(win_, 3), -1);
    // The desktop still reports 1920 x 1080, but no mode is offered, so the search fails before
    // anything is changed.
    video_fakes().modes.clear();  // no exclusive mode at the desktop's size
    EXPECT_EQ(psx_window_fullscreen_set(win_, 2), -1);
    EXPECT_EQ(s_window_fullscreen, 0);
}

// 29 and 1001 fall outside the accepted range and 144hz is not a plain number, so the desktop's 60
// is used. The 30 Hz mode is there to expose a wrongly accepted 29, which would pick it. 100 ends
// at 60 by distance, 40 against 43.9 and 70.
TEST_F(Fullscreen, ExclusiveRefreshRateFromTheEnvironment) {
    SDL_DisplayMode m144 = video_fakes().desktop;
    m144.refresh_rate = 143.9f;
    SDL_DisplayMode m30 = video_fakes().desktop;
    m30.refresh_rate = 30.0f;
    video_fakes().modes.push_back(m144);
    video_fakes().modes.push_back(m30);
    struct Case {
        const char* hz;
        float want;
    } const cases[] = {{"144", 143.9f}, {"29", 60.0f}, {"1001", 60.0f}, {"144hz", 60.0f}, {"100", 60.0f}};
    for (const Case& c : cases) {
        ScopedEnv env{{"PSX_EXCLUSIVE_REFRESH_HZ", c.hz}};
        // Emptied on each pass so that the size check counts this pass alone.
        video_fakes().modes_set.clear();
        ASSERT_EQ(psx_window_fullscreen_set(win_, 2), 0) << c.hz;
        ASSERT_EQ(video_fakes().modes_set.size(), 1u);
        EXPECT_FLOAT_EQ(video_fakes().modes_set[0].refresh_rate, c.want) << c.hz;
        // Setting a mode that is already active changes nothing, so the next pass must start from
        // the window.
        ASSERT_EQ(psx_window_fullscreen_set(win_, 0), 0);
    }
}

// Works on the global window, not on one passed in. The checks mark the limits: 63 and 16385 are
// refused, while 64 and 16384 are accepted.
TEST_F(Fullscreen, DebugWindowSize) {
    sdl_window = win_;
    EXPECT_EQ(psx_debug_window_size(1024, 768), 1);
    int w = 0, h = 0;
    SDL_GetWindowSize(win_, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(psx_debug_window_size(63, 768), 0);
    EXPECT_EQ(psx_debug_window_size(1024, 16385), 0);
    EXPECT_EQ(psx_debug_window_size(64, 16384), 1);
    // Shows that a missing window is refused, and also drops the pointer before TearDown destroys
    // the window.
    sdl_window = nullptr;
    EXPECT_EQ(psx_debug_window_size(1024, 768), 0);
}

}  // namespace
