// The drive's snapshot: round trips mid-activity, the accepted older lengths, refusals that
// change nothing, and deadlines re-based on the cycle of the restore.
#include "cdrom_test_support.h"

namespace cdrom_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The base block ends where the ring section begins. That section is 20 bytes plus eight slots of
// 2348 (2340 data, position, size), so it ends at 4935 + 20 + 18784 = 23739, which is kFull - 31.
constexpr uint32_t kBase = 4935;
constexpr uint32_t kFull = 23770;
constexpr uint32_t kRingExtAt = 4935;  // "CDF2": tag, read, write, data-ready slot, presentation
// The last section is 9 bytes long and the volume section before it ends in eight volume bytes,
// four pending and then four decoded.
constexpr uint32_t kCdf5Volumes = kFull - 9 - 8;
constexpr uint64_t kLidReopen = 67737600;

Bytes snapshot() {
    Bytes out(cdrom_snapshot_bytes());
    EXPECT_EQ(cdrom_snapshot_write(out.data()), out.size());
    return out;
}

// Little-endian, and always four bytes wide: writing 4 at offset 0 also clears bytes 1 to 3, among
// them the status byte at 1.
void put_u32(Bytes& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

struct Outcome {
    std::vector<device_harness::IrqRaise> irqs;
    Bytes end;
};

class CdromSnapshot : public CdromTest {
  protected:
    df::TempDir dir;
    df::fs::path disc;

    void boot_data() {
        disc = write_raw_disc(dir, 64);
        boot(disc);
    }

    void boot_audio() {
        disc = df::write_multi_file_cue(dir.path(), "audio", df::standard_tracks(40)).cue;
        boot(disc);
    }

    // Runs `cycles` from now and answers what the drive raised and where it ended.
    static Outcome continue_for(uint64_t cycles) {
        // Earlier raises are dropped so that both runs list only what follows the snapshot. Both
        // also use the same 1000-cycle step, so any difference comes from the restored state.
        device_harness::clear_irqs();
        run(cycles, 1000);
        return {device_harness::irqs(), snapshot()};
    }

    // Takes a snapshot, runs on, then restores it into a freshly initialised drive at the same
    // cycle: both runs raise the same interrupts and end in the same bytes.
    void expect_round_trip(uint64_t cycles) {
        const uint64_t at = now();
        const Bytes saved = snapshot();
        ASSERT_EQ(saved.size(), kFull);
        const Outcome original = continue_for(cycles);
        // Without a single interrupt the comparison below would prove little.
        EXPECT_FALSE(original.irqs.empty());

        device_harness::set_cycles(at + 12345);  // some other moment first: nothing is absolute
        cdrom_init(disc.string().c_str());
        // The clock goes back before the read because deadlines are re-based on the cycle of the
        // restore, and the raises are compared by absolute cycle.
        device_harness::set_cycles(at);
        ASSERT_EQ(cdrom_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
        EXPECT_EQ(snapshot(), saved);
        const Outcome restored = continue_for(cycles);
        // Must stop the helper on a mismatch, since the loop indexes both lists.
        ASSERT_EQ(restored.irqs.size(), original.irqs.size());
        for (size_t i = 0; i < original.irqs.size(); ++i) {
            EXPECT_EQ(restored.irqs[i].line, original.irqs[i].line);
            EXPECT_EQ(restored.irqs[i].cycle, original.irqs[i].cycle);
        }
        // Compared as a plain truth value, so a failure does not print two 23770-byte dumps.
        EXPECT_TRUE(restored.end == original.end);
    }

    // A read stream whose next sector arrived under an unacknowledged Getstat.
    void start_deferred_read() {
        set_mode(0x00);
        seek_to(0x00, 0x02, 0x00);
        exchange(0x06);
        run_to_irq();
        ack();
        // Stops 100 cycles before the next sector, raises Getstat's answer, then passes the
        // sector, which has to wait because nothing acknowledges the flag.
        run(uint64_t(g_cd.read_delay) - 100);
        command(0x01);
        run(200);
        ASSERT_EQ(g_cd.pending_dataready, 1);
    }
};

TEST_F(CdromSnapshot, ReadStreamWithDeferredInterruptRoundTrips) {
    boot_data();
    start_deferred_read();
    run(300);
    ack();  // arms the deferred presentation 500 cycles out
    ASSERT_NE(g_cd.pending_present_due, 0u);
    // Longer than six sector periods of 451584, so the comparison covers the deferred interrupt as
    // well as the ordinary ones after it.
    expect_round_trip(3000000);
}

TEST_F(CdromSnapshot, PlayingCdAudioRoundTrips) {
    boot_audio();
    set_mode(0x04);  // with reports, so the drive raises interrupts while it plays
    exchange(0x03, {0x02});
    run(2000000);
    ASSERT_EQ(g_cd.cdda_playing, 1);
    expect_round_trip(2000000);
}

TEST_F(CdromSnapshot, EveryOlderLengthValidatesAndNothingElse) {
    boot_data();
    const Bytes full = snapshot();
    EXPECT_EQ(full.size(), kFull);
    // Each length ends on a section boundary: the base alone, then after the ring (-31), after
    // "CDF3" and "CDF4" at five bytes each (-26, -21), after the 12-byte "CDF5" (-9), and the
    // whole.
    for (uint32_t length : {kBase, kFull - 31, kFull - 26, kFull - 21, kFull - 9, kFull}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(cdrom_snapshot_validate(full.data(), length), 1);
    }
    // One byte to either side of a boundary is enough to be refused, and so is a snapshot longer
    // than the full one.
    for (uint32_t length : {0u, kBase - 1, kBase + 1, kFull - 30, kFull - 1, kFull + 1}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(cdrom_snapshot_validate(full.data(), length), 0);
    }
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, kFull), 0);
}

