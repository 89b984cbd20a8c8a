/*
 * Drives the GPU through its register interface and checks the status word, read replies, display
 * control, transfers from VRAM and start-up configuration. Most tests use the GpuTest fixture,
 * write GP0 or GP1 words and then compare a register read or g_gpu. Settings that come from
 * environment variables are tested in child processes, which report through their exit codes.
 */
#include "runtime/gpu/gpu.h"

#include <cstdlib>

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_vblank.h"

namespace {

constexpr uint32_t kStatInterlaceField = 1u << 13;

TEST_F(GpuTest, PowerOnStatusHasDisplayOffAndReadyBits) {
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    // The video mode set here takes effect at the next gpu_init() and shows up as status bit 20,
    // the difference between 0x14800000 and 0x14900000.
    gpu_set_power_on_video_mode(1);
    gpu_init();
    EXPECT_EQ(gpu_read_gpustat(), 0x14900000u);
}

TEST_F(GpuTest, Gp1ResetReturnsToNtscButInitAppliesPowerOnMode) {
    gpu_set_power_on_video_mode(1);
    gpu_init();
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 20), 0u);
}

TEST_F(GpuTest, GpuInfoRepliesKeepUpperBitsOfLastWord) {
    gpu_write_gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    gp0({0xE3000000u | 5u | (6u << 10)});
    gpu_write_gp1(0x10000003u);
    EXPECT_EQ(gpu_read_gpuread(), (6u << 10) | 5u);
    // Indices 9 to 15 leave the reply alone, so the draw area corner fetched by index 3 is read
    // again each time.
    for (uint32_t index = 9; index <= 15; ++index) {
        gpu_write_gp1(0x10000000u | index);
        EXPECT_EQ(gpu_read_gpuread(), (6u << 10) | 5u) << index;
    }
    gp0({0xE5000000u | 0x7FFu});
    gpu_write_gp1(0x10000005u);
    EXPECT_EQ(gpu_read_gpuread(), 0x7FFu);
}

TEST_F(GpuTest, CommandByteTopBitsAreIgnored) {
    gp0({0xA0000000u, 0, 0x00010004u});
    ASSERT_EQ(g_gpu.gp0_state, kGp0CpuToVram);
    // Only the low six bits select the command: 0x41 & 0x3F = 1, which drops the transfer in
    // progress and closes the upload window.
    gpu_write_gp1(0x41000000u);
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
    EXPECT_EQ(gpu_dma_vram_upload_words(), 0u);
    ASSERT_FALSE(backend_calls_named("vram_upload_open").empty());
    EXPECT_EQ(backend_calls_named("vram_upload_open").back().args[0], 0);
}

