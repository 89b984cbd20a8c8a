// The function-entry trace: the hook every guest function dispatch of
// generated code reaches. It feeds the mod runtime, the text translation,
// the parity trace, the bail ledger and the game-start latch in a fixed
// order, keeps the last 128 dispatches and the last 512 changes of the guest
// stack region, and records selected calls with their arguments into a
// 4,194,304-entry ring: every call with record-all on (PSX_FNTRACE_ALL or
// armed), otherwise calls to up to 32 armed targets. Emulation thread only.
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

inline constexpr uint32_t kFnTraceEntries = 4194304;
inline constexpr uint32_t kDispTailEntries = 128;
inline constexpr uint32_t kSpDomEntries = 512;
inline constexpr int kFnTraceMaxTargets = 32;

struct FnTraceRecord {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
};

// 32 bytes: an entry's place is its index shifted, on every dispatch.
struct DispTailRecord {
    uint64_t cycle;
    uint32_t target, ra, sp, unused[3];
};

struct SpDomRecord {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, target, ra, word, frame;
};

extern FnTraceRecord g_fntrace_ring[kFnTraceEntries];
extern uint64_t g_fntrace_seq;
// Written for every dispatch: entry n at index n mod 128.
extern DispTailRecord g_disp_tail[kDispTailEntries];
extern uint64_t g_disp_tail_seq;
extern SpDomRecord g_spdom_ring[kSpDomEntries];
extern uint64_t g_spdom_seq;

void fntrace_record(CPUState* cpu, uint32_t target);
// The same, and 1 when it took its usual case (only the tail ring written,
// nothing generated code reads touched), 0 when it took the full record.
int fntrace_dispatched(CPUState* cpu, uint32_t target);
// 0 clears the arming; -1 (0xFFFFFFFF) turns record-all on; another value is
// added as a target unless armed already or 32 are armed.
void fntrace_arm(int value);
void fntrace_arm_clear(void);
int fntrace_arm_count(void);
// Target i, 0 when i is not below the count.
uint32_t fntrace_arm_get(unsigned i);
// Arms from the variable `name`: "ALL" and C-notation numbers separated by
// blanks, ",", or ";", each applied as by fntrace_arm.
void fntrace_arm_from_env(const char* name);
// Forgets every entry (they stay in memory, out of reach by sequence).
void fntrace_clear(void);

}  // extern "C"

// One record of the function-call trace ring as the exit trace lists it.
struct PsxFnTraceEntry {
    uint64_t seq;
    uint32_t frame, target, ra, sp, a0, a1;
};

extern "C" {
// The sequence counter and the entry at a ring index (sequence number AND
// 0x3FFFFF).
uint64_t psx_fntrace_seq(void);
void psx_fntrace_entry(uint32_t index, PsxFnTraceEntry* out);
}  // extern "C"
