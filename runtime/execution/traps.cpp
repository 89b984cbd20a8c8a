/*
 * Settles guest events that straight execution cannot carry past, in one of three ways: finishing
 * them in the host, writing EPC, Cause and SR and pointing the pc at a guest vector, or halting
 * through trap_crash. SYSCALL and BREAK commit the pending load before they look at registers. A
 * jump to a target without code goes through psx_unknown_dispatch, which tries the sentinel, the
 * alignment check and the stub decoder before it records a miss. s_traps holds the counters, the
 * latches and the cached environment switches. The bail ledger and the ra tripwire just record and
 * leave the CPU state alone.
 */
#include "runtime/execution/traps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/machine/fatal.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "platform/plat_file.h"

namespace {

constexpr uint32_t kVectorRam = 0x80000080u;
constexpr uint32_t kVectorRom = 0xBFC00180u;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kCauseBd = 1u << 31;
// Exception codes are stored already shifted into Cause bits 2 to 6: SYSCALL is code 8, so 8 << 2
// = 0x20, and BREAK is code 9, so 0x24.
constexpr uint32_t kExcSyscall = 0x20;
constexpr uint32_t kExcBreak = 0x24;
// Clears BD (bit 31) and the exception code (bits 2 to 6) and keeps the rest. The faithful mask
// keeps just the interrupt pending bits 8 to 15.
constexpr uint32_t kCauseKeep = 0x7FFFFF83u;
constexpr uint32_t kCauseKeepFaithful = 0xFF00u;
constexpr uint32_t kSentinel = 0x80000048u;
constexpr uint32_t kMisalignedCapacity = 16384;
constexpr uint32_t kDispatchTailStop = 16336;
constexpr uint32_t kRamScanStop = 16320;

// The pair site_ra and wild_pc is the key. The stack pointers and the frame belong to the first
// hit of that pair; later hits raise the count alone.
struct BailSlot {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};

// The three model switches start at -1, meaning that the environment has not been asked yet;
// afterwards they hold 0 or 1.
struct TrapState {
    uint32_t break_count = 0, break_first_pc = 0, break_first_code = 0;
    uint32_t unaligned_hits = 0;
    int syscall_model = -1, critical_model = -1, fail_fast = -1;
    uint32_t bail_unique = 0;
    bool bail_latched = false;
    bool ra_tw_latched = false;
};

TrapState s_traps;
BailSlot s_bail_ledger[kBailLedgerSlots];
char s_report[kMisalignedCapacity];

}  // namespace

extern "C" {
// Details of the first bail, written once under bail_latched, so later bails cannot overwrite
// where the trouble began.
uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_guest_sp,
    g_bail_first_frame, g_bail_first_in_exc;
uint32_t g_ra_tw_site, g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp,
    g_ra_tw_latched;
}

