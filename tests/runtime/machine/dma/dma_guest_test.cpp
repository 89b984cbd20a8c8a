// Guest programs that drive channel 2 from interpreted code against the real
// DMA controller and GPU: what reaches VRAM and what the CPU sees afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "fakes/execution/bios_backend_fake.h"
#include "fakes/execution/host_polls_fake.h"
#include "guest_programs.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "support/test_paths.h"

namespace {

constexpr uint32_t kProgramBase = 0x80010000u;

class DmaGuestTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        for (const char* v : {"PSX_ICACHE", "PSX_GPU_DMA_MODEL", "PSX_CD_DMA_MODEL",
                              "PSX_INPUT_ROUTE_DMA_MODEL", "PSX_INPUT_ROUTE_FILE"})
            unsetenv(v);
        plat_env_reset_cache();
        psx_icache_forget_switch();
        host_polls_fake::reset();
        dirty_ram_dispatch_reset();
        traps_reset_for_tests();
        psx_scheduler_reset_for_tests();
        bios_fake::boot_machine(&cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
        dma_init();
        gpu_set_power_on_video_mode(0);
        gpu_init();
    }

    // Runs the program from the test ROM's reset code until it returns to 0.
    void run_program(const char* name) {
        auto program = testing_guest::load_program(name);
        ASSERT_FALSE(program.empty()) << name;
        bios_fake::load_ram(kProgramBase, program.data(), (uint32_t)program.size());
        dirty_ram_mark_executable_range(kProgramBase & 0x1FFFFFFFu, (uint32_t)program.size());
        ASSERT_EQ(psx_scheduler_run(&cpu), 0);
    }

    static uint32_t word(uint32_t address) {
        return psx_le_load(memory_get_ram_ptr() + (address & 0x1FFFFF), 4);
    }
    static uint16_t pixel(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
    static DmaHoldRecord last_hold() {
        DmaHoldStats st;
        const DmaHoldRecord* ring = nullptr;
        dma_debug_get_gpu_hold(&st, &ring);
        return st.holds ? ring[(st.holds - 1) & (kDmaHoldRecords - 1)] : DmaHoldRecord{};
    }
};

// The program overwrites its source buffer with the store right after the
// CHCR2 write; only a CPU held for the whole block leaves VRAM with the
// buffer as it stood at the start.
TEST_F(DmaGuestTest, BlockUploadReachesVramBeforeTheCpuTouchesItsBuffer) {
    run_program("dma_block_hold");
    ASSERT_EQ(word(0x80000304u), 1u);
    EXPECT_EQ(word(0x80000300u), 0x00000201u);  // CHCR2 with bit 24 already clear
    EXPECT_EQ(word(0x80040000u), 0xDEADBEEFu);
    int wrong = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 16; x++) wrong += pixel(64 + x, 32 + y) != 0x1000 + y * 16 + x;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pixel(80, 32), 0u);
    DmaHoldRecord hold = last_hold();
    EXPECT_EQ(hold.kind, kDmaHoldBlock);
    EXPECT_EQ(hold.steps, 32u);
    EXPECT_EQ(hold.walk_active, 0);
}

// The program's list ends with the header 0x03800000 and it polls CHCR2 for
// at most 100,000 reads; both fills must reach VRAM.
TEST_F(DmaGuestTest, ListEndingOnBit23CompletesWithBothNodesDrawn) {
    run_program("dma_list_end_bit23");
    ASSERT_EQ(word(0x8000030Cu), 1u);
    EXPECT_LT(word(0x80000300u), 100000u);
    EXPECT_EQ(word(0x80000304u) & (1u << 24), 0u);
    EXPECT_EQ(word(0x80000308u), 0xFFFFFFu);  // MADR2 after a normal end
    int red = 0, green = 0;
    for (int y = 64; y < 72; y++) {
        for (int x = 16; x < 32; x++) red += pixel(x, y) == 0x001F;
        for (int x = 48; x < 64; x++) green += pixel(x, y) == 0x03E0;
    }
    EXPECT_EQ(red, 16 * 8);
    EXPECT_EQ(green, 16 * 8);
    EXPECT_EQ(pixel(32, 64), 0u);
    EXPECT_EQ(pixel(16, 72), 0u);
}

// The UI prepass over an ordering table that the real walker then sends:
// the front rank's HUD box is squeezed about the right edge (r = 3/4), the
// world behind it is not; a front rank of lines alone gives no items.
TEST_F(DmaGuestTest, PrepassSqueezesTheFrontRankWhileTheWalkerSendsTheList) {
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    gpu_write_gp1(0x03000000u);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    auto put = [](uint32_t a, uint32_t v) { psx_host_write_word(0x80000000u | a, v); };
    auto list = [&](uint32_t base, bool lines_in_front) {
        put(base + 0x00, 0x03000000u | (base + 0x10));  // environment
        put(base + 0x04, 0xE3000000u);
        put(base + 0x08, 0xE4000000u | 319u | (239u << 10));
        put(base + 0x0C, 0xE5000000u);
        put(base + 0x10, 0x00000000u | (base + 0x14));  // rank 0
        put(base + 0x14, 0x04000000u | (base + 0x28));  // the world
        put(base + 0x18, 0x2000FF00u);
        put(base + 0x1C, 0x00000000u);
        put(base + 0x20, 0x00000064u);
        put(base + 0x24, 0x00640000u);
        put(base + 0x28, 0x00000000u | (base + 0x2C));  // rank 1
        if (lines_in_front) {
            put(base + 0x2C, 0x03FFFFFFu);
            put(base + 0x30, 0x400000FFu);
            put(base + 0x34, 0x00140118u);
            put(base + 0x38, 0x00200130u);
        } else {
            put(base + 0x2C, 0x03FFFFFFu);  // HUD box at x 290, 20 x 10
            put(base + 0x30, 0x600000FFu);
            put(base + 0x34, 0x00140122u);
            put(base + 0x38, 0x000A0014u);
        }
    };
    auto walk = [](uint32_t base) {
        psx_write_word(0x1F8010F0u, psx_read_word(0x1F8010F0u) | 0x800u);
        psx_write_word(0x1F8010A0u, base);
        psx_write_word(0x1F8010A4u, 0);
        psx_write_word(0x1F8010A8u, 0x01000401u);
        for (int i = 0; i < 100 && (psx_read_word(0x1F8010A8u) & 0x01000000u); ++i) {
            psx_advance_cycles(64);
            psx_devices_service_to_now();
        }
        ASSERT_EQ(psx_read_word(0x1F8010A8u) & 0x01000000u, 0u);
    };
    list(0x20000, false);
    walk(0x20000);
    EXPECT_EQ(gpu_ws_prepass_item_count(), 1);
    EXPECT_EQ(pixel(292, 25), 0u);       // the box moved right ...
    EXPECT_EQ(pixel(300, 25), 0x001Fu);  // ... to x 297, 15 wide
    EXPECT_EQ(pixel(311, 25), 0x001Fu);
    EXPECT_EQ(pixel(312, 25), 0u);
    EXPECT_EQ(pixel(10, 10), 0x03E0u);  // the world triangle where the game put it

    list(0x30000, true);
    walk(0x30000);
    EXPECT_EQ(gpu_ws_prepass_item_count(), 0);
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

}  // namespace
