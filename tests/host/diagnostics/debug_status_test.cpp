// Status the debug server reads from the host, over the host's own
// settings, the sound processor's shadow mixer and the frame pipeline's stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config_layer/host_config_state.h"
#include "host/diagnostics/debug_status.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/present_cadence.h"
#include "host/frame/software_present.h"
#include "host/process_state/process_state.h"
#include "host/video/internal_resolution.h"
#include "runtime/machine/vblank.h"

namespace {

TEST(DebugStatus, FmvConfigCopiesSettingsAndNamesAMissingGameToml) {
    const char* const saved = g_active_config_path;
    g_auto_skip_fmv = 1;
    g_fmv_skip_total_table = 0x80012340u;
    g_fmv_skip_movie_id = 7;
    g_fmv_skip_no_xa_hold = 3;
    g_active_config_path = nullptr;
    uint32_t skip = 0, table = 0, movie = 0, hold = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&skip, &table, &movie, &hold, &path);
    EXPECT_EQ(skip, 1u);
    EXPECT_EQ(table, 0x80012340u);
    EXPECT_EQ(movie, 7u);
    EXPECT_EQ(hold, 3u);
    // A missing path comes back as the text "(null)" and not as a null pointer, so the caller can
    // print it as it is.
    EXPECT_STREQ(path, "(null)");
    g_active_config_path = "/games/x/game.toml";
    debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, &path);
    EXPECT_STREQ(path, "/games/x/game.toml");
    g_active_config_path = saved;
}

TEST(DebugStatus, ToggleKeyIsUnavailableAndShortensItsMessage) {
    char text[64] = "x";
    EXPECT_EQ(psx_debug_toggle_key(5, text, sizeof text), 0);
    EXPECT_STREQ(text, "unavailable (debug tools not built)");
    // 11 letters plus the terminator: with one byte less the word itself would be cut.
    char small[12] = {};
    EXPECT_EQ(psx_debug_toggle_key(5, small, sizeof small), 0);
    EXPECT_STREQ(small, "unavailable");
    EXPECT_EQ(psx_debug_toggle_key(5, nullptr, 10), 0);
}

// Runs a provider on a buffer filled with '#' and returns the text up to the terminator it wrote,
// so the untouched bytes behind it do not get into the comparisons.
std::string json(int32_t (*provider)(char*, size_t), size_t size = 4096) {
    std::string buf(size, '#');
    const int32_t n = provider(buf.data(), buf.size());
    EXPECT_GT(n, 0);
    return std::string(buf.c_str());
}

TEST(DebugStatus, DisplayTimingFollowsTheVideoStandardAndThePacer) {
    const double saved_period = g_frame_period_ms;
    psx_video_timing_set_pal(1);
    // A period of 0 must not be divided by; pacer_hz is reported as 0 instead.
    g_frame_period_ms = 0.0;
    std::string text = json(psx_display_timing_json);
    // The text opens with a key and not with a brace: it is a run of members, not a whole JSON
    // object.
    EXPECT_EQ(text.rfind("\"pal\":1,\"guest_hz\":50.000000,\"pacer_hz\":0.000000,\"host_hz\":", 0), 0u) << text;
    // The OpenGL swap timing: not measured in this process, 64 empty buckets.
    const size_t swaps = text.find("\"swaps\":{\"measured\":0,\"gap_ms\":[0,0,");
    ASSERT_NE(swaps, std::string::npos) << text;
    // The bracket closes the last array and the brace closes swaps, so the text was not cut off by
    // the buffer.
    EXPECT_EQ(text.substr(text.size() - 2), "]}");
    // The sound processor's shadow mixer has not run in this process.
    EXPECT_NE(text.find("\"spu_hq_enabled\":0,\"spu_hq_proven\":0,\"spu_hq_reverts\":0,\"spu_hq_correlation\":0.000000,"),
              std::string::npos)
        << text;
    psx_video_timing_set_pal(0);
    // 1000 / 20 ms = 50 Hz, while the guest now runs at 59.94: the pacer's rate comes from its own
    // period and not from the video standard.
    g_frame_period_ms = 20.0;
    text = json(psx_display_timing_json);
    EXPECT_EQ(text.rfind("\"pal\":0,\"guest_hz\":59.940000,\"pacer_hz\":50.000000,", 0), 0u) << text;
    g_frame_period_ms = saved_period;

    char tiny[8];
    std::memset(tiny, '#', sizeof tiny);
    // A size of 4 leaves room for three characters and the terminator. The array has eight bytes
    // so that tiny[4] shows whether anything was written past the given size.
    EXPECT_GT(psx_display_timing_json(tiny, 4), 4) << "the would-be length, as snprintf reports it";
    EXPECT_STREQ(tiny, "\"pa");
    EXPECT_EQ(tiny[4], '#');
}

