// The runtime variables as the texts the runtime settings pages show, and
// the player's saved extra settings written back into them: at start-up
// under the command line and the environment, and independent of the
// process locale.
#include "host/config_layer/player_settings_apply.h"

#include <clocale>
#include <cstdlib>
#include <memory>

#include "config/settings_writer.h"
#include "config_layer_support.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampling.h"
#include "platform/plat_process.h"
#include "runtime/gpu/gpu_queue.h"

namespace {

using namespace config_layer_test;
using QuelvaronV4::UserSettings;

// Checks the two directions between settings and variables: player_settings_baseline() turns the
// current values into texts, and apply_extra_player_settings() parses saved texts and writes back
// the valid ones. The variables are shared by the whole process, so the tests set or reset them
// before comparing. Later tests run the full start-up with a settings file, then repeat the number
// checks under a locale that writes a decimal comma.
class PlayerSettings : public ConfigStep {
  protected:
    // These three values are changed by the tests here and are put back by hand before the base
    // class cleans up, so that no later test starts with them.
    void TearDown() override {
        gpu_set_draw_timing(0);
        controller_anti_deadzone = 0;
        g_mouse_sensitivity = 1.0;
        ConfigStep::TearDown();
    }
    // The five arguments are values held by the caller, not global variables: fast boot, BIOS HLE,
    // keep intro, audio buffer in milliseconds and memory card folder. They come back as texts,
    // for example 120 as audio.buffer_ms.
    std::map<std::string, std::string> baseline() {
        return player_settings_baseline(true, false, true, 120, "/cards");
    }
};

TEST_F(PlayerSettings, BaselineTexts) {
    std::map<std::string, std::string> b = baseline();
    // The count covers the whole table, while the list below names only part of it. Adding a
    // setting to the baseline means changing this number.
    EXPECT_EQ(b.size(), 37u);
    const std::map<std::string, std::string> defaults = {
        {"video.antialiasing_mode", "off"},    {"video.bloom", "0"},
        {"video.supersample", "1"},            {"video.pgxp_tolerance", "0.5"},
        {"video.pgxp_position_fallback", "true"}, {"video.dithering", "on"},
        {"video.pgxp_depth_threshold", "4096"}, {"video.texture_window_batching", "true"},
        {"video.frame_generation_method", "redraw"}, {"video.dynamic_resolution_min", "720p"},
        {"runtime.gpu_draw_timing", "false"},  {"controller.select_shortcuts", "true"},
        {"video.fov_scale", "1"},              {"video.fast_boot", "true"},
        {"video.bios_hle", "false"},           {"runtime.bios_hle_keep_intro", "true"},
        {"audio.buffer_ms", "120"},            {"memcard.dir", "/cards"},
        {"controller.mouse_capture", "true"},  {"video.post_shader", ""}};
    for (const auto& [id, text] : defaults) EXPECT_EQ(b[id], text) << id;

    // Supersampling is stored in thousandths, so 1250 is shown as 1.25.
    g_video_ss_milli = 1250;
    // A float has no exact 0.3. The text shows the stored value widened to double, with enough
    // digits to read the same number back.
    g_video_bloom = 0.3f;
    g_mouse_sensitivity = 0.05f;
    g_video_dithering = 7;
    g_video_pgxp_seam = 1;
    g_video_post_aa = 2;
    b = baseline();
    EXPECT_EQ(b["video.supersample"], "1.25");
    EXPECT_EQ(b["video.bloom"], "0.30000001192092896");
    EXPECT_EQ(b["controller.mouse_sensitivity"], "0.05000000074505806");
    EXPECT_EQ(b["video.dithering"], "fine") << "a code past the last name";
    EXPECT_EQ(b["video.pgxp_seam"], "fine");
    EXPECT_EQ(b["video.antialiasing_mode"], "fxaa_hq");
    // One variable holds several kinds of limit. Positive numbers are line counts, some with a
    // name; -1 is the display; a multiple n is stored as -(100 + n), so -101 reads 1x and -132
    // reads 32x. A count without a name, such as 1000, is shown as digits.
    const std::pair<int32_t, const char*> floors[] = {
        {720, "720p"}, {2160, "4k"}, {-1, "display"}, {-101, "1x"}, {-132, "32x"}, {1000, "1000"}};
    for (const auto& [value, text] : floors) {
        g_video_dynres_min = value;
        EXPECT_EQ(baseline()["video.dynamic_resolution_min"], text) << value;
    }
}

// The extra settings table and what each value does to its variable.
TEST_F(PlayerSettings, ApplyWritesValidValuesOnly) {
    // A case applies one text and compares one variable; where before and after are equal, the
    // text must be refused.
    struct Case {
        const char* id;
        const char* text;
        const int32_t* variable;
        int32_t before;
        int32_t after;
    };
    // Names are matched without regard to case in "4K", and numbers must lie in range: 16 is taken
    // for anisotropic filtering and 17 is not. Booleans accept true and false but not "yes". The
    // supersample id appears with two variables because one text writes both.
    const Case cases[] = {
        {"video.supersample", "1.5", &g_video_ss_milli, 1000, 1500},
        {"video.supersample", "4", &g_title_ss_milli, 1000, 4000},
        {"video.supersample", "0.9", &g_video_ss_milli, 1000, 1000},
        {"video.dynamic_resolution_min", "4K", &g_video_dynres_min, 720, 2160},
        {"video.dynamic_resolution_min", "display", &g_video_dynres_min, 720, -1},
        {"video.dynamic_resolution_min", "1000", &g_video_dynres_min, 720, 1000},
        {"video.dynamic_resolution_min", "auto", &g_video_dynres_min, 720, 720},
        {"video.dithering", "fine", &g_video_dithering, 1, 2},
        {"video.dithering", "off", &g_video_dithering, 1, 0},
        {"video.dithering", "blue", &g_video_dithering, 1, 1},
        {"video.antialiasing_mode", "fxaa", &g_video_post_aa, 0, 1},
        {"video.pgxp_seam", "wide", &g_video_pgxp_seam, 0, 2},
        {"video.texture_lod", "mipmap", &g_video_texture_lod, 0, 1},
        {"video.frame_generation_method", "reprojection", &g_frame_generation_method, 0, 1},
        {"video.anisotropic_filtering", "16", &g_video_aniso, 1, 16},
        {"video.anisotropic_filtering", "17", &g_video_aniso, 1, 1},
        {"video.match_display_max_lines", "480", &g_video_match_max_lines, 0, 480},
        {"video.supersample_disable_at_lines", "120", &g_video_ss_disable_at_lines, 0, 0},
        {"video.accurate_blending", "false", &g_video_accurate_blending, 1, 0},
        {"video.pgxp_preserve_projection", "yes", &g_video_pgxp_preserve_projection, 0, 0},
        {"controller.anti_deadzone", "32767", &controller_anti_deadzone, 0, 32767},
        {"controller.anti_deadzone", "40000", &controller_anti_deadzone, 0, 0},
        {"video.fmv_crop_to_picture", "true", &g_video_fmv_crop, 0, 1},
    };
    for (const Case& c : cases) {
        reset_state();
        // The anti-deadzone is cleared by hand for each case, as its two cases both expect to
        // start from 0.
        controller_anti_deadzone = 0;
        UserSettings s;
        s.extra[c.id] = c.text;
        bool keep_intro = false;
        int32_t buffer = 64;
        // A refused text is recognised by an unchanged variable, so the starting value has to be
        // known first.
        ASSERT_EQ(*c.variable, c.before) << c.id;
        apply_extra_player_settings(s, keep_intro, buffer);
        EXPECT_EQ(*c.variable, c.after) << c.id << " = " << c.text;
        // The two caller values are passed by reference and must stay untouched when their ids are
        // not in the map.
        EXPECT_FALSE(keep_intro);
        EXPECT_EQ(buffer, 64);
    }
}

TEST_F(PlayerSettings, ApplyFlagsCallerValuesAndGameLimits) {
    UserSettings s;
    bool keep_intro = false;
    int32_t buffer = 64;
    s.extra["runtime.bios_hle_keep_intro"] = "true";
    s.extra["audio.buffer_ms"] = "500";
    s.extra["runtime.gpu_draw_timing"] = "true";
    s.extra["video.bloom"] = "1.5";
    s.extra["video.post_shader"] = "shaders/crt.pfx";
    s.extra["video.texture_window_batching"] = "false";
    s.extra["controller.experimental_jogcon_force_feedback_invert"] = "true";
    s.extra["video.fov_scale"] = "3";  // a named setting: the host applies it itself
    apply_extra_player_settings(s, keep_intro, buffer);
    EXPECT_TRUE(keep_intro);
    EXPECT_EQ(buffer, 500);
    EXPECT_EQ(gpu_draw_timing(), 1);
    EXPECT_EQ(g_video_bloom, 1.5f);
    EXPECT_EQ(g_video_post_shader, "shaders/crt.pfx");
    // Batching is stored as the player's choice and also handed to the renderer at once, so the
    // recorded call is checked along with the variable.
    EXPECT_EQ(g_player_texture_window_batching, 0);
    EXPECT_EQ(fake_config_call("gl_renderer_set_texture_window_batching"),
              "gl_renderer_set_texture_window_batching(0)");
    EXPECT_EQ(g_jogcon_ffb_invert, 1);
    EXPECT_EQ(g_fov_scale, 1.0);

    // The "set" flags rise only with a value applied.
    EXPECT_EQ(g_video_pgxp_tolerance_set + g_video_pgxp_position_fallback_set + g_player_geometry_set +
                  g_player_texture_set,
              0);
    // The assignment replaces the whole map, while the variables and buffer keep what the first
    // pass wrote. A tolerance of -1 is a valid value here, not an error.
    s.extra = {{"video.pgxp_tolerance", "-1"},
               {"video.pgxp_position_fallback", "false"},
               {"video.geometry_correction", "maybe"},
               {"video.perspective_texturing", "true"}};
    apply_extra_player_settings(s, keep_intro, buffer);
    EXPECT_EQ(g_video_pgxp_tolerance, -1.0f);
    EXPECT_EQ(g_video_pgxp_tolerance_set, 1);
    EXPECT_EQ(g_video_pgxp_position_fallback, 0);
    EXPECT_EQ(g_video_pgxp_position_fallback_set, 1);
    EXPECT_EQ(g_player_geometry_set, 0) << "an invalid value sets nothing";
    EXPECT_EQ(g_video_perspective_texturing, 1);
    EXPECT_EQ(g_player_texture_set, 1);

    // Select shortcuts: the player may turn them off, never on against the game.
    s.extra = {{"controller.select_shortcuts", "true"}};
    // The permission flag is tried both ways with the same text "true": at 0 the shortcuts stay
    // off, at 1 they come on.
    g_player_title_select_allowed = 0;
    g_title_select_shortcuts = 0;
    apply_extra_player_settings(s, keep_intro, buffer);
    EXPECT_EQ(g_title_select_shortcuts, 0);
    g_player_title_select_allowed = 1;
    apply_extra_player_settings(s, keep_intro, buffer);
    EXPECT_EQ(g_title_select_shortcuts, 1);
    s.extra = {{"controller.select_shortcuts", "false"}};
    apply_extra_player_settings(s, keep_intro, buffer);
    EXPECT_EQ(g_title_select_shortcuts, 0);

    // Over-long and multi-line texts are skipped one setting at a time.
    s.extra = {{"video.post_shader", std::string(256, 'a')}, {"audio.buffer_ms", "100\n"}, {"video.bloom", "2"}};
    apply_extra_player_settings(s, keep_intro, buffer);
    EXPECT_EQ(g_video_post_shader, "shaders/crt.pfx");
    EXPECT_EQ(buffer, 500);
    EXPECT_EQ(g_video_bloom, 2.0f);
}

// settings.toml's extra settings reach the variables at start-up; the
// environment still wins over a value the pages wrote.
TEST_F(PlayerSettings, StartUpAppliesTheFileUnderTheEnvironment) {
    // The file has to exist before run_game(), because start-up reads it once during that run.
    write_settings(
        "[video]\nlow_latency_input = true\nsupersample = 2\ndithering = \"fine\"\n\n"
        "[audio]\nbuffer_ms = 300\n\n[runtime]\nbios_hle_keep_intro = true\n");
    ScopedEnv env{{"PSX_LOW_LATENCY_INPUT", "0"}};
    ASSERT_EQ(run_game(game_toml()).rc, -1);
    EXPECT_EQ(g_video_ss_milli, 2000);
    EXPECT_EQ(g_video_dithering, 2);
    EXPECT_EQ(options_.config.audio_buffer_ms, 300);
    EXPECT_TRUE(options_.config.keep_intro);
    EXPECT_EQ(g_low_latency_input, 0) << "the environment wins";
    const std::map<std::string, std::string> b =
        player_settings_baseline(options_.config.fast_boot, options_.config.bios_hle, options_.config.keep_intro,
                                 options_.config.audio_buffer_ms, options_.config.memcard_dir);
    // The text shows the value in effect, not the one in the file: the file says true, the
    // environment 0, and the page therefore shows false.
    EXPECT_EQ(b.at("video.low_latency_input"), "false");
    EXPECT_EQ(b.at("audio.buffer_ms"), "300");
    EXPECT_EQ(b.at("video.supersample"), "2");
}

// A decimal-comma locale changes neither the texts nor the file: numbers
// are written and read in the "C" form whatever the process locale is.
class DecimalCommaLocale : public PlayerSettings {
  protected:
    // The system's locale is tried first and a locally built one second. If both fail, the test is
    // skipped; gtest still calls TearDown() then, so the locale is restored in that case too.
    void SetUp() override {
        PlayerSettings::SetUp();
        if (!std::setlocale(LC_ALL, kLocale)) build_locale();
        if (!std::setlocale(LC_ALL, kLocale)) GTEST_SKIP() << "no " << kLocale << " locale on this machine";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        PlayerSettings::TearDown();
    }
    // Compiles the locale into the test's folder when the system has none.
    void build_locale() {
        const std::string folder = (fs::path(dir_.path()) / "locales").string();
        fs::create_directories(folder);
        plat_process proc;
        std::string err;
        // If the tool cannot be started, returning is enough, since the second setlocale() call in
        // SetUp() then fails and skips the test.
        if (!plat_spawn({"localedef", "-i", "de_DE", "-f", "UTF-8", folder + "/" + kLocale}, nullptr, "", {}, &proc,
                        &err))
            return;
        std::string line;
        // The output is read to its end before waiting; a child blocked on a full pipe would
        // otherwise never exit.
        while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) {
        }
        int32_t code = -1;
        // The exit code is collected but does not decide anything: whether setlocale() accepts the
        // result does.
        plat_process_wait(&proc, &code, &err);
        plat_process_close(&proc);
        using Vars = std::initializer_list<std::pair<const char*, std::optional<std::string>>>;
        // LOCPATH tells glibc where to look for locales. The override is kept in a member because
        // it must outlast this function, and the named list type is needed since make_unique
        // cannot deduce a braced list.
        locpath_ = std::make_unique<ScopedEnv>(Vars{{"LOCPATH", folder}});
    }
    static constexpr const char* kLocale = "de_DE.UTF-8";
    std::unique_ptr<ScopedEnv> locpath_;
};