TEST_F(GpuTest, UnknownGp1CommandHalts) {
    EXPECT_EXIT(gpu_write_gp1(0x20000000u), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x20 \\(word 0x20000000\\)");
    EXPECT_EXIT(gpu_write_gp1(0x0912ABCDu), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x09 \\(word 0x0912ABCD\\)");
}

TEST_F(GpuTest, DisplayStartKeepsLastFourDistinctFrameBuffers) {
    for (int i = 0; i < 4; ++i) gpu_write_gp1(0x05000000u | 320u);
    EXPECT_EQ(g_gpu.ws_fb_n, 1);
    // After 320 the list fills with 0, 64 and 128. The second 64 is already present and changes
    // nothing, then 640 pushes out 320, the oldest entry.
    const uint32_t xs[] = {0, 64, 128, 64, 640};
    for (uint32_t x : xs) gpu_write_gp1(0x05000000u | x);
    ASSERT_EQ(g_gpu.ws_fb_n, 4);
    EXPECT_EQ(g_gpu.ws_fb_base[0], 0);
    EXPECT_EQ(g_gpu.ws_fb_base[1], 64);
    EXPECT_EQ(g_gpu.ws_fb_base[2], 128);
    EXPECT_EQ(g_gpu.ws_fb_base[3], 640);
}

TEST_F(GpuTest, InterlaceOffClearsFieldAtOnce) {
    // In the mode word, bit 2 selects 480 lines and bit 5 interlace, so 0x24 sets both and 0x20
    // keeps interlace alone.
    gpu_write_gp1(0x08000024u);  // 480 lines, interlaced
    gpu_vblank_tick();
    gpu_vblank_tick();
    g_fakes.cycles_since_vblank = g_psx_vblank_cycles;
    EXPECT_NE(gpu_read_gpustat() & kStatInterlaceField, 0u);
    gpu_write_gp1(0x08000020u);  // still interlaced, 240 lines: field kept
    EXPECT_NE(gpu_read_gpustat() & kStatInterlaceField, 0u);
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(gpu_read_gpustat() & kStatInterlaceField, 0u);
}

TEST_F(GpuTest, FieldBitReadsZeroDuringBlankingOf480LineDisplay) {
    gpu_write_gp1(0x08000024u);
    gpu_vblank_tick();  // lcf 1
    g_fakes.cycles_since_vblank = 0;
    EXPECT_EQ(gpu_read_gpustat() >> 31, 0u);
    g_fakes.cycles_since_vblank = g_psx_vblank_cycles / 2;
    EXPECT_EQ(gpu_read_gpustat() >> 31, 1u);
}

TEST_F(GpuTest, VramToCpuReadsPastRectangleEndThenLatch) {
    for (int x = 0; x < 5; ++x) vram_at(100 + x, 7) = static_cast<uint16_t>(0x100 + x);
    gpu_write_gp1(0x10000007u);
    gp0({0xC0000000u, 100u | (7u << 16), 3u | (1u << 16)});
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x01010100u);
    // Three pixels need two words, so the upper half of the second comes from column 103, just
    // past the rectangle. The next read falls back to the latch, which holds the 2 from the info
    // request.
    EXPECT_EQ(gpu_read_gpuread(), 0x01030102u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
}

TEST_F(GpuTest, VramToCpuWrapsAtVramEdges) {
    vram_at(1023, 511) = 0x1111;
    vram_at(0, 511) = 0x2222;
    vram_at(1023, 0) = 0x3333;
    vram_at(0, 0) = 0x4444;
    // The 2 by 2 block starts in the last corner: columns wrap to 0 within the same row, then rows
    // wrap to 0.
    gp0({0xC0000000u, 1023u | (511u << 16), 2u | (2u << 16)});
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x44443333u);
}

TEST_F(GpuTest, PollHackRaisesOneVblankPerThousandReads) {
    // The threadsafe style starts the test program anew for the child, so static state left by
    // earlier tests is not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_POLLHACK_VBLANK", "1", 1);
            gpu_fakes_reset();
            gpu_init();
            for (int i = 0; i < 2999; ++i) gpu_read_gpustat();
            const bool two = g_fakes.irqs.size() == 2 && g_pollhack_vblank_count == 2;
            gpu_read_gpustat();
            std::exit(two && g_fakes.irqs.size() == 3 && g_fakes.irqs[2].first == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GpuTest, PollHackOffByDefault) {
    for (int i = 0; i < 2000; ++i) gpu_read_gpustat();
    EXPECT_TRUE(g_fakes.irqs.empty());
}

// A null route means the variable is removed from the environment. An exit code of 1 stands for a
// refused configuration.
struct DmaModelCase {
    const char* model;
    const char* route;
    int exit_code;
};

// No fixture: the configuration is read once, at the first gpu_init.
TEST(GpuConfig, QueueModelConfigurationIsValidated) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DmaModelCase cases[] = {
        {"octoshock-2.2.2-vram-upload", "route.bin", 0},
        {"octoshock-2.2.2-bounded-linked-list", "route.bin", 0},
        {"octoshock-2.2.2-bounded-quad", "route.bin", 0},
        {"octoshock-2.2.2-bounded-quad", nullptr, 1},
        {"octoshock", "route.bin", 1},
    };
    // A valid model name is not enough: the fourth case repeats the third without a route and must
    // fail. Exit code 3 keeps a wrongly set up queue apart from a refusal.
    for (const DmaModelCase& c : cases) {
        EXPECT_EXIT(
            {
                gpu_fakes_reset();
                setenv("PSX_GPU_DMA_MODEL", c.model, 1);
                if (c.route)
                    setenv("PSX_INPUT_ROUTE_FILE", c.route, 1);
                else
                    unsetenv("PSX_INPUT_ROUTE_FILE");
                gpu_init();
                std::exit(g_gpu.source_gpu_queue_enabled == 1 && g_gpu.source_gpu_config > 0 ? 0 : 3);
            },
            ::testing::ExitedWithCode(c.exit_code), c.exit_code ? "invalid source GPU configuration" : "")
            << c.model;
    }
}

TEST_F(GpuTest, VramPeekRejectsOutOfRange) {
    // (1023, 511) is the last pixel, index 511 * 1024 + 1023 = 524287; one step further in either
    // direction must read as 0.
    vram_at(1023, 511) = 0x7FFF;
    EXPECT_EQ(gpu_vram_peek(1023, 511), 0x7FFF);
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
}

}  // namespace
