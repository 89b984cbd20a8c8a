// Decoding: the reference model's cases in every depth, hand-computed samples and
// pixels, block boundaries and result codes, the coefficient orders, and the start-up
// self-test that guards the fast paths.
#include "fakes/device_harness/device_harness.h"
#include "mdec_test_support.h"
#include "mdec_vectors.h"

namespace {
using namespace mdec_test;
using qmdec::kDepth15;
using qmdec::kDepth24;
using qmdec::kDepth4;
using qmdec::kDepth8;

// Command word flag for signed output, which leaves out the offset of 128: a sample of 1 is stored
// as 1, not 129.
constexpr uint32_t kSigned = 1u << 26;
constexpr uint32_t kBit15 = 1u << 25;

class MdecDecodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device_harness::reset();
        select_model(nullptr);
        mdec_init();
    }
    // Drops any kernel override so that it cannot reach the next test.
    void TearDown() override { qmdec::mdec_test_set_kernels(nullptr); }
};

// The cases run back to back with no new mdec_init, so each also covers a decode that starts after
// an earlier one.
TEST_F(MdecDecodeTest, ReferenceCasesDecodeByteForByte) {
    for (const MdecVector& v : kVectors) {
        upload_tables(kVectorQuant, kVectorScale);
        put(v.command);
        for (uint32_t w : mdec_input_words(v)) put(w);
        const MdecDebugState s = debug_state();
        EXPECT_EQ(s.decode_macroblocks, v.units) << v.name;
        EXPECT_EQ(s.decode_stop_reason, v.stop_reason) << v.name;
        EXPECT_EQ(s.decode_input_pos, v.input_pos) << v.name;
        EXPECT_EQ(s.decode_input_end, v.halfwords) << v.name;
        EXPECT_EQ(s.decode_blocks, v.blocks) << v.name;
        EXPECT_EQ(drain(), std::vector<uint8_t>(v.output, v.output + v.bytes)) << v.name;
    }
}

// Flat blocks worked out by hand from the DC rule and the two rounding passes.
TEST_F(MdecDecodeTest, FlatBlocksGiveHandComputedSamples) {
    struct Case {
        const char* name;
        uint8_t quant;
        uint16_t scale;
        uint16_t dc;
        uint32_t depth;
        uint32_t flags;
        uint8_t byte;
    };
    // The multiplier 2896 is the scale 0x5A82 (23170) shifted right by 3, and 0x7FFF gives 4095
    // the same way. In the last case -256 is then clamped to -128, and the offset of 128 makes the
    // byte 0.
    const Case cases[] = {
        {"zero", 2, 0x5A82, 0x0000, kDepth8, 0, 128},
        // 4 x 2 x 16 - 8 = 120; (120 x 2896 + 0x4000) >> 15 = 11; (11 x 2896 + 0x4000) >> 15 = 1
        {"one", 2, 0x5A82, 0x0004, kDepth8, 0, 129},
        {"one signed", 2, 0x5A82, 0x0004, kDepth8, kSigned, 1},
        {"one nibbles", 2, 0x5A82, 0x0004, kDepth4, 0, 0x88},  // (1 + 136) >> 4 = 8, twice
        {"one signed nibbles", 2, 0x5A82, 0x0004, kDepth4, kSigned, 0x00},
        // -1 x 2 x 16 + 8 = -24 -> -2 -> 0
        {"minus one", 2, 0x5A82, 0x03FF, kDepth8, 0, 128},
        // 8168 -> 1021 -> 128, clamped to 127
        {"clamped", 1, 0x7FFF, 0x01FF, kDepth8, 0, 255},
        // 16383 -> 2047 -> 256, which wraps to -256 in 9 bits
        {"wrapped", 255, 0x7FFF, 0x01FF, kDepth8, 0, 0},
    };
    for (const Case& c : cases) {
        upload_flat_tables(c.quant, c.scale);
        // A DC word followed directly by the end code 0xFE00 leaves every AC coefficient zero, so
        // all 64 samples are equal: 64 bytes at 8 bits, 32 at 4 bits.
        decode(c.depth, {c.dc, 0xFE00}, c.flags);
        EXPECT_EQ(drain(), std::vector<uint8_t>(c.depth == kDepth8 ? 64 : 32, c.byte)) << c.name;
    }
}