namespace {

void flush_load_delay(CPUState* cpu) {
    interp_commit_pending_load(cpu);
}

// Exception entry pushes the three mode and interrupt-enable pairs in SR bits 0 to 5 by two bits:
// the current pair becomes 0 and the oldest is dropped. For example 0x401 becomes 0x404. Bits 6
// and up stay, so BEV can still be tested afterwards.
void push_sr(CPUState* cpu) {
    uint32_t sr = cpu->cop0[kCop0Sr];
    cpu->cop0[kCop0Sr] = ((sr << 2) & 0x3Cu) | (sr & ~0x3Fu);
}

uint32_t cause_keep_mask() {
    return source_gpu_runtime_active() ? kCauseKeepFaithful : kCauseKeep;
}

// Only an exact match turns the switch on; an unset variable counts as off. The answer stays in
// *cache, so a later change of the environment has no effect until the cache returns to -1.
bool env_exact(const char* name, const char* value, int* cache) {
    if (*cache < 0) {
        const char* v = plat_env_cached(name);
        *cache = (v && strcmp(v, value) == 0) ? 1 : 0;
    }
    return *cache != 0;
}

// On unless the variable begins with '0', so leaving it unset means that an unknown dispatch stops
// the run.
bool fail_fast_on() {
    if (s_traps.fail_fast < 0)
        s_traps.fail_fast = plat_env_starts_with("PSX_FAIL_FAST_UNKNOWN_DISPATCH", '0') ? 0 : 1;
    return s_traps.fail_fast != 0;
}

// A SYSCALL in a branch delay slot restarts at the branch, with BD set.
void set_exception_pc(CPUState* cpu, uint32_t pc) {
    if (cop0_slot.active && cop0_slot.slot_pc == pc) {
        // With the slot at 0x80010004, EPC becomes 0x80010000, the branch itself, so a return to
        // EPC runs the branch again.
        cpu->cop0[kCop0Epc] = pc - 4;
        cpu->cop0[kCop0Cause] |= kCauseBd;
    } else {
        cpu->cop0[kCop0Epc] = pc;
    }
}

// Sets up the exception state and returns 1 with the pc at the vector; it does not run the
// handler, which is left to the caller. Entry while an exception is already being handled ends the
// process.
int enter_guest_vector_model(CPUState* cpu) {
    uint32_t pc = cpu->pc;
    if (psx_get_in_exception()) {
        fprintf(stderr, "Guest syscall exception model: nested synchronous IRQ entry unsupported at %08X\n",
                pc);
        exit(1);
    }
    // Cause is rewritten before set_exception_pc, because both keep masks clear BD; in the other
    // order a delay slot's BD bit would be lost.
    cpu->cop0[kCop0Cause] = (cpu->cop0[kCop0Cause] & cause_keep_mask()) | kExcSyscall;
    set_exception_pc(cpu, pc);
    push_sr(cpu);
    cpu->pc = (cpu->cop0[kCop0Sr] & kSrBev) ? kVectorRom : kVectorRam;
    return 1;
}

uint32_t sext16(uint32_t v) {
    return (uint32_t)(int32_t)(int16_t)(v & 0xFFFF);
}

// A LUI rX / (ORI|ADDIU) rX pair: 1 and the value when w0, w1 form it.
bool lui_pair(uint32_t w0, uint32_t w1, uint32_t* reg, uint32_t* value) {
    if ((w0 >> 26) != 15) return false;
    uint32_t rx = (w0 >> 16) & 31;
    uint32_t op1 = w1 >> 26;
    if ((op1 != 13 && op1 != 9) || ((w1 >> 21) & 31) != rx || ((w1 >> 16) & 31) != rx) return false;
    // ADDIU sign-extends its half and ORI does not: LUI 0x8001 with 0xFFF0 gives 0x8000FFF0 for
    // ADDIU and 0x8001FFF0 for ORI.
    uint32_t hi = (w0 & 0xFFFF) << 16;
    *value = op1 == 13 ? (hi | (w1 & 0xFFFF)) : hi + sext16(w1);
    *reg = rx;
    return true;
}

// The mask leaves out the rs field alone, so the other operand bits of the JR must be zero.
bool is_jr_of(uint32_t w, uint32_t reg) {
    return (w & 0xFC1FFFFFu) == 8 && ((w >> 21) & 31) == reg;
}
bool is_jr(uint32_t w) {
    return (w & 0xFC1FFFFFu) == 8;
}

// Recognises short jump stubs by their instruction words and performs their effect directly: a J,
// a JR, a small constant with JR, a LUI pair with JR, and a jump through a table. Returns true
// with the pc at the destination; on false the CPU state is unchanged, so the caller can go on to
// report the miss.
bool follow_stub(CPUState* cpu, uint32_t target) {
    uint32_t w0 = cpu->read_word(target), w1 = cpu->read_word(target + 4), w2 = cpu->read_word(target + 8);
    if ((w0 >> 26) == 2) {
        // The word 0x08008000 at 0x80010000 yields 0x00020000 from its index field and 0x80000000
        // from the stub's own address, hence 0x80020000.
        cpu->pc = ((w0 << 2) & 0x0FFFFFFCu) | (target & 0xF0000000u);
        return true;
    }
    if (is_jr(w0)) {
        cpu->pc = cpu->gpr[(w0 >> 21) & 31];
        return true;
    }
    if ((w0 & 0xFFE00000u) == 0x24000000u) {  // ADDIU rX, zero, imm
        uint32_t rx = (w0 >> 16) & 31;
        if (is_jr_of(w1, rx)) {
            // Kernel call thunks have this shape, with the function number loaded in the delay
            // slot of the JR. That load must take effect before the destination runs; register 0
            // is skipped because it must stay 0.
            if ((w2 & 0xFFE00000u) == 0x24000000u) {
                uint32_t ry = (w2 >> 16) & 31;
                if (ry) cpu->gpr[ry] = sext16(w2);
            }
            cpu->pc = sext16(w0);
            return true;
        }
    }
    uint32_t rx = 0, value = 0;
    if (!lui_pair(w0, w1, &rx, &value)) return false;
    if (is_jr_of(w2, rx)) {
        cpu->pc = value;
        return true;
    }
    uint32_t w3 = cpu->read_word(target + 12), w4 = cpu->read_word(target + 16),
             w5 = cpu->read_word(target + 20);
    if (is_jr(w2)) return false;
    // From here on the table form is matched: SLL rI, rJ, 2, then ADD or ADDU rX, rX, rI, then LW
    // rX from rX, then JR rX.
    if ((w2 & 0xFC0007FFu) != 0x80) return false;
    uint32_t ri = (w2 >> 11) & 31, rj = (w2 >> 16) & 31;
    bool add_ok = (w3 & 0xFC0007FEu) == 0x20 && ((w3 >> 21) & 31) == rx && ((w3 >> 11) & 31) == rx &&
                  ((w3 >> 16) & 31) == ri;
    // Multiplying by 0x210000 places rX in both the rs and rt fields: for register 26 the expected
    // upper half is 0x8F5A.
    bool lw_ok = (w4 >> 16) == ((0x8C000000u | rx * 0x210000u) >> 16);
    // A zero word is a NOP filling the load delay slot, in which case the JR is one word further
    // on.
    uint32_t w_jr = w5 ? w5 : cpu->read_word(target + 24);
    if (!add_ok || !lw_ok || !is_jr_of(w_jr, rx)) return false;
    // The scaled index is computed from rJ here, since the SLL itself was not executed: index 3 in
    // a table at 0x80010000 reads the word at 0x8001000C.
    cpu->pc = cpu->read_word(value + 4 * cpu->gpr[rj]);
    return true;
}

}  // namespace

