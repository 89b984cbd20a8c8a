// The launcher window's fitting and metrics, its start-up lines and
// failures, and artwork as OpenGL textures.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "debug/png_writer.h"
#include "launcher/dorvik_launcher.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher_window_fixture.h"

namespace {

// Checks how the launcher window's size is fitted, how colour keying clears pixels in a plain
// buffer, and how textures and display metrics behave in the window that LauncherWindowTest
// provides. The texture tests write small PNG files through temp_png, load them back through the
// launcher and delete them afterwards. The failure tests break SDL's start, its window or its
// context on purpose and compare the result code and the printed line. They do this through
// environment variables and hints that apply to the whole process, so they undo them before later
// tests run.
std::string temp_png(const char* name, int w, int h, const std::vector<uint8_t>& rgb) {
    // The suite runs in a working folder of its own.
    const std::string path = (std::filesystem::current_path() / name).string();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed write is recorded
    // and the path is still returned. The pixels are three bytes each, w * h * 3 in total.
    EXPECT_TRUE(png_write_rgb(path, w, h, rgb));
    return path;
}

}  // namespace

// 64 comes off the height of the area before scaling: 720 leaves 656, 700 leaves 636 and 600
// leaves 536. Both sides shrink by the same factor, and then the width is raised to at least 820,
// even where this changes the proportions. If nothing is left of the area, the request is returned
// as it was.
TEST(LauncherPlatformFit, FitsTheRequestIntoTheUsableArea) {
    const struct {
        int32_t w, h, area_w, area_h, want_w, want_h;
    } cases[] = {
        {1100, 880, 1280, 720, 820, 656},   // k = 656 / 880: the width is the scaled one
        {1100, 880, 900, 700, 820, 636},    // the scaled 795 is raised to 820
        {1100, 880, 1920, 1080, 1100, 880}, // fits as asked
        {1100, 880, 60, 60, 1100, 880},     // nothing left after the margin
        {1100, 880, 0, 0, 1100, 880},       // no area
        {800, 1000, 1600, 600, 820, 536},   // width raised to 820; no room for a height of 600
    };
    for (const auto& c : cases) {
        const LauncherSize s = launcher_platform_fit_size(c.w, c.h, c.area_w, c.area_h);
        EXPECT_EQ(s.width, c.want_w) << c.area_w << "x" << c.area_h;
        EXPECT_EQ(s.height, c.want_h) << c.area_w << "x" << c.area_h;
    }
}

TEST(LauncherPlatformImage, ColourKeyClearsOnlyPixelsWithinTheTolerance) {
    // key (10,20,30), then one step off in green, then the key again, then far
    uint8_t px[] = {10, 20, 30, 255, 10, 21, 30, 255, 10, 20, 30, 255, 200, 20, 30, 255};
    // The call edits the pixels in place, so the exact match runs on a copy and px keeps its alpha
    // for the later tolerances. No key colour is passed; it comes from the image, here from the
    // first pixel.
    uint8_t exact[sizeof px];
    std::memcpy(exact, px, sizeof px);
    launcher_image_apply_colorkey(exact, 4, 1, 0);
    EXPECT_EQ(exact[3], 0);
    EXPECT_EQ(exact[7], 255);
    EXPECT_EQ(exact[11], 0);
    EXPECT_EQ(exact[15], 255);
    EXPECT_EQ(exact[4 + 1], 21) << "colour stays";
    launcher_image_apply_colorkey(px, 4, 1, -5);  // counts as 0
    EXPECT_EQ(px[7], 255);
    // A second pass over the same buffer works because clearing touches only alpha and the key
    // colour can still be read. Green 21 is 1 away from 20 and now clears, while red 200 stays far
    // outside.
    launcher_image_apply_colorkey(px, 4, 1, 1);
    EXPECT_EQ(px[7], 0);
    EXPECT_EQ(px[15], 255);
}