TEST_F(DecimalCommaLocale, NumbersKeepTheirPoint) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.5);
    // Without this check the rest could pass under the plain "C" locale and prove nothing.
    ASSERT_STREQ(probe, "0,50") << "the locale is in effect";
    g_video_ss_milli = 1250;
    g_video_bloom = 0.3f;
    g_mouse_sensitivity = 0.05f;
    const std::map<std::string, std::string> b = baseline();
    EXPECT_EQ(b.at("video.supersample"), "1.25");
    EXPECT_EQ(b.at("video.bloom"), "0.30000001192092896");
    EXPECT_EQ(b.at("controller.mouse_sensitivity"), "0.05000000074505806");

    UserSettings s;
    // A locale-dependent parser would stop at the point and read 1 instead of 1.5.
    s.extra["video.bloom"] = "1.5";
    s.extra["video.supersample"] = "1.5";
    bool keep_intro = false;
    int32_t buffer = 0;
    apply_extra_player_settings(s, keep_intro, buffer);
    EXPECT_EQ(g_video_bloom, 1.5f);
    EXPECT_EQ(g_video_ss_milli, 1500);

    // The named settings have their own fields with a flag each, unlike the texts in extra, so
    // both ways of writing a number are covered.
    s.has_fov_scale = s.has_mouse_sensitivity = s.has_fast_forward_speed = true;
    s.fov_scale = 1.5;
    s.mouse_sensitivity = 0.05;
    s.fast_forward_speed = 2.5;
    const fs::path path = exe_dir_ / "settings.toml";
    ASSERT_TRUE(QuelvaronV4::save_user_settings(path, s));
    const std::string text = read_file(path);
    EXPECT_TRUE(contains(text, "fov_scale         = 1.5\n")) << text;
    // The sensitivity is written with three decimals, so 0.05 becomes 0.050, while the other
    // numbers carry no padding.
    EXPECT_TRUE(contains(text, "mouse_sensitivity = 0.050\n")) << text;
    EXPECT_TRUE(contains(text, "fast_forward_speed = 2.5\n")) << text;
    EXPECT_TRUE(contains(text, "bloom = 1.5\n")) << text;
    // The last step goes the other way: a TOML number is turned back into a text, and it too must
    // keep its point.
    write_file(path, "[video]\nbloom = 0.25\n");
    EXPECT_EQ(QuelvaronV4::load_user_settings(path).extra.at("video.bloom"), "0.25");
}

}  // namespace
