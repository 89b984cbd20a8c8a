// Diagnostic recorders around the interpreter for the debug server and crash
// reports: the call/return ring of interpreted JALR calls, the mixed
// native/interpreter call-depth probe ("xprobe") with its trip, the reports of
// the instrumented dispatch sites, a single-PC interrupt watch printed to the
// error stream, and the instruction-log marker.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kCallRetRing = 64,
    kXprobeWatchMax = 32,
    kXprobeSummaries = 512,
    kXprobeDetails = 16384,
    kXprobeSiteBase = 20,
    kXprobeOpCallNote = 6,
    kSdWatchLines = 8,
    kInsnLogRecords = 4096,
    kCallRetInterpreted = 1,
    kCallRetOverride = 6,
    kCallRetNativeBail = 7,
    kCallRetNativeLeftPc = 8,
    kCallRetContractBroken = 9,
    kCallRetNativeReturned = 10,
    kCallRetInterpretedLocally = 14,
    kCallRetMustLeave = 0x100,  // added when the boundary check then requires leaving
};

typedef struct CallRetEntry {
    uint64_t cycle;
    uint32_t frame;
    uint32_t pc;
    uint32_t target;
    uint32_t sp;
    uint32_t ra;
    uint32_t r16;
    uint32_t r19;
    uint32_t outcome;  // 0 until the call ends
    uint32_t pc_after;
    uint32_t ra_after;
    uint32_t sp_after;
    uint32_t r16_after;
    uint32_t r19_after;
    uint32_t r2_after;
    uint32_t bail_after;
    uint32_t rfe_escape_pending;
    uint32_t escape_reason;
    uint32_t in_exception;
    uint32_t native_hits;  // stored at the call, replaced by the difference at the end
    uint32_t interp_runs;
    uint32_t freeze_diag;
    uint32_t func_end;
} CallRetEntry;

typedef struct XprobeSummary {
    uint32_t frame;
    uint32_t crossings;
    uint32_t a954;
    uint32_t depth_max;
    uint32_t stk_kb;
    uint64_t cycles;
} XprobeSummary;

typedef struct XprobeDetail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t source;
    uint32_t target;
    uint32_t r2_or_r4;
    uint32_t sp;
    uint32_t ra;
    uint32_t stk_kb;
    uint32_t istat;
    uint32_t imask;
    uint16_t depth;
    uint8_t op;
    uint8_t site;
} XprobeDetail;

typedef struct InsnLogRecord {
    uint64_t seq;
    uint32_t a;
    uint32_t b;
    uint32_t frame;
    uint8_t kind;
} InsnLogRecord;

extern CallRetEntry g_callret_ring[kCallRetRing];
extern uint64_t g_callret_seq;
extern uint32_t g_callret_lo;
extern uint32_t g_callret_hi;
extern int g_xprobe_frame_trip;
extern int g_xprobe_stk_kb;
extern int g_xprobe_warmup;
extern int g_mixed_depth;
extern XprobeSummary g_xsum[kXprobeSummaries];
extern uint64_t g_xsum_seq;
extern XprobeDetail g_xdet[kXprobeDetails];
extern uint64_t g_xdet_seq;
extern InsnLogRecord g_insn_log[kInsnLogRecords];
extern uint64_t g_insn_log_seq;
extern int g_insn_log_frozen;
// The instruction freeze: the physical address (0 off) whose nth dispatch as
// a shard candidate freezes the instruction log, and the dispatches counted.
extern uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;
// Counts a shard-candidate dispatch of target against the freeze.
void dirty_ram_insn_freeze_note(uint32_t target);

int callret_armed(void);
// Opens a ring entry for a JALR at pc inside the armed range (null when the
// call is not recorded) and fills its outcome and after-fields at the end.
CallRetEntry* callret_begin(CPUState* cpu, uint32_t pc, uint32_t target);
void callret_end(CallRetEntry* entry, CPUState* cpu, uint32_t outcome);

void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(int index, uint32_t* addr);
int dirty_ram_xprobe_watch_count(void);
void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t source, int kind);
int dirty_ram_xprobe_json(char* buf, size_t size);
int dirty_ram_re954_json(char* buf, size_t size);

// Prints at most eight "[sd-watch]" lines for the PC named by SD_WATCH_PC;
// result is the caller's deliverability answer (-1 when not evaluated).
void sd_watch(const char* label, CPUState* cpu, uint32_t pc, int result);
// 1 once sd_watch can print nothing more this run (no PC named, or its lines
// all printed): callers may skip it.
extern uint32_t g_sd_watch_off;
uint32_t dirty_ram_log_marker(uint32_t a, uint32_t b, uint32_t kind);

// Test support: forgets every probe's state and cached switch.
void interp_probes_reset(void);

#ifdef __cplusplus
}
#endif
