// GPU linked-list walker: step costs, ranks, the CPU hold, pause and resume.
#include "dma_test_support.h"
#include "runtime/machine/dma/dma_internal.h"

namespace {
using namespace dma_test;

constexpr uint32_t kListStart = 0x01000401;  // start, sync mode 2, towards the GPU

class DmaWalkerTest : public DmaTest {
  protected:
    uint64_t start_list(uint32_t address) {
        uint64_t before = psx_get_cycle_count();
        start(2, address, 0, kListStart);
        return psx_get_cycle_count() - before;
    }
};

TEST_F(DmaWalkerTest, EmptyNodesCostOneCycleEachAndRankTheSlots) {
    put(0x100, 0x000104);
    put(0x104, 0x000108);
    put(0x108, 0xFFFFFF);
    EXPECT_EQ(start_list(0x100), 3u);
    EXPECT_EQ(qdma::g_core.walker.rank, 2);
    EXPECT_EQ(psx_read_word(madr(2)), 0xFFFFFFu);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_EQ(dma_fakes::state().timeline, (std::vector<dma_fakes::Note>{{4, 0x100, 0}, {5, 3, 3}}));
}

TEST_F(DmaWalkerTest, PayloadWordsCostOneCycleEachAfterTheHeader) {
    put(0x200, 0x04FFFFFF);
    for (uint32_t i = 0; i < 4; i++) put(0x204 + 4 * i, 0x01000000 + i);
    DmaHoldStats before;
    dma_debug_get_gpu_hold(&before, nullptr);
    EXPECT_EQ(start_list(0x200), 5u);
    EXPECT_EQ(dma_fakes::state().gp0,
              (std::vector<uint32_t>{0x01000000, 0x01000001, 0x01000002, 0x01000003}));
    EXPECT_EQ(dma_fakes::state().gp0_sources.front(), 0x204u);
    EXPECT_EQ(dma_fakes::state().ll_nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x200, 4}}));
    DmaHoldStats stats;
    const DmaHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&stats, &ring);
    EXPECT_EQ(stats.holds - before.holds, 1u);
    EXPECT_EQ(stats.cycles - before.cycles, 5u);
    EXPECT_EQ(ring[before.holds & (kDmaHoldRecords - 1)].kind, kDmaHoldLinkedList);
}

// Held, alone, towards a GPU that keeps no time, the walk takes whole nodes
// as one piece of guest time: each word still arrives on its own cycle and
// the walk ends on its last step's cycle.
TEST_F(DmaWalkerTest, HeldWalkSendsEachWordOnItsOwnCycleInFewerPieces) {
    put(0x300, 0x03000310);  // three words, then the node at 0x310
    for (uint32_t i = 0; i < 3; i++) put(0x304 + 4 * i, 0x02000000 + i);
    put(0x310, 0x02FFFFFF);  // two words, the end
    put(0x314, 0x02000010);
    put(0x318, 0x02000011);
    DmaHoldStats before;
    dma_debug_get_gpu_hold(&before, nullptr);
    const uint64_t t0 = psx_get_cycle_count();
    EXPECT_EQ(start_list(0x300), 7u);
    std::vector<uint64_t> at;
    for (uint64_t cycle : dma_fakes::state().gp0_cycles) at.push_back(cycle - t0);
    EXPECT_EQ(at, (std::vector<uint64_t>{2, 3, 4, 6, 7}));
    EXPECT_EQ(dma_fakes::state().gp0_sources, (std::vector<uint32_t>{0x304, 0x308, 0x30C, 0x314, 0x318}));
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    DmaHoldStats stats;
    const DmaHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&stats, &ring);
    const DmaHoldRecord& hold = ring[before.holds & (kDmaHoldRecords - 1)];
    EXPECT_EQ(hold.steps, 7u);
    // The first header alone (the clock's periodic work is not yet placed),
    // then the rest of the list.
    EXPECT_EQ(hold.iterations, 2u);
}

// A node in the last words of RAM goes on at its start, as every address of
// RAM is read through its mirror.
TEST_F(DmaWalkerTest, HeldNodeAtTheEndOfRamGoesOnAtItsStart) {
    put(0x1FFFF8, 0x03000400);  // three words, then the node at 0x400
    put(0x1FFFFC, 0x02000000);
    put(0x000000, 0x02000001);
    put(0x000004, 0x02000002);
    put(0x400, 0x01FFFFFF);  // one word, the end
    put(0x404, 0x02000003);
    const uint64_t t0 = psx_get_cycle_count();
    EXPECT_EQ(start_list(0x1FFFF8), 6u);
    EXPECT_EQ(dma_fakes::state().gp0, (std::vector<uint32_t>{0x02000000, 0x02000001, 0x02000002, 0x02000003}));
    EXPECT_EQ(dma_fakes::state().gp0_sources, (std::vector<uint32_t>{0x1FFFFC, 0x0, 0x4, 0x404}));
    std::vector<uint64_t> at;
    for (uint64_t cycle : dma_fakes::state().gp0_cycles) at.push_back(cycle - t0);
    EXPECT_EQ(at, (std::vector<uint64_t>{2, 3, 4, 6}));
    EXPECT_EQ(psx_read_word(madr(2)), 0xFFFFFFu);
}

