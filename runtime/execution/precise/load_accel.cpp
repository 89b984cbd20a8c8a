/*
 * Both entry points meet in enter, which either declines, so that the guest code runs, or carries
 * out the whole query call and leaves the PC at the return address. Settings, call sites and
 * counters live in the shared LoadAccelState. On a handled call the clock skip comes before the
 * emulated body, so the body's interrupt checks and its load of the counter happen at the later
 * time.
 */
#include "runtime/execution/precise/load_accel.h"

#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/precise/load_accel_state.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/timed_loads.h"
#include "runtime/machine/vblank.h"

namespace {

constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31;
constexpr uint32_t kLibraryData = 0x80090000u;  // LUI of the library's data page
constexpr uint32_t kQueryArgument = 0xFFFFFFFFu;
constexpr uint32_t kFrame = 32;
constexpr uint32_t kCdromIrqMask = 0xFF;
constexpr uint32_t kTooClose = 64;
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

// One instruction's cycle through the load-use model: its cycle (absorbed by
// a load in flight or charged), the registers it touches, the retirement of
// the load in flight.
void step(CPUState* cpu, uint32_t touched) {
    psx_cyc_step(cpu);
    // Bit n of touched stands for register n, and m &= m - 1 drops the lowest set bit on each
    // turn: 0xA0000000 clears the entries of registers 29 and 31. Bit 0 is masked off because
    // register 0 is hard-wired to zero.
    for (uint32_t m = touched & ~1u; m; m &= m - 1) cpu->read_absorb[__builtin_ctz(m)] = 0;
    interp::retire_timing_target(cpu);
}

uint32_t load(CPUState* cpu, uint32_t address, uint32_t target, uint32_t mask) {
    return psx_cyc_load_word_slow(cpu, address, target, mask);
}

void store(CPUState* cpu, uint32_t address, uint32_t value, uint32_t pc) {
    // Recorded before the write, so that code running inside the write sees the guest PC of this
    // store.
    g_debug_last_store_pc = pc;
    if (cpu->write_word) {
        cpu->write_word(address, value);
    } else {
        psx_write_word(address, value);
    }
}

uint32_t read_pointer(CPUState* cpu, uint32_t address) {
    return cpu->read_word ? cpu->read_word(address) : psx_read_word(address);
}

void check_at(CPUState* cpu, uint32_t pc) {
    cpu->pc = pc;
    psx_check_interrupts_at(cpu, pc);
}

// 1: a listed horizon site, 2: an extra site, 0: neither.
int site_kind(const LoadAccelState& la, uint32_t ra) {
    if (la.horizon.lists(ra)) return 1;
    return la.extra.lists(ra) ? 2 : 0;
}

// Runs only while a disc read is in flight, and for an unlisted caller (kind 0) only with
// horizon_any set.
void skip_to_event_horizon(LoadAccelState& la, int kind) {
    if (!la.horizon_enabled || !cdrom_load_in_progress()) return;
    if (!(la.horizon_any || kind == 1 || (kind == 2 && la.extra_horizon_enabled))) return;
    uint32_t g = cycles_to_next_event();
    // An event 64 or fewer cycles away is not worth a jump, so the distance to the CD-ROM
    // interrupt is tried instead: with the next event at 40 and that interrupt at 5000, the clock
    // moves by 5000.
    if (g <= kTooClose) {
        g = cdrom_cycles_to_irq(kCdromIrqMask);
        if (g <= kTooClose || g == kNoEvent) return;
    }
    if (g < kVsyncQueryHorizonMin || g > kVsyncQueryHorizonMax) return;
    psx_advance_cycles(g);
    LoadAccelSites& counted = kind == 2 ? la.extra : la.horizon;
    counted.hits++;
    counted.cycles += g;
}

// The library's VSync function on its query path, instruction by
// instruction for timing (PCs relative to F).
void emulate_body(CPUState* cpu, const LoadAccelConfig& c) {
    uint32_t* r = cpu->gpr;
    const uint32_t f = c.func;
    psx_icache_fetch(cpu, f);
    step(cpu, 0x4);
    r[kV0] = kLibraryData;
    r[kV0] = load(cpu, c.gpustat_ptr, kV0, 0x4);
    step(cpu, 0x8);
    r[kV1] = kLibraryData;
    r[kV1] = load(cpu, c.timer1_ptr, kV1, 0x8);
    psx_icache_fetch(cpu, f + 0x10);
    step(cpu, 0x20000000);
    r[kSp] -= kFrame;
    step(cpu, 0xA0000000);
    store(cpu, r[kSp] + 24, r[kRa], f + 0x14);
    step(cpu, 0x20020000);
    store(cpu, r[kSp] + 20, r[kS1], f + 0x18);
    step(cpu, 0x20010000);
    store(cpu, r[kSp] + 16, r[kS0], f + 0x1C);
    psx_icache_fetch(cpu, f + 0x20);
    // These two loads cost time but read nothing; zero stands in for their results. That does not
    // reach the caller, since S0 and S1 are reloaded from the stack and V0 is overwritten by the
    // counter.
    psx_cyc_load_word_timing_only(cpu, kVsyncQueryGpuStatus, kS0, 0x4);
    r[kS0] = 0;
    psx_cyc_load_word_timing_only(cpu, kVsyncQueryTimer1Count, kV0, 0x8);
    r[kV0] = 0;
    step(cpu, 0x8);
    r[kV1] = kLibraryData;
    r[kV1] = load(cpu, c.timer1_cache, kV1, 0x8);
    psx_icache_fetch(cpu, f + 0x30);
    step(cpu, 0x1);
    step(cpu, 0xC);
    r[kV0] = r[kV0] - r[kV1];
    step(cpu, 0x10);
    step(cpu, 0x20004);
    r[kS1] = r[kV0] & 0xFFFF;
    check_at(cpu, f + 0x40);
    psx_icache_fetch(cpu, f + 0x40);
    step(cpu, 0x4);
    r[kV0] = kLibraryData;
    // Loaded after the check at f + 0x40, so a counter update made by an interrupt handled there
    // is part of the result.
    r[kV0] = load(cpu, c.counter, kV0, 0x4);
    step(cpu, 0);
    step(cpu, 0x1);
    check_at(cpu, f + 0x130);
    psx_icache_fetch(cpu, f + 0x130);
    r[kRa] = load(cpu, r[kSp] + 24, kRa, 0x20000000);
    r[kS1] = load(cpu, r[kSp] + 20, kS1, 0x20000000);
    r[kS0] = load(cpu, r[kSp] + 16, kS0, 0x20000000);
    step(cpu, 0x20000000);
    r[kSp] += kFrame;
    psx_icache_fetch(cpu, f + 0x140);
    step(cpu, 0x80000001);
    step(cpu, 0x1);
    const uint32_t ra = r[kRa];
    check_at(cpu, ra);
    // Set again after the check, so the call ends at the return address whatever the check left in
    // the PC.
    cpu->pc = ra;
}

int enter(CPUState* cpu, const LoadAccelConfig& c) {
    LoadAccelState& la = load_accel_state();
    // Each call adds to this and to exactly one of handled and the three fallback counters.
    la.calls++;
    if (!la.enabled || cpu->gpr[kA0] != kQueryArgument) {
        la.fallback_mode++;
        return 0;
    }
    // Under precise execution the guest function has to run one instruction at a time, so the
    // shortcut steps aside.
    if (g_precise_mode) {
        la.fallback_diagnostic++;
        return 0;
    }
    // The body charges its timing for these two fixed register addresses, so the library's
    // pointers must hold exactly them.
    if (read_pointer(cpu, c.gpustat_ptr) != kVsyncQueryGpuStatus ||
        read_pointer(cpu, c.timer1_ptr) != kVsyncQueryTimer1Count) {
        la.fallback_layout++;
        return 0;
    }
    la.handled++;
    // RA names the caller, so the site lists hold return addresses: for a JAL at X, the entry is X
    // + 8.
    skip_to_event_horizon(la, site_kind(la, cpu->gpr[kRa]));
    emulate_body(cpu, c);
    return 1;
}

}  // namespace

extern "C" {

int psx_vsync_query_hle_try(CPUState* cpu, uint32_t pc) {
    const LoadAccelConfig& c = load_accel_state().cfg;
    // A zero func means nothing is configured; without this test a PC of zero would match.
    if (!c.func || pc != c.func) return 0;
    return enter(cpu, c);
}

// Uses the addresses passed in and ignores the stored configuration, but shares the stored
// settings, site lists and counters.
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
    return enter(cpu,
                 LoadAccelConfig{func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr});
}

}  // extern "C"
