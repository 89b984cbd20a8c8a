// MDEC, CD-ROM and GPU block engines, cancellation and the host CD-ROM load.
#include "dma_test_support.h"

namespace {
using namespace dma_test;

// Output moves in bursts of 32 words at 14 cycles a word, so the first event is 32 * 14 = 448
// cycles away and nothing leaves the decoder at 447. After the burst 100 - 32 = 68 words remain,
// the last stored word is number 31, and MADR has moved by 128 bytes to 0x5080.
TEST_F(DmaTest, MdecOutputWaitsForTheCostOfAWholeBurst) {
    for (uint32_t i = 0; i < 100; i++) dma_fakes::state().mdec_out.push_back(0xC0DE0000 + i);
    start(1, 0x5000, 100, 0x01000000);
    EXPECT_EQ(dma_cycles_to_internal_event(), 448u);
    run(447);
    EXPECT_EQ(dma_fakes::state().mdec_out.size(), 100u);
    run(1);
    EXPECT_EQ(dma_fakes::state().mdec_out.size(), 68u);
    EXPECT_EQ(ram_word(0x5000 + 31 * 4), 0xC0DE001Fu);
    EXPECT_EQ(psx_read_word(madr(1)), 0x5080u);
    // More than the remaining 68 * 14 = 952 cycles, so the short last burst of 4 words is covered
    // too.
    run(100 * 14);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
}

TEST_F(DmaTest, MdecInputMovesOneWordPerCycleAndWrongWayEndsAtOnce) {
    for (uint32_t i = 0; i < 40; i++) put(0x6000 + 4 * i, i);
    start(0, 0x6000, 40, 0x01000001);
    run(40);
    EXPECT_EQ(dma_fakes::state().mdec_in.size(), 40u);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);

    // The channel still completes, after a single cycle, and the input count stays at the 40 words
    // of the first transfer.
    start(0, 0x6000, 40, 0x01000000);  // towards RAM on the input channel
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    run(1);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_EQ(dma_fakes::state().mdec_in.size(), 40u);
}

// One load address, and whether a load there must appear in the CD log and reach the capture
// hooks.
struct CdCase {
    const char* name;
    uint32_t address;
    bool reported;
};

// Each case moves the same 8 words, so only the address decides what is reported; the data, the
// interrupt and the history record are checked for every case.
class DmaCdTest : public DmaTest, public ::testing::WithParamInterface<CdCase> {};

TEST_P(DmaCdTest, LoadIsLoggedAndCapturedOutsideTheTopOfRam) {
    const CdCase& c = GetParam();
    dma_fakes::state().setloc_lba = 1234;
    for (uint32_t i = 0; i < 8; i++) dma_fakes::state().cd_words.push_back(0xCD000000 + i);
    // Channel 3's enable bit (16 + 3) and the master bit, so that the end of the load raises the
    // interrupt.
    psx_write_word(0x1F8010F4, (1u << 19) | (1u << 23));
    start(3, c.address, 8, 0x11000000);
    run(8);
    EXPECT_EQ(ram_word(c.address + 28), 0xCD000007u);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_TRUE(irq3_raised());
    // For LastWords, 0x1FFFE0 + 32 is 0x200000, which the 21-bit mask turns into 0; the other two
    // cases stay below the mask.
    EXPECT_EQ(psx_read_word(madr(3)), (c.address + 32) & 0x1FFFFF);  // wraps at the end of RAM
    std::vector<dma_fakes::Capture> expected;
    // Both hooks get the length in bytes, 8 words * 4 = 32, and "before" must come ahead of "on".
    // With no report expected the list stays empty.
    if (c.reported) expected = {{"before", c.address, 32}, {"on", c.address, 32}};
    EXPECT_EQ(dma_fakes::state().captures, expected);
    EXPECT_EQ(cd_dma_log_get_total(), c.reported ? 1u : 0u);
    const DmaCdHistoryRecord* hist = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&hist), 1u);
    // 1 marks a transfer that ran to its end; a cancelled one records 0.
    EXPECT_EQ(hist[0].end_reason, 1);
    EXPECT_EQ(hist[0].words_done, 8u);
    EXPECT_EQ(hist[0].last_words[7], 0xCD000007u);
}

