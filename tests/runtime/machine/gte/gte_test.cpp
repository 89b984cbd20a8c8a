#include "runtime/machine/gte/gte.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "fakes/machine/gte_fakes.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/gte_timeline.h"

namespace {

using namespace Quelvaron::GTE;

struct Vector {
    uint32_t command;
    uint32_t data[32];
    uint32_t ctrl[32];
    uint32_t out[32];
    uint32_t flag;
};

const Vector kVectors[] = {
#include "runtime/machine/gte/gte_vectors.inc"
};

class Gte : public ::testing::Test {
  protected:
    void SetUp() override {
        gte_fakes::reset();
        memset(&cpu, 0, sizeof(cpu));
    }
    CPUState cpu;
};

TEST_F(Gte, EveryCommandMatchesTheReferenceModel) {
    for (const Vector& v : kVectors) {
        memcpy(cpu.gte_data, v.data, sizeof(v.data));
        memcpy(cpu.gte_ctrl, v.ctrl, sizeof(v.ctrl));
        psx_hle_gte_execute(&cpu, v.command);
        for (int r = 0; r < 32; ++r)
            EXPECT_EQ(cpu.gte_data[r], v.out[r])
                << std::hex << "command 0x" << v.command << " data register " << std::dec << r;
        EXPECT_EQ(cpu.gte_ctrl[31], v.flag) << std::hex << "command 0x" << v.command;
        EXPECT_EQ(memcmp(cpu.gte_ctrl, v.ctrl, 31 * 4), 0) << "control words must not change";
    }
}

// Sums that leave the 32-bit range with sf = 0. MAC1-3 keep the low word of
// the (44-bit) sum and IR1-3 saturate from that word, so the sign the
// saturation sees can differ from the sum's. Worked by hand from the documented
// arithmetic; "lo32" is the sum taken modulo 2^32 as a signed word.
struct RegWrite {
    bool ctrl;
    uint32_t reg, value;
};

struct WideSumCase {
    const char* name;
    uint32_t command;
    std::vector<RegWrite> writes;
    uint32_t mac[3], ir[3], rgb[3], flag;
};

constexpr bool kData = false, kCtrl = true;
constexpr uint32_t kLm = 1u << 10;

const WideSumCase kWideSumCases[] = {
    // RT = diag(0x1000), V0 = (0, 0x10, 0x100), TR = (0, -0x100000, 0), H = 0.
    // sum2 = -0x100000 * 4096 + 0x1000 * 0x10 = -0x100000000 + 0x10000 = -0xFFFF0000:
    //   lo32 = +0x10000, so IR2 = 0x7FFF (lm range 0..0x7FFF), bit 23.
    // sum3 = 0x1000 * 0x100 = 0x100000: IR3 = 0x7FFF, but sum3 >> 12 = 0x100 fits, so no bit 22.
    // SZ3 = 0x100, q = 0 (H = 0): SX = SY = 0, MAC0 = IR0 = 0.
    {"RTPS lm=1, negative sum with a positive low word",
     kOpRtps | kLm,
     {{kCtrl, 0, 0x1000},
      {kCtrl, 2, 0x1000},
      {kCtrl, 4, 0x1000},
      {kCtrl, 6, 0xFFF00000},
      {kData, 0, 0x00100000},
      {kData, 1, 0x100}},
     {0, 0x00010000, 0x00100000},
     {0, 0x7FFF, 0x7FFF},
     {0, 0, 0},
     0x80800000},
    // RT = 0, TR = (0x80000, 0, 0x100001), H = 0.
    // sum1 = 0x80000 * 4096 = 0x80000000: lo32 = -0x80000000, so IR1 = -0x8000, bit 24.
    // sum3 = 0x100001 * 4096 = 0x100001000: lo32 = 0x1000, so IR3 = 0x1000 unsaturated;
    //   yet sum3 >> 12 = 0x100001 is beyond 0x7FFF (bit 22) and beyond 0xFFFF (SZ3 = 0xFFFF, bit 18).
    {"RTPS lm=0, positive sums with negative or small low words",
     kOpRtps,
     {{kCtrl, 5, 0x00080000}, {kCtrl, 7, 0x00100001}},
     {0x80000000, 0, 0x1000},
     {0xFFFF8000, 0, 0x1000},
     {0, 0, 0},
     0x81440000},
    // MVMVA RT * V0 + TR. RT11 = 0x1000, RT21 = -0x1000, RT31 = 0x800, V0 = (2, 0, 0).
    // Row 1: 0x7FFFFFFF * 4096 = 2^43 - 0x1000, + 0x1000 * 2 = 2^43 + 0x1000 > 2^43 - 1: bit 30,
    //   wraps to -2^43 + 0x1000; lo32 = 0x1000, so MAC1 = IR1 = 0x1000.
    // Row 2: -0x80000000 * 4096 = -2^43, + (-0x1000 * 2) = -2^43 - 0x2000 < -2^43: bit 26,
    //   wraps to 2^43 - 0x2000; lo32 = -0x2000, so MAC2 = IR2 = -0x2000.
    // Row 3: 0x100000 * 4096 + 0x800 * 2 = 2^32 + 0x1000 (no overflow); lo32 = 0x1000.
    {"MVMVA sums beyond 2^43 and beyond 2^32",
     kOpMvmva,
     {{kCtrl, 0, 0x00001000},
      {kCtrl, 1, 0xF0000000},
      {kCtrl, 3, 0x00000800},
      {kCtrl, 5, 0x7FFFFFFF},
      {kCtrl, 6, 0x80000000},
      {kCtrl, 7, 0x00100000},
      {kData, 0, 2}},
     {0x1000, 0xFFFFE000, 0x1000},
     {0x1000, 0xFFFFE000, 0x1000},
     {0, 0, 0},
     0xC4000000},
    // INTPL, IR0 = 2, IR = (1, 1, 2), FC = (-0xFFFFE, 0x100000, 1).
    // Row 1: t = -0xFFFFE * 4096 - (1 << 12) = -0xFFFFF000, lo32 = +0x1000: IR1' = 0x1000;
    //   MAC1 = 0x1000 + 0x1000 * 2 = 0x3000, R = 0x300 -> 0xFF (bit 21).
    // Row 2: t = 0x100000 * 4096 - 0x1000 = 0xFFFFF000, lo32 = -0x1000: IR2' = -0x1000;
    //   MAC2 = 0x1000 - 0x1000 * 2 = -0x1000, G = -0x100 -> 0 (bit 20).
    // Row 3 fits: t = 1 * 4096 - 0x2000 = -0x1000; MAC3 = 0x2000 - 0x1000 * 2 = 0.
    {"INTPL far colour sums of either sign beyond 32 bits",
     kOpIntpl,
     {{kData, 6, 0x30000000},
      {kData, 8, 2},
      {kData, 9, 1},
      {kData, 10, 1},
      {kData, 11, 2},
      {kCtrl, 21, 0xFFF00002},
      {kCtrl, 22, 0x00100000},
      {kCtrl, 23, 1}},
     {0x3000, 0xFFFFF000, 0},
     {0x3000, 0xFFFFF000, 0},
     {0, 0, 0x300000FF},
     0x00300000},
    // DPCS, RGBC = (R 0x10, G 0x20, B 0, CODE 0x28), IR0 = -0xFF,
    // FC = (-0xFFEFF, 0x1001FF, 1).
    // Row 1: t = -0xFFEFF000 - (0x10 << 16) = -0xFFFFF000, lo32 = +0x1000: IR1' = 0x1000;
    //   MAC1 = 0x100000 + 0x1000 * -0xFF = 0x1000 = IR1, R = 0x100 -> 0xFF (bit 21).
    // Row 2: t = 0x1001FF000 - (0x20 << 16) = 0xFFFFF000, lo32 = -0x1000: IR2' = -0x1000;
    //   MAC2 = 0x200000 + 0xFF000 = 0x2FF000: IR2 = 0x7FFF (bit 23), G = 0xFF (bit 20).
    // Row 3 fits: t = 0x1000: IR3' = 0x1000; MAC3 = 0x1000 * -0xFF = -0xFF000:
    //   IR3 = -0x8000 (bit 22), B = 0 (bit 19).
    {"DPCS far colour sums of either sign beyond 32 bits",
     kOpDpcs,
     {{kData, 6, 0x28002010},
      {kData, 8, 0xFFFFFF01},
      {kCtrl, 21, 0xFFF00101},
      {kCtrl, 22, 0x001001FF},
      {kCtrl, 23, 1}},
     {0x1000, 0x002FF000, 0xFFF01000},
     {0x1000, 0x7FFF, 0xFFFF8000},
     {0, 0, 0x2800FFFF},
     0x80F80000},
    // GPL, IR0 = 0x20, IR = (0x100, -0x100, 0x10), MAC = (0x7FFFF000, -0x7FFFF000, 0x100).
    // Row 1: 0x7FFFF000 + 0x2000 = 0x80001000, lo32 negative: IR1 = -0x8000 (bit 24), R = 0 (bit 21).
    // Row 2: -0x7FFFF000 - 0x2000 = -0x80001000, lo32 = +0x7FFFF000: IR2 = 0x7FFF (bit 23),
    //   G = 0xFF (bit 20).
    // Row 3 fits: 0x100 + 0x200 = 0x300 = IR3, B = 0x30.
    {"GPL base near the 32-bit limits",
     kOpGpl,
     {{kData, 6, 0x3C000000},
      {kData, 8, 0x20},
      {kData, 9, 0x100},
      {kData, 10, 0xFFFFFF00},
      {kData, 11, 0x10},
      {kData, 25, 0x7FFFF000},
      {kData, 26, 0x80001000},
      {kData, 27, 0x100}},
     {0x80001000, 0x7FFFF000, 0x300},
     {0xFFFF8000, 0x7FFF, 0x300},
     {0, 0, 0x3C30FF00},
     0x81B00000},
};

TEST_F(Gte, IrSaturatesFromTheThirtyTwoBitMac) {
    for (const WideSumCase& c : kWideSumCases) {
        SCOPED_TRACE(c.name);
        gte_fakes::reset();
        memset(&cpu, 0, sizeof(cpu));
        for (const RegWrite& w : c.writes) {
            if (w.ctrl)
                gte_write_ctrl(&cpu, w.reg, w.value);
            else
                gte_write_data(&cpu, w.reg, w.value);
        }
        psx_hle_gte_execute(&cpu, c.command);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(gte_read_data(&cpu, 25 + i), c.mac[i]) << std::hex << "MAC" << i + 1;
            EXPECT_EQ(gte_read_data(&cpu, 9 + i), c.ir[i]) << std::hex << "IR" << i + 1;
            EXPECT_EQ(gte_read_data(&cpu, 20 + i), c.rgb[i]) << std::hex << "RGB" << i;
        }
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.flag) << std::hex << "FLAG";
    }
}

