// The launcher's frame loop on a real window (SDL's offscreen driver):
// asset paths, the controller image's alpha, smoke runs, fonts built once,
// closing while a preparation job runs, the host-managed close, and a
// plugged-in pad bound and listed by the controller page.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/launcher_binds/launcher_binds.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/pages/controller/controller_config.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_frame.h"
#include "imgui.h"
#include "launcher_window_fixture.h"
#include "support/test_paths.h"

namespace {

// The provider's synchronous commits and the media they were for.
int s_mod_commits = 0;
std::string s_commit_media;
int32_t spy_commit(void*, const char* media_path) {
    ++s_mod_commits;
    s_commit_media = media_path ? media_path : "";
    return 1;
}

}  // namespace

namespace {

// An uncompressed true-colour TGA of two pixels, top row first; the first
// pixel is the colour key, the second differs.
std::string write_tga(const char* name, int depth) {
    // The suite runs in a working folder of its own.
    const std::string path = (std::filesystem::current_path() / name).string();
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = 2;  // width 2
    header[14] = 1;  // height 1
    header[16] = static_cast<uint8_t>(depth);
    header[17] = depth == 32 ? 0x28 : 0x20;  // top-left origin (+ 8 alpha bits)
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(header, 1, sizeof header, f);
    const uint8_t bgra[2][4] = {{30, 20, 10, 128}, {60, 50, 40, 200}};
    for (const auto& px : bgra) std::fwrite(px, 1, depth / 8, f);
    std::fclose(f);
    return path;
}

class FrameLoopTest : public LauncherWindowTest {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        info.title = "Frame Test";
        info.system_name = "PLAYSTATION";
        info.system_id = "psx";
        launcher_theme_by_name(&theme, "psx");
    }
    void TearDown() override {
        unsetenv("RUV_SMOKE_FRAMES");
        unsetenv("RUV_SCRIPT");
        if (model) launcher_model_finish_job(model.get());
        LauncherWindowTest::TearDown();
    }
    LauncherModel& make_model() {
        model.reset(new LauncherModel());
        launcher_model_init(model.get(), nullptr, &info, nullptr);
        return *model;
    }
    int32_t run(const char* smoke) {
        setenv("RUV_SMOKE_FRAMES", smoke, 1);
        return launcher_backend_run(&platform, model.get(), &theme);
    }
    DorvikLauncherCGameInfo info{};
    LauncherTheme theme{};
    std::unique_ptr<LauncherModel> model;
};

std::atomic<int32_t> s_closing_before{0};

// The job of the preparation test: waits until the frame loop shows its
// closing window (or a minute, so a broken loop fails instead of hanging).
std::atomic<int> s_job_calls{0};
int wait_for_closing(const char*, char* out, size_t out_size, char*, size_t, DorvikLauncherProgressFn, void*) {
    ++s_job_calls;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (launcher_frame_closing_frames() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    std::snprintf(out, out_size, "%s", "");
    return 1;
}

// A provider that prepares in the background: its poll answers only once
// the frame loop shows its closing window, then it is ready; readiness and
// commits are counted.
std::atomic<int> s_provider_commits{0};
std::atomic<int> s_provider_ready{0};
int32_t prep_begin(void*, const char*) {
    return 1;
}
int32_t prep_poll(void*, float* fraction, char* message, size_t size) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (launcher_frame_closing_frames() <= s_closing_before.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ++s_provider_ready;
    *fraction = 0.5f;
    std::snprintf(message, size, "%s", "Checking files");
    return 1;
}
int32_t prep_commit(void*, const char*) {
    ++s_provider_commits;
    return 1;
}

}  // namespace

