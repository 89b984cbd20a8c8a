/*
 * Checks the profiling commands by their replies. The phase tests plant samples with
 * phase_sampler_note inside debug_test_on_emu, then ask for sums over a window of seconds or for
 * the busiest addresses. Windows cover complete seconds only, so the tests that ask for one first
 * line up with the start of a second. The last test sends switches and probe settings through to
 * fakes and looks at both the reply and what the fake recorded.
 */
#include "debug/server/debug_phase_sampler.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_execution.h"

#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Waits for the sampler's next second to begin, so the asks that follow
// see the same complete seconds.
void wait_for_a_new_second() {
    // Waits for a change, not for a fixed time, so it returns just after a boundary and leaves
    // nearly a full second for the requests that follow. It can take up to about a second.
    const uint64_t s = phase_sampler_now_second();
    while (phase_sampler_now_second() == s) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ProfileCmds, PhaseProfileRightAfterStartHasNoCompleteSecond) {
    // The wait comes before the start, so the second in which the server starts has only just
    // begun and is not yet complete when the requests arrive.
    wait_for_a_new_second();
    debug_test_start_server();
    // Shares over zero samples must print as 0.0000 and not divide by zero. The text ends before
    // the value of samples_total, which the test leaves open.
    const char* empty =
        ",\"samples\":0,\"interp_samples\":0,\"interp_share\":0.0000,\"native_samples\":0,\"native_share\":0."
        "0000,"
        "\"static_samples\":0,\"static_share\":0.0000,\"gpu_samples\":0,\"gpu_share\":0.0000,\"other_"
        "samples\":0,"
        "\"other_share\":0.0000,\"exc_samples\":0,\"exc_share\":0.0000,\"samples_total\":";
    // The window is held between 1 and 62 seconds: 100 becomes 62 here, and 0 becomes 1 below.
    EXPECT_EQ(debug_test_cmd(1, "phase_profile", ",\"window\":100")
                  .rfind(std::string("{\"id\":1,\"ok\":true,\"window_s\":62") + empty, 0),
              0u);
    EXPECT_EQ(debug_test_cmd(2, "phase_profile", ",\"window\":0")
                  .rfind(std::string("{\"id\":2,\"ok\":true,\"window_s\":1") + empty, 0),
              0u);
}

TEST(ProfileCmds, PhaseProfileSumsCompleteSecondsAndSharesThem) {
    // The sampler has filed nothing under the seconds before its start.
    wait_for_a_new_second();
    debug_test_start_server();
    const uint64_t now = phase_sampler_now_second();
    // The notes are placed relative to one reading of the clock. A two-second window covers now -
    // 2 and now - 1; if the second changed before the request, now - 2 would drop out and the sums
    // would be wrong.
    debug_test_on_emu([now] {
        for (int i = 0; i < 3; ++i) phase_sampler_note(now - 2, 1, i == 0, 0, 0);
        phase_sampler_note(now - 1, 4, 0, 0, 0);
        phase_sampler_note(now - 5, 2, 0, 0x801000, 0);  // outside a two-second window
    });
    const std::string r = debug_test_cmd(1, "phase_profile", ",\"window\":2");
    // Three of four samples are phase 1 (interp) and one is phase 4 (gpu), giving 0.75 and 0.25.
    // The one exception sample is also an interp sample, so exc_share is counted on top and the
    // shares need not add up to 1.
    EXPECT_EQ(
        r.rfind(
            "{\"id\":1,\"ok\":true,\"window_s\":2,\"samples\":4,\"interp_samples\":3,\"interp_share\":0.7500,"
            "\"native_samples\":0,\"native_share\":0.0000,\"static_samples\":0,\"static_share\":0.0000,"
            "\"gpu_samples\":1,\"gpu_share\":0.2500,\"other_samples\":0,\"other_share\":0.0000,"
            "\"exc_samples\":1,\"exc_share\":0.2500,",
            0),
        0u)
        << r;
}