TEST(LauncherPlatformImage, BadPathsGiveNothing) {
    // Starting from 7 shows that a failed load really sets the width to 0.
    int32_t w = 7, h = 7;
    EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("/nonexistent/x.png", &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    // Freeing null must be harmless, because null is what a failed load returns.
    launcher_image_free(nullptr);
}

TEST(LauncherPlatformOpen, SdlStartFailureIsReportedAndReturnsZero) {
    const char* before = std::getenv("SDL_VIDEO_DRIVER");
    // Copied before setenv runs, since changing the variable may invalidate the pointer from
    // getenv. Afterwards that pointer is only tested for null.
    const std::string saved = before ? before : "";
    setenv("SDL_VIDEO_DRIVER", "no-such-driver", 1);
    LauncherPlatform p{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_platform_open(&p, nullptr, 1100, 880), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // A variable that was not set is removed again and not set to an empty string, which SDL could
    // read differently.
    if (before) setenv("SDL_VIDEO_DRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEO_DRIVER");
    EXPECT_NE(err.find("[launcher] SDL_Init failed: "), std::string::npos) << err;
    // After a failed start neither handle may be left set.
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.gl_context, nullptr);
}

TEST_F(LauncherWindowTest, OpensWithTheRuntimeLineAndMetrics) {
    // The SDL version is part of the expected text, so this check changes whenever the tests run
    // against another SDL release.
    EXPECT_NE(open_log.find("[launcher] SDL runtime 3.2.10 ("), std::string::npos) << open_log;
    EXPECT_NE(platform.window, nullptr);
    EXPECT_GT(platform.pixel_width, 0);
    EXPECT_EQ(platform.display_scale, 1.0f);
    EXPECT_EQ(platform.window_to_ui, 1.0f);
}

TEST_F(LauncherWindowTest, ForcedScaleOnlyBetweenOneAndFour) {
    // Both sides divide evenly by 3, so a scale of 1.5 gives whole logical sizes: 900 pixels
    // become 600, and 600 become 400. The sync waits for the resize, which SDL may carry out later
    // than the call.
    SDL_SetWindowSize(platform.window, 900, 600);
    SDL_SyncWindow(platform.window);
    // 5 lies above the accepted range, so it is ignored and the scale stays 1.
    setenv("RUV_FORCE_SCALE", "5", 1);
    launcher_platform_refresh_metrics(&platform);
    EXPECT_EQ(platform.display_scale, 1.0f);
    EXPECT_EQ(platform.logical_width, platform.pixel_width);
    setenv("RUV_FORCE_SCALE", "1.5", 1);
    launcher_platform_refresh_metrics(&platform);
    // Removed before the checks, so the forced scale cannot reach another window test.
    unsetenv("RUV_FORCE_SCALE");
    EXPECT_EQ(platform.display_scale, 1.5f);
    EXPECT_EQ(platform.logical_width, platform.pixel_width * 2 / 3);
    EXPECT_EQ(platform.logical_height, platform.pixel_height * 2 / 3);
    EXPECT_FLOAT_EQ(platform.window_to_ui, static_cast<float>(platform.pixel_width) / platform.logical_width);
}

TEST_F(LauncherWindowTest, TexturesRespectTheMaximumSizeAndFreeing) {
    // The width of 5000 lies between the two limits used below: 8192 lets it load and 4096 refuses
    // it.
    const std::string wide = temp_png("launcher_wide.png", 5000, 100, std::vector<uint8_t>(5000 * 100 * 3, 90));
    launcher_texture_set_max_size_for_test(8192);
    LauncherTexture t = launcher_texture_load(wide.c_str());
    EXPECT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 5000);
    EXPECT_EQ(t.height, 100);
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 5000) << "sizes stay";
    launcher_texture_set_max_size_for_test(4096);
    LauncherTexture refused = launcher_texture_load(wide.c_str());
    // Set back to 0 before the checks, so the limit of 4096 does not carry over to later loads.
    launcher_texture_set_max_size_for_test(0);
    EXPECT_EQ(refused.id, 0u);
    launcher_texture_free(&refused);  // the empty texture: nothing happens
    EXPECT_EQ(refused.id, 0u);
    EXPECT_EQ(launcher_texture_from_rgba(nullptr, 4, 4).id, 0u);
    const uint8_t px[4] = {1, 2, 3, 4};
    EXPECT_EQ(launcher_texture_from_rgba(px, 0, 1).id, 0u);
    EXPECT_EQ(launcher_texture_load("/nonexistent/x.png").id, 0u);
    std::filesystem::remove(wide);
}

