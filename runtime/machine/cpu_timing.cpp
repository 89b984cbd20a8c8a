#include "runtime/machine/cpu_timing.h"

#include <stdio.h>

#include "runtime/machine/clock.h"
#include "runtime/machine/neighbours.h"

extern "C" {
uint32_t g_psx_gcs_recip_q16 = kPsxGcsUnity;
uint32_t g_psx_gcs_frac = 0;
uint32_t g_psx_gcs_batch = 0;
}

namespace {
// Multiply time by the leading zeros of the operand's magnitude: the
// multiplier retires 12 bits per step and stops early on small operands.
constexpr uint8_t PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                                        10, 10, 10, 10, 10, 10, 10, 10, 10, 7,  7,  7};

// Busy time of each GTE command after its issuing instruction, by opcode.
constexpr uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0,  0,  0, 7,  0, 0, 0, 0,  0,  5,  0, 0,  0,   // 0x00
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,   // 0x10
    29, 0,  0, 0,  0,  0, 0,  0, 4, 7, 16, 0,  0,  4, 4,  0,   // 0x20
    22, 0,  0, 0,  0,  0, 0,  0, 0, 0, 0,  0,  0,  4, 4,  38,  // 0x30
};

struct RamGate {
    uint32_t address;  // physical
    uint32_t size;
    uint32_t mask;
    uint32_t value;
};

struct CycleScale {
    uint32_t cfg = 1;
    uint32_t live = 1;
    uint32_t gated = 0;
    uint32_t open = 0;
    RamGate ram[kPsxGcsMaxRamGates];
    uint32_t ram_n = 0;
    uint32_t ram_open = 0;
    PsxGcsRamReader ram_read = nullptr;
};

CycleScale s_gcs;

uint32_t reciprocal(uint32_t factor) {
    if (factor <= 1) return kPsxGcsUnity;
    uint32_t m = factor < kPsxGcsMaxFactor ? factor : (uint32_t)kPsxGcsMaxFactor;
    return (65536 + m / 2) / m;
}

uint32_t target_factor() {
    bool applies = (!s_gcs.gated || s_gcs.open) && (s_gcs.ram_n == 0 || s_gcs.ram_open);
    return applies ? s_gcs.cfg : 1;
}

void derive_scale() {
    uint32_t target = target_factor();
    if (target == s_gcs.live) return;
    s_gcs.live = target;
    g_psx_gcs_recip_q16 = reciprocal(target);
    psx_clock_note_switches();
    g_psx_gcs_frac = 0;
}

uint32_t slot_index(uint32_t which) {
    return which <= kCpuNoRegister ? which : (uint32_t)kCpuNoRegister;
}

// The guest time now. An open batch stays open when folding it would service
// nothing (its limit stops short of the next service point): generated code
// adds to an open batch inline but calls out to open one, and a multiply
// every few instructions would otherwise close it each time. A charge that
// follows folds the batch with it, so the clock and the cycles at which
// devices are serviced are the same either way.
uint64_t folded_now() {
    if (((g_ls_replay_active | g_event_step_conservative) == 0 && g_psx_cyc_local_acc == 0)) {
        const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
        if (now < psx_next_service_cycle || psx_in_device_service) return now;
    }
    psx_cycles_fold_pending_inline();
    return psx_cycle_count;
}

// Charges up to `ready`; answers the guest time after.
uint64_t charge_until(uint64_t ready) {
    uint64_t now = folded_now();
    if (now >= ready) return now;
    psx_advance_cycles((uint32_t)(ready - now));
    return psx_cycle_count;
}

bool ram_gates_match() {
    for (uint32_t i = 0; i < s_gcs.ram_n; i++) {
        const RamGate& g = s_gcs.ram[i];
        if ((s_gcs.ram_read(g.address, g.size) & g.mask) != g.value) return false;
    }
    return true;
}
}  // namespace

