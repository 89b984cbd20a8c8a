/*
 * Runs the emulated drive against small generated disc images and checks when sectors arrive,
 * which interrupts they raise and which bytes the host gets. A typical test boots an image, starts
 * ReadN, runs to the sector's INT1 and acknowledges it, then sets the request bit to move that
 * sector into the data FIFO, which is emptied through the register or as DMA words. The drive's
 * state is the shared g_cd, which the tests read and sometimes set directly. Order matters: a flag
 * left unacknowledged delays or swallows the next sector's interrupt, and several tests leave one
 * up on purpose.
 */
#include <random>

#include "cdrom_test_support.h"
#include "runtime/devices/cdrom/cdrom_diag.h"

namespace cdrom_test {
namespace {

using Bytes = std::vector<uint8_t>;

class CdromReadStream : public CdromTest {
  protected:
    df::TempDir dir;

    void boot_raw(uint32_t sectors = 64) { boot(write_raw_disc(dir, sectors)); }

    // ReadN from 00:02:00 with the head already there, motor on and not paused.
    uint64_t read_from_current_position(uint8_t mode) {
        set_mode(mode);
        // Moving the head to LBA 0 beforehand leaves only the fixed 20000-cycle hop for the read
        // to pay, which keeps the expected latencies simple sums.
        seek_to(0x00, 0x02, 0x00);
        exchange(0x02, {0x00, 0x02, 0x00});
        // Taken before ReadN is sent, so measured latencies include the time the command itself
        // takes.
        const uint64_t issued = now();
        exchange(0x06);
        return issued;
    }

    // Next line-2 raise, acknowledged; answers its cycle.
    uint64_t next_sector() {
        const uint64_t at = run_to_irq();
        EXPECT_EQ(flag(), 1);
        ack();
        return at;
    }

    Bytes fifo_bytes(int32_t count) {
        Bytes out;
        for (int32_t i = 0; i < count; ++i) out.push_back(cdrom_read(kCdReg2));
        return out;
    }

    // The user data expected at byte offset `from` of sector `lba`, computed without the drive.
    // Offset 0 is the first byte after any header and subheader.
    static Bytes pattern(uint32_t lba, uint32_t from, uint32_t count) {
        Bytes out;
        for (uint32_t i = from; i < from + count; ++i) out.push_back(df::cooked_pattern_byte(lba, i));
        return out;
    }

