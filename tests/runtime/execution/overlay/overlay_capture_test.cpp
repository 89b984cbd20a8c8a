/*
 * Feeds loads and executed-PC marks into overlay capture and reads back the JSON file, the
 * counters, the gate state and the requests that reached the fake compiler. The periodic tests
 * move time by hand, through the frame counter and a fake millisecond clock, while the writer runs
 * beside the test and has to be waited for. A periodic capture therefore takes one tick that
 * starts the write, a wait, and a second tick that takes up the result. The state is global to the
 * process, so the fixtures reset it around each test.
 */
#include "runtime/execution/overlay/overlay_capture.h"

#include <vector>

#include "fakes/devices/fake_host_span.h"
#include "platform/plat_time.h"
#include "runtime/devices/digest.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/overlay/overlay_capture_support.h"

extern uint64_t s_frame_count;

namespace {

using capture_test::CaptureFixture;
using capture_test::executed_bit;
using capture_test::mark_executed;
using capture_test::read_text;

uint64_t s_fake_ms = 0;
// Time stands still between assignments to s_fake_ms, so a slow machine cannot push a tick past an
// interval.
uint64_t fake_clock() {
    return s_fake_ms;
}

// A snapshot of the periodic capture's progress. In these tests write_state is 0 with no write
// under way, 1 while the writer runs and 2 once it has ended, well or badly, until a tick takes
// that up.
struct Gates {
    int32_t active, write_state, has_job, job_attempts, pending, pending_attempts;
};
Gates gates() {
    Gates g{};
    overlay_autocapture_get_gates(&g.active, &g.write_state, &g.has_job, &g.job_attempts, &g.pending,
                                  &g.pending_attempts);
    return g;
}

// Gives an empty string when the report fails, so comparisons against it fail with the report
// visibly missing.
std::string queue_report() {
    char buf[512];
    return overlay_capture_queue_report_json(buf, sizeof buf) > 0 ? buf : "";
}

class OverlayCaptureTest : public CaptureFixture {
  protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        fake_host_spans_reset();
        s_fake_ms = 0;
        s_frame_count = 0;
        // Installed after the base fixture's reset, so the fake clock is in place whatever that
        // reset does.
        overlay_capture_set_clock_for_tests(fake_clock);
        g_dirty_window_dispatches = 0;
        g_dirty_ram_insns_run = 0;
    }
    void TearDown() override {
        CaptureFixture::TearDown();
        s_frame_count = 0;
    }
    // Periodic capture on, with fresh interpreted activity since the last
    // sampling.
    void start_autocap() {
        activate();
        overlay_autocapture_set_enabled(1);
    }
    // Sets both time bases before ticking, as either one reaching its limit is enough for a
    // sampling.
    void tick_at(uint64_t frame, uint64_t ms) {
        s_frame_count = frame;
        s_fake_ms = ms;
        overlay_autocapture_tick();
    }
    void add_activity() {
        // 128 dispatches are the smallest number that counts as activity; the marked PC gives the
        // capture something to contain.
        g_dirty_window_dispatches += 128;
        mark_executed(0x60000);
    }
    // Call this only after a tick has started a write, since nothing but the writer's end leaves
    // the loop. A failed write ends it too.
    static void wait_writer_done() {
        while (gates().write_state != 2) plat_sleep_ms(1);
    }
    // A periodic capture from start to the hand-over.
    void capture_round(uint64_t frame) {
        // The frame must lie at least 120 past the last sampling, and past any back-off, because
        // the milliseconds stay at 0 here. The second tick reuses the same frame: taking up a
        // finished write does not wait for an interval.
        add_activity();
        tick_at(frame, 0);
        ASSERT_EQ(gates().has_job, 1);
        wait_writer_done();
        tick_at(frame, 0);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    }
};