TEST_F(MdecDecodeTest, CoefficientsFollowTheDequantisationRules) {
    EXPECT_EQ(qmdec::dc_coefficient(0x03FF, 2), -24);
    // With a quantiser of 0 the level is multiplied by 32 and not rounded: 1 gives 32 here, and 7
    // gives 224 in the last AC check.
    EXPECT_EQ(qmdec::dc_coefficient(0x0001, 0), 32);
    EXPECT_EQ(qmdec::dc_coefficient(0xFC01, 3), 40);  // the q-scale bits do not scale DC
    EXPECT_EQ(qmdec::dc_coefficient(0x0000, 9), 0);   // no rounding step for zero
    // The level is a signed 10-bit number, here 511 and then -512. Both products overshoot and are
    // clamped to the 15-bit signed range.
    EXPECT_EQ(qmdec::dc_coefficient(0x01FF, 255), 16383);
    EXPECT_EQ(qmdec::dc_coefficient(0x0200, 255), -16384);
    EXPECT_EQ(qmdec::ac_coefficient(0x0005, 16), 152);  // (5 x 16) >> 3 = 10; 160 - 8
    EXPECT_EQ(qmdec::ac_coefficient(0x03FD, 3), -24);   // (-3 x 3) >> 3 = -2; -32 + 8
    EXPECT_EQ(qmdec::ac_coefficient(0x0007, 0), 224);
}

TEST_F(MdecDecodeTest, PixelsConvertWithNineBitWrapAndDepthFlags) {
    struct Case {
        const char* name;
        int32_t y, cr, cb;
        qmdec::PixelFormat format;
        std::vector<uint8_t> bytes;
    };
    // The format lists depth, signed flag and bit 15. In 15-bit output the low byte comes first:
    // {0x10, 0xC2} is 0xC210, which is bit 15 plus 16 in each of the three 5-bit fields.
    const Case cases[] = {
        // R = -128 - 179 = -307, 205 in 9 bits, clamped to 127; G = -128 + 92; B = -128
        {"red wraps to full", -128, -128, 0, {kDepth24, 0, 0}, {255, 92, 0}},
        {"red wraps signed", -128, -128, 0, {kDepth24, 1, 0}, {127, 92 ^ 0x80, 0x80}},
        // R = 127 + 178 and B = 127 + 225 wrap below -128; G = 127 - 135
        {"bright wraps dark", 127, 127, 127, {kDepth24, 0, 0}, {0, 120, 0}},
        {"black signed bit 15", -128, 0, 0, {kDepth15, 1, 1}, {0x10, 0xC2}},
        {"grey", 1, 0, 0, {kDepth15, 0, 0}, {0x10, 0x42}},
        {"grey signed", 1, 0, 0, {kDepth15, 1, 0}, {0x00, 0x00}},
        {"white", 127, 0, 0, {kDepth15, 0, 1}, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {};
        const uint8_t* end = qmdec::emit_pixel(out, c.y, c.cr, c.cb, c.format);
        // emit_pixel returns the end of what it wrote, so comparing the range checks the pixel
        // size as well: three bytes at 24 bits, two at 15.
        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(out), end), c.bytes) << c.name;
    }
    int16_t samples[64];
    for (int i = 0; i < 64; i++) samples[i] = i % 2 ? -128 : 127;
    uint8_t nibbles[32];
    EXPECT_EQ(qmdec::emit_mono_block(nibbles, samples, {kDepth4, 0, 0}), 32u);
    EXPECT_EQ(nibbles[0], 0x0F);  // (127 + 136) >> 4 = 16 is capped; (-128 + 136) >> 4 = 0
    qmdec::emit_mono_block(nibbles, samples, {kDepth4, 1, 0});
    // The first sample of a pair goes into the low nibble. Signed output flips the top bit of each
    // nibble, so 15 and 0 become 7 and 8, giving 0x87.
    EXPECT_EQ(nibbles[31], 0x87);
}

