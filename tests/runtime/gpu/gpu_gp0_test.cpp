/*
 * Checks the collector that gathers GP0 words into packets: packet lengths, uploads, polylines,
 * linked-list readiness and counters. A first word fixes how many words follow, except for
 * polylines, which run until a terminator, and uploads, whose pixel words are counted from the
 * size in the header. g_gpu.gp0_state shows where the collector stands, so tests feed part of a
 * packet, look at the state and then go on. Results are read from VRAM and from the calls recorded
 * by the fake back end.
 */
#include "runtime/gpu/gpu_gp0.h"

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_diag.h"

namespace {

// A word count of -1 marks polylines, which have no fixed length. 0 marks opcodes that have no
// packet at all and halt, such as 0xF5.
struct LengthRange {
    uint32_t first, last;
    int words;
};

TEST(GpuGp0Lengths, EveryOpcodeHasItsPacketLength) {
    const LengthRange ranges[] = {
        {0x00, 0x01, 1},  {0x02, 0x02, 3}, {0x03, 0x1F, 1},  {0x20, 0x23, 4}, {0x24, 0x27, 7},
        {0x28, 0x2B, 5},  {0x2C, 0x2F, 9}, {0x30, 0x33, 6},  {0x34, 0x37, 9}, {0x38, 0x3B, 8},
        {0x3C, 0x3F, 12}, {0x40, 0x47, 3}, {0x48, 0x4F, -1}, {0x50, 0x57, 4}, {0x58, 0x5F, -1},
        {0x60, 0x63, 3},  {0x64, 0x67, 4}, {0x68, 0x6B, 2},  {0x6C, 0x6F, 3}, {0x70, 0x73, 2},
        {0x74, 0x77, 3},  {0x78, 0x7B, 2}, {0x7C, 0x7F, 3},  {0x80, 0x9F, 4}, {0xA0, 0xDF, 3},
        {0xE0, 0xEF, 1},  {0xF0, 0xFE, 0}, {0xFF, 0xFF, 1},
    };
    int covered = 0;
    for (const LengthRange& r : ranges) {
        for (uint32_t op = r.first; op <= r.last; ++op, ++covered) {
            EXPECT_EQ(gpu_gp0_command_word_count(op), r.words) << std::hex << op;
        }
    }
    // Catches a range left out of the table, which would make the sum fall short of the 256
    // opcodes.
    EXPECT_EQ(covered, 256);
}

using GpuGp0Test = GpuTest;

TEST_F(GpuGp0Test, HaltingOpcodesNameTheirWord) {
    EXPECT_EXIT(gpu_write_gp0(0xF5000000u), ::testing::ExitedWithCode(1),
                "GPU GP0 unknown command 0xF5 \\(word 0xF5000000\\)");
    // 0x1F has a packet length of one word, so it gets past the length lookup and halts with the
    // other message.
    EXPECT_EXIT(gpu_write_gp0(0x1F000000u), ::testing::ExitedWithCode(1),
                "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
}

TEST_F(GpuGp0Test, OneWordNoOpsLeaveCollectorIdle) {
    const uint32_t ops[] = {0xE0, 0xE7, 0xEA, 0xEF, 0xFF, 0x00, 0x1E};
    for (uint32_t op : ops) {
        gpu_write_gp0(op << 24 | 0x123456u);
        EXPECT_EQ(g_gpu.gp0_state, kGp0Idle) << std::hex << op;
    }
    EXPECT_TRUE(g_backend_calls.empty());
    EXPECT_EQ(gpu_get_opcode_count(0xEF), 1u);
}

TEST_F(GpuGp0Test, OddUploadCommitsAfterFirstHalfOfLastWord) {
    vram_at(13, 5) = 0x0BAD;
    // Three pixels need two words. The upper half of the second word, 0x4444, is padding and must
    // not overwrite the marker placed at (13, 5).
    gp0({0xA0000000u, 10u | (5u << 16), 3u | (1u << 16)});
    EXPECT_EQ(gpu_dma_vram_upload_words(), 2u);
    gp0({0x22221111u});
    // The back end hears of the upload once, when the last word is in, and not word by word.
    EXPECT_TRUE(backend_calls_named("vram_transfer_in").empty());
    gp0({0x44443333u});
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
    EXPECT_EQ(gpu_dma_vram_upload_words(), 0u);
    EXPECT_EQ(vram_at(10, 5), 0x1111);
    EXPECT_EQ(vram_at(12, 5), 0x3333);
    EXPECT_EQ(vram_at(13, 5), 0x0BAD);
    const auto commits = backend_calls_named("vram_transfer_in");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].args, (std::vector<int64_t>{10, 5, 3, 1, 0x1111}));
    ASSERT_EQ(g_fakes.text_uploads.size(), 1u);
    // The word after the transfer starts a new packet.
    gp0({0xE1000005u});
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 5u);
}