TEST_F(OverlayCaptureTest, LoadsRecordedOnlyAfterGameStartAndOncePerContent) {
    const uint8_t a[4] = {1, 2, 3, 4};
    const uint8_t b[4] = {9, 9, 9, 9};
    overlay_capture_on_dma(0x100, 4, a);  // capture not enabled
    overlay_capture_set_enabled(1);
    overlay_capture_on_dma(0x100, 4, a);  // before game start: neither record nor latch
    EXPECT_EQ(overlay_capture_count(), 0u);
    EXPECT_EQ(gates().active, 0);
    fntrace_restore_game_started(1);
    overlay_capture_on_dma(0x100, 0, a);  // empty load
    EXPECT_EQ(gates().active, 0);
    overlay_capture_on_dma(0x100, 4, a);
    EXPECT_EQ(gates().active, 1);
    overlay_capture_on_dma(0x100, 4, a);  // identical again
    EXPECT_EQ(overlay_capture_count(), 1u);
    EXPECT_EQ(l3_fakes().check_cache_calls, 1u);
    // Records are kept by address, so new bytes replace the old record: the count stays at 1 while
    // the cache is checked again.
    overlay_capture_on_dma(0x100, 4, b);  // same address, new bytes
    EXPECT_EQ(overlay_capture_count(), 1u);
    EXPECT_EQ(l3_fakes().check_cache_calls, 2u);
    EXPECT_EQ(overlay_capture_get_region_crc(0x100, 4), crc32_compute(b, 4));
    // Together with the record at 0x100 these addresses fill the table exactly. They lie 4 bytes
    // apart, so the 4-byte loads do not overlap.
    for (uint32_t i = 1; i < OVERLAY_CAPTURE_MAX_RECORDS; i++) overlay_capture_on_dma(0x1000 + 4 * i, 4, a);
    EXPECT_EQ(overlay_capture_count(), OVERLAY_CAPTURE_MAX_RECORDS);
    overlay_capture_on_dma(0x900000, 4, a);  // one distinct address too many
    EXPECT_EQ(overlay_capture_count(), OVERLAY_CAPTURE_MAX_RECORDS);
    // Two checks for the contents at 0x100 and one for each of the other MAX - 1 addresses make
    // MAX + 1; the refused load adds none.
    EXPECT_EQ(l3_fakes().check_cache_calls, OVERLAY_CAPTURE_MAX_RECORDS + 1);
    ASSERT_FALSE(fake_host_spans().empty());
    EXPECT_EQ(fake_host_spans().back().kind, 7);
}

// Records inside the region land at their offsets, cut at its end; others
// are left out; what no record covers is zero.
TEST_F(OverlayCaptureTest, RegionCrcOfRecordedLoads) {
    overlay_capture_set_enabled(1);
    fntrace_restore_game_started(1);
    const uint8_t a[4] = {1, 2, 3, 4};
    const uint8_t b[4] = {5, 6, 7, 8};
    // The region is 0x200 to 0x2FF. This load lands at offset 4, the one at 0x2FE keeps 2 of its 4
    // bytes, and those at 0x300 and 0x1FC touch the region's edges from outside.
    overlay_capture_on_dma(0x204, 4, a);
    overlay_capture_on_dma(0x2FE, 4, b);
    overlay_capture_on_dma(0x300, 4, a);
    overlay_capture_on_dma(0x1FC, 4, a);
    uint8_t expected[0x100] = {};
    memcpy(expected + 4, a, 4);
    memcpy(expected + 0xFE, b, 2);
    EXPECT_EQ(overlay_capture_get_region_crc(0x200, 0x100), crc32_compute(expected, sizeof expected));
    EXPECT_EQ(overlay_capture_get_region_crc(0x400, 0), crc32_compute(expected, 0));
}