extern "C" {

void trap_crash(const char* message) {
    FILE* f = plat_fopen_regular_mode("psx_crash.txt", "w");
    // The note is written and closed before the halt, which does not come back. A file that cannot
    // be opened does not prevent the halt.
    if (f) {
        fprintf(f, "%s\n", message);
        fclose(f);
    }
    psx_fatal_halt(message);
}

int psx_guest_syscalls_active(void) {
    return env_exact("PSX_SYSCALL_MODEL", "guest-exception", &s_traps.syscall_model) ? 1 : 0;
}

// Returns 0 with the pc at 0 when a critical-section call was finished in the host, and 1 when a
// guest vector was entered; thread changes return their own helper's result. The function number
// is in a0 (gpr 4).
int psx_syscall(CPUState* cpu) {
    flush_load_delay(cpu);
    if (psx_guest_syscalls_active()) return enter_guest_vector_model(cpu);
    uint32_t fn = cpu->gpr[4];
    if (fn == 1 || fn == 2) {
        if (env_exact("PSX_CRITICAL_SECTION_MODEL", "exception", &s_traps.critical_model))
            return enter_guest_vector_model(cpu);
        // What the kernel's handler leaves once its RFE has run: Enter
        // clears IEc and IM2 and answers 1 when both were set; Exit sets them.
        uint32_t& sr = cpu->cop0[kCop0Sr];
        if (fn == 1) {
            // The answer is taken before the bits are cleared: SR 0x401 gives 1, while 0x400 gives
            // 0, and both end with the two bits off.
            cpu->gpr[2] = (sr & 0x401u) == 0x401u;
            sr &= ~0x401u;
        } else {
            sr |= 0x401u;
        }
        cpu->pc = 0;
        return 0;
    }
    if (fn == 3) return psx_syscall_change_thread(cpu);
    uint32_t pc = cpu->pc;
    // A zero first word is taken to mean that no handler is installed; trap_crash does not return,
    // so nothing below runs in that case.
    if (cpu->read_word(kVectorRam) == 0) {
        char message[96];
        snprintf(message, sizeof(message), "SYSCALL %u with no handler @ PC=0x%08X", fn, pc);
        trap_crash(message);
    }
    // Here EPC and BD are set before Cause is rewritten, which works because the mask 0xFFFFFF83
    // retains bit 31.
    set_exception_pc(cpu, pc);
    cpu->cop0[kCop0Cause] =
        (cpu->cop0[kCop0Cause] & 0xFFFFFF83u) | kExcSyscall | (cpu->cop0[kCop0Cause] & kCauseBd);
    push_sr(cpu);
    uint32_t vector = (cpu->cop0[kCop0Sr] & kSrBev) ? kVectorRom : kVectorRam;
    cpu->pc = vector;
    // Unlike the model path, this one dispatches the vector itself before it returns.
    psx_dispatch(cpu, vector);
    return 1;
}

// Returns 1 once the exception state is set and the pc is at the RAM vector. It returns 0, with
// nothing but the pending load committed, during an exception, with BEV set, or when the vector is
// not a LUI pair and JR into accepted RAM.
int psx_break_enter_guest_vector(CPUState* cpu, uint32_t pc) {
    flush_load_delay(cpu);
    if (psx_get_in_exception() || (cpu->cop0[kCop0Sr] & kSrBev)) return 0;
    uint32_t rx = 0, value = 0;
    uint32_t w2 = cpu->read_word(kVectorRam + 8);
    if (!lui_pair(cpu->read_word(kVectorRam), cpu->read_word(kVectorRam + 4), &rx, &value) ||
        !is_jr_of(w2, rx))
        return 0;
    uint32_t phys = value & 0x1FFFFFFFu;
    // The first 64 KB belong to the kernel, so only a handler placed above them is accepted:
    // 0x80041230 becomes 0x00041230 and passes, whereas 0x00000C80 is refused.
    if (phys < 0x10000u || phys > 0x1FFFFFu) return 0;
    cpu->cop0[kCop0Epc] = pc;
    cpu->pc = kVectorRam;
    cpu->cop0[kCop0Cause] = (cpu->cop0[kCop0Cause] & cause_keep_mask()) | kExcBreak;
    push_sr(cpu);
    if (s_traps.break_count == 0) {
        s_traps.break_first_pc = pc;
        // The code is the 20-bit field above the function bits: the word 0x0007000D gives 0x1C00.
        s_traps.break_first_code = (cpu->read_word(pc) >> 6) & 0xFFFFF;
    }
    // The count saturates; wrapping to 0 would make the next BREAK replace the recorded first one.
    if (s_traps.break_count != 0xFFFFFFFFu) s_traps.break_count++;
    return 1;
}

void psx_break_guest_vector_stats(uint32_t out[3]) {
    out[0] = s_traps.break_count;
    out[1] = s_traps.break_first_pc;
    out[2] = s_traps.break_first_code;
}

// Returns 1 if the guest vector was entered and otherwise ends in psx_break, which does not
// return. The pending cycles are folded in before the due test reads psx_cycle_count, and
// psx_in_device_service keeps the device service from being entered again from within itself.
int psx_game_break(CPUState* cpu, uint32_t code, uint32_t pc, int no_vector) {
    psx_cycles_fold_pending();
    if (psx_next_service_cycle <= psx_cycle_count && !psx_in_device_service) psx_devices_service_to_now();
    if (!no_vector && psx_break_enter_guest_vector(cpu, pc)) return 1;
    psx_break(cpu, code, pc);
}

void psx_break(CPUState* cpu, uint32_t code, uint32_t pc) {
    flush_load_delay(cpu);
    char message[64];
    snprintf(message, sizeof(message), "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(message);
}

void psx_arith_overflow(CPUState* cpu) {
    char message[48];
    snprintf(message, sizeof(message), "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(message);
}

void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc) {
    if (s_traps.unaligned_hits > 2) return;
    s_traps.unaligned_hits++;
    char report[1024];
    int n = snprintf(
        report, sizeof(report),
        "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  Callback "
        "table at 0x800DFEE0:",
        address, pc, cpu->gpr[31], cpu->gpr[2], cpu->gpr[4], cpu->gpr[25], (int)s_traps.unaligned_hits);
    // snprintf returns the length it would have needed, so n can pass the buffer's end; the tests
    // on n then stop further writes. The eleven words end at 0x800DFF08, just below the mask word
    // at 0x800DFF0C.
    for (uint32_t i = 0; i <= 10 && n < (int)sizeof(report); i++)
        n += snprintf(report + n, sizeof(report) - n, " [%d]=0x%08X", (int)i,
                      cpu->read_word(0x800DFEE0u + 4 * i));
    if (n < (int)sizeof(report))
        snprintf(report + n, sizeof(report) - n, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                 cpu->read_word(0x800DFF0Cu), cpu->gpr[16], cpu->gpr[17], cpu->gpr[18]);
    trap_crash(report);
}

uint32_t traps_misaligned_report(CPUState* cpu, uint32_t target, uint32_t physical, char* out,
                                 uint32_t capacity) {
    int n = snprintf(
        out, capacity,
        "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n  "
        "cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n  "
        "$a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n  "
        "COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
        target, target & ~3u, physical, cpu->pc, cpu->gpr[31], cpu->gpr[25], cpu->gpr[2], cpu->gpr[4],
        cpu->gpr[5], cpu->gpr[6], cpu->gpr[7], cpu->cop0[kCop0Epc], cpu->cop0[kCop0Sr],
        cpu->cop0[kCop0Cause]);
    uint64_t dispatched = crash_trace_dispatch_count();
    // The tail is printed oldest first: after 100 dispatches it covers indices 68 to 99, and with
    // fewer than 32 it covers them all.
    uint32_t tail = dispatched < 32 ? (uint32_t)dispatched : 32;
    n += snprintf(out + n, capacity - n, "\n  dispatch_tail (last %d of %llu):\n", (int)tail,
                  (unsigned long long)dispatched);
    for (uint32_t i = 0; i < tail && (uint32_t)n < kDispatchTailStop; i++) {
        uint32_t at = crash_trace_dispatch_ring_get((uint32_t)(dispatched - tail + i));
        n += snprintf(out + n, capacity - n, "    [%3d] 0x%08X\n", (int)i, at);
    }
    const uint8_t* ram = memory_get_ram_ptr();
    // Both the raw and the aligned value are looked for in RAM, to show where the bad target may
    // have been loaded from. Each scan checks whole words and stops at 16 matches.
    uint32_t wanted[2] = {target, target & ~3u};
    for (uint32_t v : wanted) {
        n += snprintf(out + n, capacity - n, "\n  RAM scan for 0x%08X:\n", v);
        uint32_t found = 0;
        for (uint32_t o = 0; o < g_psx_ram_size && found < 16 && (uint32_t)n < kRamScanStop; o += 4) {
            if (psx_le_load(ram + o, 4) != v) continue;
            n += snprintf(out + n, capacity - n, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u + o, v);
            found++;
        }
        if (!found) n += snprintf(out + n, capacity - n, "    (not found in live PSX RAM)\n");
    }
    return (uint32_t)n;
}

// The order of the tests matters: quiet ends first, then the sentinel, then alignment, and only an
// aligned target is read as a stub. A return without a halt leaves the pc either at a new
// destination or at 0.
void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t physical) {
    if (target == 0 || physical == 0xE10) {
        cpu->pc = 0;
        return;
    }
    if (target == kSentinel) {
        // Inside an exception the pc is cleared before the jump out. Outside one, a nonzero resume
        // address takes over; without it the sentinel is treated like any other aligned target
        // below.
        if (psx_get_in_exception()) {
            cpu->pc = 0;
            psx_exception_longjmp();
        }
        g_sentinel_reach_traps++;
        if (g_async_rfe_resume_pc) {
            g_async_rfe_fire_count++;
            cpu->pc = g_async_rfe_resume_pc;
            return;
        }
    }
    if (target & 3) {
        traps_misaligned_report(cpu, target, physical, s_report, sizeof(s_report));
        fputs(s_report, stderr);
        fflush(stderr);
        trap_crash(s_report);
    }
    if (follow_stub(cpu, target)) return;
    psx_unknown_dispatch_record(target, physical, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    if (!fail_fast_on()) {
        cpu->pc = 0;
        return;
    }
    psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
    // The note is cut at 255 characters.
    char message[512];
    snprintf(message, sizeof(message),
             "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X — see "
             "psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it — "
             "recompiler/seeds/ "
             "— and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
             target, physical, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    message[255] = '\0';
    trap_crash(message);
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    if (!s_traps.bail_latched) {
        s_traps.bail_latched = true;
        g_bail_first_site_ra = site_ra;
        g_bail_first_site_sp = site_sp;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = (uint32_t)s_frame_count;
        g_bail_first_in_exc = (uint32_t)psx_get_in_exception();
    }
    // The hash keeps 10 bits, matching the 1024 ledger slots.
    uint32_t h = ((wild_pc * 0x9E37u) ^ (site_ra * 0x9E3779B1u)) & 0x3FF;
    // Linear probing with wraparound: from slot 1020 the sixth probe lands on slot 1. Slots are
    // not freed while the run goes on, so the first unused one proves that the pair is not stored
    // further along.
    for (uint32_t k = 0; k < kBailProbes; k++) {
        BailSlot& s = s_bail_ledger[(h + k) & (kBailLedgerSlots - 1)];
        if (!s.used) {
            s = {site_ra, wild_pc, site_sp, guest_sp, 1, (uint32_t)s_frame_count, 1};
            s_traps.bail_unique++;
            return;
        }
        if (s.site_ra == site_ra && s.wild_pc == wild_pc) {
            s.count++;
            return;
        }
    }
    // When all 16 probed slots hold other pairs, the hit is added to the home slot, which keeps
    // the total right but credits that slot's pair.
    s_bail_ledger[h].count++;
}

// On equal counts the lower slot wins. An empty ledger gives zeros, and null output pointers are
// skipped.
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* distinct) {
    const BailSlot* best = nullptr;
    for (const BailSlot& s : s_bail_ledger)
        if (s.used && (!best || s.count > best->count)) best = &s;
    if (site_ra) *site_ra = best ? best->site_ra : 0;
    if (wild_pc) *wild_pc = best ? best->wild_pc : 0;
    if (site_sp) *site_sp = best ? best->site_sp : 0;
    if (guest_sp) *guest_sp = best ? best->guest_sp : 0;
    if (count) *count = best ? best->count : 0;
    if (distinct) *distinct = s_traps.bail_unique;
}

uint64_t psx_bail_ledger_slot_count(uint32_t slot) {
    return s_bail_ledger[slot & (kBailLedgerSlots - 1)].count;
}

// Fires once, when ra has become 1 and was something else before; a ra that was already 1 is
// ignored, so the report points at the change itself.
void psx_ra_tripwire(CPUState* cpu, uint32_t previous_ra, uint32_t pc, uint32_t site) {
    if (s_traps.ra_tw_latched || cpu->gpr[31] != 1 || previous_ra == 1) return;
    s_traps.ra_tw_latched = true;
    g_ra_tw_site = site;
    g_ra_tw_prev_ra = previous_ra;
    g_ra_tw_pc = pc;
    g_ra_tw_frame = (uint32_t)s_frame_count;
    g_ra_tw_in_exc = (uint32_t)psx_get_in_exception();
    g_ra_tw_sp = cpu->gpr[29];
    g_ra_tw_latched = 1;
}

uint32_t traps_parity_rw(CPUState* cpu, uint32_t address) {
    return cpu->read_word(address);
}

// Rearms the latches and returns the environment switches to -1, so they are read again. The
// exported first-hit globals keep their values until the next event overwrites them.
void traps_reset_for_tests(void) {
    s_traps = TrapState{};
    memset(s_bail_ledger, 0, sizeof(s_bail_ledger));
}

}  // extern "C"
