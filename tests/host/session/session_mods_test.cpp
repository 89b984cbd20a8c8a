/*
 * Runs the mod setup that starts a session and checks what it restores, what it takes over from
 * the mods and how it reports failure. The run helper calls the setup with both output streams
 * captured, and a function placed in the fake's on_activate plays the plug-in, acting in the
 * middle of that setup. Nearly everything checked is global state, so the table loops call SetUp
 * for each case and write the case's inputs after it. Calling run twice without SetUp between
 * stands for two sessions in a row.
 */
#include "host/session/session_mods.h"

#include <gtest/gtest.h>

#include "fakes/host/fake_session_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/session/mod_presentation.h"
#include "host/session/session_neighbours.h"
#include "host/test_support.h"
#include "mods/runtime/mod_controller_source.h"
#include "mods/runtime/mod_pad_transform.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/gpu/draw_distance.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/machine/cpu_timing.h"

namespace {

// Result of one setup; the streams are kept apart because tests compare the whole text of one of
// them.
struct Output {
    bool ok = false;
    std::string out;
    std::string err;
};

// The codec does no work: the netplay failure case only needs one to be installed.
int codec_load(int, const uint8_t*, const uint8_t*, uint32_t) {
    return 0;
}
int codec_save(int, const uint8_t*, uint8_t*, uint32_t) {
    return 0;
}
void install_codec() {
    memcard_set_extension_codec(codec_load, codec_save);
}

class SessionMods : public testing::Test {
  protected:
    // The environment can override the globals a test sets, as the interpolation rate test shows,
    // so the shell's own values are kept out.
    ScopedEnv env_ = ScopedEnv{{"PSX_FRAME_INTERPOLATION_FPS", std::nullopt},
                               {"PSX_VSYNC", std::nullopt},
                               {"PSX_FRAME_INTERPOLATION", std::nullopt}};
    // One controller mode for each of the two ports; the setup may overwrite an entry through the
    // pointer it is given.
    std::array<int32_t, 2> modes_{1, 1};
    void SetUp() override {
        fake_session_reset();
        host_session_mod_reset_for_tests();
        host_config_state_reset();
        // Both periods start at NTSC, so a rate left by an earlier test is not captured as the
        // player's own.
        g_guest_frame_period_ms = g_frame_period_ms = kNtscFramePeriodMs;
    }
    Output run(bool netplay) {
        // Flushed before the capture starts and again before it ends, so the text holds this
        // setup's output and no other.
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Output r;
        r.ok = host_session_mod_setup(netplay, &modes_);
        std::fflush(stdout);
        std::fflush(stderr);
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
};

// The first session captures the player's presentation; a mod's changes are
// undone for the next one, the frame periods only after a native-rate session.
TEST_F(SessionMods, BaselineCapturedOnceAndRestored) {
    g_video_vsync = 1;
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = 120;
    ASSERT_TRUE(run(false).ok);
    EXPECT_EQ(g_mod_owned_baseline.captured, 1);

    // A mod changed everything during the session, without the native rate.
    g_video_vsync = 0;
    g_frame_interpolation = 0;
    g_frame_interpolation_fps = 0;
    g_auto_skip_fmv = 1;
    // Changed directly, not through psx_mod_set_native_vblank_rate, so the next setup leaves the
    // PAL period in place.
    g_guest_frame_period_ms = kPalFramePeriodMs;
    ASSERT_TRUE(run(false).ok);
    EXPECT_EQ(g_video_vsync, 1);
    EXPECT_EQ(g_frame_interpolation, 1);
    EXPECT_EQ(g_frame_interpolation_fps, 120);
    EXPECT_EQ(g_auto_skip_fmv, 0);
    EXPECT_EQ(g_guest_frame_period_ms, kPalFramePeriodMs) << "not a native-rate session";

    // A mod paced the session at its own rate: the next one paces as the
    // player's first did (the periods the pacer reads, not copies of them).
    ASSERT_EQ(psx_mod_set_native_vblank_rate(120), 1);
    // 120 per second makes a period of 8.33 ms.
    ASSERT_EQ(g_frame_period_ms, 1000.0 / 120);
    ASSERT_TRUE(run(false).ok);
    // The guest period was PAL when the rate was set, yet NTSC returns: the baseline is still the
    // one from the first session, not a newer capture.
    EXPECT_EQ(g_guest_frame_period_ms, kNtscFramePeriodMs);
    EXPECT_EQ(g_frame_period_ms, kNtscFramePeriodMs);
    EXPECT_EQ(g_mod_native_vblank_rate, 0);
}

TEST_F(SessionMods, InterpolationRateFromTheEnvironment) {
    // 90 is the lowest rate taken over. 45 and 89 leave the configured 60 alone, and 0 is accepted
    // as a value of its own, switching the rate to 0.
    const std::pair<const char*, int32_t> cases[] = {{"45", 60}, {"89", 60}, {"0", 0}, {"90", 90}, {"120", 120}};
    for (const auto& [text, want] : cases) {
        SetUp();
        g_frame_interpolation_fps = 60;
        // Lives for one pass of the loop, so the variable does not reach the next case.
        ScopedEnv fps{{"PSX_FRAME_INTERPOLATION_FPS", text}};
        ASSERT_TRUE(run(false).ok);
        EXPECT_EQ(g_frame_interpolation_fps, want) << text;
    }
}

TEST_F(SessionMods, LoadAccelerationChosenByAMod) {
    struct Case {
        int32_t multiplier;
        int32_t sink;
        const char* line;
    };
    // The audio sink is expected only with 3x. Both 1x and uncapped, which is multiplier 0, leave
    // it off although the configuration allows it.
    const Case cases[] = {
        {1, 0, "quelvaron: mod selected 1x load acceleration (4 release frames)\n"},
        {3, 1, "quelvaron: mod selected 3x load acceleration (4 release frames)\n"},
        {0, 0, "quelvaron: mod selected uncapped load acceleration (4 release frames)\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        // The plug-ins choose during activation, after the neutral reset.
        g_turbo_audio_sink_config_enabled = 1;
        fake_session().on_activate = [m = c.multiplier] {
            g_mod_load_wall_multiplier = m;
            g_mod_load_release_frames = 4;
        };
        const Output r = run(false);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(g_turbo_loads_enabled, 1);
        EXPECT_EQ(g_turbo_load_wall_multiplier, c.multiplier);
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.sink);
        // Compares the whole of stdout, so an extra line would fail too.
        EXPECT_EQ(r.out, c.line);
    }
}

TEST_F(SessionMods, NetplayProfileFixesTheAspect) {
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    // Code 2 stands for 21:9, which has to replace the 4:3 set above.
    fake_session().mod_aspect = 2;
    ASSERT_TRUE(run(true).ok);
    EXPECT_EQ(g_video_aspect_num, 21);
    EXPECT_EQ(g_video_aspect_den, 9);

    // The offline half needs the ratio back at 4:3, as the first half left 21:9 behind.
    SetUp();
    fake_session().mod_aspect = 2;
    ASSERT_TRUE(run(false).ok);
    EXPECT_EQ(g_video_aspect_num, 4) << "only a netplay session takes the profile's aspect";
}

// Accepts each scene, so a predicate that survived the setup would be noticed.
int always() {
    return 1;
}

// What the last session's mods switched on in the widescreen engine and the
// CPU timing is undone; the title's own HUD proportion comes back.
TEST_F(SessionMods, WidescreenSessionDefaults) {
    // The configured value is on and the live one off, so the check for 1 passes only if the setup
    // copies the configuration back.
    g_ws_auto_ui_proportional_cfg = 1;
    gpu_ws_set_auto_ui_proportional(0);
    psx_mod_set_world_scene_predicate(always);
    psx_mod_set_retained_scene_predicate(always);
    gpu_ws_set_native_scene_predicate(always);
    psx_mod_set_native_wide_projection_correction(1);
    psx_guest_cycle_scale_set(2);
    psx_guest_cycle_scale_set_gated(1);
    psx_mod_set_guest_cycle_scale_gate(1);
    // Proves that the scale of 2 is in force beforehand; otherwise the later check for 1 would
    // show nothing.
    ASSERT_EQ(psx_guest_cycle_scale(), 2u);
    gpu_ws_set_local_view_only(1);
    psx_mod_set_draw_distance_clamp(1);

    ASSERT_TRUE(run(false).ok);
    EXPECT_EQ(g_ws.auto_ui_proportional, 1);
    EXPECT_EQ(g_ws.world_pred, nullptr);
    EXPECT_EQ(g_ws.retained_pred, nullptr);
    EXPECT_EQ(gpu_ws_native_scene_accepts(), 0);
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 0);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "the mod gate is closed";
    EXPECT_EQ(gpu_ws_local_view_only(), 0);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 0);
    // The setup is expected to close the gate, not to forget the gated scale, so the test removes
    // both settings for those that follow.
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_set(1);
}