TEST_F(OverlayCaptureTest, LoadOverExecutedCodePreservesItFirst) {
    activate();
    overlay_capture_before_dma(0x80050000u, 0x1000);  // nothing executed there
    mark_executed(0x51000);
    mark_executed(0x51FFC);
    // The load covers 0x51100 to 0x5110F, and neither marked PC is inside it. Both are still
    // preserved and cleared, because the work is done by whole pages.
    overlay_capture_before_dma(0x80051100u, 0x10);
    // Evidence of the pages is gone at once: the next load starts fresh.
    EXPECT_FALSE(executed_bit(0x51000));
    EXPECT_FALSE(executed_bit(0x51FFC));
    EXPECT_EQ(fake_host_spans().back().kind, 8);
    ::testing::internal::CaptureStdout();
    // Waits for the queued snapshot to be written and prints the totals, which is why stdout is
    // captured before this call and the file is read after it.
    overlay_capture_wait_pending();
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout(),
        "quelvaron: overlay capture: 1 outgoing snapshots queued (most at once 1, cap 64), 0 committed on "
        "the emulation thread at the cap, 0 dropped and 0 given up at quit because the store could not be "
        "written\n");
    const std::string text = read_text(latest);
    // The region runs from the first executed PC to two words from the start of the last one:
    // 0xFFC + 8 = 4100 bytes.
    EXPECT_NE(text.find("\"load_addr\": \"0x80051000\",\n    \"size\": 4100,"), std::string::npos);
    EXPECT_NE(text.find("\"executed_pcs\": [\"0x80051000\", \"0x80051FFC\"]"), std::string::npos);
    EXPECT_EQ(queue_report(),
              "{\"cap\": 64, \"queued\": 1, \"held_now\": 0, \"most_at_once\": 1, \"committed_at_cap\": 0, "
              "\"commit_at_cap_failed\": 0, \"writer_failed_attempts\": 0, \"dropped\": 0, "
              "\"given_up_at_quit\": 0}");
}

// With 64 snapshots held (the store cannot be written), the next one is
// written on the calling thread; failing that too, it is a counted loss.
TEST_F(OverlayCaptureTest, QueueCapFallsBackToSynchronousCapture) {
    // The path is accepted although its folder does not exist; the failure shows up later, at each
    // attempt to write.
    ASSERT_EQ(overlay_capture_set_path((dir / "missing" / "captures.json").c_str()), 1);
    activate();
    // The bound is inclusive, so 65 loads follow: 64 fill the queue and the last one meets the
    // cap. The PC is marked anew each time because the load before it cleared the evidence.
    for (uint32_t i = 0; i <= OVERLAY_CAPTURE_QUEUE_CAP; i++) {
        mark_executed(0x70000);
        overlay_capture_before_dma(0x80070000u, 4);
    }
    const std::string report = queue_report();
    EXPECT_NE(report.find("\"queued\": 64, \"held_now\": 64, \"most_at_once\": 64, \"committed_at_cap\": 0, "
                          "\"commit_at_cap_failed\": 1,"),
              std::string::npos)
        << report;
    // Searched for separately, since writer_failed_attempts stands between the two parts and
    // depends on how often the writer has tried by now.
    EXPECT_NE(report.find("\"dropped\": 1, \"given_up_at_quit\": 0}"), std::string::npos) << report;
    char small[8];
    EXPECT_EQ(overlay_capture_queue_report_json(small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(overlay_capture_queue_report_json(nullptr, 64), -1);
    EXPECT_EQ(overlay_capture_queue_report_json(small, 0), -1);
}

TEST_F(OverlayCaptureTest, TickSamplesOnlyAfterTheInterval) {
    struct Step {
        uint64_t frame, ms;
        const char* gate;
    };
    start_autocap();
    // Each "none" is a sampling and moves both starting points. After frame 239 at 2000 ms, frame
    // 358 at 3999 ms is 119 frames and 1999 ms on, one short in both; frame 359 is due by frames
    // even though the clock reads 0.
    const Step steps[] = {
        {119, 1999, "interval"}, {120, 0, "none"},        {239, 1999, "interval"},
        {239, 2000, "none"},     {358, 3999, "interval"}, {359, 0, "none"},
    };
    for (const Step& s : steps) {
        tick_at(s.frame, s.ms);
        EXPECT_STREQ(overlay_autocapture_gate_name(), s.gate) << s.frame << " " << s.ms;
    }
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u);
    s_fake_ms = 25;
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 25u);
    overlay_autocapture_set_enabled(0);
    // Far more than 120 frames have passed, so the gate name shows that the switch is looked at
    // before the interval.
    tick_at(1000, 0);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    EXPECT_EQ(gates().has_job, 0);
}