extern "C" {

uint32_t psx_mult_latency_s(int32_t operand) {
    uint32_t magnitude = (uint32_t)(operand ^ (operand >> 31)) | 0x400;
    return PSX_MULT_TAB24[__builtin_clz(magnitude)];
}

uint32_t psx_mult_latency_u(uint32_t operand) {
    return PSX_MULT_TAB24[__builtin_clz(operand | 0x400)];
}

uint64_t psx_muldiv_set(CPUState* cpu, uint32_t latency) {
    uint64_t now = folded_now();
    cpu->muldiv_ready = now + psx_gcs_scale(latency);
    return cpu->muldiv_ready;
}

void psx_muldiv_stall(CPUState* cpu) {
    uint64_t now = folded_now();
    if (now >= cpu->muldiv_ready) return;
    if (cpu->muldiv_ready == now + 1) {
        // A result due next cycle is ready by the time MFHI/MFLO reads it.
        cpu->muldiv_ready = now;
        return;
    }
    uint64_t stall = cpu->muldiv_ready - now;
    uint8_t& slot = cpu->read_absorb[slot_index(cpu->read_absorb_which)];
    slot = stall >= slot ? 0 : (uint8_t)(slot - stall);
    psx_advance_cycles((uint32_t)stall);
}

uint32_t psx_gte_cmd_latency(uint32_t command) {
    return PSX_GTE_LAT_M1[command & 0x3F];
}

void psx_gte_set(CPUState* cpu, uint32_t latency) {
    cpu->gte_ready = charge_until(cpu->gte_ready) + psx_gcs_scale(latency);
}

void psx_gte_stall(CPUState* cpu) {
    charge_until(cpu->gte_ready);
}

void psx_gte_read(CPUState* cpu, uint32_t gpr) {
    uint64_t now = folded_now();
    if (now < cpu->gte_ready) {
        cpu->load_timing_absorb = (uint32_t)(cpu->gte_ready - now);
        psx_advance_cycles(cpu->load_timing_absorb);
    } else {
        cpu->load_timing_absorb = 0;
    }
    cpu->load_timing_target = (uint8_t)gpr;
}

uint32_t psx_gcs_scale(uint32_t n) {
    if (g_psx_gcs_recip_q16 == kPsxGcsUnity) return n;
    uint64_t t = (uint64_t)n * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = (uint32_t)(t & 0xFFFF);
    return (uint32_t)(t >> 16);
}

void psx_guest_cycle_scale_set(uint32_t factor) {
    s_gcs.cfg = factor == 0 ? 1 : (factor > kPsxGcsMaxFactor ? (uint32_t)kPsxGcsMaxFactor : factor);
    derive_scale();
}

void psx_guest_cycle_scale_set_gated(int gated) {
    s_gcs.gated = gated != 0;
    derive_scale();
}

void psx_mod_set_guest_cycle_scale_gate(int open) {
    if (psx_mod_host_output_scope()) return;
    psx_guest_cycle_scale_gate_open(open);
}

void psx_guest_cycle_scale_gate_open(int open) {
    s_gcs.open = open != 0;
    derive_scale();
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader) {
    s_gcs.ram_read = reader;
}

int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value) {
    if (s_gcs.ram_n >= kPsxGcsMaxRamGates) return 0;
    if (size != 1 && size != 2 && size != 4) return 0;
    if (address & 0x1F800000u) return 0;  // outside the 8 MB RAM window
    uint32_t physical = address & 0x1FFFFFFFu;
    if (physical & (size - 1)) return 0;
    if (size < 4) mask &= (1u << (8 * size)) - 1;
    s_gcs.ram_open = 0;
    s_gcs.ram[s_gcs.ram_n++] = RamGate{physical, size, mask, value & mask};
    derive_scale();
    g_psx_gcs_frac = 0;
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_gcs.ram_n = 0;
    s_gcs.ram_open = 0;
    derive_scale();
}

void psx_guest_cycle_scale_vblank(void) {
    if (s_gcs.ram_n == 0 || !s_gcs.ram_read) return;
    uint32_t matched = ram_gates_match() ? 1 : 0;
    if (matched == s_gcs.ram_open) return;
    s_gcs.ram_open = matched;
    derive_scale();
}

void psx_guest_cycle_scale_snapshot(uint32_t out[3]) {
    out[0] = g_psx_gcs_frac;
    out[1] = s_gcs.open;
    out[2] = s_gcs.ram_open;
}

void psx_guest_cycle_scale_restore(const uint32_t in[3]) {
    s_gcs.open = in[1] != 0;
    s_gcs.ram_open = in[2] != 0;
    uint32_t target = target_factor();
    if (target <= 1) {
        s_gcs.live = 1;
        g_psx_gcs_recip_q16 = kPsxGcsUnity;
        psx_clock_note_switches();
        g_psx_gcs_frac = 0;
        return;
    }
    if (target != s_gcs.live) {
        s_gcs.live = target;
        g_psx_gcs_recip_q16 = reciprocal(target);
        psx_clock_note_switches();
    }
    g_psx_gcs_frac = in[0] & 0xFFFF;
}

uint32_t psx_guest_cycle_scale(void) {
    return s_gcs.live;
}
uint32_t psx_mod_guest_cycle_scale(void) {
    return s_gcs.live;
}
uint32_t psx_guest_cycle_scale_config(void) {
    return s_gcs.cfg;
}

void psx_guest_cycle_scale_print_notice(void) {
    if (s_gcs.cfg == 1) return;
    fprintf(stderr,
            "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
            "VBlank/timers/CD/SPU/DMA unchanged)\n",
            s_gcs.cfg, s_gcs.ram_n ? ", RAM gate" : "", s_gcs.gated ? ", mod gate" : "", s_gcs.cfg);
}

}  // extern "C"
