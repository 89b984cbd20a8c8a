// The launcher window's pictures on llvmpipe (SDL's offscreen driver): each
// case prepares the model, runs the frame loop with a script that waits and
// takes a shot, and compares it with the stored picture under
// tests/launcher/goldens/ (at most 0.1 % of pixels more than 2 levels off;
// a diff picture is written beside the shot on a mismatch).
// QUELVARON_UPDATE_GOLDENS=1 stores the shots as the new pictures.
// The Mods view, the netplay header and "Join Lobby" run with small fake
// providers.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debug/png_writer.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_dialogs.h"
#include "launcher/shell/launcher_frame.h"
#include "launcher_window_fixture.h"
#include "support/test_paths.h"

namespace {

struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

Picture load(const std::string& path) {
    Picture p;
    uint8_t* px = launcher_image_load_rgba(path.c_str(), &p.w, &p.h);
    if (!px) return p;
    p.rgba.assign(px, px + static_cast<size_t>(p.w) * p.h * 4);
    launcher_image_free(px);
    return p;
}

// Pixels differing by more than 2 levels in any channel; the diff picture
// marks them red on a darkened copy.
size_t compare(const Picture& a, const Picture& b, const std::string& diff_path) {
    size_t bad = 0;
    std::vector<uint8_t> diff(static_cast<size_t>(a.w) * a.h * 3);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            const bool off = std::abs(p[0] - q[0]) > 2 || std::abs(p[1] - q[1]) > 2 || std::abs(p[2] - q[2]) > 2;
            bad += off ? 1 : 0;
            uint8_t* d = &diff[(static_cast<size_t>(y) * a.w + x) * 3];
            d[0] = off ? 255 : p[0] / 4;
            d[1] = off ? 0 : p[1] / 4;
            d[2] = off ? 0 : p[2] / 4;
        }
    if (bad) png_write_rgb(diff_path, a.w, a.h, diff);
    return bad;
}

class LauncherGolden : public LauncherWindowTest {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // Offscreen surfaces read back black here: the pictures are taken in
        // a mapped window under Xvfb (the ctest case launcher_goldens).
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "pictures are taken under Xvfb (launcher_goldens)";
        info.title = "Quelvaron Test";
        info.system_name = "PLAYSTATION";
        info.system_id = "psx";
        launcher_theme_by_name(&theme, "psx");
        setenv("RUV_TEST_DELTA_TIME", "0.25", 1);
        launcher_net_dialogs() = LauncherNetDialogs{};
    }
    void TearDown() override {
        unsetenv("RUV_SCRIPT");
        unsetenv("RUV_TEST_DELTA_TIME");
        unsetenv("RUV_NAV_ALWAYS");
        launcher_net_dialogs() = LauncherNetDialogs{};
        LauncherWindowTest::TearDown();
    }
    // Runs the loop on a 1100 x 880 window after `prepare` and returns the shot.
    Picture shoot(const char* name, const std::function<void(LauncherModel&)>& prepare, const char* before = "") {
        SDL_SetWindowSize(platform.window, 1100, 880);
        SDL_SyncWindow(platform.window);
        launcher_platform_refresh_metrics(&platform);
        model.reset(new LauncherModel());
        launcher_model_init(model.get(), nullptr, &info, nullptr);
        if (prepare) prepare(*model);
        shot = std::string(name) + ".png";
        const std::string script = std::string(before) + "wait:4;shot:" + shot + ";quit";
        setenv("RUV_SCRIPT", script.c_str(), 1);
        testing::internal::CaptureStderr();
        launcher_backend_run(&platform, model.get(), &theme);
        testing::internal::GetCapturedStderr();
        return load(shot);
    }
    void check(const char* name, const Picture& got) {
        ASSERT_GT(got.w, 0) << "no shot for " << name;
        const std::string golden = std::string(test_paths::launcher_goldens) + "/" + name + ".png";
        const char* update = std::getenv("QUELVARON_UPDATE_GOLDENS");
        if (update && std::string(update) == "1") {
            std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
            return;
        }
        const Picture want = load(golden);
        ASSERT_EQ(want.w, got.w) << golden;
        ASSERT_EQ(want.h, got.h) << golden;
        const std::string diff = std::filesystem::absolute(std::string(name) + "_diff.png").string();
        const size_t bad = compare(got, want, diff);
        EXPECT_LE(bad * 1000, static_cast<size_t>(got.w) * got.h) << name << ": " << bad << " pixels differ; " << diff;
    }
    DorvikLauncherCGameInfo info{};
    LauncherTheme theme{};
    std::unique_ptr<LauncherModel> model;
    std::string shot;
};

}  // namespace

TEST_F(LauncherGolden, DashboardAtThreeWidths) {
    const Picture wide = shoot("dashboard_1100", nullptr);
    check("dashboard_1100", wide);
    // The corners are the theme's background: at the bottom pure, at the
    // top under the accent glow's 10 %.
    ASSERT_GT(wide.w, 0);
    const uint8_t* bottom = wide.at(0, wide.h - 1);
    EXPECT_EQ(bottom[0], 10);
    EXPECT_EQ(bottom[1], 12);
    EXPECT_EQ(bottom[2], 20);
    const uint8_t* top = wide.at(0, 0);
    EXPECT_NEAR(top[0], (0.039 * 0.9 + 0.18 * 0.1) * 255, 1.5);
    EXPECT_NEAR(top[2], (0.078 * 0.9 + 1.0 * 0.1) * 255, 1.5);
    check("dashboard_819", shoot("dashboard_819", nullptr, "size:819x880;"));
    check("dashboard_1600", shoot("dashboard_1600", nullptr, "size:1600x880;"));
}

