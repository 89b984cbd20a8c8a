// CD-ROM diagnostics: ring wrap and validity, the timing window and its JSON members, the
// warm-route members, the controller record and the last-sector copy.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom_test_support.h"
#include "runtime/devices/cdrom/cdrom_diag.h"

namespace {

using namespace cdrom_test;

// Gives each test an empty drive and an empty timing window that opens at cycle 0. Its helpers
// write timing records without a running disc and fetch the statistics as text.
class CdromDiag : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        cdrom_init(nullptr);
        g_cd.s_cd_timing_total = 0;
        g_cd.s_cd_timing_next_due = 0;
        // The clock must be set before the reset, because the window length is counted from the
        // cycle at which the reset happens.
        device_harness::set_cycles(0);
        cdrom_timing_reset();
    }

    // A timing record delivered at `step`, due at `due`, with `flags`; answers its sequence.
    static uint64_t add_record(uint64_t due, uint64_t step, uint8_t flags, uint64_t armed = 0, uint64_t exposed = 0) {
        // The clock and the due cycle must be in place before the record is opened, as
        // open_timing_record gets neither as an argument. The flags and interrupt cycles are then
        // filled in through the ring.
        device_harness::set_cycles(step);
        g_cd.s_cd_timing_next_due = due;
        const uint64_t seq = open_timing_record();
        CdTimingRecord* r = timing_record(seq);
        r->flags = flags;
        r->int1_set = armed;
        r->int1_raised = exposed;
        return seq;
    }

    static std::string stats() {
        char buffer[2048];
        // The writer's result must equal the text length without the terminator, which also shows
        // that nothing was cut off at 2048 bytes.
        const int n = cdrom_timing_stats_json(buffer, sizeof buffer);
        EXPECT_EQ(n, int(std::strlen(buffer)));
        return buffer;
    }
};

TEST_F(CdromDiag, TraceRingWrapsAndKeepsCounting) {
    cdrom_debug_clear_trace();
    // The bound is inclusive, so one record more than the ring holds is written and exactly one
    // old record is lost.
    for (uint32_t i = 0; i <= kCdromTraceRing; ++i) trace_cdrom('S', i, i * 2, 0);
    const CdromTraceRecord* ring = nullptr;
    // The result counts the records written since the last clear and is not capped at the ring
    // size, so a reader has to work out for itself which ones are still held.
    EXPECT_EQ(cdrom_debug_get_trace(&ring), kCdromTraceRing + 1);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].seq, kCdromTraceRing);  // record 0 was overwritten by record 65,536
    EXPECT_EQ(ring[0].a, kCdromTraceRing);
    EXPECT_EQ(ring[1].seq, 1u);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), kCdromTraceRing + 1);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
    // Clearing wipes the records too, not just the count: the pointer fetched earlier now sees
    // zeros.
    EXPECT_EQ(ring[0].seq, 0u);
    EXPECT_EQ(ring[0].a, 0u);
}

TEST_F(CdromDiag, RegisterWriteIsTracedWithTheControllerAsItStands) {
    device_harness::set_cycles(777);
    const uint64_t before = cdrom_debug_get_trace(nullptr);
    cdrom_write(kCdRegIndex, 1);
    const CdromTraceRecord* ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_trace(&ring), before + 1);
    // Records are numbered from 0, so the count before the write is the index of the new record as
    // long as the ring has not wrapped.
    const CdromTraceRecord& r = ring[before];
    EXPECT_EQ(r.kind, 'W');
    EXPECT_EQ(r.a, kCdRegIndex);
    EXPECT_EQ(r.b, 1u);
    EXPECT_EQ(r.c, 1);
    EXPECT_EQ(r.cycle, 777u);
}

// Nothing reads the access trace unless a caller or the device history
// probe asks for it, so nothing is written otherwise; the probe's switch is
// read again when the ring is emptied.
TEST_F(CdromDiag, RegisterAccessesAreTracedOnlyWhileSomethingReadsTheTrace) {
    cdrom_debug_set_trace(0);
    cdrom_debug_clear_trace();
    cdrom_write(kCdRegIndex, 1);
    cdrom_read(kCdRegIndex);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
    setenv("PSX_SOURCE_DEVICE_HISTORY_PROBE", "1", 1);
    cdrom_read(kCdRegIndex);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);  // decided when the ring was emptied
    cdrom_debug_clear_trace();
    cdrom_read(kCdRegIndex);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 1u);
    unsetenv("PSX_SOURCE_DEVICE_HISTORY_PROBE");
    cdrom_debug_clear_trace();
    cdrom_read(kCdRegIndex);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
    // Unlike the environment switch, this call takes effect at once, with no need to empty the
    // ring first.
    cdrom_debug_set_trace(1);
    cdrom_read(kCdRegIndex);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 1u);
}