std::vector<std::pair<uint64_t, uint64_t>> g_samples;  // (service cycle, sample due)

// A cycle-profile sample due inside a held walk is taken at the first node
// header at or after its cycle, where a service after every node took it.
TEST_F(DmaWalkerTest, HeldWalkTakesEachSampleAtTheFirstHeaderAfterIt) {
    constexpr uint32_t kNodes = 12, kPeriod = 10;
    for (uint32_t i = 0; i < kNodes; i++) {
        const uint32_t node = 0x600 + 16 * i;
        put(node, 0x03000000 | (i + 1 < kNodes ? node + 16 : 0xFFFFFF));
        for (uint32_t w = 0; w < 3; w++) put(node + 4 + 4 * w, 0x02000000 + w);
    }
    g_samples.clear();
    psx_cycle_sample_hook = [](uint64_t now, uint32_t, uint64_t due) { g_samples.emplace_back(now, due); };
    psx_cycle_sample_period = kPeriod;
    run(1);  // places the periodic work and the first sample
    g_samples.clear();
    const uint64_t t0 = psx_get_cycle_count();
    EXPECT_EQ(start_list(0x600), 4u * kNodes);
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
    // Header i is the step on cycle t0 + 1 + 4 i; the list ends on t0 + 4 kNodes.
    ASSERT_GE(g_samples.size(), 3u);
    for (const auto& [now, due] : g_samples) {
        const uint64_t end = t0 + 4 * kNodes;
        const uint64_t header = due <= t0 + 1 ? t0 + 1 : t0 + 1 + (due - t0 - 1 + 3) / 4 * 4;
        EXPECT_EQ(now, header < end ? header : end) << "sample due on " << due - t0;
    }
}

uint32_t g_reads = 0;
uint32_t counting_read(void*, uint32_t) {
    g_reads++;
    return 0xFFFFFF;
}

TEST(DmaWalkerRecord, FewerCyclesThanTheWaitOnlyLowerIt) {
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, kDmaLlNodeLimit);
    ll.wait = 5;
    DmaGpuLlOps ops{};
    ops.read_word = counting_read;
    g_reads = 0;
    dma_gpu_ll_advance(&ll, 3, &ops, nullptr);
    EXPECT_EQ(ll.wait, 2u);
    EXPECT_EQ(g_reads, 0u);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 2u);
    dma_gpu_ll_advance(&ll, 2, &ops, nullptr);
    EXPECT_EQ(ll.active, 0);  // the one empty node ends the list
    EXPECT_EQ(g_reads, 1u);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 0xFFFFFFFFu);
}

TEST(DmaWalkerRecord, InvalidStageEndsWithError) {
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, kDmaLlNodeLimit);
    ll.stage = 7;
    DmaGpuLlOps ops{};
    ops.read_word = counting_read;
    dma_gpu_ll_advance(&ll, 1, &ops, nullptr);
    EXPECT_EQ(ll.active, 0);
    EXPECT_EQ(ll.error, 1);
}

TEST_F(DmaWalkerTest, FullQueueWithoutEventPausesAndSameMadrResumes) {
    put(0x300, 0x04FFFFFF);
    for (uint32_t i = 0; i < 4; i++) put(0x304 + 4 * i, 0xE1000000 + i);
    dma_fakes::state().fifo_space = 0;
    DmaOtStats ot_before;
    dma_debug_get_gpu_ot_stats(&ot_before);
    start_list(0x300);
    ASSERT_EQ(qdma::g_core.walker.stage, kDmaLlStagePayload);

    psx_write_word(chcr(2), 0x00000401);
    EXPECT_EQ(qdma::g_core.walker.active, 1);
    EXPECT_EQ(psx_read_word(madr(2)), 0x300u);
    EXPECT_EQ(psx_read_word(chcr(2)), 0x00000401u);

    dma_fakes::state().fifo_space = -1;
    psx_write_word(chcr(2), kListStart);
    EXPECT_EQ(dma_fakes::state().gp0.size(), 4u);
    EXPECT_EQ(psx_read_word(madr(2)), 0xFFFFFFu);
    DmaOtStats ot;
    dma_debug_get_gpu_ot_stats(&ot);
    EXPECT_EQ(ot.walks_started - ot_before.walks_started, 1u);
    EXPECT_EQ(ot.walks_completed - ot_before.walks_completed, 1u);
}