    static void request_data(bool on) {
        // Register 3 means different things under different index values; the request bit 0x80
        // belongs to index 0.
        index(0);
        cdrom_write(kCdReg3, on ? 0x80 : 0x00);
    }
};

TEST_F(CdromReadStream, FirstSectorAndPeriodAtSingleAndDoubleSpeed) {
    // One sector at single speed is 33868800 / 75 = 451584 cycles, and half that at double speed.
    // The first sector takes two periods plus the hop: 2 * 451584 + 20000 = 923168.
    const struct {
        uint8_t mode;
        uint64_t first;
        uint64_t period;
    } cases[] = {{0x00, 903168 + 20000, 451584}, {0x80, 451584 + 20000, 225792}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // The framework has already run SetUp and will run TearDown once more at the end, so both
        // must stand being repeated. In return every row starts from a fresh drive.
        SetUp();
        boot_raw();
        const uint64_t issued = read_from_current_position(c.mode);
        uint64_t at = next_sector();
        EXPECT_EQ(at - issued, c.first);
        for (int i = 0; i < 3; ++i) {
            const uint64_t next = next_sector();
            EXPECT_EQ(next - at, c.period);
            at = next;
        }
        TearDown();
    }
}

TEST_F(CdromReadStream, MotorOffReadSpinsUpFirst) {
    boot_raw();
    // Stop, then enough cycles for its second answer, which is acknowledged so that the flag is
    // free when the read begins.
    exchange(0x08);
    run(40000);
    ack();
    exchange(0x02, {0x00, 0x02, 0x00});
    const uint64_t issued = now();
    exchange(0x06);
    // 33888800 is one second of spin-up (33868800) plus the 20000 hop; the usual two sector
    // periods come on top.
    EXPECT_EQ(next_sector() - issued, 33888800u + 903168u);
}

TEST_F(CdromReadStream, LongSeeksAddTheSledgeMove) {
    boot_raw();
    seek_to(0x00, 0x02, 0x00);
    const struct {
        uint8_t m, s, f;
        // The times are BCD: 00:32:00 is (32 - 2) * 75 = LBA 2250 and costs 235200 + 10160640. One
        // sector less drops the sledge part and truncates to 235095. LBA 10 would come to only
        // 1045 by distance, yet 20000 is expected.
        uint32_t expected;
    } cases[] = {
        {0x00, 0x32, 0x00, 2250 * 1568 / 15 + 10160640},  // LBA 2,250
        {0x00, 0x31, 0x74, 2249 * 1568 / 15},             // LBA 2,249
        {0x00, 0x02, 0x10, 20000},                        // short hop
    };
    for (const auto& c : cases) {
        exchange(0x02, {c.m, c.s, c.f});
        EXPECT_EQ(implicit_read_seek_cycles(), c.expected);
    }
    // The target is still LBA 10 from the last row, so the paused head adds its 2475904 cycles to
    // the 20000 hop.
    g_cd.s_source_seek_paused = 1;
    EXPECT_EQ(implicit_read_seek_cycles(), 20000u + 2475904u);
}

TEST_F(CdromReadStream, DividedSpeedShortensDataButNotRealTimeStreams) {
    const struct {
        uint8_t mode;
        uint64_t first;
        uint64_t period;
    } cases[] = {{0x80, 225792 + 20000 / 2, 112896}, {0xC0, 451584 + 20000 / 2, 225792}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        SetUp();
        boot_raw();
        cdrom_set_speed(2);
        const uint64_t issued = read_from_current_position(c.mode);
        const uint64_t at = next_sector();
        EXPECT_EQ(at - issued, c.first);
        EXPECT_EQ(next_sector() - at, c.period);
        TearDown();
    }
}

TEST_F(CdromReadStream, CoarseCatchUpKeepsTheAveragePeriodExact) {
    boot_raw(200);
    const uint64_t issued = read_from_current_position(0x80);
    std::mt19937 random(1234);
    // The fixed seed makes a failure repeatable. Steps of up to kStep cycles land at uneven
    // distances from each sector's true time.
    std::uniform_int_distribution<uint32_t> step(1, kStep);
    const uint64_t first = 451584 + 20000;
    int sectors = 0;
    while (sectors < 60) {
        const uint32_t n = step(random);
        device_harness::run(n, n, cdrom_advance);
        if (g_cd.irq_flag != 1) continue;
        // Each due time is counted from the start of the read, not from the previous sector, so
        // rounding that built up would soon push a sector out of its one-step window. Sector 59 is
        // still due exactly 59 periods after the first.
        const uint64_t due = issued + first + uint64_t(sectors) * 225792;
        ASSERT_GE(now(), due) << sectors;
        ASSERT_LT(now(), due + kStep) << sectors;
        ++sectors;
        ack();
    }
}

TEST_F(CdromReadStream, ReadAtTheRunningPositionKeepsTheStream) {
    boot_raw();
    read_from_current_position(0x00);
    next_sector();
    const uint64_t starts = g_cd.s_cd_stream_starts;
    const int32_t countdown = g_cd.read_delay;
    // 0x22 is reading (0x20) with the motor on (0x02). The repeated ReadN is answered but neither
    // restarts the stream nor touches the countdown.
    EXPECT_EQ(exchange(0x06).second, Bytes{0x22});
    EXPECT_EQ(g_cd.s_cd_stream_starts, starts);
    EXPECT_EQ(g_cd.read_delay, countdown);

    exchange(0x02, {0x00, 0x02, 0x01});  // the next sector: still the running position
    exchange(0x06);
    EXPECT_EQ(g_cd.s_cd_stream_starts, starts);

    // BCD frame 30 is LBA 30, away from the running position, so this ReadN does start a new
    // stream.
    exchange(0x02, {0x00, 0x02, 0x30});
    exchange(0x06);
    EXPECT_EQ(g_cd.s_cd_stream_starts, starts + 1);
}

TEST_F(CdromReadStream, SectorUnderUnacknowledgedInterruptIsDeferred) {
    boot_raw();
    read_from_current_position(0x00);
    next_sector();
    // Stops 100 cycles short of the next sector, so the Getstat answer is already up when the
    // sector lands within the following 200 cycles.
    run(uint64_t(g_cd.read_delay) - 100);
    command(0x01);  // Getstat's INT3 stays unacknowledged
    run(200);
    EXPECT_EQ(g_cd.pending_dataready, 1);
    EXPECT_EQ(flag(), 3);
    // The cycle at which the acknowledge below will happen. The held sector is announced 500
    // cycles after that, not at once.
    const uint64_t acked = now() + 1000;
    run(1000);
    ack();
    EXPECT_EQ(run_to_irq() - acked, 500u);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(g_cd.s_int1_lost, 0u);
}

TEST_F(CdromReadStream, TwoSectorsBeforeTheAcknowledgeLoseOneInterrupt) {
    boot_raw();
    read_from_current_position(0x00);
    next_sector();  // LBA 0
    command(0x01);
    // Two periods bring LBA 1 and LBA 2 in under the same INT3. LBA 1's interrupt is the one lost,
    // so the single INT1 after the acknowledge stands for LBA 2.
    run(2 * 451584 + 1000);
    EXPECT_EQ(g_cd.s_int1_lost, 1u);
    ack();
    run_to_irq();
    EXPECT_EQ(flag(), 1);
    request_data(true);
    EXPECT_EQ(fifo_bytes(8), pattern(2, 0, 8)) << "the newest sector is announced";
}

TEST_F(CdromReadStream, UnacknowledgedSectorHoldsTheAcceleratedRead) {
    boot_raw();
    cdrom_set_speed(2);
    read_from_current_position(0x80);
    run_to_irq();  // the sector's INT1 stays unacknowledged
    CdromDebugSnapshot before{};
    cdrom_debug_snapshot(&before);
    // 225792 is the undivided double-speed period. The remaining 50000 cycles stay below the
    // accelerated period of 112896, so no second sector can start another hold.
    run(225792 + 50000);  // one held period, then less than the next sector's countdown
    CdromDebugSnapshot after{};
    cdrom_debug_snapshot(&after);
    // Only differences count, because the totals may already be above zero. The two pairs of
    // counters must move together, and the upper bound leaves one step of slack.
    const uint64_t events = after.read_hold_events - before.read_hold_events;
    const uint64_t cycles = after.read_hold_cycles - before.read_hold_cycles;
    EXPECT_GT(events, 0u);
    EXPECT_EQ(events, after.consumer_waits - before.consumer_waits);
    EXPECT_EQ(cycles, after.consumer_wait_cycles - before.consumer_wait_cycles);
    EXPECT_GE(cycles, 225792u) << "one whole period is held before the drive runs on";
    EXPECT_LT(cycles, 225792u + kStep);
}

TEST_F(CdromReadStream, WholeSectorOnCookedImageSynthesisesTheHeader) {
    boot(write_cooked_disc(dir, 64));
    read_from_current_position(0x20);
    next_sector();
    request_data(true);
    // 2060 is 12 header and subheader bytes plus 2048 of data, or 515 words. A cooked image holds
    // only the data, so the drive makes up the time 00:02:00, mode 2 and eight zero bytes.
    EXPECT_EQ(g_cd.s_data_fifo.size, 2060);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515);
    EXPECT_EQ(fifo_bytes(12), (Bytes{0x00, 0x02, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fifo_bytes(4), pattern(0, 0, 4));
}

TEST_F(CdromReadStream, WholeSectorOnRawImageStartsAtTheHeader) {
    boot_raw();
    read_from_current_position(0x20);
    next_sector();
    request_data(true);
    // 2340 is the 2352-byte raw sector without its 12 sync bytes, or 585 words.
    EXPECT_EQ(g_cd.s_data_fifo.size, 2340);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585);
    EXPECT_EQ(fifo_bytes(4), (Bytes{0x00, 0x02, 0x00, 0x02}));
    // Skips the eight subheader bytes so that the next read starts on user data.
    fifo_bytes(8);
    EXPECT_EQ(fifo_bytes(4), pattern(0, 0, 4));
}

TEST_F(CdromReadStream, RequestBitRedeliversTheLastAnnouncedSector) {
    boot_raw();
    read_from_current_position(0x00);
    next_sector();
    request_data(true);
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x40, 0x40);
    fifo_bytes(2048);
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x40, 0);
    EXPECT_EQ(cdrom_read(kCdReg2), 0) << "an empty FIFO reads 0";
    // Dropping the bit and raising it again loads the same sector from its first byte, although
    // the FIFO had been emptied.
    request_data(false);
    request_data(true);
    EXPECT_EQ(fifo_bytes(4), pattern(0, 0, 4));
}

