/*
 * Works out what a guest load costs in cycles, charges the clock and then reads the value. An
 * ordinary load spends its instruction cycle, drops the credit of its source registers, retires
 * the load before it and looks up a cost by address, size and profile column; part of an I/O cost
 * can be held back until after the read. Two timing models share that lookup and the scoreboard in
 * CPUState: psx_cyc_load_timing and, while source_gpu_runtime_active() holds, t172_memory_before.
 * LWC2 reads skip the step and the retirement.
 */
#include "runtime/machine/timed_loads.h"

#include "platform/plat_env.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace {
constexpr uint32_t kScratchpadEnd = 0x1F800400;
constexpr uint32_t kIoPageEnd = 0x1F803000;
constexpr uint32_t kSpuBase = 0x1F801C00;
constexpr uint32_t kSpuEnd = 0x1F802000;
constexpr uint32_t kCdromBase = 0x1F801800;
constexpr uint32_t kCdromEnd = 0x1F801810;
constexpr uint32_t kGpuBase = 0x1F801810;
constexpr uint32_t kGpuEnd = 0x1F801818;
constexpr uint32_t kIrqBase = 0x1F801070;
constexpr uint32_t kIrqEnd = 0x1F801078;
constexpr uint32_t kDmaBase = 0x1F801080;
constexpr uint32_t kDmaEnd = 0x1F801100;
constexpr uint32_t kNoLoadPending = 0x20;  // read_fudge bit: the retired slot was the no-register slot
constexpr uint32_t kSplitTail = 2;         // cycles of a device read charged after the read
constexpr uint32_t kMaxDirectAddress = 0xBFFFFFFFu;

enum Column { kNormal = 0, kSource = 1, kCop2 = 2 };

struct CostRow {
    uint32_t lo, hi;
    uint32_t cost[3];
};

// Devices with a three-cycle wait in the normal column.
constexpr CostRow kWaitRows[] = {
    {0x1F801000, 0x1F801024, {3, 5, 2}},  // memory control
    {0x1F801040, 0x1F801060, {3, 5, 2}},  // serial ports
    {0x1F801070, 0x1F801078, {3, 5, 2}},  // interrupt control
    {0x1F801080, 0x1F801140, {3, 5, 2}},  // DMA and root counters
    {0x1F801810, 0x1F801818, {3, 5, 2}},  // GPU
    {0x1F801820, 0x1F801828, {3, 5, 2}},  // MDEC
};
// Applies to device addresses outside the listed ranges, and to all of them when the wait switch
// is off. The kNormal and kCop2 entries must not drop below the 2 and 1 cycles held back on the
// I/O page, or the unsigned subtraction before the charge would wrap.
constexpr uint32_t kOtherCost[3] = {2, 4, 1};
constexpr uint32_t kRamCost[3] = {5, 7, 4};

bool in_ram_window(uint32_t p) {
    return (p & kPsxRamWindowBits) == 0;
}
bool in_scratchpad(uint32_t p) {
    return p >= kPsxScratchpadBase && p < kScratchpadEnd;
}
bool on_io_page(uint32_t p) {
    return p >= kPsxIoBase && p < kIoPageEnd;
}
bool in_range(uint32_t p, uint32_t lo, uint32_t hi) {
    return p >= lo && p < hi;
}

bool load_delay_on() {
    static const bool on = plat_env_starts_with("PSX_LOAD_DELAY", '0') == 0;
    return on;
}
bool mmio_wait_on(Column col) {
    // Both switches are read once, so later changes to the environment have no effect. kSource
    // goes by the number in the variable, kNormal and kCop2 by its first character.
    static const bool normal_on = plat_env_starts_with("PSX_MMIO_WAIT", '0') == 0;
    static const bool source_on = plat_env_int("PSX_MMIO_WAIT", 1) != 0;
    return col == kSource ? source_on : normal_on;
}
uint32_t poll_proof() {
    static const long long extra = plat_env_int("PSX_POLL_PROOF", 0);
    return extra >= 1 ? (uint32_t)(extra > 0xFFFF ? 0xFFFF : extra) : 0;
}

// Size matters only in the SPU and CD-ROM ranges, and not for kCop2. A normal SPU word costs 18 +
// 20 = 38 cycles; a normal CD-ROM word costs 6 * 4 + 2 = 26 and a byte 8.
uint32_t device_cost(uint32_t p, uint32_t size, Column col) {
    if (!mmio_wait_on(col)) return kOtherCost[col];
    if (in_range(p, kSpuBase, kSpuEnd)) {
        if (col == kCop2) return 37;
        uint32_t base = col == kSource ? 20 : 18;
        return size == 4 ? base + 20 : base;
    }
    if (in_range(p, kCdromBase, kCdromEnd)) {
        if (col == kCop2) return 25;
        return 6 * size + (col == kSource ? 4 : 2);
    }
    for (const CostRow& row : kWaitRows)
        if (in_range(p, row.lo, row.hi)) return row.cost[col];
    return kOtherCost[col];
}

