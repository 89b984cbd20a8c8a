// The per-VBlank host routine with recorders for the neighbours that are
// not built yet: a headless run end to end, its exits, the input edges and
// the allocation-free steady state.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_server.h"
#include "fakes/host/fake_clock.h"
#include "fakes/host/fake_frame_neighbours.h"
#include "fakes/host/fake_session_neighbours.h"
#include "host/command_line.h"
#include "host/config_layer/host_config_state.h"
#include "host/counting_new.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/frame/vblank_routine.h"
#include "host/input/input_config.h"
#include "host/process_state/process_state.h"
#include "host/session/netplay_admission.h"
#include "host/session/video_setup.h"
#include "host/test_support.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"
#include "runtime/state/rewind.h"

// SDL's present (here a GL driver behind the offscreen window) is not the
// host's work: its own allocations are not counted.
extern "C" bool __real_SDL_RenderPresent(SDL_Renderer* renderer);
extern "C" bool __wrap_SDL_RenderPresent(SDL_Renderer* renderer) {
    const bool counting = g_count_allocations.exchange(false);
    const bool ok = __real_SDL_RenderPresent(renderer);
    g_count_allocations = counting;
    return ok;
}

namespace {

class VblankRoutine : public testing::Test {
  protected:
    ScopedEnv env_{{"PSX_EXIT_AFTER_MS", std::nullopt},
                   {"PSX_FRAME_REPORT_MS", std::nullopt},
                   {"PSX_FPS_TELEMETRY", std::nullopt},
                   {"PSX_RUNTIME_PERF_DIAG", std::nullopt},
                   {"PSX_NET_FMV_PRESENT_DIV", std::nullopt}};
    void SetUp() override {
        fake_frame_reset();
        vblank_routine_reset_for_tests();
        frame_telemetry_reset_for_tests();
        present_cadence_reset_for_tests();
        host_osd_reset_for_tests();
        g_headless = 1;
        savestate_menu_open = 0;
        g_players[0] = PlayerInput{};
        g_players[1] = PlayerInput{};
        sio_init();
    }
    void TearDown() override { g_headless = 0; }
};

TEST_F(VblankRoutine, HeadlessRunIsHeldUnpacedAndReleasesThePads) {
    ScopedFakeClock clock(1000);
    sio_set_pad_state_slot(0, 0x1234);
    sio_set_pad_state_slot(1, 0x4321);
    for (int i = 0; i < 30; ++i) {
        VblankOutcome o{};
        sdl_vblank_present_body(&o);
        EXPECT_EQ(o.held, 1u);
        EXPECT_EQ(o.netplay, 0u);
        EXPECT_EQ(o.override_word, -1);
        sdl_vblank_present();
    }
    EXPECT_EQ(s_frame_count, 60u);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    EXPECT_EQ(s_frame_pacer, 0u) << "the pacer never ran";
    EXPECT_TRUE(fake_clock().sleeps_us.empty());
    EXPECT_EQ(fake_frame().presents, 0);
    EXPECT_EQ(fake_frame_count("post_load_probe:held"), 60);
    EXPECT_EQ(fake_frame_count("sdl_audio_update"), 60);
    const std::vector<std::string> first(fake_frame().calls.begin(), fake_frame().calls.begin() + 4);
    EXPECT_EQ(first, (std::vector<std::string>{"input_route_session_boundary", "latency_ring_frame_begin",
                                               "sdl_audio_update", "post_load_probe:held"}))
        << "the body's order: boundary, input, audio, then the hold";
}

// Rewind's history fills without a window too: every headless frame counts.
TEST_F(VblankRoutine, HeadlessFramesCountForRewind) {
    ScopedEnv rewind{{"PSX_REWIND", "1"}};
    psx_rewind_reset_for_tests();
    testing::internal::CaptureStderr();
    psx_rewind_configure(0x1234, 0x80010000u);
    testing::internal::GetCapturedStderr();
    for (int i = 0; i < 3; ++i) {
        VblankOutcome o{};
        sdl_vblank_present_body(&o);
    }
    EXPECT_EQ(psx_rewind_frame_for_tests(), 3);
    psx_rewind_reset_for_tests();
}

// Without the tick no periodic capture is ever taken, so the background
// compiler never gets a capture to turn into shards.
TEST_F(VblankRoutine, EveryFrameTicksTheOverlayCapture) {
    overlay_capture_reset_for_tests();
    ASSERT_STREQ(overlay_autocapture_gate_name(), "none");
    VblankOutcome o{};
    sdl_vblank_present_body(&o);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled") << "the capture tick did not run";
}

TEST_F(VblankRoutine, InputRouteBoundaryEndsTheProcessWithItsCode) {
    fake_frame().boundary = 7;
    EXPECT_EXIT(
        {
            std::atexit([] { std::fprintf(stderr, "origin=%s\n", fake_frame().exit_origin.c_str()); });
            sdl_vblank_present();
            std::exit(99);
        },
        testing::ExitedWithCode(7), "origin=input_route_markers_complete");
    fake_frame().boundary = -1;
    sdl_vblank_present();
    EXPECT_EQ(s_frame_count, 1u);
}

// A recording debug server advances the frame counter with its record; the
// VBlank then does not add its own.
TEST_F(VblankRoutine, ARecordingDebugServerAdvancesTheFrameOnce) {
    static CPUState cpu{};
    frame_history_setup();
    debug_server_set_cpu(&cpu);
    const uint64_t before = s_frame_count;
    VblankOutcome o{};
    sdl_vblank_present_body(&o);
    EXPECT_EQ(s_frame_count, before + 1);
    EXPECT_EQ(frame_history_count(), before + 1);
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
}

TEST_F(VblankRoutine, UnavailableDiscShowsItsNoticeForFiveSeconds) {
    ScopedFakeClock clock;
    fake_frame().disc_request = 2;
    fake_frame().disc_slot = 1;  // no roster: the tray cannot change discs
    sdl_vblank_present();
    EXPECT_STREQ(host_osd_toast(), "Disc unavailable. Open game menu to choose another.");
    clock.advance_ms(4999);
    EXPECT_NE(host_osd_toast(), nullptr);
    clock.advance_ms(1);
    EXPECT_EQ(host_osd_toast(), nullptr);
}

TEST_F(VblankRoutine, ClaimedHotkeyButtonStaysHiddenUntilReleased) {
    const uint32_t a = 1u << 0, b = 1u << 1;
    EXPECT_EQ(hotkey_claims_update(a | b, a), a);
    EXPECT_EQ(hotkey_claims_update(a | b, 0), a) << "still held: still hidden after the hotkey is disabled";
    EXPECT_EQ(hotkey_claims_update(b, 0), 0u) << "released";
    EXPECT_EQ(hotkey_claims_update(a, 0), 0u) << "pressed again without a claim: the game sees it";
    EXPECT_EQ(pad_hotkey_button(1000 + 16), 4);
    EXPECT_EQ(pad_hotkey_button(1000 + 3), -1) << "two buttons";
    EXPECT_EQ(pad_hotkey_button(0), -1);
    EXPECT_EQ(pad_hotkey_button(1000 + (1u << 26)), -1) << "beyond the gamepad's buttons";
}

TEST_F(VblankRoutine, RuntimeMenuChordOpensOncePerPress) {
    struct Step {
        bool back, stick, focus;
        int32_t savestate;
        int rewind;
        bool opens;
    };
    const Step steps[] = {
        {true, true, true, 0, 0, true},    {true, true, true, 0, 0, false},   // held: no repeat
        {false, true, true, 0, 0, false},  {true, true, false, 0, 0, false},  // no focus
        {false, false, true, 0, 0, false}, {true, true, true, 1, 0, false},   // save-state menu open
        {false, false, true, 0, 0, false}, {true, true, true, 0, 1, false},   // rewind open
        {false, false, true, 0, 0, false}, {true, true, true, 0, 0, true},
    };
    for (const Step& s : steps) {
        savestate_menu_open = s.savestate;
        psx_rewind_panel_link()->open = s.rewind;
        EXPECT_EQ(runtime_menu_chord(s.back, s.stick, s.focus), s.opens);
    }
}

TEST_F(VblankRoutine, ControllerRecovery) {
    g_players[0].kind = 2;  // a gamepad slot without a gamepad
    recover_disconnected_controllers(1000);
    EXPECT_EQ(fake_frame().refreshes, 1);
    recover_disconnected_controllers(1499);
    EXPECT_EQ(fake_frame().refreshes, 1) << "retried every 500 ms";
    recover_disconnected_controllers(1500);
    EXPECT_EQ(fake_frame().refreshes, 2);

    static int not_a_gamepad = 0;
    g_players[0] = PlayerInput{};
    g_players[1].kind = 2;
    g_players[1].gamepad = reinterpret_cast<SDL_Gamepad*>(&not_a_gamepad);
    g_players[1].instance = 12;
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    recover_disconnected_controllers(1600);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron input: detached controller slot=2 instance=12; recovering\n");
    EXPECT_EQ(fake_frame().refreshes, 3) << "at once, in the same VBlank";
    g_players[1] = PlayerInput{};
}

TEST_F(VblankRoutine, NetplayMovieDividerText) {
    struct Case {
        const char* text;
        int32_t want;
    };
    for (const Case& c : {Case{"9", 2}, Case{"word", 2}, Case{nullptr, 2}, Case{"", 2}, Case{"1", 1},
                          Case{"8", 8}, Case{"0", 2}, Case{"3x", 2}}) {
        EXPECT_EQ(netplay_fmv_present_div_parse(c.text), c.want) << (c.text ? c.text : "(unset)");
    }
}

TEST_F(VblankRoutine, FrameHooksRunInRegistrationOrder) {
    static std::string order;
    order.clear();
    mod_register_frame_hook([] { order += "a"; });
    mod_register_frame_hook([] { order += "b"; });
    sdl_vblank_present();
    sdl_vblank_present();
    EXPECT_EQ(order, "abab");
}

TEST_F(VblankRoutine, SteadyStateAllocatesNothing) {
    ScopedFakeClock clock(1000);
    for (int i = 0; i < 3; ++i) sdl_vblank_present();  // first use may allocate
    fake_frame().record = false;
    g_allocations = 0;
    g_count_allocations = true;
    for (int i = 0; i < 200; ++i) sdl_vblank_present();
    g_count_allocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

// The windowed body with the SDL presenter (the software renderer): after
// the first frames nothing is allocated per frame either.
TEST_F(VblankRoutine, WindowedSteadyStateAllocatesNothing) {
    ScopedEnv driver{{"SDL_VIDEO_DRIVER", "offscreen"}};
    ScopedFakeClock clock(50'000);
    fake_clock().sleeps_us.reserve(100000);
    g_headless = 0;
    g_hidden_window = 1;
    g_video_renderer = 0;
    HostStartupOptions o;
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    const int rc = host_session_front_end(&o);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, -1);
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    gpu_write_gp1(0x03000000u);
    for (int i = 0; i < 3; ++i) sdl_vblank_present();
    const int presented = fake_frame().presents;
    EXPECT_EQ(presented, 3);
    fake_frame().record = false;
    g_allocations = 0;
    g_count_allocations = true;
    for (int i = 0; i < 50; ++i) sdl_vblank_present();
    g_count_allocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(fake_frame().presents, presented + 50);
    host_frontend_release();
    SDL_Quit();
    g_hidden_window = 0;
    g_video_renderer = 1;
}

// While the rollback driver re-simulates: ticks beyond the highest one
// shown are presented; ticks already shown are held, but for a catch-up
// frame at most every 150 ms on a long way (more than 24 ticks) to the tip;
// movie playback always holds.
TEST_F(VblankRoutine, ResimulatedTicksAlreadyShownAreHeldButForRareCatchUpFrames) {
    ScopedFakeClock clock;
    s_netplay_present_sim_watermark = 100;
    struct Case {
        uint32_t sim;
        uint32_t remaining;
        int media;
        double after_ms;
        bool live;
    } cases[] = {
        {101, 0, 0, 0, true},     // beyond the watermark
        {101, 0, 1, 0, false},    // a movie plays: held
        {90, 24, 0, 0, false},    // close to the tip
        {90, 40, 0, 0, true},     // a catch-up frame
        {91, 40, 0, 100, false},  // too soon after it
        {92, 40, 0, 60, true},    // 160 ms later
        {0, 40, 0, 0, false},     // no valid tick: as an old one, and too soon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim);
        clock.advance_ms(c.after_ms);
        fake_session().wait.sim_tick = c.sim;
        fake_frame().netplay_confirmed_remaining = c.remaining;
        fake_frame().netplay_media_active = c.media;
        EXPECT_EQ(netplay_replay_catchup_should_live_present(), c.live);
    }
    s_netplay_present_sim_watermark = 0;
}

}  // namespace
