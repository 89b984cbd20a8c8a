// Reference timing model: model names and block costs, the one-cycle grant of a
// register write, FIFO limits, reset, its own decoder against the reference cases, and
// the conditions it was not qualified for.
#include "fakes/device_harness/device_harness.h"
#include "mdec_test_support.h"
#include "mdec_vectors.h"

namespace {
using namespace mdec_test;
using qmdec::source_mdec;

constexpr uint32_t kBothRequests = 0x60000000;

class MdecSourceTest : public ::testing::Test {
  protected:
    void SetUp() override { start("octoshock-2.6.2"); }
    void TearDown() override { select_model(nullptr); }

    void start(const char* model) {
        device_harness::reset();
        select_model(model);
        mdec_init();
        control(kBothRequests);
    }

    // Pops what the output FIFO holds (reads through the port do not run the model).
    void collect(std::vector<uint8_t>& out) {
        while (!(status() & qmdec::kStatusEmpty)) {
            const uint32_t w = mdec_read(kData);
            for (int i = 0; i < 4; i++) out.push_back(uint8_t(w >> (8 * i)));
        }
    }

    // Words through the data port, with time and reads whenever the input FIFO is full.
    std::vector<uint8_t> run(const std::vector<uint32_t>& words) {
        std::vector<uint8_t> out;
        for (uint32_t w : words) {
            while (status() & qmdec::kStatusPending) {
                collect(out);
                mdec_source_advance(128);
            }
            put(w);
        }
        for (int i = 0;
             i < 100000 && (status() & (qmdec::kStatusBusy | qmdec::kStatusEmpty)) != qmdec::kStatusEmpty;
             i++) {
            collect(out);
            mdec_source_advance(128);
        }
        return out;
    }