// The local view only follows the mods' netplay view, and only in netplay.
TEST_F(SessionMods, LocalViewOnlyInNetplay) {
    // The view has to be active and the session netplay; either one alone gives 0.
    const struct {
        bool netplay;
        bool view;
        int want;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        SetUp();
        fake_session().netplay_view_active = c.view;
        ASSERT_TRUE(run(c.netplay).ok);
        EXPECT_EQ(gpu_ws_local_view_only(), c.want) << c.netplay << c.view;
    }
}

TEST_F(SessionMods, ControllerModeOverride) {
    // Only the second port is overridden, so the first must keep its mode of 1.
    fake_session().on_activate = [] { g_mod_controller_mode_override[1] = 2; };
    ASSERT_TRUE(run(false).ok);
    EXPECT_EQ(modes_[0], 1);
    EXPECT_EQ(modes_[1], 2);
}

// Last session's pad hooks are gone before this session's plug-ins run:
// the removed source still hands over one released pad.
TEST_F(SessionMods, PadHooksOfTheLastSessionAreRemoved) {
    // Static, so the hook outlives its registration and the activation function can use it without
    // a capture.
    static PSXModPadTransform transform{24, 0x2, 1, 0, [](const PSXModPadFrame*, PSXModPadOutput*) { return 0; }};
    ASSERT_EQ(psx_mod_set_controller_source(0, [](PSXModControllerState*) { return 0; }), 1);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &transform), 1);
    // Installed during activation on the other port. Finding it afterwards shows that the old
    // hooks were removed before the plug-ins ran, not after.
    fake_session().on_activate = [] { psx_mod_set_pad_transform(1, &transform); };
    ASSERT_TRUE(run(false).ok);
    EXPECT_EQ(mod_controller_source_present(0), 0);
    EXPECT_EQ(mod_pad_transform_initial_type(0), -1);
    EXPECT_EQ(mod_pad_transform_initial_type(1), 1);
    PSXModControllerState state{};
    int released = 0;
    mod_controller_source_begin_frame();
    EXPECT_EQ(mod_controller_source_sample(0, &state, &released), 1);
    EXPECT_EQ(released, 1);
    // Takes away the hook on port 1, which would otherwise stay registered for later tests.
    mod_pad_transform_reset();
    mod_controller_source_begin_frame();
}