TEST_F(CdromSnapshot, BaseBlockRestoresDefaultVolumesAndOnlyRingSlotZero) {
    boot_data();
    start_deferred_read();
    g_cd.cd_pending_vol[0] = 7;
    g_cd.cd_decode_vol[3] = 9;
    // Marks every slot, so the zero sizes after the restore show that slots 1 and up were really
    // cleared and not merely empty before.
    for (CdSectorBuffer& slot : g_cd.s_sector_ring) slot.size = 2048;
    g_cd.s_data_fifo.size = 2340;
    g_cd.s_data_fifo.pos = 16;
    const Bytes full = snapshot();
    ASSERT_EQ(cdrom_snapshot_read(full.data(), kBase), 1);
    // The default mix: 128 for each straight channel and 0 for the two crossed ones.
    const uint8_t unity[4] = {128, 0, 0, 128};
    EXPECT_EQ(std::memcmp(g_cd.cd_pending_vol, unity, 4), 0);
    EXPECT_EQ(std::memcmp(g_cd.cd_decode_vol, unity, 4), 0);
    // The base block has no ring, only the one data FIFO. Its size 2340 and position 16 come back
    // as slot 0, with both ring positions at 0.
    EXPECT_EQ(g_cd.s_sector_ring[0].size, 2340);
    EXPECT_EQ(g_cd.s_sector_ring[0].pos, 16);
    for (int i = 1; i < kCdRingSlots; ++i) EXPECT_EQ(g_cd.s_sector_ring[i].size, 0) << i;
    EXPECT_EQ(g_cd.s_ring_read, 0);
    EXPECT_EQ(g_cd.s_ring_write, 0);
    EXPECT_EQ(g_cd.pending_present_due, 0u);
}

TEST_F(CdromSnapshot, VolumesComeBackOnlyWithTheirSection) {
    boot_data();
    const uint8_t saved[4] = {1, 2, 3, 4};
    std::memcpy(g_cd.cd_pending_vol, saved, 4);
    std::memcpy(g_cd.cd_decode_vol, saved, 4);
    const Bytes full = snapshot();
    ASSERT_EQ(std::memcmp(full.data() + kCdf5Volumes, saved, 4), 0);
    // Spoils the live values, so neither the default nor the saved volumes can appear just because
    // nothing was overwritten.
    std::memset(g_cd.cd_pending_vol, 0x55, 4);

    ASSERT_EQ(cdrom_snapshot_read(full.data(), kFull - 21), 1);  // cut after "CDF4"
    EXPECT_EQ(g_cd.cd_pending_vol[0], 128);
    EXPECT_EQ(g_cd.cd_pending_vol[3], 128);
    ASSERT_EQ(cdrom_snapshot_read(full.data(), kFull - 9), 1);  // cut after "CDF5"
    EXPECT_EQ(std::memcmp(g_cd.cd_pending_vol, saved, 4), 0);
    EXPECT_EQ(std::memcmp(g_cd.cd_decode_vol, saved, 4), 0);
}