TEST_F(CdromReadStream, DmaWordsAndThePaddedTail) {
    boot_raw();
    read_from_current_position(0x00);
    next_sector();
    request_data(true);
    ASSERT_EQ(cdrom_dma_ready(), 1);
    const Bytes head = pattern(0, 0, 4);
    EXPECT_EQ(cdrom_dma_read(), uint32_t(head[0] | head[1] << 8 | head[2] << 16 | head[3] << 24));
    // Three of 2048 bytes remain, less than a word. The plain read answers 0 and leaves the
    // position alone; the padded one takes the three bytes, fills the top byte with zero and ends
    // at 2048.
    g_cd.s_data_fifo.pos = 2045;
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u);
    EXPECT_EQ(g_cd.s_data_fifo.pos, 2045);
    const Bytes tail = pattern(0, 2045, 3);
    EXPECT_EQ(cdrom_dma_read_padded(), uint32_t(tail[0] | tail[1] << 8 | tail[2] << 16));
    EXPECT_EQ(g_cd.s_data_fifo.pos, 2048);
    EXPECT_EQ(cdrom_dma_read_padded(), 0u);
}

TEST_F(CdromReadStream, RunningDmaDrainsSectorsWithoutInterrupts) {
    boot_raw();
    read_from_current_position(0x00);
    next_sector();
    request_data(true);
    // The FIFO is emptied and an INT3 is left up, so the next sector can only get through by way
    // of the running DMA on channel 3.
    fifo_bytes(2048);
    command(0x01);  // flag held
    device_harness::set_dma_active(3, true);
    run(451584);
    EXPECT_EQ(g_cd.pending_dataready, 0);
    ASSERT_EQ(cdrom_dma_ready(), 1);
    EXPECT_EQ(fifo_bytes(4), pattern(1, 0, 4));
    // The total counts records from the start, so total - 1 is the newest.
    const CdTimingRecord* r = timing_record(g_cd.s_cd_timing_total - 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags & (kTimingToHost | kTimingIntoDma), kTimingToHost | kTimingIntoDma);
}

