/*
 * Exercises how the speed divisors pace the drive and what the position, stream and load queries
 * answer around a read. The tests that need a disc boot a small raw image, issue Setloc (0x02) and
 * ReadN (0x06) through exchange, and let run_to_irq move the harness clock to the next sector.
 * States that are hard to reach from the guest side, such as a running XA stream or an open lid,
 * are written straight into g_cd, the drive state shared by the tests and the device.
 */
#include "cdrom_test_support.h"

namespace cdrom_test {
namespace {

using CdromSpeed = CdromTest;

// Initialisation puts the active divisor back to 1, whatever was set before, but keeps the game
// divisor. The game-start notice then makes the game divisor the active one, so 0 only takes
// effect there.
TEST_F(CdromSpeed, BiosRunsAtRealSpeedUntilTheGameStarts) {
    cdrom_set_game_speed(0);
    cdrom_set_speed(4);
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_get_speed(), 1);
    EXPECT_EQ(cdrom_get_game_speed(), 0);
    cdrom_notify_game_started();
    EXPECT_EQ(cdrom_get_speed(), 0);
}

TEST_F(CdromSpeed, NegativeDivisorsAreTakenAsRealSpeed) {
    cdrom_set_speed(-3);
    EXPECT_EQ(cdrom_get_speed(), 1);
    cdrom_set_game_speed(-1);
    EXPECT_EQ(cdrom_get_game_speed(), 1);
    cdrom_set_speed(1024);
    EXPECT_EQ(cdrom_get_speed(), 1024);
}

// The expected gap is the 33,868,800 Hz CPU clock over 60 frames and the fixture's budget of 32
// sectors a frame: 564,480 / 32 = 17,640 cycles.
TEST_F(CdromSpeed, InstantModeDeliversTheFrameBudget) {
    df::TempDir dir;
    boot(write_raw_disc(dir, 64));
    cdrom_set_speed(0);
    exchange(0x02, {0x00, 0x02, 0x00});
    exchange(0x06);
    // The first sector only sets the reference time; the gaps are measured from it.
    uint64_t at = run_to_irq();
    ack();
    for (int i = 0; i < 3; ++i) {
        const uint64_t next = run_to_irq();
        ack();
        EXPECT_EQ(next - at, 17640u);
        at = next;
    }
}

TEST_F(CdromSpeed, LocationQueriesBeforeAndAfterSetloc) {
    df::TempDir dir;
    boot(write_raw_disc(dir, 64));
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(cdrom_get_stream_start_lba(), -1);
    EXPECT_EQ(cdrom_get_delivered_lba(), -1);
    // 00:02:05 is 2 * 75 + 5 = 155 frames, less the 150-frame lead, hence LBA 5.
    exchange(0x02, {0x00, 0x02, 0x05});
    exchange(0x06);
    run_to_irq();
    EXPECT_EQ(cdrom_get_setloc_lba(), 5);
    EXPECT_EQ(cdrom_get_stream_start_lba(), 5);
    EXPECT_EQ(cdrom_get_delivered_lba(), 5);
}

TEST_F(CdromSpeed, StreamKindQueries) {
    df::TempDir dir;
    boot(write_raw_disc(dir, 64));
    EXPECT_EQ(cdrom_data_read_active(), 0);
    set_mode(0x40);
    EXPECT_EQ(cdrom_xa_mode_enabled(), 1);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
    exchange(0x02, {0x00, 0x02, 0x00});
    exchange(0x06);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
    EXPECT_EQ(cdrom_data_load_read_now(), 0);
    EXPECT_EQ(cdrom_data_read_active(), 1);
    set_mode(0x00);
    EXPECT_EQ(cdrom_data_load_read_now(), 1);
    // An active XA stream outranks the running read: both data queries drop to 0 although mode is
    // 0x00 and nothing was paused.
    g_cd.xa_stream_active = 1;
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    EXPECT_EQ(cdrom_data_load_read_now(), 0);
}

TEST_F(CdromSpeed, LoadInProgressOutlivesTheBurstByThirtyFrames) {
    df::TempDir dir;
    boot(write_raw_disc(dir, 64));
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    device_harness::set_frame_count(100);
    exchange(0x02, {0x00, 0x02, 0x00});
    exchange(0x06);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    run_to_irq();
    ack();
    g_cd.xa_stream_active = 1;
    EXPECT_EQ(cdrom_load_in_progress(), 0) << "XA playback is not a load";
    g_cd.xa_stream_active = 0;
    // Pause ends the read, so from here only the grace period counted from frame 100 keeps the
    // answer at 1: 130 is the last frame inside it.
    exchange(0x09);
    device_harness::set_frame_count(130);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    device_harness::set_frame_count(131);
    EXPECT_EQ(cdrom_load_in_progress(), 0);
}

TEST_F(CdromSpeed, ResyncAfterRestoreRebasesTheDeadlineAndClearsTheLid) {
    df::TempDir dir;
    boot(write_raw_disc(dir, 64));
    exchange(0x02, {0x00, 0x02, 0x00});
    exchange(0x06);
    g_cd.s_lid = CdLid{now() + 100, 1, 1};
    g_cd.s_lid_irq_pending = 1;
    // The clock jumps without running the drive, so the old read deadline and the lid's closing
    // time both lie in the past, as they can after a restore.
    device_harness::set_cycles(now() + 5000000);
    cdrom_resync_deadlines_after_restore();
    EXPECT_EQ(g_cd.s_cd_timing_next_due, now() + uint64_t(g_cd.read_delay));
    EXPECT_EQ(g_cd.s_lid.open, 0);
    EXPECT_EQ(g_cd.s_lid.close_due, 0u);
    EXPECT_EQ(g_cd.s_lid.clear_shell_on_getstat, 0);
    EXPECT_EQ(g_cd.s_lid_irq_pending, 0);

    // With the read paused there is no sector to schedule, so the planted 77 must become 0 instead
    // of being rebased.
    exchange(0x09);
    g_cd.s_cd_timing_next_due = 77;
    cdrom_resync_deadlines_after_restore();
    EXPECT_EQ(g_cd.s_cd_timing_next_due, 0u);
}

}  // namespace
}  // namespace cdrom_test
