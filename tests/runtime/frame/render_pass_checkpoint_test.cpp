// The render pass's checkpoint on the real machine: what it takes, that a
// restore brings back exactly what it took whatever was disturbed since, and
// when its copies may be reused.
#include "runtime/frame/render_pass_checkpoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interrupts.h"
#include "runtime/frame/render_pass_machine.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"

extern "C" void overlay_loader_native_nesting(int* out_depth, uint32_t* out_entry);
extern "C" void overlay_loader_set_native_nesting(int depth, uint32_t entry);

namespace {

// What the checkpoint covers, read from the machine itself.
struct MachineView {
    CPUState cpu;
    std::vector<uint8_t> ram, scratchpad;
    std::vector<uint32_t> icache;
    uint32_t i_stat, i_mask;
    uint16_t timer_count[3], timer_target[3];
    uint32_t timer_mode[3], timer_toggle[3], timer_frac[3];
    std::vector<uint8_t> dma;
    uint64_t store_count;
    uint32_t call_bail;
    RenderPassNesting nesting;
};

MachineView view(const CPUState& cpu) {
    MachineView v{};
    v.cpu = cpu;
    v.ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
    v.scratchpad.assign(g_psx_scratchpad, g_psx_scratchpad + kRenderPassScratchpadBytes);
    v.icache.assign(g_psx_icache_tv, g_psx_icache_tv + kIcacheWords);
    v.i_stat = i_stat;
    v.i_mask = i_mask;
    timers_get_snapshot(v.timer_count, v.timer_mode, v.timer_target, v.timer_toggle, v.timer_frac);
    v.dma.resize(dma_snapshot_bytes());
    dma_snapshot_write(v.dma.data());
    v.store_count = g_guest_store_count;
    v.call_bail = g_psx_call_bail;
    v.nesting = render_pass_nesting_now();
    return v;
}

void expect_same(const MachineView& a, const MachineView& b) {
    EXPECT_EQ(std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu), 0) << "CPU record";
    EXPECT_TRUE(a.ram == b.ram) << "RAM";
    EXPECT_TRUE(a.scratchpad == b.scratchpad) << "scratchpad";
    EXPECT_TRUE(a.icache == b.icache) << "instruction cache tags";
    EXPECT_EQ(a.i_stat, b.i_stat);
    EXPECT_EQ(a.i_mask, b.i_mask);
    for (int t = 0; t < 3; t++) {
        EXPECT_EQ(a.timer_count[t], b.timer_count[t]) << "timer " << t;
        EXPECT_EQ(a.timer_mode[t], b.timer_mode[t]) << "timer " << t;
        EXPECT_EQ(a.timer_target[t], b.timer_target[t]) << "timer " << t;
    }
    EXPECT_TRUE(a.dma == b.dma) << "DMA registers";
    EXPECT_EQ(a.store_count, b.store_count);
    EXPECT_EQ(a.call_bail, b.call_bail);
    EXPECT_EQ(a.nesting.call_unit_depth, b.nesting.call_unit_depth);
    EXPECT_EQ(a.nesting.dma_exec_depth, b.nesting.dma_exec_depth);
    EXPECT_EQ(a.nesting.host_store_depth, b.nesting.host_store_depth);
    EXPECT_EQ(a.nesting.shard_depth, b.nesting.shard_depth);
    EXPECT_EQ(a.nesting.shard_entry, b.nesting.shard_entry);
    EXPECT_EQ(a.nesting.exec_phase, b.nesting.exec_phase);
}

class RenderPassCheckpointTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        boot_render_pass_machine(&cpu);
        cpu.pc = 0x80010000u;
        cpu.gpr[4] = 7;
        psx_write_word(0x80001000u, 0x11111111u);
        psx_write_byte(0x1F800020u, 0x33);
        i_mask = 0x0005u;
    }
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }
};

// Everything a span can disturb comes back as it was at the take, and the
// checkpoint holds what the machine held then.
TEST_F(RenderPassCheckpointTest, RestoreGivesBackTheMachineItTook) {
    psx_advance_cycles(12345);
    const MachineView before = view(cpu);
    ASSERT_EQ(render_pass_checkpoint_take(&cpu), 0);
    EXPECT_EQ(std::memcmp(&render_pass_checkpoint().cpu, &cpu, sizeof cpu), 0);
    EXPECT_EQ(render_pass_checkpoint().ram_size, g_psx_ram_size);
    EXPECT_EQ(render_pass_checkpoint().i_mask, 0x0005u);
    EXPECT_TRUE(render_pass_checkpoint_dma_held());

    // A span's worth of changes: guest stores, registers, interrupts, timers,
    // DMA registers, cycles and the host's nesting words.
    psx_write_word(0x80001000u, 0xDEADBEEFu);
    psx_write_word(0x801FFFFCu, 0x12345678u);
    psx_write_byte(0x1F800020u, 0x5A);
    g_psx_icache_tv[3] ^= 0x00001000u;
    cpu.gpr[4] = 0x4444;
    cpu.pc = 0x80012340u;
    cpu.cop0[kCop0Sr] ^= 1;
    cpu.gte_data[9] = 0x1234;
    i_stat |= 0x0004u;
    i_mask = 0x07FFu;
    psx_write_word(0x1F8010F0u, 0x07654321u);  // DMA control
    psx_write_word(0x1F8010A0u, 0x00012340u);  // GPU channel address
    psx_advance_cycles(50000);
    g_psx_call_bail = 1;
    g_call_unit_depth += 2;
    g_dma_exec_depth += 1;
    g_host_store_depth += 1;
    int depth = 0;
    uint32_t entry = 0;
    overlay_loader_native_nesting(&depth, &entry);
    overlay_loader_set_native_nesting(depth + 1, 0x80020000u);
    g_exec_phase += 3;

    const MachineView disturbed = view(cpu);
    EXPECT_FALSE(disturbed.ram == before.ram);
    EXPECT_FALSE(disturbed.scratchpad == before.scratchpad);
    EXPECT_FALSE(disturbed.icache == before.icache);
    EXPECT_FALSE(disturbed.dma == before.dma);
    EXPECT_NE(disturbed.timer_count[2], before.timer_count[2]);
    EXPECT_NE(disturbed.nesting.shard_depth, before.nesting.shard_depth);

    render_pass_checkpoint_restore(&cpu);
    expect_same(view(cpu), before);
}

// The copies may start the next eye while the machine keeps the size they
// were taken at; a change of the RAM size makes them stale.
TEST_F(RenderPassCheckpointTest, CopiesAreReusableOnlyAtTheSizeTheyWereTakenAt) {
    ASSERT_EQ(render_pass_checkpoint_take(&cpu), 0);
    EXPECT_TRUE(render_pass_checkpoint_reusable());
    const uint32_t ram = g_psx_ram_size;
    g_psx_ram_size = ram == 0x200000u ? 0x800000u : 0x200000u;
    EXPECT_FALSE(render_pass_checkpoint_reusable());
    g_psx_ram_size = ram;
    EXPECT_TRUE(render_pass_checkpoint_reusable());
}

}  // namespace