TEST(ProfileCmds, PhaseHotPicksTheTableByItsSetAndKeepsTheBusiest) {
    debug_test_start_server();
    // Phase 3 files its samples under the last argument and phase 2 under the one before it, which
    // is how the static and native tables fill separately. The exact totals below need tables
    // without leftovers from earlier tests.
    debug_test_on_emu([] {
        for (int i = 0; i < 3; ++i) phase_sampler_note(3, 3, 0, 0, 0x80012000);
        phase_sampler_note(3, 3, 0, 0, 0x80034000);
        for (int i = 0; i < 2; ++i) phase_sampler_note(3, 2, 0, 0x801000, 0);
    });
    // A top of 0 is raised to one entry. The share is still taken of all four samples, 3/4, not of
    // the entries listed.
    EXPECT_EQ(debug_test_cmd(1, "phase_hot", ",\"set\":\"static\",\"top\":0"),
              "{\"id\":1,\"ok\":true,\"set\":\"static\",\"phase_samples_total\":4,\"hash_drops\":0,\"top\":["
              "{\"addr\":\"0x80012000\",\"samples\":3,\"share\":0.7500}]}\n");
    EXPECT_EQ(debug_test_cmd(2, "phase_hot", ",\"set\":\"s\""),
              "{\"id\":2,\"ok\":true,\"set\":\"static\",\"phase_samples_total\":4,\"hash_drops\":0,\"top\":["
              "{\"addr\":\"0x80012000\",\"samples\":3,\"share\":0.7500},"
              "{\"addr\":\"0x80034000\",\"samples\":1,\"share\":0.2500}]}\n");
    // The set name is case-sensitive: "Static" is not refused but answered from the native table,
    // and the reply names the set really used.
    EXPECT_EQ(debug_test_cmd(3, "phase_hot", ",\"set\":\"Static\""),
              "{\"id\":3,\"ok\":true,\"set\":\"native\",\"phase_samples_total\":2,\"hash_drops\":0,\"top\":["
              "{\"addr\":\"0x00801000\",\"samples\":2,\"share\":1.0000}]}\n");
}

TEST(ProfileCmds, SwitchesAndProbesPassThrough) {
    debug_test_start_server();
    const char* skips =
        "\"skips\":7,\"cycles_skipped\":9000,\"last_pc\":\"0x80011234\",\"last_quantum\":64}\n";
    // An enable of 2 is not taken as on: the reply still says 0. The skip counters are the same in
    // both replies, so switching does not clear them.
    EXPECT_EQ(debug_test_cmd(1, "idle_skip", ",\"enable\":2"),
              std::string("{\"id\":1,\"ok\":true,\"enabled\":0,") + skips);
    EXPECT_EQ(debug_test_cmd(2, "idle_skip", ",\"enable\":1"),
              std::string("{\"id\":2,\"ok\":true,\"enabled\":1,") + skips);

    EXPECT_EQ(debug_test_cmd(3, "lockstep", ",\"lo\":4096,\"hi\":8192,\"record_only\":1"),
              "{\"id\":3,\"ok\":true,\"lockstep\":{\"diverged\":0}}\n");
    // The reply does not show these arguments, so the fake's record is the proof that they
    // arrived.
    EXPECT_EQ(fake_profile_calls().record_only, 1);
    EXPECT_EQ(fake_profile_calls().window_hi, 8192u);
    // One bound alone leaves the window.
    EXPECT_EQ(debug_test_cmd(4, "lockstep_func", ",\"lo\":16"),
              "{\"id\":4,\"ok\":true,\"lockstep_func\":{\"funcs\":[]}}\n");
    EXPECT_EQ(fake_profile_calls().func_lo, 0u);
    // Reads -1 when the request has no record_only, which keeps "not given" apart from an explicit
    // 0 or 1.
    EXPECT_EQ(fake_profile_calls().func_record_only, -1);

    EXPECT_EQ(debug_test_cmd(5, "xprobe_watch"),
              "{\"id\":5,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the xprobe "
              "watched "
              "dump will be empty regardless of what the game calls; pass targets=0x... to watch\"}\n");
    // Targets are split at the comma and listed back in the order given.
    EXPECT_EQ(debug_test_cmd(6, "xprobe_watch", ",\"targets\":\"0x80010000,0x8001F000\""),
              "{\"id\":6,\"ok\":true,\"count\":2,\"watching\":[\"0x80010000\",\"0x8001F000\"]}\n");
    // The omitted stk_kb is reported as 0, while the two given values are echoed and, for
    // frame_trip, checked in the fake as well.
    EXPECT_EQ(debug_test_cmd(7, "xprobe_arm", ",\"frame_trip\":30,\"warmup\":2"),
              "{\"id\":7,\"ok\":true,\"frame_trip\":30,\"stk_kb\":0,\"warmup\":2}\n");
    EXPECT_EQ(fake_profile_calls().xprobe_frame_trip, 30);
    // The probe's report spans lines; the reply stays one value.
    EXPECT_EQ(debug_test_cmd(8, "xprobe"), "{\"id\":8,\"ok\":true,\"xprobe\":{\n  \"armed\": 0\n}}\n");
    EXPECT_EQ(debug_test_cmd(9, "stack_profile"),
              "{\"id\":9,\"ok\":true,\"sp\":{\"cur\":0,\"samples\":[]}}\n");
    EXPECT_EQ(
        debug_test_cmd(10, "ce_profile"),
        "{\"id\":10,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":"
        "{\"frame\":0,\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}}\n");
}

}  // namespace