    void upload_model_tables() { EXPECT_TRUE(run(mdec_table_words(kVectorQuant, kVectorScale)).empty()); }
};

TEST_F(MdecSourceTest, EachModelChargesItsBlockCostBeforeTheOutputAppears) {
    struct Case {
        const char* model;
        int32_t cost;
    };
    const Case cases[] = {{"octoshock-2.3", 474},
                          {"nymashock-1.29.0", 512},
                          {"nymashock-1.32.1", 512},
                          {"octoshock-2.4.2", 512},
                          {"octoshock-2.6.2", 512}};
    for (const Case& c : cases) {
        start(c.model);
        EXPECT_EQ(mdec_snapshot_bytes(), 340u + 913u) << c.model;
        put(decode_command(qmdec::kDepth8, 3));
        // The write's one-cycle grant paid for taking the command.
        // Empty, busy, asking for input, 8-bit; no parameter count until the command runs.
        EXPECT_EQ(status(), 0xB2000000u) << c.model;
        mdec_source_advance(1);
        EXPECT_EQ(status() & 0xFFFF, 2u) << c.model;
        EXPECT_EQ(status() & qmdec::kStatusInRequest, qmdec::kStatusInRequest) << c.model;
        mdec_source_advance(200);
        put(0xFE000000);  // one flat block
        EXPECT_EQ(source_mdec.clock, 128 - c.cost) << c.model;
        mdec_source_advance(uint32_t(c.cost - 128));
        EXPECT_TRUE(status() & qmdec::kStatusEmpty) << c.model;
        mdec_source_advance(1);
        EXPECT_EQ(source_mdec.out_count, 16u) << c.model;
        EXPECT_EQ(mdec_read(kData), 0x80808080u) << c.model;  // the model starts with a zero scale
    }
}

TEST_F(MdecSourceTest, ChannelOneOnlyMovesFullFifos) {
    EXPECT_EQ(run({decode_command(qmdec::kDepth8, 2), 0xFE000000, 0xFE000000}).size(), 128u);
    // run() collected everything; do it again and stop one word short.
    put(decode_command(qmdec::kDepth8, 2));
    put(0xFE000000);
    put(0xFE000000);
    mdec_source_advance(1000);
    mdec_source_advance(1000);
    EXPECT_EQ(source_mdec.out_count, 32u);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_TRUE(status() & qmdec::kStatusOutRequest);
    mdec_read(kData);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_FALSE(status() & qmdec::kStatusOutRequest);
}

TEST_F(MdecSourceTest, AFullInputFifoTakesNoMoreWords) {
    put(decode_command(qmdec::kDepth8, 40));  // taken; waits for a cycle
    std::vector<uint32_t> words(40, 0xFE00FE00);
    EXPECT_EQ(mdec_dma_write_words(words.data(), 40), 32u);
    EXPECT_TRUE(status() & qmdec::kStatusPending);
    put(0x12345678);  // lost
    mdec_source_advance(1);
    EXPECT_EQ(source_mdec.in_count, 0u);
    EXPECT_EQ(status() & 0xFFFF, 7u);
}

TEST_F(MdecSourceTest, ResetClearsTheCommandAndBothFifos) {
    put(decode_command(qmdec::kDepth8, 5));
    mdec_source_advance(5);
    put(0x11111111);
    control(0x80000000);
    EXPECT_EQ(status(), 0x80000000u);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
}

TEST_F(MdecSourceTest, ModelDecodesEqualTheReferenceCases) {
    upload_model_tables();
    for (const char* name : {"mono4", "mono4_signed", "mono8", "mono8_signed"}) {
        const MdecVector& v = mdec_vector(name);
        std::vector<uint32_t> words = mdec_input_words(v);
        words.insert(words.begin(), v.command);
        EXPECT_EQ(run(words), std::vector<uint8_t>(v.output, v.output + v.bytes)) << name;
    }
    // Colour leaves the model block by block; the channel 1 offsets reassemble it (mdec_dma_test).
    for (const char* name : {"dma15", "rgb24_signed"}) {
        const MdecVector& v = mdec_vector(name);
        std::vector<uint32_t> words = mdec_input_words(v);
        words.insert(words.begin(), v.command);
        const std::vector<uint8_t> blocks = run(words);
        const uint32_t bpp = qmdec::depth_of(v.command) == qmdec::kDepth15 ? 2 : 3;
        ASSERT_EQ(blocks.size(), v.bytes) << name;
        std::vector<uint8_t> picture(v.bytes);
        for (uint32_t i = 0; i < v.bytes / (bpp * 64); i++) {
            const uint32_t mb = i / 4, b = i % 4, x0 = 8 * (b % 2), y0 = 8 * (b / 2);
            for (uint32_t r = 0; r < 8; r++)
                memcpy(&picture[mb * 256 * bpp + ((y0 + r) * 16 + x0) * bpp], &blocks[(i * 64 + r * 8) * bpp],
                       8 * bpp);
        }
        EXPECT_EQ(picture, std::vector<uint8_t>(v.output, v.output + v.bytes)) << name;
        EXPECT_TRUE(mdec_recently_active(1)) << name;
    }
}

using MdecSourceDeathTest = MdecSourceTest;

TEST_F(MdecSourceDeathTest, UnqualifiedSituationsEndTheRun) {
    EXPECT_EXIT(
        {
            select_model("octoshock-2.5");
            mdec_init();
        },
        ::testing::ExitedWithCode(2), "\\[mdec-source\\] unknown model");
    EXPECT_EXIT(mdec_source_advance(1000001), ::testing::ExitedWithCode(2),
                "\\[mdec-source\\] unqualified operation or decode");
    EXPECT_EXIT(
        {
            put(decode_command(qmdec::kDepth8, 5));
            mdec_source_advance(10);
            // 64 words collected and still inside the block: one more cannot be a block.
            source_mdec.block_word_count = 64;
            source_mdec.coeff_index = 1;
            put(0x00010001);
        },
        ::testing::ExitedWithCode(2), "\\[mdec-source\\] unqualified operation or decode");
    EXPECT_DEATH(
        {
            select_model(nullptr);
            mdec_init();
            uint32_t offset = 0;
            mdec_source_dma_read(&offset);
        },
        "");
}

}  // namespace