TEST_F(Gte, SxypPushesTheScreenFifo) {
    gte_write_data(&cpu, 12, 0xA);
    gte_write_data(&cpu, 13, 0xB);
    gte_write_data(&cpu, 14, 0xC);
    gte_write_data(&cpu, 15, 0x00120034);
    EXPECT_EQ(gte_read_data(&cpu, 12), 0xBu);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0xCu);
    EXPECT_EQ(gte_read_data(&cpu, 14), 0x00120034u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x00120034u);
}

TEST_F(Gte, PackedColourFollowsTheIntermediateRegisters) {
    gte_write_data(&cpu, 28, 0x7FFF);
    for (uint32_t r = 9; r <= 11; ++r) EXPECT_EQ(gte_read_data(&cpu, r), 0xF80u);
    EXPECT_EQ(cpu.gte_data[28], 0x7FFFu);
    EXPECT_EQ(cpu.gte_data[29], 0x7FFFu);
    gte_write_data(&cpu, 9, static_cast<uint32_t>(-5));
    EXPECT_EQ(gte_read_data(&cpu, 29) & 0x1Fu, 0u);
    EXPECT_EQ(gte_read_data(&cpu, 9), 0xFFFFFFFBu);
}

TEST_F(Gte, FlagWritesKeepOnlyTheDocumentedBits) {
    const struct {
        uint32_t written, stored;
    } cases[] = {{0x00000FFF, 0}, {0x00001000, 0x1000}, {0x00002000, 0x80002000}, {0x00040000, 0x80040000}};
    for (const auto& c : cases) {
        gte_write_ctrl(&cpu, 31, c.written);
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.stored) << std::hex << c.written;
    }
}

