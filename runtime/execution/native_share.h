// How the guest's CPU time after the game's entry splits between native code
// (the BIOS back end, the game's linked code, shards) and the interpreter,
// in guest cycles: the interpreter's steps are timed by the guest clock, and
// the rest of the time since the entry ran natively. The translated code
// carries no instruction counter (it would cost every block), so cycles are
// the common unit; the interpreter's instruction count is given beside them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Guest cycles the interpreter's steps took, since the process started; the
// interpreter adds to it.
extern uint64_t g_native_share_interpreted_cycles;

typedef struct NativeShareCounts {
    uint64_t native_cycles;
    uint64_t interpreted_cycles;
    uint64_t interpreted_instructions;
} NativeShareCounts;

// The game-start latch calls this: the counts start from here.
void native_share_mark_entry(void);
// All zero before the game's entry.
void native_share_counts(NativeShareCounts* out);
// Parts per thousand run natively; -1 when nothing ran yet.
int native_share_per_mille(const NativeShareCounts* c);
// "quelvaron: native share after game entry: ..."; -1 (and an empty buffer)
// when it does not fit.
int native_share_format(char* buf, size_t size, const NativeShareCounts* c);
// Prints the line on standard error at exit when the game has started; once
// per process.
void native_share_report_install(void);
// Forgets the entry (the next game start marks it again).
void native_share_reset(void);

#ifdef __cplusplus
}
#endif