// TopOfRam and LastWords still load their data but must leave no log entry and no capture;
// LastWords also ends exactly at the end of RAM, which exercises the address wrap.
INSTANTIATE_TEST_SUITE_P(Places, DmaCdTest,
                         ::testing::Values(CdCase{"Low", 0x10000, true}, CdCase{"TopOfRam", 0x1C0000, false},
                                           CdCase{"LastWords", 0x1FFFE0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tag is the sector set through setloc, and the length is in bytes: 4 words give 16.
TEST_F(DmaTest, CdLogEntryNamesSectorAddressAndLength) {
    dma_fakes::state().setloc_lba = 77;
    for (int i = 0; i < 4; i++) dma_fakes::state().cd_words.push_back(1);
    start(3, 0x8000, 4, 0x11000000);
    run(4);
    int32_t tag = 0;
    uint32_t address = 0, length = 0;
    EXPECT_EQ(cd_dma_log_get_entry(0, &tag, &address, &length), 1u);
    EXPECT_EQ(tag, 77);
    EXPECT_EQ(address, 0x8000u);
    EXPECT_EQ(length, 16u);
    // Index 1 lies past the only entry: the tag comes back as -1, and the address and length
    // pointers may be null.
    cd_dma_log_get_entry(1, &tag, nullptr, nullptr);
    EXPECT_EQ(tag, -1);
    // The history keeps the drive's FIFO as the transfer found it and as it left it.
    const DmaCdHistoryRecord* hist = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&hist), 1u);
    EXPECT_EQ(hist[0].lba, 77);
    EXPECT_EQ(hist[0].sector_size, 2048);
    EXPECT_EQ(hist[0].sector_available_start, 1);
    EXPECT_EQ(hist[0].sector_available_end, 0);
    // The four queued words are the last 16 bytes of a 2048-byte sector, so the read position
    // starts at 2032 and reaches 2048 when they are gone.
    EXPECT_EQ(hist[0].sector_read_pos_start, 2048 - 16);
    EXPECT_EQ(hist[0].sector_read_pos_end, 2048);
}

// The drive holds one word of the four requested, so the channel is still busy when the zero
// written to CHCR stops it. Both interrupt enable bits are set, which shows that the cancellation
// itself raises no interrupt. The history still gets its record, with end reason 0.
TEST_F(DmaTest, CancelledCdTransferEndsWithoutFlag) {
    dma_fakes::state().cd_words.push_back(1);
    psx_write_word(0x1F8010F4, (1u << 19) | (1u << 23));
    start(3, 0x8000, 4, 0x11000000);
    run(1);
    psx_write_word(chcr(3), 0);
    EXPECT_FALSE(dma_cdrom_transfer_active());
    EXPECT_FALSE(irq3_raised());
    const DmaCdHistoryRecord* hist = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&hist), 1u);
    EXPECT_EQ(hist[0].end_reason, 0);
}

// With room for two words the queue stalls the transfer, and ten more cycles move nothing. Once
// the limit is lifted, two cycles send the other two, in order and without repeats. The last
// source address is 0x7000 + 3 * 4 = 0x700C.
TEST_F(DmaTest, GpuBlockSendsOneWordPerCycleWhileTheQueueTakesThem) {
    for (uint32_t i = 0; i < 4; i++) put(0x7000 + 4 * i, 0xA0000000 + i);
    dma_fakes::state().fifo_space = 2;
    start(2, 0x7000, 4, 0x01000201);
    run(10);
    EXPECT_EQ(dma_fakes::state().gp0.size(), 2u);
    EXPECT_EQ(dma_channels_busy_mask(), 1u << 2);
    dma_fakes::state().fifo_space = -1;
    run(2);
    EXPECT_EQ(dma_fakes::state().gp0,
              (std::vector<uint32_t>{0xA0000000, 0xA0000001, 0xA0000002, 0xA0000003}));
    EXPECT_EQ(dma_fakes::state().gp0_sources.back(), 0x700Cu);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
}

// ---- GPU block upload: the CPU waits for the whole block ----

class DmaGpuBlockTest : public DmaTest {
  protected:
    static constexpr uint32_t kBuffer = 0x7000;
    // Each word carries its own index, so a lost, repeated or reordered word shows up in the
    // comparison; originals() must build the same pattern.
    void fill(uint32_t words) {
        for (uint32_t i = 0; i < words; i++) put(kBuffer + 4 * i, 0xB0000000 + i);
    }
    static std::vector<uint32_t> originals(uint32_t words) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < words; i++) out.push_back(0xB0000000 + i);
        return out;
    }
    // Cycles the CHCR write kept the CPU from running.
    uint64_t start_block(uint32_t block, uint32_t control) {
        uint64_t before = psx_get_cycle_count();
        start(2, kBuffer, block, control);
        return psx_get_cycle_count() - before;
    }
    // Returns the newest hold record, or a zeroed one when no hold has happened yet. The ring slot
    // is the running count minus one, masked, which works only while kDmaHoldRecords is a power of
    // two. The count itself goes to holds if the caller passes a pointer.
    static DmaHoldRecord last_hold(uint64_t* holds = nullptr) {
        DmaHoldStats st;
        const DmaHoldRecord* ring = nullptr;
        dma_debug_get_gpu_hold(&st, &ring);
        if (holds) *holds = st.holds;
        return st.holds ? ring[(st.holds - 1) & (kDmaHoldRecords - 1)] : DmaHoldRecord{};
    }
};