TEST(LauncherAsset, PathsAnchorOnTheExecutableFolder) {
    const struct {
        const char* path;
        const char* base;
        const char* want;
    } cases[] = {
        {"C:\\Games\\art.tga", "/opt/q", "C:/Games/art.tga"},
        {"d:/x.png", "/opt/q", "d:/x.png"},
        {"/abs/x.png", "/opt/q", "/abs/x.png"},
        {"\\abs\\x.png", "/opt/q", "/abs/x.png"},
        {"assets\\img\\pad.tga", "/opt/q", "/opt/q/assets/img/pad.tga"},
        {"assets/img/pad.tga", "/opt/q/", "/opt/q/assets/img/pad.tga"},
        {"", "C:\\q", "C:/q/"},
        {"1:/x", "/opt/q", "/opt/q/1:/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(asset(c.path, c.base), c.want) << c.path;
    EXPECT_EQ(asset("a.png").back(), 'g');
    EXPECT_NE(asset("a.png").find("/a.png"), std::string::npos);
}

// Every character of the launcher's texts (its sources' string literals,
// written as UTF-8 or as \x escapes) is in the fonts it ships: the Latin font
// with the symbol font merged in, as the frame loop builds them. Emoji are
// drawn as colour sprites and left out.
std::vector<uint32_t> drawn_code_points() {
    std::vector<uint32_t> points;
    auto add_utf8 = [&points](const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            uint32_t cp = n == 4 ? c & 0x07u : n == 3 ? c & 0x0Fu : n == 2 ? c & 0x1Fu : c;
            for (size_t k = 1; k < n && i + k < bytes.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
            i += n;
            if (cp >= 0x80 && cp < 0x1F000 && cp != 0xFE0F &&
                std::find(points.begin(), points.end(), cp) == points.end())
                points.push_back(cp);
        }
    };
    const std::filesystem::path root = std::filesystem::path(test_paths::source_dir) / "launcher";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string raw, escaped;
        for (size_t i = 0; i < text.size(); ++i) {
            if (static_cast<unsigned char>(text[i]) >= 0x80) raw += text[i];
            if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit(text[i + 2]) &&
                std::isxdigit(text[i + 3])) {
                escaped += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else if (!escaped.empty() && static_cast<unsigned char>(text[i]) < 0x80) {
                add_utf8(escaped);
                escaped.clear();
            }
        }
        add_utf8(raw);
        add_utf8(escaped);
    }
    return points;
}

TEST(LauncherFonts, CoverEveryCharacterOfTheLaunchersTexts) {
    const std::vector<uint32_t> points = drawn_code_points();
    ASSERT_GT(points.size(), 5u) << "the em dash, the ellipsis and friends";
    ASSERT_NE(std::find(points.begin(), points.end(), 0x2713u), points.end()) << "the check mark, from the symbol font";
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const std::string latin = asset("assets/fonts/LatoLatin-Regular.ttf");
    const std::string symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    ASSERT_TRUE(std::filesystem::exists(latin)) << latin;
    ASSERT_TRUE(std::filesystem::exists(symbols)) << symbols;
    ImFont* font = atlas->AddFontFromFileTTF(latin.c_str(), 17.0f);
    ImFontConfig merge;
    merge.MergeMode = true;
    atlas->AddFontFromFileTTF(symbols.c_str(), 17.0f, &merge);
    ASSERT_NE(font, nullptr);
    for (const uint32_t cp : points) EXPECT_TRUE(font->IsGlyphInFont(static_cast<ImWchar>(cp))) << "U+" << std::hex << cp;
    ImGui::DestroyContext(ctx);
}

TEST_F(LauncherWindowTest, ControllerImageKeepsAlphaOnlyAt32Bits) {
    const std::string rgb = write_tga("launcher_pad24.tga", 24);
    const std::string rgba = write_tga("launcher_pad32.tga", 32);
    LauncherTexture keyed = launcher_load_pad_image(rgb);
    LauncherTexture alpha = launcher_load_pad_image(rgba);
    ASSERT_NE(keyed.id, 0u);
    ASSERT_NE(alpha.id, 0u);
    const std::vector<uint8_t> k = texture_rgba(keyed), a = texture_rgba(alpha);
    EXPECT_EQ(k[3], 0) << "the key colour is cleared";
    EXPECT_EQ(k[7], 255);
    EXPECT_EQ(a[3], 128) << "alpha read from the file";
    EXPECT_EQ(a[7], 200);
    EXPECT_EQ(a[0], 10);
    launcher_texture_free(&keyed);
    launcher_texture_free(&alpha);
    std::filesystem::remove(rgb);
    std::filesystem::remove(rgba);
}

TEST_F(FrameLoopTest, SmokeFramesCloseTheWindowAndFontsBuildOnce) {
    make_model();
    const int32_t builds = launcher_frame_font_builds();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("300"), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_frame_font_builds(), builds + 1);
    EXPECT_NE(err.find("[dui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n"),
              std::string::npos);
    EXPECT_NE(err.find(std::string("[dui] color emoji backend: ") + dorvik_emoji_backend_name() + "; flags: provider\n"),
              std::string::npos);
    // A second run builds its fonts again, but the emoji line stays single.
    make_model();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("1"), 2);
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_frame_font_builds(), builds + 2);
    EXPECT_EQ(again.find("[dui] color emoji backend"), std::string::npos);
}

TEST_F(FrameLoopTest, HostManagedCloseCommitsTheModsAndPlays) {
    DorvikLauncherCModProvider mods{};
    mods.commit = spy_commit;
    info.mods = &mods;
    info.host_managed = 1;
    make_model();
    std::snprintf(model->media_path, sizeof model->media_path, "%s", "/discs/game.cue");
    s_mod_commits = 0;
    EXPECT_EQ(run("2"), 1);
    EXPECT_EQ(s_mod_commits, 1);
    EXPECT_EQ(s_commit_media, "/discs/game.cue");
}