TEST_F(DmaWalkerTest, ClearingStartInTheHeaderStageCancels) {
    put(0x400, 0x04FFFFFF);
    g_psx_guest_time_frozen = 1;  // no hold: the walk stays before its first header
    start_list(0x400);
    ASSERT_EQ(qdma::g_core.walker.stage, kDmaLlStageHeader);
    DmaOtStats ot_before;
    dma_debug_get_gpu_ot_stats(&ot_before);
    psx_write_word(chcr(2), 0x00000401);
    g_psx_guest_time_frozen = 0;
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(dma_fakes::state().ws_calls.back(), "end");
    DmaOtStats ot;
    dma_debug_get_gpu_ot_stats(&ot);
    EXPECT_EQ(ot.walks_cancelled - ot_before.walks_cancelled, 1u);
}

// Node A at 0x100 sends 0xA1 and links to node B at 0x200, whose header is
// the case's; a walk that goes on finds an empty end node at 0x1FFFFC.
struct ListEndCase {
    const char* name;
    uint32_t b_header;
    std::vector<uint32_t> gp0;
    uint32_t nodes;
};

class DmaListEndTest : public DmaWalkerTest, public ::testing::WithParamInterface<ListEndCase> {};

TEST_P(DmaListEndTest, Bit23OfTheNextAddressEndsTheList) {
    const ListEndCase& c = GetParam();
    put(0x100, 0x01000200);
    put(0x104, 0xA1);
    put(0x200, c.b_header);
    put(0x204, 0xB1);
    put(0x1FFFFC, 0x00FFFFFF);
    DmaOtStats before;
    dma_debug_get_gpu_ot_stats(&before);
    start_list(0x100);
    EXPECT_EQ(dma_fakes::state().gp0, c.gp0);
    EXPECT_EQ(qdma::g_core.walker.nodes, c.nodes);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_EQ(psx_read_word(madr(2)), 0xFFFFFFu);
    EXPECT_EQ(dma_get_dicr() & 0x8000u, 0u);  // a normal end, not a bus error
    EXPECT_EQ(dma_fakes::state().ws_calls.back(), "end");
    DmaOtStats ot;
    dma_debug_get_gpu_ot_stats(&ot);
    EXPECT_EQ(ot.walks_completed - before.walks_completed, 1u);
}

INSTANTIATE_TEST_SUITE_P(NextAddresses, DmaListEndTest,
                         ::testing::Values(ListEndCase{"EndMarker", 0x01FFFFFF, {0xA1, 0xB1}, 2},
                                           ListEndCase{"Bit23Alone", 0x01800000, {0xA1, 0xB1}, 2},
                                           ListEndCase{"Bit23WithLowBits", 0x0180ABCD, {0xA1, 0xB1}, 2},
                                           ListEndCase{"HighByteWithBit23", 0x01FF0200, {0xA1, 0xB1}, 2},
                                           ListEndCase{"EmptyNodeWithBit23", 0x00800000, {0xA1}, 2},
                                           ListEndCase{"NoBit23GoesOn", 0x017FFFFC, {0xA1, 0xB1}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmaWalkerTest, LinkIntoTheUsedModArenaIsFollowed) {
    uint32_t node = psx_mod_gpu_dma_memory_alloc(8, 4) & 0x1FFFFFFFu;
    ASSERT_EQ(node & 0xFF800000u, 0x00800000u);
    psx_write_word(node, 0x01FFFFFF);
    psx_write_word(node + 4, 0xC1);
    put(0x100, 0x01000000 | node);
    put(0x104, 0xA1);
    start_list(0x100);
    EXPECT_EQ(dma_fakes::state().gp0, (std::vector<uint32_t>{0xA1, 0xC1}));
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
}

TEST_F(DmaWalkerTest, ListThatNeverEndsLetsTheCpuGoAfterTheHoldLimit) {
    put(0x100, 0x000100);  // an empty node that links to itself
    machine_fakes::state().record_steps = false;
    start_list(0x100);
    EXPECT_EQ(qdma::g_core.walker.nodes, 0x80000u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    EXPECT_EQ(dma_channels_busy_mask(), 1u << 2);
}

TEST_F(DmaWalkerTest, Bit23StartAddressIsABusError) {
    start(2, 0x800000, 0, kListStart);
    EXPECT_TRUE(irq3_raised());
    EXPECT_EQ(dma_get_dicr(), 0x80008000u);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
}

}  // namespace