TEST_F(CdromDiag, CommandHistoryCapsParametersAndRecordsResponses) {
    uint8_t params[20];
    for (int i = 0; i < 20; ++i) params[i] = uint8_t(i + 1);
    // Passes 20 parameters of which 16 are kept. They hold 1 to 20, so the last one kept is 16.
    record_command_history('Q', 0x19, params, 20);
    const CdromCommandRecord* ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_command_history(&ring), 1u);
    EXPECT_EQ(ring[0].kind, 'Q');
    EXPECT_EQ(ring[0].cmd, 0x19);
    EXPECT_EQ(ring[0].param_count, 16);
    EXPECT_EQ(ring[0].params[15], 16);

    command(0x01);  // Getstat through the controller
    device_harness::run(200000, kStep, cdrom_advance);
    const uint64_t n = cdrom_debug_get_command_history(&ring);
    ASSERT_GE(n, 2u);
    // The newest record sits at (n - 1) modulo the ring size, because n is a running count.
    const CdromCommandRecord& executed = ring[(n - 1) % kCdromCommandHistoryRing];
    EXPECT_EQ(executed.kind, 'C');
    EXPECT_EQ(executed.cmd, 0x01);
    EXPECT_EQ(executed.param_count, 0);
    EXPECT_EQ(executed.play.copied, 0);
}

TEST_F(CdromDiag, SectorHistoryCapturesAtMost128Bytes) {
    uint8_t data[2048];
    // Steps of 7 make neighbouring bytes differ, so a copy from a shifted offset would not match.
    for (int i = 0; i < 2048; ++i) data[i] = uint8_t(i * 7);
    const CdSectorHeaderRecord header{2, 1, 3, 0x64, 0x01, 1, 0, 0};
    record_sector_history(150, 2048, 0x80, 1, data, &header);
    // A sector shorter than the capture limit is taken whole, and a null header is allowed.
    record_sector_history(151, 12, 0x80, 0, data, nullptr);
    const CdromSectorRecord* ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&ring), 2u);
    EXPECT_EQ(ring[0].block, 150u);
    EXPECT_EQ(ring[0].captured, 128);
    EXPECT_EQ(std::memcmp(ring[0].data, data, 128), 0);
    EXPECT_EQ(ring[0].header[3], 0x64);
    EXPECT_EQ(ring[1].captured, 12);
    // The source byte here is 12 * 7 = 84, so a zero proves that the copy stopped after 12 bytes.
    EXPECT_EQ(ring[1].data[12], 0);
}

TEST_F(CdromDiag, TimingRecordIsReadableOnlyWhileHeldInTheRing) {
    // One record more than the ring holds. With 4,096 slots the total is 4,097: record 0 has been
    // overwritten, 1 to 4,096 can be read, and 4,097 does not exist yet.
    for (uint32_t i = 0; i <= kCdTimingRing; ++i) add_record(i, i, kTimingToHost);
    const uint64_t total = cdrom_timing_total();
    ASSERT_EQ(total, uint64_t(kCdTimingRing) + 1);
    CdromTimingInfo info{};
    EXPECT_EQ(cdrom_timing_record(total - kCdTimingRing - 1, &info), 0);  // 4,097 behind
    EXPECT_EQ(cdrom_timing_record(total - kCdTimingRing, &info), 1);
    EXPECT_EQ(info.seq, total - kCdTimingRing);
    EXPECT_EQ(cdrom_timing_record(total, &info), 0);
    // The newest record is held, so the refusal comes from the null output pointer alone.
    EXPECT_EQ(cdrom_timing_record(total - 1, nullptr), 0);
}