// What holds a periodic capture back after sampling.
TEST_F(OverlayCaptureTest, CaptureNeedsActivityAndAnIdleDiscAndCompiler) {
    struct Case {
        const char* name;
        uint64_t dispatches, insns;
        int cdrom_loading, busy;
        int32_t job;
    };
    // The first row is one short of both thresholds, 128 dispatches and 100,000 instructions. The
    // next two reach one of them and are held back by the disc or the compiler.
    const Case cases[] = {
        {"too little activity", 127, 99999, 0, 0, 0},
        {"disc load in progress", 128, 0, 1, 0, 0},
        {"compiler busy", 0, 100000, 0, 1, 0},
        {"enough dispatches", 128, 0, 0, 0, 1},
    };
    start_autocap();
    uint64_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_fakes::state().cdrom_loading = c.cdrom_loading;
        l3_fakes().provider_busy = c.busy;
        g_dirty_window_dispatches += c.dispatches;
        g_dirty_ram_insns_run += c.insns;
        frame += 120;
        tick_at(frame, 0);
        EXPECT_EQ(gates().has_job, c.job);
    }
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    // Activity is measured from the last sampling, even one that led to no capture: summed over
    // the rows it would be 127 + 128 + 128 = 383.
    EXPECT_EQ(delta, 128u);
    // Gives up the job that the last row started and leaves no write behind.
    overlay_autocapture_shutdown();
    EXPECT_EQ(gates().has_job, 0);
    EXPECT_EQ(gates().write_state, 0);
}

// A committed capture goes to the compiler; a new capture with the same
// content and no new shard registered is futile and doubles the back-off up
// to 64, after which the next capture waits 19,200 frames or 320,000 ms.
TEST_F(OverlayCaptureTest, HandOverAndFutilityBackOff) {
    start_autocap();
    mark_executed(0x60000);
    uint64_t frame = 1000;
    capture_round(frame);
    EXPECT_NE(read_text(latest).find("0x80060000"), std::string::npos);
    EXPECT_FALSE(executed_bit(0x60000));  // the next capture holds only new evidence
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
    int32_t backoff = 0, futile = 0;
    for (int32_t expected : {2, 4, 8, 16, 32, 64, 64}) {
        // More than the longest wait of 19,200 frames, so no round is held up by the back-off it
        // has built up.
        frame += 20000;
        dirty_ram_exec_bitmaps_reset();  // same content as the last request
        capture_round(frame);
        overlay_autocapture_get_futility(&backoff, &futile);
        EXPECT_EQ(backoff, expected);
    }
    EXPECT_EQ(futile, 7);
    // At factor 64 the next capture waits 19,200 frames (or 320,000 ms).
    g_dirty_window_dispatches += 128;
    // Late enough to sample but 120 frames short of the back-off's end. The round at frame + 19200
    // is then due on both counts at once.
    tick_at(frame + 19080, 0);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(gates().has_job, 0);
    // The same capture again, but a shard arrived since: not futile.
    l3_fakes().registered_count = 1;
    capture_round(frame + 19200);
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(backoff, 1);
    EXPECT_EQ(futile, 7);
    // The first capture and the one after the new shard; the seven futile ones in between asked
    // for nothing.
    EXPECT_EQ(l3_fakes().provider_requests, 2u);
}

