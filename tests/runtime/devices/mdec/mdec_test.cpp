// Registers, command protocol, data reads and the DMA-side entry points of the default
// model, the movie activity window, and buffer growth through the allocation seam.
#include "fakes/device_harness/device_harness.h"
#include "mdec_test_support.h"

namespace {
using namespace mdec_test;

class MdecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device_harness::reset();
        select_model(nullptr);
        mdec_init();
    }
    void TearDown() override { qmdec::mdec_test_set_realloc(nullptr); }

    // Output pending of `blocks` 8-bit mono blocks of 64 bytes each.
    void mono_output(uint32_t blocks) {
        std::vector<uint16_t> in;
        for (uint32_t i = 0; i < blocks; i++) in.insert(in.end(), {0x0000, 0xFE00});
        decode(qmdec::kDepth8, in);
    }
};

constexpr uint32_t kIdleStatus = 0x8604FFFF;  // empty, 15-bit, block 4, no parameters

TEST_F(MdecTest, ResetKeepsTablesAndDropsOutputAndCommand) {
    upload_flat_tables(7, 0x4000);
    mono_output(2);
    put(decode_command(qmdec::kDepth8, 5));  // left collecting
    control(0x80000000);
    EXPECT_EQ(status(), kIdleStatus);
    EXPECT_FALSE(mdec_dma_read_ready());
    EXPECT_EQ(qmdec::mdec.quant_luma[63], 7);
    EXPECT_EQ(qmdec::mdec.quant_chroma[0], 7);
    EXPECT_EQ(qmdec::mdec.scale[9], 0x4000 >> 3);
    // The request enables follow bits 30 and 29 of every control write.
    control(0x60000000);
    EXPECT_EQ(status(), kIdleStatus | 1u << 28);
    EXPECT_EQ(debug_state().enable_dma_out, 1u);
}

TEST_F(MdecTest, StatusCountsTheWordsStillToComeThenTheCommandRuns) {
    const uint32_t decodes = mdec_get_decode_count();
    put(decode_command(qmdec::kDepth8, 0));
    EXPECT_EQ(status() & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(debug_state().busy, 0u);
    EXPECT_EQ(mdec_get_decode_count(), decodes);

    put(decode_command(qmdec::kDepth8, 3));
    EXPECT_EQ(status() & 0xFFFF, 2u);
    EXPECT_TRUE(status() & qmdec::kStatusBusy);
    for (uint32_t expected : {1u, 0u, 0xFFFFu}) {
        put(0xFE00FE00);
        EXPECT_EQ(status() & 0xFFFF, expected);
    }
    EXPECT_EQ(mdec_get_decode_count(), decodes + 1);
    EXPECT_EQ(debug_state().busy, 0u);
}

TEST_F(MdecTest, CommandsWithoutParametersStillSetTheOutputFields) {
    for (uint32_t command : {0u, 4u, 7u}) {
        put(command << 29 | 0x1E001234);  // depth 3, signed, bit 15, a count in bits 15-0
        const uint32_t s = status();
        EXPECT_EQ(s & 0x07800000, 0x07800000u) << command;
        EXPECT_EQ(s & 0xFFFF, 0xFFFFu) << command;
        EXPECT_FALSE(s & qmdec::kStatusBusy) << command;
    }
    // The next word is a command again, not a parameter.
    put(decode_command(qmdec::kDepth4, 1));
    EXPECT_EQ(status() & 0xFFFF, 0u);
}

TEST_F(MdecTest, QuantisationTablesLoadLowByteFirstAndOneTableServesBoth) {
    put(2u << 29);
    for (uint32_t i = 0; i < 16; i++) put(0x03020100u + 0x04040404u * i);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(qmdec::mdec.quant_luma[i], i);
        EXPECT_EQ(qmdec::mdec.quant_chroma[i], i);
    }
    put(2u << 29 | 1);
    for (uint32_t i = 0; i < 32; i++) put(i < 16 ? 0x05050505u : 0x09090909u);
    EXPECT_EQ(qmdec::mdec.quant_luma[0], 5);
    EXPECT_EQ(qmdec::mdec.quant_chroma[63], 9);
}

TEST_F(MdecTest, ScaleTableIsStoredTransposedAndDividedByEight) {
    put(3u << 29);
    for (uint32_t i = 0; i < 64; i += 2) put(8 * i | (i + 1 == 63 ? 0xFFF7u : 8 * (i + 1)) << 16);
    EXPECT_EQ(qmdec::mdec.scale[1], 8);    // row 0 column 1: halfword 8
    EXPECT_EQ(qmdec::mdec.scale[8], 1);    // row 1 column 0: halfword 1
    EXPECT_EQ(qmdec::mdec.scale[63], -2);  // -9 / 8 rounds down
}

TEST_F(MdecTest, PendingOutputSetsTheStatusFlagsByItsSize) {
    struct Case {
        uint32_t words_read;
        bool dma_out;
        uint32_t flags;
    };
    const Case cases[] = {
        {14, false, qmdec::kStatusPending | qmdec::kStatusBusy},  // 200 bytes left
        {39, false, qmdec::kStatusPending},                       // 100 bytes left
        {39, true, qmdec::kStatusPending | qmdec::kStatusOutRequest},
        {64, true, qmdec::kStatusEmpty},
    };
    for (const Case& c : cases) {
        control(c.dma_out ? 0x20000000 : 0);
        mono_output(4);
        for (uint32_t i = 0; i < c.words_read; i++) mdec_read(kData);
        EXPECT_EQ(status() & 0xF8000000, c.flags) << c.words_read;
    }
}