TEST_F(SessionMods, FailuresNameTheirCause) {
    struct Case {
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*arrange)();
        bool netplay;
        const char* line;
    };
    // The selector and memory card cases run as netplay, the mode their messages name; the other
    // three fail offline.
    const Case cases[] = {
        {[] { fake_session().banks_ok = false; }, false,
         "quelvaron: cannot reset enhancement resources at session start\n"},
        {[] { fake_session().activation_error = "plug-in wide failed to start"; }, false,
         "quelvaron: plug-in wide failed to start\n"},
        {[] { fake_session().immediate_valid = false; }, true,
         "quelvaron: immediate-selector enhancements are offline-only\n"},
        {[] { fake_session().scope_ok = false; }, false,
         "quelvaron: cannot establish save-state scope: two mods claim the same slot\n"},
        {[] { fake_session().on_activate = install_codec; }, true,
         "quelvaron: selected mod uses extended memory cards, which are unsupported in netplay\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        const Output r = run(c.netplay);
        EXPECT_FALSE(r.ok) << c.line;
        // An exact match, so a failure must print one cause and nothing else on stderr.
        EXPECT_EQ(r.err, c.line);
    }
    SetUp();
    fake_session().scope_ok = false;
    // The result is ignored because the table already covers this failure; what matters here is
    // the scope it leaves behind.
    run(false);
    EXPECT_EQ(g_session_savestate_scope, "invalid");
}

}  // namespace