TEST_F(FrameLoopTest, ScriptQuitEndsAsAClose) {
    make_model();
    setenv("RUV_SCRIPT", "view:settings;wait:1;quit", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("0"), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(model->view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_NE(err.find("[dbg] script: 3 commands\n"), std::string::npos);
}

// A Gamepad player without a pad is given the SDL pad plugged in, by its
// instance id, on the frames of the controller page, and the page's list
// offers that pad by the same id.
TEST_F(FrameLoopTest, TheControllerPageBindsAndListsAPlugInByItsInstance) {
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.name = "Virtual Arcade";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u) << SDL_GetError();
    info.offers_pad_modes = info.offers_analog = info.offers_bindings_card = 1;
    LauncherModel& m = make_model();
    const std::string dir = std::filesystem::absolute("binds").string();
    std::filesystem::create_directories(dir);
    const std::string config = dir + "/config.ini", keybinds = dir + "/keybinds.ini";
    launcher_binds_load(&m, config.c_str(), keybinds.c_str());
    m.settings.SourceP[0] = LAUNCHER_SOURCE_GAMEPAD;
    setenv("RUV_SCRIPT", "view:controller;wait:3;quit", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("0"), 2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(m.player[0].pad_device_id, static_cast<int32_t>(id));
    EXPECT_NE(m.settings.GuidP[0][0], '\0');
    EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "Virtual Arcade");
    CfgPadEntry pads[32];
    ASSERT_EQ(cfg_pad_entries(&m, 0, pads), 1);
    EXPECT_EQ(pads[0].instance, static_cast<int32_t>(id));
    EXPECT_TRUE(pads[0].connected);
    EXPECT_STREQ(pads[0].guid, m.settings.GuidP[0]);
    SDL_DetachVirtualJoystick(id);
    g_launcher_config_path = g_launcher_keybinds_path = nullptr;
}

// Captures the script starts are answered by the next key the window
// receives: the event loop hands it to the capture hook before Dear ImGui,
// and the binding stores write keybinds.ini and config.ini.
TEST_F(FrameLoopTest, ScriptedCapturesAreAnsweredThroughTheEventLoop) {
    make_model();
    launcher_binds_load(model.get(), "config.ini", "keybinds.ini");
    setenv("RUV_SCRIPT", "view:controller;capbtn:6;key:j;wait:2;caphk:16;key:f4;wait:2;quit", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("0"), 2);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(model->player[0].key_row[6], "J");
    EXPECT_STREQ(model->hotkey_text[16], "F4,F10");
    EXPECT_FALSE(model->capture_active || model->hotkey_capture);
    launcher_binds_load(model.get(), "config.ini", "keybinds.ini");
    EXPECT_STREQ(model->player[0].key_row[6], "J") << "read back from keybinds.ini";
    EXPECT_STREQ(model->hotkey_text[16], "F4,F10") << "read back from config.ini";
    g_launcher_config_path = g_launcher_keybinds_path = nullptr;
}

TEST_F(FrameLoopTest, ClosingDuringAPreparationJobWaitsForItsResult) {
    char dir[] = "/tmp/quelvaron-frame-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    lm_set_executable_dir(dir);
    info.bios_prepare_offered = 1;
    info.prepare_generate = wait_for_closing;
    make_model();
    launcher_model_start_prepare_disc(model.get(), "/discs/game.cue");
    ASSERT_TRUE(launcher_model_job_running(model.get()));
    const int32_t closing_before = launcher_frame_closing_frames();
    EXPECT_EQ(run("1"), 2);  // the close comes with the second frame
    EXPECT_GT(launcher_frame_closing_frames(), closing_before) << "the closing window was shown";
    EXPECT_EQ(s_job_calls.load(), 1);
    EXPECT_FALSE(launcher_model_job_running(model.get())) << "the result was taken before the loop ended";
    lm_set_executable_dir(nullptr);
    std::filesystem::remove_all(dir);
}

// The provider's commit job starts as soon as the media is known; a close
// meanwhile shows the closing window and ends only after the job, and a
// host-managed launcher then commits for the resume and plays. The close
// cancels the job: one still before its first poll (a slow worker thread)
// stops there, one waiting in its poll commits once the provider is ready.
TEST_F(FrameLoopTest, ClosingDuringACommitJobWaitsForIt) {
    DorvikLauncherCModProvider mods{};
    mods.prepare_token = 1;
    mods.prepare_begin = prep_begin;
    mods.prepare_poll = prep_poll;
    mods.commit = prep_commit;
    info.mods = &mods;
    for (const int32_t managed : {0, 1}) {
        info.host_managed = managed;
        make_model();
        model->media_loaded = 1;
        std::snprintf(model->media_path, sizeof model->media_path, "%s", "/discs/game.cue");
        s_provider_commits = s_provider_ready = 0;
        s_closing_before = launcher_frame_closing_frames();
        EXPECT_EQ(run("1"), managed ? 1 : 2) << managed;  // the close comes with the second frame
        EXPECT_GT(launcher_frame_closing_frames(), s_closing_before.load()) << "the closing window was shown";
        // The job's commit, then (host-managed) the close's own commit for the resume.
        EXPECT_EQ(s_provider_commits.load(), s_provider_ready.load() + managed)
            << "the job ran to its end before the loop returned";
    }
}