// Register values for a start that must hold the CPU, and the number of words they describe, which
// is also the expected number of held cycles.
struct BlockHoldCase {
    const char* name;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t words;
};

class DmaBlockHoldTest : public DmaGpuBlockTest, public ::testing::WithParamInterface<BlockHoldCase> {};

TEST_P(DmaBlockHoldTest, StartReturnsOnlyAfterTheLastWordWentOut) {
    const BlockHoldCase& c = GetParam();
    fill(c.words);
    uint64_t holds_before = 0;
    // The hold count is compared as a difference, so the test does not depend on the counter
    // starting at zero.
    last_hold(&holds_before);
    EXPECT_EQ(start_block(c.bcr, c.chcr), c.words);  // one word per held cycle
    EXPECT_EQ(dma_fakes::state().gp0, originals(c.words));
    EXPECT_EQ(psx_read_word(chcr(2)) & (1u << 24), 0u);
    uint64_t holds = 0;
    DmaHoldRecord rec = last_hold(&holds);
    EXPECT_EQ(holds - holds_before, 1u);
    EXPECT_EQ(rec.kind, kDmaHoldBlock);
    EXPECT_EQ(rec.cycles, c.words);
    EXPECT_EQ(rec.steps, c.words);
    // Zero means that the channel had finished when the hold ended; a hold that lets go early
    // leaves 1 here.
    EXPECT_EQ(rec.walk_active, 0);
}

