/*
 * Exercises the capture of geometry coprocessor matrices and their blended replay. The tests call
 * the hook pointer as the coprocessor would: capture begin installs it, commands pass through it
 * with result 0, and capture end removes it, after which the statistics tell how the records
 * paired with the previous capture. Inside a render pass, replay begin installs it again, and a
 * command with a changed pair returns 1 with the blended matrix in the control registers. The pass
 * flag and hook pointer are globals shared with the module, so order matters: capture outside a
 * pass, replay inside one.
 */
#include "runtime/frame/projection_replay.h"

#include <gtest/gtest.h>

#include "runtime/include/cpu_state.h"
#include "runtime/machine/gte/gte_neighbours.h"

// The machine's render-pass flag and the geometry coprocessor's hook.
uint32_t g_psx_render_pass_active = 0;
PsxProjectionCommandFn g_psx_projection_command = nullptr;

namespace {

constexpr uint32_t kRtps = 0x00180001, kRtpt = 0x00280030;

struct Frame {
    int16_t angle_units;  // R11 = R22 stand-in for a camera turn
    int32_t trx;
};

class ProjectionReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        history = psx_projection_create(16);
        ASSERT_NE(history, nullptr);
        cpu.gpr[31] = 0x80012340;
        // Every command uses this one vertex, so records differ only by command word, matrix and
        // order.
        cpu.gte_data[0] = 0x00100020;
        cpu.gte_data[1] = 0xFFFF0040;  // only the low 16 bits of VZ count
    }
    void TearDown() override {
        psx_projection_destroy(history);
        g_psx_render_pass_active = 0;
    }
    // Identity rotation (4096 is 1.0) plus an X translation. It must run before each command
    // because a replay overwrites these registers. The cast keeps a negative r11 from spilling its
    // sign into the upper half of the word.
    void set_matrix(int32_t trx, int16_t r11 = 4096) {
        for (uint32_t& c : cpu.gte_ctrl) c = 0;
        cpu.gte_ctrl[0] = (uint16_t)r11;
        cpu.gte_ctrl[2] = 4096;
        cpu.gte_ctrl[4] = 4096;
        cpu.gte_ctrl[5] = (uint32_t)trx;
    }
    // -1 means no hook is installed, which keeps that case apart from 0, matrix left alone, and 1,
    // matrix replaced.
    int run(uint32_t command) { return g_psx_projection_command ? g_psx_projection_command(&cpu, command, 0) : -1; }
    // One captured frame issuing `command` once per translation in `trx`.
    void capture(std::initializer_list<int32_t> trx, uint32_t command = kRtps, uint32_t gap = 1) {
        psx_projection_capture_begin(history);
        for (int32_t x : trx) {
            set_matrix(x);
            ASSERT_EQ(run(command), 0);
        }
        psx_projection_capture_end(history, gap, 1000.0);
    }
    ProjectionStats stats() {
        ProjectionStats s{};
        psx_projection_stats(history, &s);
        return s;
    }
    ProjectionHistory* history = nullptr;
    CPUState cpu{};
};

TEST_F(ProjectionReplayTest, CaptureAndReplayOnlyStartOnTheirSideOfAPass) {
    g_psx_render_pass_active = 1;
    psx_projection_capture_begin(history);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    g_psx_render_pass_active = 0;
    psx_projection_replay_begin(history, 32768);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    capture({0});
    EXPECT_EQ(stats().captured, 1u);
    EXPECT_EQ(g_psx_projection_command, nullptr) << "capture end drops the hook";
}

TEST_F(ProjectionReplayTest, ReplayBlendsPairedMatricesAtTheFraction) {
    capture({100, 500});
    capture({200, 600});
    EXPECT_EQ(stats().paired, 2u);
    EXPECT_EQ(stats().changed, 2u);
    // The fraction counts in 1/65536ths: 16384 is a quarter, so 100 to 200 gives 125 and 500 to
    // 600 gives 525. 90000 is held at the newer frame.
    struct Case {
        uint32_t fraction;
        int32_t first, second;
    } cases[] = {{0, 100, 500}, {16384, 125, 525}, {65536, 200, 600}, {90000, 200, 600}};
    for (const Case& c : cases) {
        g_psx_render_pass_active = 1;
        psx_projection_replay_begin(history, c.fraction);
        int32_t got[2];
        for (int i = 0; i < 2; ++i) {
            // The pass issues the newer frame's matrices, so getting 100 at fraction 0 can only
            // come from the paired older record.
            set_matrix(i == 0 ? 200 : 600);
            ASSERT_EQ(run(kRtps), 1) << c.fraction;
            got[i] = (int32_t)cpu.gte_ctrl[5];
            EXPECT_EQ(cpu.gte_ctrl[4], 4096u);
        }
        EXPECT_EQ(got[0], c.first) << c.fraction;
        EXPECT_EQ(got[1], c.second) << c.fraction;
        set_matrix(200);
        EXPECT_EQ(run(kRtps), 0) << "each record is consumed once";
        EXPECT_EQ(stats().replaced, 2u);
        psx_projection_replay_end(history);
        EXPECT_EQ(g_psx_projection_command, nullptr);
    }
    // A replay left open when the pass ends switches itself off.
    psx_projection_replay_begin(history, 0);
    g_psx_render_pass_active = 0;
    // 0 rather than -1 shows that the hook was still installed for this call and removed itself
    // during it.
    EXPECT_EQ(run(kRtps), 0);
    EXPECT_EQ(g_psx_projection_command, nullptr);
}

TEST_F(ProjectionReplayTest, RecordsPairOnlyWithTheSameTransform) {
    capture({100});
    capture({200}, kRtpt);  // the same first vertex through RTPT is another transform
    EXPECT_EQ(stats().paired, 0u);
    EXPECT_EQ(stats().unmatched, 1u);
    capture({300}, kRtpt, 9);
    EXPECT_EQ(stats().unmatched, 1u) << "a gap of nine frames pairs nothing";
    capture({310}, kRtpt);
    // The counts cover the latest capture only: paired is 1 here and 1 again after the last
    // capture below, not 2.
    EXPECT_EQ(stats().paired, 1u);
    capture({5000}, kRtpt);
    EXPECT_EQ(stats().rejected, 1u) << "moved beyond gap x max_move";
    // The rejected record still became the previous one, so an equal translation now pairs without
    // any move.
    capture({5000}, kRtpt);
    EXPECT_EQ(stats().paired, 1u);
    EXPECT_EQ(stats().changed, 0u);
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(history, 100);
    set_matrix(5000);
    EXPECT_EQ(run(kRtpt), 0) << "an unchanged matrix is left alone";
}

TEST_F(ProjectionReplayTest, AFullFrameDropsRecordsAndLeavesTheNextUnpaired) {
    ProjectionHistory* small = psx_projection_create(1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(kProjectionMaxCapacity + 1), nullptr);
    // The helpers work on the member, so the small history takes its place and is swapped back
    // before the end for teardown to free the right one.
    std::swap(small, history);
    capture({1, 2});
    EXPECT_EQ(stats().dropped, 1u);
    // The previous frame lost a record, so even the one it kept is not used for pairing. This
    // frame is complete, and the next one pairs again.
    capture({3});
    EXPECT_EQ(stats().unmatched, 1u);
    capture({4});
    EXPECT_EQ(stats().paired, 1u);
    psx_projection_reset_session();
    capture({5});
    EXPECT_EQ(stats().unmatched, 1u) << "a session reset forgets the previous frame";
    std::swap(small, history);
    psx_projection_destroy(small);
}

}  // namespace