TEST_F(Gte, LeadingBitCount) {
    const struct {
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1}, {0x0000FFFF, 16}, {0xFFFF0000, 16}};
    for (const auto& c : cases) {
        gte_write_data(&cpu, 30, c.lzcs);
        EXPECT_EQ(gte_read_data(&cpu, 31), c.lzcr) << std::hex << c.lzcs;
    }
}

TEST_F(Gte, HReadsSignExtendedButDividesUnsigned) {
    gte_write_ctrl(&cpu, 26, 0x8000);
    EXPECT_EQ(gte_read_ctrl(&cpu, 26), 0xFFFF8000u);
    // Identity rotation, V0 = (0, 0, 0x4000): SZ3 0x4000, so an unsigned H of
    // 0x8000 is exactly 2 * SZ3 and overflows (a signed one would not).
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_data(&cpu, 1, 0x4000);
    psx_hle_gte_execute(&cpu, kOpRtps | (1u << 19));
    EXPECT_EQ(gte_read_data(&cpu, 19), 0x4000u);
    EXPECT_TRUE(cpu.gte_ctrl[31] & kFlagDivide);
}

TEST_F(Gte, DivisionOverflowsAtZeroDepthAndAtTwiceTheDepth) {
    const struct {
        uint32_t h;
        uint16_t z;
        uint32_t q, flag;
    } cases[] = {{0x100, 0, 0x1FFFF, kFlagDivide},
                 {0x200, 0x100, 0x1FFFF, kFlagDivide},
                 {0x1FF, 0x100, 0x1FF00, 0},
                 {0, 0x100, 0, 0}};
    for (const auto& c : cases) {
        uint32_t flag = 0;
        EXPECT_EQ(gte_divide(c.h, c.z, &flag), c.q) << c.h << "/" << c.z;
        EXPECT_EQ(flag, c.flag) << c.h << "/" << c.z;
    }
    psx_hle_gte_execute(&cpu, kOpRtps | (1u << 19));  // everything 0: SZ3 0
    EXPECT_EQ(cpu.gte_ctrl[31], kFlagDivide | kFlagError);
}

