// The guest CPU's 4 KB instruction cache: 256 direct-mapped lines of four
// words. It charges fetch costs (a miss stalls while the line refills, an
// uncached fetch always costs the bus time) and keeps the words it holds so
// that code rewritten without a cache flush runs stale, as on the console.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kIcacheWords = 1024,
    kIcacheSnapshotTagBytes = 4096,
    kIcacheSnapshotBytes = 9216,
};

// Tag of word i: the full virtual address when valid; a value with bit 1 set
// (never a word-aligned fetch address) when invalid.
extern uint32_t g_psx_icache_tv[kIcacheWords];
extern uint32_t g_psx_icache_data[kIcacheWords];
extern uint8_t g_psx_icache_held[kIcacheWords];
extern int g_psx_icache_active;

typedef void (*PsxCpuStepBoundaryCallback)(CPUState* cpu, uint32_t pc, uint64_t cycles);
typedef void (*PsxInstructionHistogramCallback)(uint32_t pc);
extern PsxCpuStepBoundaryCallback g_psx_cpu_step_boundary_callback;
// The callback's owner may say when its callback would do nothing at every
// boundary reached by plain instructions alone (no I/O access, device
// service, interrupt request or coprocessor write in between): a query that
// answers only for the callback in g_psx_cpu_step_boundary_idle_for.
typedef int (*PsxCpuStepBoundaryIdle)(void);
extern PsxCpuStepBoundaryIdle g_psx_cpu_step_boundary_idle;
extern PsxCpuStepBoundaryCallback g_psx_cpu_step_boundary_idle_for;
extern PsxInstructionHistogramCallback g_input_instruction_histogram_callback;
extern int g_input_instruction_histogram_active;

void psx_icache_reset(void);
// What generated code reads to skip a fetch that would do nothing (the tag
// array, the model's switch, the step-boundary hook and the histogram
// switch); the same view on every call.
struct PsxCgIcacheHit;
const struct PsxCgIcacheHit* psx_icache_cg_hit(void);
void psx_icache_attach_ram(uint8_t* ram, uint32_t bytes);
int psx_icache_enabled(void);
void psx_icache_fetch(CPUState* cpu, uint32_t pc);
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc);
// A cached fetch the caller has found to miss, with the model on, no hook,
// histogram or replay, and the clock plain with its open batch taking the
// fill's cycles: what psx_icache_fetch does then, none of it tested again.
void psx_icache_fill(CPUState* cpu, uint32_t pc);
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);
void psx_icache_isolated_store(uint32_t address, uint32_t cache_control);
void psx_icache_rederive_data(void);
// Whoever writes g_psx_icache_tv itself says so here (what generated code
// learnt of the tags is dropped).
void psx_icache_note_tags_rewritten(void);

int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

void psx_cpu_step_boundary_fn(CPUState* cpu, uint32_t pc);
int psx_cpu_step_boundary_enabled(int force);
void input_instruction_histogram_sample(uint32_t pc);

// Test support: PSX_ICACHE is read again at the next use.
void psx_icache_forget_switch(void);

uint32_t psx_icache_snapshot_bytes(void);
uint32_t psx_icache_snapshot_write(uint8_t* out);
int psx_icache_snapshot_validate(const uint8_t* in, uint32_t length);
int psx_icache_snapshot_read(const uint8_t* in, uint32_t length);

#ifdef __cplusplus
}
#endif