TEST_F(GpuGp0Test, ZeroSizeFieldsUploadWholeVram) {
    // Zero means 1024 x 512 pixels; at two pixels a word that is 262,144 words.
    gp0({0xA0000000u, 0, 0});
    EXPECT_EQ(gpu_dma_vram_upload_words(), 262144u);
}

TEST_F(GpuGp0Test, UploadWrapsAtRightEdge) {
    gp0({0xA0000000u, 1020u | (3u << 16), 8u | (1u << 16)});
    // Word i carries pixels 2i + 1 and 2i + 2. The first four land on columns 1020 to 1023 and the
    // others on columns 0 to 3 of the same row, not the next.
    for (uint32_t i = 0; i < 4; ++i) gp0({(2 * i + 1) | ((2 * i + 2) << 16)});
    EXPECT_EQ(vram_at(1020, 3), 1);
    EXPECT_EQ(vram_at(1023, 3), 4);
    EXPECT_EQ(vram_at(0, 3), 5);
    EXPECT_EQ(vram_at(3, 3), 8);
    EXPECT_EQ(vram_at(4, 3), 0);
}

TEST_F(GpuGp0Test, MaskBitsGuardAndMarkUploadedPixels) {
    vram_at(1, 0) = 0x8001;
    // Parameter 3 turns on both setting and checking. The pixel at x = 1 already has bit 15 and is
    // kept, but its half word is still used up, so 0x0033 goes to x = 2. Written pixels gain bit
    // 15.
    gp0({0xE6000003u, 0xA0000000u, 0, 4u | (1u << 16), 0x00220011u, 0x00440033u});
    EXPECT_EQ(vram_at(0, 0), 0x8011);
    EXPECT_EQ(vram_at(1, 0), 0x8001);
    EXPECT_EQ(vram_at(2, 0), 0x8033);
    EXPECT_EQ(vram_at(3, 0), 0x8044);
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
}