TEST_F(OverlayCaptureTest, RefusedHandOverIsRetriedLater) {
    l3_fakes().provider_accepts = 0;
    start_autocap();
    capture_round(500);
    EXPECT_EQ(gates().pending, 1);
    EXPECT_EQ(gates().pending_attempts, 1);
    EXPECT_EQ(overlay_autocapture_pending(), 1) << "written, not yet with the compiler";
    // After one refusal the next try is due 6 frames later: frame 505 still waits and frame 506
    // asks again. Refused requests count in provider_requests too.
    tick_at(505, 0);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
    EXPECT_EQ(l3_fakes().provider_requests, 1u);
    l3_fakes().provider_accepts = 1;
    tick_at(506, 0);
    EXPECT_EQ(l3_fakes().provider_requests, 2u);
    EXPECT_EQ(gates().pending, 0);
    EXPECT_EQ(overlay_autocapture_pending(), 0);
}

// A shard the loader moved aside as damaged asks for one compile run, once
// the compiler is idle; nothing else changes.
TEST_F(OverlayCaptureTest, AShardMovedAsideAsksForOneRebuild) {
    start_autocap();
    // Frames 100 to 104 stay below the sampling interval of 120, so the requests seen here do not
    // come from a periodic capture.
    tick_at(100, 0);
    EXPECT_EQ(l3_fakes().provider_requests, 0u);
    l3_fakes().moved_aside = 1;
    l3_fakes().provider_busy = 1;
    tick_at(101, 0);
    EXPECT_EQ(l3_fakes().provider_requests, 0u) << "not while a compile runs";
    l3_fakes().provider_busy = 0;
    tick_at(102, 0);
    // The moved-aside count is still 1, so a further tick asks for nothing; the rise to 2 below
    // brings the second request.
    tick_at(103, 0);
    EXPECT_EQ(l3_fakes().provider_requests, 1u);
    l3_fakes().moved_aside = 2;
    tick_at(104, 0);
    EXPECT_EQ(l3_fakes().provider_requests, 2u);
}

// A periodic capture that cannot be written is kept and written again after
// min(6 x attempts, 60) frames.
TEST_F(OverlayCaptureTest, FailedPeriodicWriteIsRetried) {
    ASSERT_EQ(overlay_capture_set_path((dir / "later" / "captures.json").c_str()), 1);
    start_autocap();
    add_activity();
    tick_at(200, 0);
    wait_writer_done();
    tick_at(200, 0);
    EXPECT_EQ(gates().has_job, 1);
    EXPECT_EQ(gates().job_attempts, 1);
    // One failed attempt means a wait of 6 frames from 200, so 205 is one frame early. The folder
    // is created before frame 206 so that the retry succeeds.
    tick_at(205, 0);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
    EXPECT_EQ(gates().write_state, 0);
    EXPECT_EQ(overlay_autocapture_pending(), 1) << "kept for its retry";
    std::filesystem::create_directories(dir / "later");
    tick_at(206, 0);
    EXPECT_EQ(gates().write_state, 1);
    wait_writer_done();
    tick_at(206, 0);
    EXPECT_EQ(gates().has_job, 0);
    EXPECT_NE(read_text(dir / "later" / "captures.json").find("0x80060000"), std::string::npos);
    EXPECT_EQ(l3_fakes().provider_requests, 1u);
    EXPECT_EQ(overlay_autocapture_pending(), 0) << "handed over";
}

TEST_F(OverlayCaptureTest, ShutdownCaptureOnlyOnceActive) {
    mark_executed(0x80000);
    overlay_capture_write_json();
    EXPECT_FALSE(std::filesystem::exists(latest));
    // The PC was marked before capture became active, yet it is in the file written afterwards:
    // activation does not discard earlier evidence.
    activate();
    overlay_capture_write_json();
    EXPECT_NE(read_text(latest).find("\"executed_pcs\": [\"0x80080000\"]"), std::string::npos);
}

}  // namespace