uint32_t access_cost(uint32_t p, uint32_t size, Column col) {
    uint32_t c = in_ram_window(p) ? kRamCost[col] : device_cost(p, size, col);
    return c + dma_cpu_read_penalty();
}

uint8_t& absorb_slot(CPUState* cpu, uint32_t index) {
    // The selector may carry register bits on top of the no-register slot;
    // anything past the scoreboard lands on the no-register slot.
    return cpu->read_absorb[index <= kCpuNoRegister ? index : (uint32_t)kCpuNoRegister];
}

// Only the registers named in the mask (r1-r31) are visited.
void clear_source_registers(CPUState* cpu, uint32_t mask) {
    // Bit 0 is dropped first, so slot 0 is left alone. Each pass clears the slot of the lowest set
    // bit and removes that bit: mask 0x30 clears slots 4 and 5.
    for (mask &= ~1u; mask != 0; mask &= mask - 1) cpu->read_absorb[__builtin_ctz(mask)] = 0;
}

// Takes the place of psx_cyc_step on LWC2 reads: credit left in the selected slot is discarded and
// no instruction cycle is charged.
void drop_selected_slot(CPUState* cpu) {
    absorb_slot(cpu, cpu->read_absorb_which) = 0;
    cpu->read_absorb_which = 0;
}

uint32_t no_load_bonus(const CPUState* cpu) {
    return (cpu->read_fudge & kNoLoadPending) ? 2 : 0;
}

void charge_poll_proof(uint32_t p) {
    if (in_ram_window(p) && !g_ls_replay_active && poll_proof()) psx_cyc_charge(poll_proof());
}

// A single failed condition sends the read through the psx_read functions. The upper limit is
// tested on the unmasked address, because masking can remove the high bits it depends on.
bool direct_ram_read_ok(uint32_t address) {
    return g_ls_mode == 0 && !g_ls_replay_active && g_dma_exec_depth == 0 && !g_ds_recording &&
           !g_ram_read_watch_active && address <= kMaxDirectAddress && in_ram_window(address & kPsxPhysMask);
}

uint32_t public_load(uint32_t address, uint32_t size) {
    if (size == 4) return psx_read_word(address);
    if (size == 2) return psx_read_half(address);
    return psx_read_byte(address);
}

// Reads the source-runtime profile moves to the start of the access.
bool moved_read(uint32_t p, uint32_t size, uint32_t cop2) {
    if (in_range(p, kCdromBase, kCdromEnd)) return true;
    if (cop2) return false;
    if (size == 4 && in_range(p, kGpuBase, kGpuEnd)) return true;
    return in_range(p, kIrqBase, kIrqEnd) || in_range(p, kDmaBase, kDmaEnd);
}

uint32_t timed_load(CPUState* cpu, uint32_t address, uint32_t size, uint32_t target, uint32_t mask,
                    bool direct) {
    uint32_t after = 0;
    if (source_gpu_runtime_active()) {
        if (load_delay_on()) after = t172_memory_before(cpu, address, size, target, mask, 0, 1);
    } else if (load_delay_on()) {
        after = psx_cyc_load_timing(cpu, address, size, target, mask, 1) ? kSplitTail : 0;
    }
    // The direct path fetches a single byte, so only psx_cyc_load_byte may ask for it.
    uint32_t value = direct ? g_psx_ram[address & g_psx_ram_mask] : public_load(address, size);
    if (after) psx_cyc_charge(after);
    return value;
}
}  // namespace