TEST_F(GpuGp0Test, UploadMarksDirtyRowsWhileTracking) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    // Three rows from 510 wrap round to 510, 511 and 0.
    gp0({0xA0000000u, 0u | (510u << 16), 1u | (3u << 16), 0x00020001u, 0x00000003u});
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(GpuGp0Test, MonoPolylineEndsOnlyAfterTwoVertices) {
    gp0({0x48000000u, vertex(1, 2), vertex(30, 40), 0x55555555u});
    EXPECT_EQ(backend_calls_named("draw_line").size(), 1u);
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);

    g_backend_calls.clear();
    // The terminator comes where the second vertex is due and is read as one: 0x5555 cut to 11
    // bits is 0x555, or -683. Starting at (-200, -300) keeps the segment 483 by 383 and so within
    // the size limit; from (0, 0) it would be too tall to draw.
    gp0({0x48000000u, vertex(-200, -300), 0x55555555u});
    const auto lines = backend_calls_named("draw_line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].args, (std::vector<int64_t>{-200, -300, -683, -683, 0}));
    EXPECT_EQ(g_gpu.gp0_state, kGp0MonoPolyline);
    gp0({0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
}

TEST_F(GpuGp0Test, ShadedPolylineTakesFirstTerminatorAsColour) {
    // After the first vertex a colour is due, so the terminator pattern is taken as the second
    // vertex's colour. Only the one sent after a finished segment ends the line.
    gp0({0x58000000u, vertex(0, 0), 0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, kGp0ShadedPolyline);
    gp0({vertex(10, 0)});
    const auto lines = backend_calls_named("draw_shaded_line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].args[5], gpu_colour15(0x55555555u));
    gp0({0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
}

TEST_F(GpuGp0Test, PolylineSegmentsLongerThanVramAreSkipped) {
    gp0({0x48000000u, vertex(0, 0), vertex(1023, 0), 0x55555555u});
    // 1024 columns here and 512 rows in the next packet are each one over the limit, so only the
    // first packet draws.
    gp0({0x48000000u, vertex(-1, 0), vertex(1023, 0), 0x55555555u});
    gp0({0x48000000u, vertex(0, -1), vertex(0, 511), 0x55555555u});
    EXPECT_EQ(backend_calls_named("draw_line").size(), 1u);
}

// 1 means idle and -1 means that more words are needed. 0 appears once a flat polyline has two
// vertices and could end with the next word; a shaded one stays at -1 even then.
TEST_F(GpuGp0Test, LinkedListReadinessFollowsCollectorState) {
    EXPECT_EQ(gpu_dma_source_ll_ready(), 1);
    gp0({0x48000000u});
    EXPECT_EQ(gpu_dma_source_ll_ready(), -1);
    gp0({vertex(0, 0)});
    EXPECT_EQ(gpu_dma_source_ll_ready(), -1);
    gp0({vertex(1, 0)});
    EXPECT_EQ(gpu_dma_source_ll_ready(), 0);
    gp0({0x55555555u, 0x58000000u, vertex(0, 0), 0, vertex(1, 1)});
    EXPECT_EQ(gpu_dma_source_ll_ready(), -1);
    gp0({0x55555555u, 0x20000000u});
    EXPECT_EQ(gpu_dma_source_ll_ready(), -1);
    // Three zeros complete the triangle begun above, and the read command that follows leaves the
    // collector waiting on its transfer.
    gp0({0, 0, 0, 0xC0000000u, 0, 0x00010001u});
    EXPECT_EQ(gpu_dma_source_ll_ready(), -1);
}

TEST_F(GpuGp0Test, PacketKeyIsTakenFromFirstWord) {
    gpu_set_gp0_source(0x80010000u);
    gpu_write_gp0(0x60000000u);
    // The source address moves on before the packet is complete, yet the packet keeps the address
    // of its first word.
    gpu_set_gp0_source(0x80010004u);
    gp0({0, 0x00010001u});
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80010000u);
}

TEST_F(GpuGp0Test, CountersFollowCommandClasses) {
    uint64_t nop0, fill0, draw0, env0, copy0;
    gpu_get_gp0_stats(&nop0, &fill0, &draw0, &env0, &copy0);
    const uint64_t words0 = gpu_get_gp0_count();
    // Thirteen words: one no-op, a fill of 3, one draw mode, a copy of 4 and a polyline of 4 that
    // counts as a single draw. Counters are compared as differences because they need not start at
    // zero.
    gp0({0x00000000u, 0x02000000u, 0, 0, 0xE1000000u, 0x80000000u, 0, 0, 0, 0x48000000u, 0, 0, 0x55555555u});
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ(nop - nop0, 1u);
    EXPECT_EQ(fill - fill0, 1u);
    EXPECT_EQ(env - env0, 1u);
    EXPECT_EQ(copy - copy0, 1u);
    EXPECT_EQ(draw - draw0, 1u);
    EXPECT_EQ(gpu_get_gp0_count() - words0, 13u);
}

}  // namespace