TEST(DebugStatus, VideoConfigReportsDynamicAsMinusOneAndWidescreenOnlyOffFourByThree) {
    const int32_t saved[] = {g_video_internal_res, g_video_aspect_num, g_video_aspect_den, g_ws_engaged,
                             g_headless};
    struct Case {
        // A nonzero env replaces the configured resolution, and a configured -2 is reported as -1.
        // Widescreen is 1 only when the aspect is not 4:3 and the engine is engaged, so rows two
        // to four change one of the two at a time.
        int32_t configured, env, num, den, engaged, res, widescreen;
    };
    const Case cases[] = {
        {-2, 0, 4, 3, 0, -1, 0},    // dynamic
        {3, 0, 4, 3, 1, 3, 0},      // 4:3 with the engine engaged
        {3, 0, 16, 9, 1, 3, 1},     // a wide aspect in effect
        {3, 0, 16, 9, 0, 3, 0},     // wide aspect, engine not engaged
        {3, 1080, 4, 3, 0, 1080, 0} // the environment wins
    };
    g_headless = 0;
    for (const Case& c : cases) {
        g_video_internal_res = c.configured;
        g_video_internal_res_env = c.env;
        g_video_aspect_num = c.num;
        g_video_aspect_den = c.den;
        g_ws_engaged = c.engaged;
        int32_t out[5] = {9, 9, 9, 9, 9};
        psx_video_config_telemetry(out);
        EXPECT_EQ(out[0], 1) << "software";
        EXPECT_EQ(out[1], c.res) << c.configured << "/" << c.env;
        EXPECT_EQ(out[2], c.num);
        EXPECT_EQ(out[3], c.den);
        EXPECT_EQ(out[4], c.widescreen) << c.num << ":" << c.den << " engaged " << c.engaged;
    }
    g_headless = 1;
    int32_t out[5] = {};
    psx_video_config_telemetry(out);
    EXPECT_EQ(out[0], 0) << "headless";
    // 0 means no environment value, as in the first four rows; left at 1080 it would go on
    // overriding the configured resolution in later tests.
    g_video_internal_res_env = 0;
    g_video_internal_res = saved[0];
    g_video_aspect_num = saved[1];
    g_video_aspect_den = saved[2];
    g_ws_engaged = saved[3];
    g_headless = saved[4];
}

TEST(DebugStatus, MenuHostWithoutAMenuReportsNothingAttached) {
    const std::string text = json(psx_debug_menu_host_json);
    // Without a menu the members are still there, with an empty provider and zeros. The values of
    // internal_resolution and disc_count are not compared, only their presence.
    EXPECT_EQ(text.rfind("\"provider\":\"\",\"attached\":0,\"default_selection\":0,\"open\":0,\"paused\":0,"
                         "\"pause_depth\":0,\"ui_capture\":0,\"netplay\":0,\"internal_resolution\":",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(",\"disc_count\":"), std::string::npos);
}

TEST(DebugStatus, CaptureTakesOnlyABareNameInTheScreenshotFolder) {
    const int32_t saved = g_headless;
    // Headless has to be off first: with it on even a good name is refused, as the last check
    // shows, and the refusals below would prove nothing about the names.
    g_headless = 0;
    EXPECT_EQ(psx_video_telemetry_capture(nullptr), 0);
    EXPECT_EQ(psx_video_telemetry_capture(""), 0);
    EXPECT_EQ(psx_video_telemetry_capture("/tmp/elsewhere.png"), 0);
    EXPECT_EQ(psx_video_telemetry_capture("../up.png"), 0);
    EXPECT_EQ(psx_video_telemetry_capture((std::string(600, 'a') + ".png").c_str()), 0) << "too long: refused";
    EXPECT_EQ(psx_video_telemetry_capture("probe.png"), 1);
    char path[512];
    // An accepted name is kept as a request, and present_shot_take hands it out as a full path in
    // the screenshots folder.
    ASSERT_EQ(present_shot_take(path, sizeof path), 1);
    EXPECT_NE(std::string(path).find("/screenshots/probe.png"), std::string::npos) << path;
    g_headless = 1;
    EXPECT_EQ(psx_video_telemetry_capture("probe.png"), 0) << "headless";
    g_headless = saved;
}

}  // namespace