TEST_F(CdromReadStream, UnreadableSectorDeliversZeros) {
    boot_raw(4);
    // LBA 10 on a four-sector image. The sector is still announced with INT1 and has full length,
    // but its content is zero.
    exchange(0x02, {0x00, 0x02, 0x10});  // past the end of the image
    exchange(0x06);
    next_sector();
    request_data(true);
    EXPECT_EQ(g_cd.s_data_fifo.size, 2048);
    EXPECT_EQ(fifo_bytes(16), Bytes(16, 0));
    EXPECT_EQ(g_cd.last_sector_have_raw, 0);
}

TEST_F(CdromReadStream, XaEndOfFileDecisions) {
    struct Row {
        const char* name;
        uint8_t mode;
        uint8_t submode;
        bool filter_match;
        bool stored;
        uint8_t flag;  // after the sector step
        bool keeps_reading;
    };
    // Submode bits: 0x80 end of file, 0x40 real-time, 0x08 data, 0x04 audio. Mode bits: 0x08
    // filter, 0x02 auto-pause. An end of file pauses with INT4 only when auto-pause is on and the
    // filter does not reject the sector.
    const Row rows[] = {
        {"data", 0x00, 0x08, true, true, 1, true},
        {"eof audio outside the filter", 0x08, 0x84, false, true, 1, true},
        {"eof audio, auto-pause", 0x02, 0x84, true, true, 4, false},
        {"real-time audio under the filter", 0x08, 0x44, true, false, 0, true},
        {"real-time eof outside the filter", 0x08, 0xC4, false, false, 0, true},
        {"real-time eof in the filter, auto-pause", 0x0A, 0xC4, true, false, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        Bytes raw = df::raw_from_cooked(df::patterned_cooked(8), 0);
        const uint8_t sub[4] = {1, 1, row.submode, 0x00};
        // The subheader follows 12 sync and 4 header bytes and is stored twice, at 16 and 20. Only
        // the first sector is changed, and its file and channel are both 1.
        std::memcpy(&raw[16], sub, 4);
        std::memcpy(&raw[20], sub, 4);
        const df::fs::path path = dir / "xa.bin";
        df::write_file(path, raw);
        boot(path);
        // Setfilter for file 1 and channel 1 or 2; channel 2 makes the sector miss the filter.
        exchange(0x0D, {1, uint8_t(row.filter_match ? 1 : 2)});
        set_mode(row.mode);
        exchange(0x02, {0x00, 0x02, 0x00});
        exchange(0x06);
        // Runs exactly to the first sector, so the checks see the effect of that one alone.
        run(uint64_t(g_cd.read_delay));
        EXPECT_EQ(g_cd.s_ring_write == 1, row.stored);
        EXPECT_EQ(g_cd.irq_flag, row.flag);
        EXPECT_EQ(g_cd.reading == 1, row.keeps_reading);
        TearDown();
    }
}

}  // namespace
}  // namespace cdrom_test