// The single record has no flags, so it counts as a record but not as a data sector. The averages
// then have nothing to divide by and must come out as 0.
TEST_F(CdromDiag, EmptyWindowReportsZeroAveragesAndSpan) {
    add_record(10, 50, 0);  // not a data sector
    const std::string s = stats();
    for (const char* member : {"\"data_sectors\":0,", "\"late_cycles_avg\":0,", "\"arm_delay_avg\":0,",
                               "\"exposure_delay_avg\":0,", "\"data_span_cycles\":0,"})
        EXPECT_NE(s.find(member), std::string::npos) << member;
    EXPECT_NE(s.find("\"records\":1,"), std::string::npos);
}

// Sums up four hand-made records. The first is on time: armed 1010 - 1000 = 10 and exposed 1100 -
// 1000 = 100 cycles after delivery. The second is 2100 - 2000 = 100 late, and as the only late one
// it sets both average and maximum. The third is 10 early and shares the first late bin with the
// exact one. The span runs between data sectors, 2990 - 1000 = 1990; the record at 9000 does not
// stretch it.
TEST_F(CdromDiag, TimingStatisticsMembersAreExact) {
    add_record(1000, 1000, kTimingToHost | kTimingIrqSet | kTimingIrqRaised, 1010, 1100);  // exact
    add_record(2000, 2100, kTimingToHost | kTimingDeferred | kTimingIntoDma);                // 100 late
    add_record(3000, 2990, kTimingToHost | kTimingLost);                                     // early
    add_record(4000, 9000, 0);                                                               // not data
    g_cd.s_cd_timing_stream_starts = 1;
    g_cd.s_cd_probe_read_start_count = 2;
    // The latency total adds the probes' cycles, 500 for read starts and 300 for seeks, giving
    // 800.
    g_cd.s_cd_probe_read_start_cycles = 500;
    g_cd.s_cd_probe_seek_count = 1;
    g_cd.s_cd_probe_seek_cycles = 300;
    // The window opened at cycle 0, so its length is the present clock, 10000.
    device_harness::set_cycles(10000);
    EXPECT_EQ(stats(),
              "\"stream_starts\":1,\"records\":4,\"dropped\":0,\"data_sectors\":3,\"schedule_exact\":1,"
              "\"schedule_early\":1,\"schedule_late\":1,\"late_cycles_avg\":100,\"late_cycles_max\":100,"
              "\"late_bins\":[2,0,1,0,0],\"irq_armed\":1,\"arm_delay_avg\":10,\"arm_delay_max\":10,"
              "\"intc_exposed\":1,\"exposure_delay_avg\":100,\"exposure_delay_max\":100,"
              "\"exposure_over_1x_sector\":0,\"pended\":1,\"lost\":1,\"dma_refills\":1,"
              "\"data_span_cycles\":1990,\"window_cycles\":10000,\"read_start_count\":2,"
              "\"read_start_cycles\":500,\"pause_count\":0,\"pause_cycles\":0,\"seek_count\":1,"
              "\"seek_cycles\":300,\"motor_count\":0,\"motor_cycles\":0,\"stop_count\":0,\"stop_cycles\":0,"
              "\"latency_upper_cycles\":800");

    cdrom_timing_reset();  // a new window leaves the older records out
    EXPECT_NE(stats().find("\"records\":0,\"dropped\":0,\"data_sectors\":0,"), std::string::npos);
}