TEST_F(MdecTest, LastWordCarriesOnlyTheBytesLeft) {
    ASSERT_TRUE(qmdec::grow_output(6));
    memcpy(qmdec::mdec.out_bytes, "\x11\x22\x33\x44\x55\x66", 6);
    qmdec::mdec.output_size = 6;
    EXPECT_EQ(mdec_read(kData), 0x44332211u);
    EXPECT_EQ(mdec_read(kData), 0x6655u);
    EXPECT_TRUE(status() & qmdec::kStatusEmpty);
    EXPECT_EQ(debug_state().dma_read_underflows, 0u);
}

TEST_F(MdecTest, ReadsWithNothingPendingAnswerZeroAndCountUnderflows) {
    EXPECT_EQ(mdec_dma_read_word(), 0u);
    EXPECT_EQ(mdec_read(kData), 0u);
    EXPECT_EQ(debug_state().dma_read_underflows, 2u);
    EXPECT_EQ(debug_state().dma_out_words, 2u);
    // The block read stops before an empty read.
    mono_output(1);
    uint32_t out[20];
    EXPECT_EQ(mdec_dma_read_words(out, 20), 16u);
    EXPECT_EQ(out[15], 0x80808080u);
    EXPECT_EQ(debug_state().dma_read_underflows, 0u);  // a decode restarts the counters
}

TEST_F(MdecTest, BlockIntakeRunsCommandsAndStopsAtPendingOutput) {
    // Luma table, then a one-word mono decode, then words that must wait for the reads.
    std::vector<uint32_t> run = {2u << 29};
    for (int i = 0; i < 16; i++) run.push_back(0x02020202);
    run.push_back(decode_command(qmdec::kDepth8, 1));
    run.push_back(0xFE000004);  // one block; the start-up scale is all zero, so are its samples
    run.insert(run.end(), 10, 0x12345678);
    EXPECT_EQ(mdec_dma_write_words(run.data(), uint32_t(run.size())), 19u);
    EXPECT_EQ(qmdec::mdec.quant_chroma[5], 2);
    EXPECT_FALSE(mdec_dma_write_ready());
    EXPECT_EQ(mdec_dma_write_words(run.data() + 19, 10), 0u);
    EXPECT_EQ(drain(), std::vector<uint8_t>(64, 128));  // all-zero scale: samples 0
    EXPECT_TRUE(mdec_dma_write_ready());
}

TEST_F(MdecTest, ColourDecodesOpenTheMovieWindow) {
    EXPECT_EQ(mdec_recently_active(8), 0);
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t(0));
    device_harness::set_cycles(5000000);
    mono_output(1);
    EXPECT_EQ(mdec_recently_active(8), 0);      // mono decodes are not movies
    decode(qmdec::kDepth15, {0xFE00, 0xFE00});  // counts even when it finds no block
    const uint64_t window = 10 * 338688ull + 169344;
    device_harness::set_cycles(5000000 + window);
    EXPECT_EQ(mdec_recently_active(10), 1);
    EXPECT_EQ(mdec_color_age_cycles(), window);
    device_harness::set_cycles(5000000 + window + 1);
    EXPECT_EQ(mdec_recently_active(10), 0);
    device_harness::set_cycles(4999999);  // a state load set the clock back
    EXPECT_EQ(mdec_recently_active(10), 0);
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t(0));
}

void* refuse(void*, size_t) {
    return nullptr;
}

TEST_F(MdecTest, FailedInputGrowthDropsTheCommand) {
    put(decode_command(qmdec::kDepth8, 2));  // the first command allocates 256 halfwords
    control(0x80000000);
    qmdec::mdec_test_set_realloc(refuse);
    put(decode_command(qmdec::kDepth8, 0xFFFF));
    EXPECT_EQ(status() & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(debug_state().busy, 0u);
    put(decode_command(qmdec::kDepth8, 2));  // taken as a command, not a parameter
    EXPECT_EQ(status() & 0xFFFF, 1u);
}

TEST_F(MdecTest, FailedOutputGrowthDropsOnlyTheUnitsThatDoNotFit) {
    mono_output(1);
    drain();
    const uint32_t room = qmdec::mdec.out_capacity / 64;
    qmdec::mdec_test_set_realloc(refuse);
    mono_output(room + 2);
    EXPECT_EQ(debug_state().decode_macroblocks, room + 2);
    EXPECT_EQ(drain().size(), room * 64u);
    qmdec::mdec_test_set_realloc(nullptr);
    mono_output(room + 2);
    EXPECT_EQ(drain().size(), (room + 2) * 64u);
}

uint32_t s_allocations = 0;
void* counting_realloc(void* p, size_t n) {
    s_allocations++;
    return realloc(p, n);
}

TEST_F(MdecTest, SteadyPlaybackAllocatesNothingAfterTheFirstFrame) {
    qmdec::mdec_test_set_realloc(counting_realloc);
    std::vector<uint16_t> frame;
    for (int i = 0; i < 300 * 6; i++)
        frame.insert(frame.end(), {uint16_t(0x0400 | (i & 0x3F)), 0x0C21, 0xFE00});
    s_allocations = 0;
    for (int f = 0; f < 5; f++) {
        if (f == 1) s_allocations = 0;
        decode(qmdec::kDepth24, frame);
        EXPECT_EQ(drain().size(), 300u * 768);
    }
    EXPECT_EQ(s_allocations, 0u);
}

}  // namespace