TEST_F(LauncherGolden, Views) {
    check("settings", shoot("settings", [](LauncherModel& m) { m.view = LAUNCHER_VIEW_SETTINGS; }));
    check("controller", shoot("controller", [](LauncherModel& m) { m.view = LAUNCHER_VIEW_CONTROLLER; }));
    check("credits_none", shoot("credits_none", [](LauncherModel& m) { m.view = LAUNCHER_VIEW_CREDITS; }));
    info.credits_text = "Quelvaron: runtime, launcher and tools by the Quelvaron team.\nTest BIOS and demo disc built "
                        "from this repository.";
    check("credits_text", shoot("credits_text", [](LauncherModel& m) { m.view = LAUNCHER_VIEW_CREDITS; }));
    check("sign_in", shoot("sign_in", [](LauncherModel& m) { m.view = LAUNCHER_VIEW_SIGN_IN; }));
}

TEST_F(LauncherGolden, Dialogs) {
    check("restore_defaults", shoot("restore_defaults", [](LauncherModel& m) {
              m.view = LAUNCHER_VIEW_SETTINGS;
              m.restore_confirm_open = 1;
          }));
    check("switch_bios", shoot("switch_bios", [](LauncherModel& m) {
              m.bios_confirm_open = 1;
              std::snprintf(m.bios_pending_path, sizeof m.bios_pending_path, "%s", "/bios/SCPH1001.BIN");
          }));
    check("join_direct_disabled", shoot("join_direct_disabled", [](LauncherModel& m) {
              m.view = LAUNCHER_VIEW_NETPLAY;
              std::snprintf(m.np_player_name, sizeof m.np_player_name, "%s", "Ryo");  // no name prompt
              LauncherNetDialogs& d = launcher_net_dialogs();
              d.network_mode = 1;
              d.join_direct_open = true;
              std::snprintf(d.host, sizeof d.host, "%s", "192.168.1.20");
              std::snprintf(d.port, sizeof d.port, "%s", "65536");
          }));
}

TEST_F(LauncherGolden, NavigationRingSitsOnPlay) {
    setenv("RUV_NAV_ALWAYS", "1", 1);
    const Picture p = shoot("nav_play", [](LauncherModel& m) {
        m.media_loaded = 1;
        std::snprintf(m.media_size_text, sizeof m.media_size_text, "%s", "650 MB");
        m.disc_status = 1;
        m.bios_usable = 1;
    });
    ASSERT_GT(p.w, 0);
    // Play is 210 x 46 at the footer's right edge; look for the focus
    // colour (0.22, 0.882, 0.902) on the ring around it.
    int found = 0;
    for (int y = p.h - 120; y < p.h; ++y)
        for (int x = p.w - 260; x < p.w; ++x) {
            const uint8_t* c = p.at(x, y);
            found += std::abs(c[0] - 56) <= 3 && std::abs(c[1] - 225) <= 3 && std::abs(c[2] - 230) <= 3 ? 1 : 0;
        }
    EXPECT_GT(found, 200) << "focus-coloured pixels near Play";
}

namespace {

// A mod provider with one failed package and two features (one enabled).
int32_t golden_feature_count(void*) {
    return 2;
}
int32_t golden_feature_get(void*, int32_t i, DorvikLauncherCModFeature* f) {
    std::snprintf(f->name, sizeof f->name, "%s", i == 0 ? "Widescreen" : "HD Fonts");
    f->enabled = i == 0 ? 1 : 0;
    return 1;
}
int32_t golden_load_error_count(void*) {
    return 1;
}
int32_t golden_load_error_get(void*, int32_t, void* record) {
    auto* e = static_cast<DorvikLauncherCModLoadError*>(record);
    std::snprintf(e->name, sizeof e->name, "%s", "broken.psxmod");
    std::snprintf(e->message, sizeof e->message, "%s", "manifest.toml: missing [package] id");
    return 1;
}

}  // namespace

TEST_F(LauncherGolden, ModsAndNetplayHeader) {
    DorvikLauncherCModProvider mods{};
    mods.feature_count = golden_feature_count;
    mods.feature_get = golden_feature_get;
    mods.load_error_count = golden_load_error_count;
    mods.load_error_get = golden_load_error_get;
    info.mods = &mods;
    check("mods_packages", shoot("mods_packages", [](LauncherModel& m) { m.view = LAUNCHER_VIEW_MODS; }));
    // The lobby header names the enabled feature; the netplay mode view
    // carries the player-name button.
    DorvikLauncherCNetplayCallbacks np{};
    info.netplay_available = 1;
    info.netplay = &np;
    check("netplay_mode_name", shoot("netplay_mode_name", [](LauncherModel& m) {
              m.view = LAUNCHER_VIEW_NETPLAY_MODE;
              std::snprintf(m.np_player_name, sizeof m.np_player_name, "%s", "Ryo");
          }));
    check("join_lobby", shoot("join_lobby", [](LauncherModel& m) {
              m.view = LAUNCHER_VIEW_NETPLAY;
              std::snprintf(m.np_player_name, sizeof m.np_player_name, "%s", "Ryo");  // no name prompt
              LauncherNetDialogs& d = launcher_net_dialogs();
              d.join_lobby_open = true;
              std::snprintf(d.status, sizeof d.status, "%s", "Incorrect password.");
          }));
}