TEST_F(CdromDiag, WarmRouteMembersAreExact) {
    // The warm-route state is a global outside g_cd, so it is saved here and put back at the end.
    // The checks are all EXPECT, which carry on after a failure, so the last line is still
    // reached.
    const CdWarmRouteState saved = g_cd_warm;
    char buffer[512];
    // An empty state reports -1 for the active route and for the arming LBA, since 0 would be a
    // valid value for either.
    g_cd_warm = CdWarmRouteState{};
    cdrom_warm_route_stats_json(buffer, sizeof buffer);
    EXPECT_STREQ(buffer,
                 "\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0,\"active_route\":-1,"
                 "\"arm_lba\":-1,\"route_entries\":0,\"next_entry\":0,\"rate\":0,\"matches\":0,\"mismatches\":0,"
                 "\"sectors\":0,\"consumer_waits\":0,\"consumer_wait_cycles\":0");
    g_cd_warm.count = 2;
    g_cd_warm.configured = g_cd_warm.enabled = 1;
    // While no route is active, the route members describe the first route: LBA 1234, 3 entries,
    // rate 8.
    g_cd_warm.routes[0] = CdWarmRoute{1234, {}, 3, 8};
    g_cd_warm.routes[1] = CdWarmRoute{5000, {}, 5, 12};
    g_cd_warm.matches = 7;
    cdrom_warm_route_stats_json(buffer, sizeof buffer);
    EXPECT_NE(std::string(buffer).find("\"routes\":2,\"active_route\":-1,\"arm_lba\":1234,\"route_entries\":3,"
                                       "\"next_entry\":0,\"rate\":8,\"matches\":7,"),
              std::string::npos);
    // Once a route is active, the same members follow active_index instead, here route 1 with LBA
    // 5000, 5 entries and rate 12.
    g_cd_warm.active = 1;
    g_cd_warm.active_index = 1;
    g_cd_warm.next = 2;
    cdrom_warm_route_stats_json(buffer, sizeof buffer);
    EXPECT_NE(std::string(buffer).find("\"active_route\":1,\"arm_lba\":5000,\"route_entries\":5,\"next_entry\":2,"
                                       "\"rate\":12,"),
              std::string::npos);
    g_cd_warm = saved;
}

