#include <cstdlib>

#include "cdrom_test_support.h"

namespace cdrom_test {
namespace {

using CdromCore = CdromTest;

TEST_F(CdromCore, RegistersAfterResetWithoutDisc) {
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(g_cd.stat_reg, 0x10);
    // 0x18 is the parameter queue's empty bit 0x08 together with its room-left bit 0x10.
    EXPECT_EQ(cdrom_read(kCdRegIndex), 0x18);
    index(0);
    EXPECT_EQ(cdrom_read(kCdReg3), 0x1F);
    index(1);
    // The flag register reads its three unused upper bits as ones, so 0xE0 means that no interrupt
    // is up.
    EXPECT_EQ(cdrom_read(kCdReg3), 0xE0);
    // One address past the four controller registers reads as zero.
    EXPECT_EQ(cdrom_read(0x1F801804), 0);
}

TEST_F(CdromCore, ParameterFifoHoldsSixteenAndDropsTheRest) {
    cdrom_init(nullptr);
    index(0);
    for (int i = 0; i < 16; ++i) cdrom_write(kCdReg2, uint8_t(i));
    // With 16 bytes queued both parameter bits are clear: the queue is neither empty nor has room.
    // The next write is dropped and must not overwrite the last entry.
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x18, 0);
    cdrom_write(kCdReg2, 0xEE);
    EXPECT_EQ(g_cd.param_count, 16);
    EXPECT_EQ(g_cd.param_fifo[15], 15);
}

TEST_F(CdromCore, ResponseReadsPastTheEndGiveZero) {
    cdrom_init(nullptr);
    command(0x01);
    EXPECT_EQ(cdrom_read(kCdReg1), 0x10);
    EXPECT_EQ(cdrom_read(kCdReg1), 0);
    EXPECT_EQ(cdrom_read(kCdReg1), 0);
    // Bit 0x20 tells that response bytes are left. It is down once the single Getstat byte has
    // been taken.
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x20, 0);
}

// Volume writes are only staged. The four registers fill bytes 0 to 3 in the order index 2
// registers 2 and 3, then index 3 registers 2 and 1, and reach the decoder together when register
// 3 at index 3 is written with bit 0x20.
TEST_F(CdromCore, VolumeBytesApplyTogetherOnlyWithBit5) {
    cdrom_init(nullptr);
    const uint8_t unity[4] = {0x80, 0, 0, 0x80};
    std::memcpy(g_cd.cd_decode_vol, unity, 4);
    index(2);
    cdrom_write(kCdReg2, 0x11);
    cdrom_write(kCdReg3, 0x22);
    index(3);
    cdrom_write(kCdReg2, 0x33);
    cdrom_write(kCdReg1, 0x44);
    // Sets each of the five bits below 0x20, which must not apply anything.
    cdrom_write(kCdReg3, 0x1F);
    EXPECT_EQ(0, std::memcmp(g_cd.cd_decode_vol, unity, 4));
    cdrom_write(kCdReg3, 0x20);
    const uint8_t staged[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(0, std::memcmp(g_cd.cd_decode_vol, staged, 4));
}

TEST_F(CdromCore, ResponsesAreDueAfter5000DataReadyAtOnce) {
    cdrom_init(nullptr);
    command(0x01);
    // The flag can be read at once; only the interrupt line waits the 5000 cycles.
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(g_cd.cdrom_irq_present_due, now() + 5000);
    EXPECT_EQ(run_to_irq(), 5000u);
    EXPECT_EQ(device_harness::irqs().back().detail, 3u);

    ack();
    // Data-ready is the exception and is due in the very cycle it is set.
    set_interrupt(kIntDataReady, &g_cd.stat_reg, 1);
    EXPECT_EQ(g_cd.cdrom_irq_present_due, now());
}

TEST_F(CdromCore, LineTwoRisesOncePerFlagValue) {
    cdrom_init(nullptr);
    command(0x01);
    run(20000);
    // The flag is still up during this second run, and the line must not rise again for it.
    run(20000);
    EXPECT_EQ(device_harness::irq_count(2), 1);
    ack();
    command(0x01);
    run(20000);
    EXPECT_EQ(device_harness::irq_count(2), 2);
}

TEST_F(CdromCore, DisabledFlagIsReadableButRaisesOnlyOnceEnabled) {
    cdrom_init(nullptr);
    index(1);
    cdrom_write(kCdReg2, 0x00);
    command(0x01);
    run(100000);
    EXPECT_EQ(device_harness::irq_count(2), 0);
    EXPECT_EQ(flag(), 3);
    // All ones is the answer for no interrupt in sight. A disabled flag will raise nothing however
    // long one waits.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    index(1);
    cdrom_write(kCdReg2, 0x1F);
    // Enabling alone raises nothing; the next step notices the waiting flag.
    EXPECT_EQ(device_harness::irq_count(2), 0);
    run(1);
    EXPECT_EQ(device_harness::irq_count(2), 1);
}

int always_in_exception() {
    return 1;
}

TEST_F(CdromCore, ExceptionProbeHoldsAtMostOneFrame) {
    cdrom_init(nullptr);
    cdrom_set_exception_probe(always_in_exception);
    command(0x01);
    // The probe claims forever that an exception is running. The interrupt is put off by at most
    // 564,480 cycles, a sixtieth of the 33,868,800 Hz clock, on top of the usual 5000, so a stuck
    // probe cannot block it for good.
    EXPECT_EQ(run_to_irq(), 5000u + 564480u);
}

TEST_F(CdromCore, CyclesToIrqFollowsMaskFlagAndSecondStage) {
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    command(0x01);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFB), 0xFFFFFFFFu);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 5000u);
    run(6000);
    EXPECT_EQ(device_harness::irq_count(2), 1);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu)
        << "a request the interrupt controller holds is no event, however long it waits for the acknowledge";
    ack();

    // A second stage that is due but blocked by an unacknowledged flag is not an event.
    index(1);
    // With the first response disabled, the second stage is the one event left to count.
    cdrom_write(kCdReg2, 0x00);
    command(0x1A);  // GetID, second stage 33,868 later
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 33868u);
    run(40000);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    ack();
    EXPECT_EQ(flag(), 5) << "the acknowledge runs the due second stage";
    ack();
    // A stage due in this very cycle with no flag in its way counts as zero cycles, not as no
    // event.
    g_cd.pending = CdPendingStage{0x1A, 1, 1, now()};
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0u);
}