TEST_F(MdecDecodeTest, BlocksEndWhereTheHardwareEndsThem) {
    // With the flat tables a DC of 0 decodes to 128 and a DC of 4 to 129. Two-block streams must
    // therefore give these two blocks in this order, which shows where the first one ended.
    const std::vector<uint8_t> flat0(64, 128), flat1(64, 129);
    std::vector<uint8_t> both = flat0;
    both.insert(both.end(), flat1.begin(), flat1.end());
    struct Case {
        const char* name;
        uint32_t depth;
        std::vector<uint16_t> in;
        uint32_t units, reason, input_pos, blocks;
    };
    // A colour macroblock has six blocks, and each block here is two halfwords, so 14 blocks make
    // 28 halfwords.
    std::vector<uint16_t> three_partial;  // two macroblocks, then the Cr and Cb of a third
    for (int i = 0; i < 14; i++) three_partial.insert(three_partial.end(), {0x0004, 0xFE00});
    // The first 24 halfwords are exactly two macroblocks. The two end codes after them are
    // consumed as filler, so the input position reaches 26 while the block count stays at 12.
    std::vector<uint16_t> padded(three_partial.begin(), three_partial.begin() + 24);
    padded.insert(padded.end(), {0xFE00, 0xFE00});
    const Case cases[] = {
        // The word whose run passes 63 is consumed; 0x0004 starts the next block.
        {"run past 63", kDepth8, {0x0000, 63 << 10 | 1, 0x0004, 0xFE00}, 2, 1, 4, 2},
        // Position 63 ends the block; the next block skips the end code left behind.
        {"full block then end code", kDepth8, {0x0000, 62 << 10, 0xFE00, 0x0004, 0xFE00, 0xFE00}, 2, 1, 6, 2},
        {"full block then next", kDepth8, {0x0000, 62 << 10, 0x0004, 0xFE00}, 2, 1, 4, 2},
        {"only filler", kDepth8, {0xFE00, 0xFE00}, 0, 1, 2, 0},
        {"ends after the third Cb", kDepth15, three_partial, 2, 4, 28, 14},
        {"filler after two", kDepth15, padded, 2, 2, 26, 12},
    };
    for (const Case& c : cases) {
        upload_flat_tables(2, 0x5A82);
        decode(c.depth, c.in);
        const MdecDebugState s = debug_state();
        EXPECT_EQ(s.decode_macroblocks, c.units) << c.name;
        EXPECT_EQ(s.decode_stop_reason, c.reason) << c.name;
        EXPECT_EQ(s.decode_input_pos, c.input_pos) << c.name;
        EXPECT_EQ(s.decode_blocks, c.blocks) << c.name;
        const std::vector<uint8_t> out = drain();
        // Only complete macroblocks produce output, at 16 x 16 pixels x 2 bytes = 512 bytes each.
        // The unfinished third one adds nothing.
        if (c.depth == kDepth15) {
            EXPECT_EQ(out.size(), c.units * 512u) << c.name;
        } else if (c.units == 2) {
            EXPECT_EQ(out, both) << c.name;
        }
    }
}

TEST_F(MdecDecodeTest, CoefficientOrdersMatchTheZigZagWalk) {
    // The hardware documentation's table: zig-zag position of each natural index.
    const uint8_t position_of[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                     3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                     10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                     21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
    for (int zz = 0; zz < 64; zz++) {
        const uint8_t natural = qmdec::kCleanCoefficientOrder[zz];
        EXPECT_EQ(position_of[natural], zz);
        // The linear index swaps row and column. Zig-zag position 1 is natural index 1 (row 0,
        // column 1), which maps to 1 x 8 + 0 = 8.
        EXPECT_EQ(qmdec::kZigzagToLinear[zz], (natural % 8) * 8 + natural / 8) << zz;
    }
}

// SetUp has already run mdec_init and its self-test, so anything the self-test loaded must have
// been put back: zero scale, 15-bit unsigned output and a chroma quantiser of 1.
TEST_F(MdecDecodeTest, SelfTestLeavesTheStartUpState) {
    for (int16_t v : qmdec::mdec.scale) EXPECT_EQ(v, 0);
    EXPECT_EQ(qmdec::mdec.output_depth, kDepth15);
    EXPECT_EQ(qmdec::mdec.output_signed, 0);
    EXPECT_EQ(qmdec::mdec.quant_chroma[17], 1);
}

// The three broken kernels call the real one and then alter a single value, and only for some
// data. This one is off by one in sample 27 when that sample equals sample 0, as in a flat block.
void broken_idct(int16_t* block) {
    qmdec::idct_block_sse2(block);
    if (block[0] == block[27]) block[27] ^= 1;
}
void broken_dc(int16_t* block) {
    qmdec::idct_block_dc_only(block);
    // Adds 1 to the last sample only when the first is positive, so zero or negative blocks alone
    // would not reveal it.
    block[63] = int16_t(block[63] + (block[0] > 0));
}
void broken_row(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t sign_mask, uint8_t* out) {
    qmdec::mdec_encode_row24_sse2(y, cb, cr, sign_mask, out);
    // Flips one bit in the third byte of the eighth pixel, and only when the fourth luma sample is
    // positive.
    if (y[3] > 0) out[23] ^= 0x40;
}

TEST(MdecSelfTestDeathTest, AFastPathThatDisagreesAbortsTheStart) {
    // Each entry replaces one kernel and keeps the other two real, so an abort shows that this
    // particular path is compared.
    const qmdec::MdecKernels broken[] = {
        {broken_idct, qmdec::idct_block_dc_only, qmdec::mdec_encode_row24_sse2},
        {qmdec::idct_block_sse2, broken_dc, qmdec::mdec_encode_row24_sse2},
        {qmdec::idct_block_sse2, qmdec::idct_block_dc_only, broken_row},
    };
    // No fixture runs here, so the default model has to be selected by hand.
    select_model(nullptr);
    for (const qmdec::MdecKernels& k : broken) {
        // The statement runs in a child process, so neither the broken kernels nor the abort
        // affects the tests that follow.
        EXPECT_DEATH(
            {
                qmdec::mdec_test_set_kernels(&k);
                mdec_init();
            },
            "");
    }
}

}  // namespace