TEST_F(Gte, ReciprocalTableEnds) {
    const uint8_t* t = gte_reciprocal_table();
    EXPECT_EQ(t[0], 0xFF);
    EXPECT_EQ(t[255], 0);
    EXPECT_EQ(t[256], 0);
}

TEST_F(Gte, Ir3SaturationFlagsOnlyTheDepthRange) {
    // sf = 0: MAC3 = sum3 = 0x10000 saturates IR3 to 0x7FFF, but sum3 >> 12 = 16.
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_data(&cpu, 1, 0x10);
    psx_hle_gte_execute(&cpu, kOpRtps);
    EXPECT_EQ(gte_read_data(&cpu, 11), 0x7FFFu);
    EXPECT_EQ(cpu.gte_ctrl[31] & (1u << 22), 0u);
}

TEST_F(Gte, MvmvaWithFarColourKeepsOnlyTheLastTwoColumns) {
    // RT rows (1, 2, 3), (4, 5, 6), (7, 8, 9); V0 = (10, 20, 30); FC = 1000 each.
    cpu.gte_ctrl[0] = 0x00020001;
    cpu.gte_ctrl[1] = 0x00040003;
    cpu.gte_ctrl[2] = 0x00060005;
    cpu.gte_ctrl[3] = 0x00080007;
    cpu.gte_ctrl[4] = 9;
    for (int r = 21; r <= 23; ++r) cpu.gte_ctrl[r] = 1000;
    cpu.gte_data[0] = (20u << 16) | 10u;
    cpu.gte_data[1] = 30;
    psx_hle_gte_execute(&cpu, kOpMvmva | (0u << 17) | (0u << 15) | (2u << 13));
    EXPECT_EQ(static_cast<int32_t>(cpu.gte_data[25]), 2 * 20 + 3 * 30);
    EXPECT_EQ(static_cast<int32_t>(cpu.gte_data[26]), 5 * 20 + 6 * 30);
    EXPECT_EQ(static_cast<int32_t>(cpu.gte_data[27]), 8 * 20 + 9 * 30);
    // The dropped partial FC * 4096 + M1 * X saturated IR: its flags stay.
    EXPECT_EQ(cpu.gte_ctrl[31] & (7u << 22), 7u << 22);
}