TEST_F(CdromCore, CommandUnderUnacknowledgedFlagWaitsAndRunsInsideTheAcknowledge) {
    cdrom_init(nullptr);
    command(0x01);
    run(10000);
    command(0x19, {0x20});
    // Bit 0x80 is the busy bit: a command is waiting because the Getstat flag is still up.
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x80, 0x80);
    command(0x0F);  // replaces the waiting Test
    EXPECT_EQ(g_cd.queued_cmd.cmd, 0x0F);
    const uint64_t t = now();
    ack(0x07);
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x80, 0);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response().size(), 5u) << "Getparam answered, not Test";
    // The queued command runs in the cycle of the acknowledge, so its own 5000 cycles count from
    // there and not from when it was written.
    EXPECT_EQ(g_cd.cdrom_irq_present_due, t + 5000);
}

TEST_F(CdromCore, AcknowledgeStepsRunWhateverBitsItClears) {
    cdrom_init(nullptr);
    command(0x01);
    index(0);
    cdrom_write(kCdReg2, 0x55);
    ack(0x40);  // clears no flag bit, still empties the parameters
    EXPECT_EQ(g_cd.param_count, 0);
    EXPECT_EQ(flag(), 3);
}

// A data end held back by an unacknowledged interrupt may be all an
// otherwise idle drive has left to do: the step after the acknowledge
// delivers it.
TEST_F(CdromCore, AHeldDataEndIsDeliveredByTheStepAfterTheAcknowledge) {
    struct Case {
        const char* what;
        // A pointer to the member of g_cd under test, so one loop can set and check either data
        // end.
        int32_t CdromState::*pending;
    };
    const Case cases[] = {
        {"XA data end", &CdromState::xa_data_end_pending},
        {"CD-DA data end", &CdromState::cdda_data_end_pending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cdrom_init(nullptr);
        command(0x01);  // Getstat, left unacknowledged
        g_cd.*c.pending = 1;
        run(1);
        EXPECT_EQ(flag(), 3) << "held while the flag is up";
        response();
        ack();
        run(1);
        EXPECT_EQ(flag(), 4);
        EXPECT_EQ(g_cd.*c.pending, 0);
    }
}

// A read of the interrupt flag may skip the device catch-up only while every
// change of the flag comes at a counted event: anything a step may raise at
// any cycle (like the held data ends above), or a trace of the access, keeps it.
TEST_F(CdromCore, TheInterruptFlagIsReadUntimedOnlyWhileNoStepCanRaiseBetweenEvents) {
    struct Case {
        const char* what;
        void (*busy)();
    };
    const Case cases[] = {
        {"XA data end", [] { g_cd.xa_data_end_pending = 1; }},
        {"CD-DA data end", [] { g_cd.cdda_data_end_pending = 1; }},
        {"CD-DA playing", [] { g_cd.cdda_playing = 1; }},
        {"lid interrupt", [] { g_cd.s_lid_irq_pending = 1; }},
        {"queued command", [] { g_cd.queued_cmd.active = 1; }},
        {"trace on", [] { cdrom_debug_set_trace(1); }},
    };
    cdrom_debug_set_trace(0);  // (the suite traces every access)
    cdrom_init(nullptr);
    command(0x01);  // an interrupt up leaves it untimed
    EXPECT_EQ(cdrom_irq_read_untimed(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start clears what the previous row switched on, as the next line confirms.
        cdrom_init(nullptr);
        EXPECT_EQ(cdrom_irq_read_untimed(), 1);
        c.busy();
        EXPECT_EQ(cdrom_irq_read_untimed(), 0);
        // The trace switch is put back by hand and not left to the next start.
        cdrom_debug_set_trace(0);
    }
}

TEST_F(CdromCore, LidOpenReportsAfterThePendingInterruptAndClosesTo0x12) {
    df::TempDir dir;
    boot(write_raw_disc(dir, 32));
    command(0x01);
    g_cd.s_lid.open = 1;
    g_cd.s_lid.close_due = now() + 1000000;
    // Opens the lid by writing the state directly: it is to close a million cycles from now and
    // its interrupt is still to be reported.
    g_cd.s_lid_irq_pending = 1;
    run(20000);
    EXPECT_EQ(flag(), 3) << "the lid waits for the game's acknowledge";
    EXPECT_EQ(cdrom_has_disc(), 0);
    ack();
    // No run is needed in between, since the acknowledge itself delivers the waiting lid
    // interrupt.
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
    EXPECT_EQ(g_cd.stat_reg, 0x11);
    ack();
    run(1000000);
    EXPECT_EQ(g_cd.s_lid.open, 0);
    // After closing, the motor bit 0x02 is back but the lid bit 0x10 stays. Getstat still answers
    // with it, and after the Init command it is gone.
    EXPECT_EQ(g_cd.stat_reg, 0x12);
    EXPECT_EQ(exchange(0x01).second, (std::vector<uint8_t>{0x12}));
    exchange(0x0A);
    EXPECT_EQ(g_cd.stat_reg, 0x02);
}

TEST_F(CdromCore, InitWithUnreadableImageHasNoDisc) {
    cdrom_init("/nonexistent/quelvaron/disc.cue");
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(g_cd.stat_reg, 0x10);
}

// Successive starts in one process: an empty drive takes a disc later, a start
// without a path (a rematch without a disc) empties the drive again, and an
// unreadable one leaves it empty.
TEST_F(CdromCore, SuccessiveInitsMountAndUnmountDiscs) {
    df::TempDir dir;
    const df::fs::path disc = write_raw_disc(dir, 32);
    cdrom_init(nullptr);
    ASSERT_EQ(cdrom_has_disc(), 0);
    cdrom_init(disc.string().c_str());
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(g_cd.stat_reg, 0x02);
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(g_cd.stat_reg, 0x10);
    cdrom_init(disc.string().c_str());
    // Makes sure a disc was really mounted, so the empty drive below is the work of the failed
    // start.
    ASSERT_EQ(cdrom_has_disc(), 1);
    cdrom_init((dir / "missing.bin").string().c_str());
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(g_cd.stat_reg, 0x10);
}

TEST_F(CdromCore, InitWithDiscIsReadyAndPaused) {
    df::TempDir dir;
    const int16_t queued[2] = {100, -100};
    spu_cd_audio_push(queued, 1);
    // One stereo pair is 4 bytes, and the snapshot takes 4 bytes even when the queue is empty.
    ASSERT_EQ(spu_cd_snapshot_bytes(), 8u);
    boot(write_raw_disc(dir, 32));
    EXPECT_EQ(g_cd.stat_reg, 0x02);
    EXPECT_EQ(g_cd.s_source_seek_paused, 1);
    EXPECT_EQ(g_cd.last_sector_lba, -1);
    EXPECT_EQ(g_cd.last_sector_have_raw, 0xFF);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u);  // the drive reset dropped the queued CD audio
}

using CdromCoreDeathTest = CdromTest;

// The suite name ends in DeathTest, which makes googletest run it ahead of the other suites. The
// first row shows that values are compared with case: "default" is accepted further down,
// "Default" is not.
TEST_F(CdromCoreDeathTest, UnsupportedModelSwitchValuesAreRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"PSX_CD_FIRMWARE_MODEL", "Default"},
        {"PSX_CD_XA_EOF_MODEL", "bogus"},
        {"PSX_CD_DRIVE_MODEL", "nymashock-1.0"},
    };
    for (const auto& c : cases) {
        // The block runs in a child process, so the variable it sets never reaches the tests that
        // follow. The start must end the process with code 2 and name both the switch and its
        // value.
        EXPECT_EXIT(
            {
                setenv(c.name, c.value, 1);
                cdrom_init(nullptr);
            },
            ::testing::ExitedWithCode(2), std::string("\\[CDROM\\] Unsupported ") + c.name + "=" + c.value)
            << c.name;
    }
}

TEST_F(CdromCore, NativeSwitchValuesAreAccepted) {
    setenv("PSX_CD_FIRMWARE_MODEL", "default", 1);
    setenv("PSX_CD_READ_START_MODEL", "native", 1);
    setenv("PSX_CD_TRAY_MODEL", "octoshock-2.10", 1);
    cdrom_init(nullptr);
    // This test runs in the main process, so the switches have to be removed again or later starts
    // would see them.
    unsetenv("PSX_CD_FIRMWARE_MODEL");
    unsetenv("PSX_CD_READ_START_MODEL");
    unsetenv("PSX_CD_TRAY_MODEL");
    EXPECT_EQ(g_cd.stat_reg, 0x10);
}

}  // namespace
}  // namespace cdrom_test
