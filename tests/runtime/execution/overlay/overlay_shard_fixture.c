/* A tiny hand-written overlay shard for the loader's tests. Compile-time
 * switches make the broken variants: another ABI tag, a pair id export,
 * a missing function, an export without a manifest function, no flush, and
 * a function translated wrongly. */
#include <stdint.h>

#include "cpu_state.h"

#ifndef FIXTURE_ABI
#define FIXTURE_ABI 51u
#endif

static void* const* s_table;
static uint32_t s_pending;

uint32_t overlay_abi(void) {
    return FIXTURE_ABI;
}

#ifdef FIXTURE_PAIR_ID
uint64_t overlay_pair_id(void) {
    return FIXTURE_PAIR_ID;
}
#endif

void overlay_init(void* const* table) {
    s_table = table;
}

#ifndef FIXTURE_NO_FLUSH
void overlay_flush_cycles(void) {
    s_pending = 0;
}
#endif

void func_80100000(CPUState* cpu) {
    cpu->gpr[2] = 0x0F0F0000u | (s_table != 0);
    s_pending += 7;
}

#if defined(FIXTURE_WRONG_V0)
/* Translated with one fault: v0 comes out one too large. */
void func_80100020(CPUState* cpu) {
    cpu->gpr[2] = cpu->gpr[4] + cpu->gpr[5] + 1;
    cpu->pc = cpu->gpr[31];
}
#elif !defined(FIXTURE_NO_SECOND)
void func_80100020(CPUState* cpu) {
    cpu->gpr[2] = cpu->gpr[4] + cpu->gpr[5];
}
#endif

#ifdef FIXTURE_EXTRA
void func_80100040(CPUState* cpu) {
    cpu->gpr[3] = 1;
}
#endif