// Each damaged field is refused by validate and read alike, and the refused read leaves every
// byte of the drive's state as it was.
TEST_F(CdromSnapshot, OutOfRangeFieldsAreRefusedAndChangeNothing) {
    boot_data();
    start_deferred_read();
    const Bytes good = snapshot();
    // The values sit one past their limit: 16 for the parameter and response counts, 7 for ring
    // positions, 2340 for a slot's size. Offsets into slot 0 start after the 20-byte ring header
    // and its 2340 data bytes.
    const struct {
        const char* what;
        uint32_t at;
        uint32_t value;
    } cases[] = {
        {"index register 4", 0, 4},
        {"parameter count 17", 37, 17},
        {"response read position 17", 57, 17},
        {"response count 17", 61, 17},
        {"queued parameter count 17", 4925, 17},
        {"tag CDF2", kRingExtAt, 0x32464443 + 1},
        {"ring read position 8", kRingExtAt + 4, 8},
        {"ring write position 8", kRingExtAt + 8, 8},
        {"data-ready slot 8", kRingExtAt + 12, 8},
        {"presentation field 502", kRingExtAt + 16, 502},
        {"slot size 2341", kRingExtAt + 20 + 2340 + 4, 2341},
        {"slot read position past its size", kRingExtAt + 20 + 2340, 2341},
        {"reference flags", kFull - 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        put_u32(bad, c.at, c.value);
        EXPECT_EQ(cdrom_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        // A fresh snapshot stands in for the drive's whole saved state. No cycles pass in the
        // loop, so it must match the good one byte for byte.
        EXPECT_EQ(snapshot(), good);
    }
    // Each offset is the last byte of its section, for instance kFull - 27 just before the
    // boundary at kFull - 26. A flag of 2 is refused.
    for (uint32_t flag_at : {kFull - 27, kFull - 22, kFull - 1}) {  // "CDF3", "CDF4", "CDF6" flag bytes
        SCOPED_TRACE(flag_at);
        Bytes bad = good;
        bad[flag_at] = 2;
        EXPECT_EQ(cdrom_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
    }
    Bytes edge = good;
    // 501 is the largest value accepted, the neighbour of the refused 502 above.
    put_u32(edge, kRingExtAt + 16, 501);
    EXPECT_EQ(cdrom_snapshot_validate(edge.data(), uint32_t(edge.size())), 1);
}

TEST_F(CdromSnapshot, PresentationDueLaterIsDueAsLongAfterTheRestore) {
    boot_data();
    command(0x01);
    // Also keeps the unsigned subtraction in the next line from wrapping round.
    ASSERT_GT(g_cd.cdrom_irq_present_due, now() + 1000);
    // Single-cycle steps stop exactly 1000 cycles before the presentation is due.
    run(g_cd.cdrom_irq_present_due - now() - 1000, 1);
    const Bytes saved = snapshot();

    device_harness::set_cycles(90000000);
    cdrom_init(disc.string().c_str());
    ASSERT_EQ(cdrom_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    const uint64_t restored = now();
    // The clock was moved to 90000000, so the interrupt belongs at 90001000, whatever cycle it was
    // due at when saved.
    EXPECT_EQ(run_to_irq(), restored + 1000);
}

TEST_F(CdromSnapshot, StateSavedMidDiscChangeReopensTheLid) {
    boot_data();
    Bytes saved = snapshot();
    // 0x11, shell open with error, comes back as an open lid with the full closing time ahead of
    // it. 0x10 alone means the lid is closed and the shell bit waits for a Getstat to clear it;
    // 0x02 leaves nothing to do.
    const struct {
        uint8_t stat;
        uint8_t open;
        uint8_t clear_shell;
        uint64_t closes_in;
    } cases[] = {{0x11, 1, 1, kLidReopen}, {0x10, 0, 1, 0}, {0x02, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.stat));
        // Byte 1 of the snapshot is the status register. The same buffer is patched again for each
        // case.
        saved[1] = c.stat;
        device_harness::set_cycles(5000000);
        ASSERT_EQ(cdrom_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
        EXPECT_EQ(g_cd.s_lid.open, c.open);
        EXPECT_EQ(g_cd.s_lid.clear_shell_on_getstat, c.clear_shell);
        // With no closing time the deadline must be 0 itself, not the current cycle.
        EXPECT_EQ(g_cd.s_lid.close_due, c.closes_in ? now() + c.closes_in : 0);
    }
}

}  // namespace
}  // namespace cdrom_test