// Burst takes the word count straight from BCR, 5. Slices multiplies 3 blocks by 4 words, 12.
// Reserved sets both sync bits (mode 3) and still moves BCR's 3 words under a hold.
INSTANTIATE_TEST_SUITE_P(SyncModes, DmaBlockHoldTest,
                         ::testing::Values(BlockHoldCase{"Burst", 5, 0x01000001, 5},
                                           BlockHoldCase{"Slices", 0x00030004, 0x01000201, 12},
                                           BlockHoldCase{"Reserved", 3, 0x01000601, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Six words (3 blocks of 2) meet a queue with room for two. No queue event is scheduled, so
// waiting could not free any room, and the hold ends after 2 cycles with the channel still busy.
// The other four words then go out during ordinary guest time, one per cycle.
TEST_F(DmaGpuBlockTest, FullQueueWithNothingDueLetsTheCpuGoAndTheRestFollowsInOrder) {
    fill(6);
    dma_fakes::state().fifo_space = 2;
    EXPECT_EQ(start_block(0x00030002, 0x01000201), 2u);
    EXPECT_EQ(dma_fakes::state().gp0.size(), 2u);
    EXPECT_EQ(dma_channels_busy_mask(), 1u << 2);
    DmaHoldRecord rec = last_hold();
    EXPECT_EQ(rec.kind, kDmaHoldBlock);
    EXPECT_EQ(rec.steps, 2u);
    EXPECT_EQ(rec.walk_active, 1);

    dma_fakes::state().fifo_space = -1;
    run(4);
    EXPECT_EQ(dma_fakes::state().gp0, originals(6));
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
}

// A scheduled queue event gives the hold something to wait for, so the CPU stays stopped across
// the stall. Words one and two take cycles 1 and 2, the third goes out at cycle 10 and the last
// three at 11 to 13, hence 13 held cycles. The step count is 6 because it counts words moved, not
// cycles waited.
TEST_F(DmaGpuBlockTest, FullQueueWithADrainDueKeepsTheCpuWaiting) {
    fill(6);
    dma_fakes::state().fifo_space = 2;
    uint64_t drain_at = psx_get_cycle_count() + 10;
    machine_fakes::state().gpu_queue_event_at = drain_at;
    // The room appears only when the queue device is stepped at or after the drain cycle, so the
    // hold must keep stepping devices while it waits.
    machine_fakes::state().on_device_step = [drain_at](const std::string& device, uint32_t) {
        if (device == "gpu_queue" && psx_cycle_count >= drain_at) dma_fakes::state().fifo_space = -1;
    };
    // Two words, a wait until the drain, the third word on the drain cycle, three more.
    EXPECT_EQ(start_block(0x00030002, 0x01000201), 13u);
    EXPECT_EQ(dma_fakes::state().gp0, originals(6));
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_EQ(last_hold().steps, 6u);
}

// A CHCR value and, where needed, a global flag under which the start must not hold the CPU; a
// null flag means that CHCR alone decides.
struct NoHoldCase {
    const char* name;
    uint32_t chcr;
    uint32_t* flag;  // set during the start, cleared after it
};

class DmaBlockNoHoldTest : public DmaGpuBlockTest, public ::testing::WithParamInterface<NoHoldCase> {};

TEST_P(DmaBlockNoHoldTest, EngineRunsAlongsideTheCpu) {
    const NoHoldCase& c = GetParam();
    fill(4);
    // The flag covers only the CHCR write. Clearing it afterwards must not bring the hold back:
    // the four words go out one per cycle in the run below.
    if (c.flag) *c.flag = 1;
    start(2, kBuffer, 4, c.chcr);
    if (c.flag) *c.flag = 0;
    EXPECT_TRUE(dma_fakes::state().gp0.empty());
    EXPECT_EQ(dma_channels_busy_mask(), 1u << 2);
    run(4);
    EXPECT_EQ(dma_fakes::state().gp0, originals(4));
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
}

// Chopping is CHCR bit 8. The other three cases use the plain burst value 0x01000001, which does
// hold the CPU in the Burst case above, so there the flag alone makes the difference.
INSTANTIATE_TEST_SUITE_P(Cases, DmaBlockNoHoldTest,
                         ::testing::Values(NoHoldCase{"Chopping", 0x01000101, nullptr},
                                           NoHoldCase{"FrozenTime", 0x01000001, &g_psx_guest_time_frozen},
                                           NoHoldCase{"LoadStoreReplay", 0x01000001, &g_ls_replay_active},
                                           NoHoldCase{"DeviceService", 0x01000001, &psx_in_device_service}),
                         [](const auto& info) { return std::string(info.param.name); });

using DmaGpuBlockDeathTest = DmaGpuBlockTest;

// 0x100 blocks of 0x1000 words make 0x100000 words. The exit happens in the death test's child
// process, so the fixture in this process is untouched.
TEST_F(DmaGpuBlockDeathTest, InsaneLengthHaltsBeforeAnyHold) {
    EXPECT_EXIT(
        start(2, 0x4000, 0x01001000, 0x01000201), ::testing::ExitedWithCode(1),
        "DMA ch2 insane transfer length 0x100000 words \\(MADR=0x00004000 BCR=0x01001000 CHCR=0x01000201\\)");
}

// One host request; with_data false passes a null pointer, and result is the return value, 1 for
// accepted and 0 for refused.
struct HostWriteCase {
    const char* name;
    uint32_t address;
    bool with_data;
    uint32_t length;
    int result;
};

class DmaHostWriteTest : public DmaTest, public ::testing::WithParamInterface<HostWriteCase> {};

TEST_P(DmaHostWriteTest, RefusesUnsafeRequests) {
    const HostWriteCase& c = GetParam();
    std::vector<uint8_t> bytes(64, 0x5A);
    // The source bytes are all 0x5A, so a refused request that still wrote to this word would
    // leave it nonzero.
    put(0x9000, 0);
    EXPECT_EQ(dma_host_cdrom_write(c.address, c.with_data ? bytes.data() : nullptr, c.length, -1), c.result);
    if (!c.result) {
        EXPECT_EQ(ram_word(0x9000), 0u);
    }
}

// Address and length must both be multiples of four. Null data is accepted only with length 0.
// PastRam would end at 0x1FFFF0 + 32 = 0x200010, beyond the 2 MB of RAM, and is refused rather
// than wrapped.
INSTANTIATE_TEST_SUITE_P(Requests, DmaHostWriteTest,
                         ::testing::Values(HostWriteCase{"Aligned", 0x9000, true, 16, 1},
                                           HostWriteCase{"UnalignedAddress", 0x9002, true, 16, 0},
                                           HostWriteCase{"UnalignedLength", 0x9000, true, 6, 0},
                                           HostWriteCase{"NullData", 0x9000, false, 16, 0},
                                           HostWriteCase{"EmptyNull", 0x9000, false, 0, 1},
                                           HostWriteCase{"PastRam", 0x1FFFF0, true, 32, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The address 0x80009000 is reported to the capture hooks as the RAM offset 0x9000. Tag 5 adds a
// log entry, while tag -1 writes the data without one, so the total stays at 1. The execution
// depth must be back at zero after both calls.
TEST_F(DmaTest, HostCdWriteLogsATagAndReportsCapture) {
    const uint32_t words[2] = {0x11111111, 0x22222222};
    EXPECT_EQ(dma_host_cdrom_write(0x80009000, words, 8, 5), 1);
    EXPECT_EQ(ram_word(0x9004), 0x22222222u);
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
    EXPECT_EQ(dma_fakes::state().captures,
              (std::vector<dma_fakes::Capture>{{"before", 0x9000, 8}, {"on", 0x9000, 8}}));
    EXPECT_EQ(dma_host_cdrom_write(0x9000, words, 8, -1), 1);
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
    EXPECT_EQ(g_dma_exec_depth, 0);
}

}  // namespace