extern "C" {

int psx_load_delay_enabled(void) {
    return load_delay_on() ? 1 : 0;
}

void psx_cyc_step(CPUState* cpu) {
    uint8_t& slot = absorb_slot(cpu, cpu->read_absorb_which);
    // A slot holding 5 swallows five steps, as long as it stays selected and nothing clears it;
    // the sixth costs a cycle.
    if (slot) {
        slot--;
    } else {
        psx_cyc_charge_inline(1);
    }
}

uint32_t psx_cyc_load_timing(CPUState* cpu, uint32_t address, uint32_t size, uint32_t target,
                             uint32_t src_mask, int split) {
    psx_cyc_step(cpu);
    clear_source_registers(cpu, src_mask);
    // Has to run before the load_timing fields are overwritten below: it moves the previous load's
    // latency from them to the scoreboard and sets the read_fudge that no_load_bonus tests.
    psx_cyc_retire_pending_load(cpu, target);
    uint32_t p = address & kPsxPhysMask;
    if (in_scratchpad(p)) {
        cpu->load_timing_absorb = 0;
        cpu->load_timing_target = (uint8_t)target;
        return 0;
    }
    uint32_t c = access_cost(p, size, kNormal);
    cpu->load_timing_absorb = c;
    uint32_t tail = (split && on_io_page(p)) ? kSplitTail : 0;
    // Without a DMA penalty a RAM load charges 5 cycles, or 7 with the bonus. A split GPU read
    // costs 3, so 1 is charged here and the returned 2 after the read.
    psx_cyc_charge_inline(c + no_load_bonus(cpu) - tail);
    cpu->load_timing_target = (uint8_t)target;
    charge_poll_proof(p);
    return tail;
}

// Returns the cycles the caller must charge after its read. The latency it records is two cycles
// shorter than the cost, and that shorter figure is also the charge unless the no-load bonus
// applies.
uint32_t t172_memory_before(CPUState* cpu, uint32_t address, uint32_t size, uint32_t target,
                            uint32_t src_mask, int cop2, int split) {
    uint32_t lwc2 = cop2 ? 1 : 0;
    if (!lwc2) {
        psx_cyc_step(cpu);
        clear_source_registers(cpu, src_mask);
        psx_cyc_retire_pending_load(cpu, target);
    } else {
        drop_selected_slot(cpu);
    }
    uint32_t p = address & kPsxPhysMask;
    if (in_scratchpad(p)) {
        cpu->load_timing_target = (uint8_t)target;
        cpu->load_timing_absorb = 0;
        return 0;
    }
    uint32_t c = access_cost(p, size, kSource) - lwc2;
    cpu->load_timing_absorb = c - 2;
    uint32_t base = no_load_bonus(cpu) ? c : c - 2;
    uint32_t after = on_io_page(p) ? 2 - lwc2 : 0;
    bool moved = split && moved_read(p, size, lwc2);
    // Nearly the whole device cost moves behind the read. A GPU word costs 5, so after is 3;
    // without a DMA penalty base is 3 and nothing is charged first, or 5 with the bonus and 2 are.
    if (moved) after = device_cost(p, size, kSource) - 2 - lwc2;
    psx_cyc_charge_inline(base > after ? base - after : 0);
    if (moved) psx_devices_mmio_sync();
    cpu->load_timing_target = (uint8_t)target;
    charge_poll_proof(p);
    return after;
}

const PsxCgByteLoad* psx_cyc_cg_byte_load(void) {
    // Settled on the first call and constant afterwards; the view holds pointers to the other
    // states, so their current values stay visible through it.
    static const uint32_t plain = load_delay_on() && poll_proof() == 0 ? 1u : 0u;
    static const PsxCgByteLoad view = {&plain, &g_ls_replay_active, &g_dma_exec_depth, &source_gpu_runtime_active};
    return &view;
}

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask) {
    return timed_load(cpu, address, 4, target, src_mask, false);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask) {
    return timed_load(cpu, address, 2, target, src_mask, false);
}

uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask) {
    return timed_load(cpu, address, 1, target, src_mask, direct_ram_read_ok(address));
}

void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask) {
    if (!load_delay_on()) return;
    if (source_gpu_runtime_active()) {
        uint32_t after = t172_memory_before(cpu, address, 4, target, src_mask, 0, 0);
        if (after) psx_cyc_charge(after);
        return;
    }
    psx_cyc_load_timing(cpu, address, 4, target, src_mask, 0);
}

// Does not consult load_delay_on, so an LWC2 read is timed even when ordinary loads are not.
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address) {
    uint32_t p = address & kPsxPhysMask;
    if (source_gpu_runtime_active()) {
        uint32_t after = t172_memory_before(cpu, address, 4, kCpuNoRegister, 0, 1, 1);
        uint32_t value = psx_read_word(address);
        if (after) psx_cyc_charge(after);
        return value;
    }
    drop_selected_slot(cpu);
    if (in_scratchpad(p)) {
        cpu->load_timing_absorb = 0;
        cpu->load_timing_target = kCpuNoRegister;
    } else {
        uint32_t c = access_cost(p, 4, kCop2);
        cpu->load_timing_absorb = c;
        // One cycle of an I/O read waits until after the read: a CD-ROM word costs 25, so 24 are
        // charged here and 1 at the end, bonus and DMA penalty aside.
        psx_cyc_charge_inline(c + no_load_bonus(cpu) - (on_io_page(p) ? 1 : 0));
        cpu->load_timing_target = kCpuNoRegister;
        charge_poll_proof(p);
    }
    uint32_t value;
    uint32_t offset = address & g_psx_ram_mask;
    // The mask bounds only the first byte; the size test keeps the word from running past the end.
    // With 2 MB of RAM, offset 0x1FFFFE goes to psx_read_word.
    if (direct_ram_read_ok(address) && offset + 4 <= g_psx_ram_size) {
        value = psx_le_load(g_psx_ram + offset, 4);
    } else {
        value = psx_read_word(address);
    }
    if (on_io_page(p)) psx_cyc_charge_inline(1);
    return value;
}

}  // extern "C"