TEST_F(Gte, ProjectionsAreReportedToTheWidescreenEngine) {
    cpu.gte_ctrl[4] = 0x1000;
    cpu.gte_ctrl[26] = 100;
    cpu.gte_data[1] = cpu.gte_data[3] = cpu.gte_data[5] = 200;
    cpu.gte_data[0] = 50;
    psx_hle_gte_execute(&cpu, kOpRtps | (1u << 19));
    psx_hle_gte_execute(&cpu, kOpRtpt | (1u << 19));
    EXPECT_EQ(gte_fakes::state().projected_vertices, 4);
    EXPECT_EQ(gte_fakes::state().sxy_notes, 4);
    ASSERT_TRUE(gte_replay_side_effects_begin());
    psx_hle_gte_execute(&cpu, kOpRtps | (1u << 19));
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_fakes::state().projected_vertices, 4) << "not inside the replay sandbox";
}

TEST_F(Gte, ProjectionHookReplacesTheCameraForOneCommand) {
    g_psx_projection_command = [](CPUState* c, uint32_t, int) {
        c->gte_ctrl[5] = 7;  // TRX
        return 1;
    };
    cpu.gte_ctrl[0] = cpu.gte_ctrl[2] = cpu.gte_ctrl[4] = 0x1000;
    cpu.gte_ctrl[26] = 100;
    cpu.gte_data[1] = 200;
    psx_hle_gte_execute(&cpu, kOpRtps | (1u << 19));
    EXPECT_EQ(gte_read_data(&cpu, 9), 7u);
    EXPECT_EQ(cpu.gte_ctrl[5], 0u) << "the saved words are put back";
}

TEST_F(Gte, LatencyIsChargedOnlyThroughTheTimedEntry) {
    gte_execute(&cpu, kOpSqr);
    psx_hle_gte_execute(&cpu, kOpSqr);
    ASSERT_EQ(gte_fakes::state().latencies.size(), 1u);
    EXPECT_EQ(gte_fakes::state().latencies[0], 100u + kOpSqr);
}

TEST_F(Gte, RegisterNumbersBeyondTheFileReadZeroAndWritesAreIgnored) {
    const CPUState before = cpu;
    gte_write_data(&cpu, 32, 1);
    gte_write_ctrl(&cpu, 200, 1);
    EXPECT_EQ(memcmp(&before, &cpu, sizeof(cpu)), 0);
    EXPECT_EQ(gte_read_data(&cpu, 32), 0u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 255), 0u);
}

TEST_F(Gte, CanonicalizeRestoresEveryReadForm) {
    for (int r = 0; r < 32; ++r) cpu.gte_data[r] = 0xFFFF8001u ^ static_cast<uint32_t>(r);
    for (int r = 0; r < 32; ++r) cpu.gte_ctrl[r] = 0x12348765u;
    CPUState copy = cpu;
    gte_canonicalize_cpu_state(&cpu);
    for (uint32_t r = 0; r < 32; ++r) {
        EXPECT_EQ(cpu.gte_data[r], gte_read_data(&copy, r)) << "data " << r;
        EXPECT_EQ(cpu.gte_ctrl[r], gte_read_ctrl(&copy, r)) << "ctrl " << r;
    }
}

TEST_F(Gte, StateLevelMovesFollowTheSameRules) {
    GTEState s{};
    gte_mtc2(&s, 28, 0x7FFF);
    EXPECT_EQ(gte_mfc2(&s, 29), 0x7FFFu);
    gte_mtc2(&s, 14, 0x55);
    EXPECT_EQ(gte_mfc2(&s, 15), 0x55u);
    gte_ctc2(&s, 26, 0x8000);
    EXPECT_EQ(gte_cfc2(&s, 26), 0xFFFF8000u);
    EXPECT_EQ(s.h, 0x8000);
    EXPECT_EQ(gte_mfc2(&s, 40), 0u);
}

using GteDeath = Gte;

TEST_F(GteDeath, UnknownOpcodeStopsTheRunWithAMessage) {
    cpu.pc = 0x80012340;
    EXPECT_EXIT(psx_hle_gte_execute(&cpu, 0x4A000000u), ::testing::ExitedWithCode(1),
                "GTE unknown command 0x00 \\(word 0x4A000000\\) at PC 0x80012340");
    EXPECT_EXIT(gte_execute(&cpu, 0x4A00003Cu), ::testing::ExitedWithCode(1), "GTE unknown command 0x3C");
}

}  // namespace