TEST_F(CdromDiag, JsonWritersWithoutRoomWriteNothingAndTruncationAnswersBytesWritten) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 100), 0);
    EXPECT_EQ(cdrom_timing_stats_json(buffer, 0), 0);
    EXPECT_EQ(cdrom_timing_stats_json(buffer, -5), 0);
    // The two writers differ here: without a buffer this one returns the size it was given, while
    // the timing writer returns 0. A caller cannot treat the results alike.
    EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 100), 100);
    EXPECT_EQ(cdrom_warm_route_stats_json(buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x');

    // A size of 10 leaves room for 9 characters and the terminator, and the result is the 9
    // written, not the length the full text would have.
    EXPECT_EQ(cdrom_timing_stats_json(buffer, 10), 9);
    EXPECT_STREQ(buffer, "\"stream_s");
    EXPECT_EQ(cdrom_warm_route_stats_json(buffer, 10), 9);
    EXPECT_STREQ(buffer, "\"configur");
}

TEST_F(CdromDiag, SnapshotCarriesTheControllerFields) {
    CdromDebugSnapshot snap;
    EXPECT_EQ(cdrom_debug_snapshot(nullptr), nullptr);
    trace_cdrom('S', 0, 0, 0);
    g_cd.index_reg = 2;
    g_cd.stat_reg = 0x22;
    g_cd.request_reg = 0x80;
    g_cd.irq_enable = 0x1F;
    g_cd.irq_flag = 3;
    g_cd.mode_reg = 0xA0;
    g_cd.seek_min = 1;
    g_cd.seek_sec = 2;
    g_cd.seek_sect = 3;
    // The due cycle is absolute, but the snapshot reports the time left: with the clock at 100, a
    // stage due at 600 shows as 500.
    g_cd.pending = CdPendingStage{0x1B, 1, 4, 600};
    g_cd.queued_cmd.cmd = 0x09;
    g_cd.queued_cmd.param_count = 2;
    g_cd.last_sector_lba = 321;
    g_cd.s_int1_lost = 9;
    device_harness::set_cycles(100);
    ASSERT_EQ(cdrom_debug_snapshot(&snap), &snap);
    EXPECT_EQ(snap.trace_seq, cdrom_debug_get_trace(nullptr));
    // The byte-sized fields are gathered into one array and compared in one go. The order must
    // match the expected array below, entry by entry.
    const uint8_t regs[] = {snap.index_reg, snap.stat, snap.request, snap.irq_enable, snap.irq_flag, snap.mode,
                            snap.setloc_min, snap.setloc_sec, snap.setloc_sect, snap.pending_cmd, snap.queued_cmd,
                            snap.queued_param_count};
    const uint8_t expected[] = {2, 0x22, 0x80, 0x1F, 3, 0xA0, 1, 2, 3, 0x1B, 0x09, 2};
    EXPECT_EQ(std::memcmp(regs, expected, sizeof regs), 0);
    EXPECT_EQ(snap.pending_active, 1u);
    EXPECT_EQ(snap.pending_in, 500u);
    EXPECT_EQ(snap.pending_second, 4u);
    EXPECT_EQ(snap.disc_readable, 0u);
    EXPECT_EQ(snap.last_block, 321u);
    EXPECT_EQ(snap.int1_lost, 9u);
    // The made-up controller state is cleared by a fresh start, and the two fields after it are
    // reset by hand.
    cdrom_init(nullptr);
    g_cd.last_sector_lba = -1;
    g_cd.s_int1_lost = 0;
}

TEST_F(CdromDiag, InterruptRaisedOverAnUnacknowledgedOneIsRecorded) {
    // The overwrite counters are globals outside g_cd, so the test zeroes them itself before and
    // after.
    g_cd_overwrite_count = 0;
    const uint8_t stat = 0x02;
    set_interrupt(3, &stat, 1);  // nothing pending: not an overwrite
    EXPECT_EQ(g_cd_overwrite_count, 0u);
    s_frame_count = 40;
    set_interrupt(2, &stat, 1);
    s_frame_count = 41;
    set_interrupt(5, &stat, 1);
    // Flag 2 over 3 in frame 40 is the first overwrite, and 5 over 2 in frame 41 the last. The
    // first set of fields is kept when the second overwrite comes; only the last set and the count
    // move on.
    const uint32_t got[] = {g_cd_overwrite_count,     g_cd_overwrite_first_prev, g_cd_overwrite_first_new,
                            g_cd_overwrite_first_frame, g_cd_overwrite_last_prev, g_cd_overwrite_last_new,
                            g_cd_overwrite_last_frame};
    const uint32_t want[] = {2, 3, 2, 40, 2, 5, 41};
    EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
    s_frame_count = 0;
    g_cd_overwrite_count = 0;
}

// Tools read the record raw: its fields keep the documented order.
TEST(CdromDiagLayout, SnapshotFieldsKeepTheirOrder) {
    const size_t offsets[] = {
        offsetof(CdromDebugSnapshot, trace_seq),      offsetof(CdromDebugSnapshot, index_reg),
        offsetof(CdromDebugSnapshot, queued_param_count), offsetof(CdromDebugSnapshot, disc_readable),
        offsetof(CdromDebugSnapshot, response_count), offsetof(CdromDebugSnapshot, reading),
        offsetof(CdromDebugSnapshot, cur_sect),       offsetof(CdromDebugSnapshot, muted),
        offsetof(CdromDebugSnapshot, read_delay),     offsetof(CdromDebugSnapshot, irq_present_in),
        offsetof(CdromDebugSnapshot, pending_second), offsetof(CdromDebugSnapshot, speed_divisor),
        offsetof(CdromDebugSnapshot, i_stat),         offsetof(CdromDebugSnapshot, last_frame),
        offsetof(CdromDebugSnapshot, last_raw),       offsetof(CdromDebugSnapshot, int1_pended),
        offsetof(CdromDebugSnapshot, ring_dropped),   offsetof(CdromDebugSnapshot, consumer_wait_cycles),
        offsetof(CdromDebugSnapshot, pending_dataready),
    };
    // Each listed field must lie strictly behind the one before it. Order is checked, not exact
    // offsets, so padding may differ between platforms.
    for (size_t i = 1; i < sizeof offsets / sizeof offsets[0]; ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
}

TEST_F(CdromDiag, LastSectorCopyStopsAtTheSectorEnd) {
    for (int i = 0; i < 2048; ++i) g_cd.last_sector_buffer[i] = uint8_t(i);
    g_cd.last_sector_size = 2048;
    g_cd.last_sector_lba = 16;
    uint8_t out[64] = {};
    CdromLastSectorInfo info{};
    // 64 bytes are asked for, but only 2048 - 2040 = 8 are left in the sector, and the result is
    // the number copied.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 64, out, &info), 8u);
    EXPECT_EQ(out[0], uint8_t(2040));
    EXPECT_EQ(info.block, 16u);
    EXPECT_EQ(info.size, 2048u);
    // An offset right at the sector's end is no error and simply copies nothing, as does a missing
    // output buffer.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 64, out, &info), 0u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 64, nullptr, &info), 0u);
    g_cd.last_sector_size = 0;
    // With no sector held there is nothing to copy, and the info pointer may be null.
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 64, out, nullptr), 0u);
}

}  // namespace
