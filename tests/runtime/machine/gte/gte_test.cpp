#include "runtime/machine/gte/gte.h"

#include <gtest/gtest.h>
#include <string.h>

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