TEST_F(LauncherWindowTest, ColourKeyedTextureKeepsColoursAndClearsTheKey) {
    // Three pixels: the key green, a green 5 steps darker, and the key again. With a tolerance of
    // 0 the middle one must stay opaque.
    const std::string path = temp_png("launcher_key.png", 3, 1, {0, 255, 0, 0, 250, 0, 0, 255, 0});
    LauncherTexture keyed = launcher_texture_load_colorkey(path.c_str(), 0);
    // An assertion, because there is nothing to read back from a texture that was not created.
    ASSERT_NE(keyed.id, 0u);
    const std::vector<uint8_t> px = texture_rgba(keyed);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 255);
    EXPECT_EQ(px[11], 0);
    EXPECT_EQ(px[9], 255) << "colour kept under zero alpha";
    launcher_texture_free(&keyed);
    std::filesystem::remove(path);
}

namespace {

// Opens the window through the entry point with `prepare` applied to SDL
// or the environment first; the entry's answer and what it printed.
int32_t entry_with(const std::function<void()>& prepare, std::string* err, DorvikLauncherCSettings* settings) {
    SDL_Quit();  // the failures below happen while SDL loads its GL library
    prepare();
    DorvikLauncherCGameInfo info{};
    info.title = "Failing";
    info.system_name = "PLAYSTATION";
    info.system_id = "psx";
    // Capturing starts after prepare(), so the text holds only what the entry itself prints.
    testing::internal::CaptureStderr();
    char out[64] = "";
    const int32_t r = dorvik_launcher_run_window("Failing", settings, &info, nullptr, nullptr, out, sizeof out);
    *err = testing::internal::GetCapturedStderr();
    // Shuts SDL down again, so the next call starts it afresh with its own preparation.
    SDL_Quit();
    return r;
}

}  // namespace

// A window or a context SDL cannot make ends the entry with 2 and its line,
// before the settings record is touched.
TEST(LauncherPlatformOpen, WindowAndContextFailuresEndTheEntryWithTwo) {
    const char* driver = SDL_getenv_unsafe("SDL_VIDEO_DRIVER");
    // The failures are provoked through EGL and Mesa settings that another video driver might not
    // use, so the test is skipped there.
    if (!driver || std::string(driver) != "offscreen") GTEST_SKIP() << "set up for SDL's offscreen driver";
    DorvikLauncherCSettings settings{};
    // The marker text makes the record differ from a zeroed one, so the comparison also notices a
    // reset to empty settings.
    std::snprintf(settings.PlayerName, sizeof settings.PlayerName, "%s", "untouched");
    const DorvikLauncherCSettings before = settings;
    std::string err;
    EXPECT_EQ(entry_with([] { SDL_SetHint(SDL_HINT_EGL_LIBRARY, "/nonexistent/libEGL.so"); }, &err, &settings), 2);
    // The hint has to go before the second attempt, or the window would fail again and the context
    // would never be tried.
    SDL_ResetHint(SDL_HINT_EGL_LIBRARY);
    EXPECT_NE(err.find("[launcher] SDL_CreateWindow failed: "), std::string::npos) << err;
    EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
    // Mesa held to OpenGL 2.1 cannot give the 3.3 core context.
    EXPECT_EQ(entry_with([] { setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1); }, &err, &settings), 2);
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    EXPECT_NE(err.find("[launcher] SDL_GL_CreateContext failed: "), std::string::npos) << err;
    EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
}
