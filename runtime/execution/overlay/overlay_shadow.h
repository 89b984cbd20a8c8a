// Native-versus-interpreter shadow diff: a selected shard function is run by
// the interpreter for real (its result is what the guest keeps) while its
// memory traffic, cycle timeline, instruction-cache state and GTE side
// effects are recorded; the native function then replays them on a scratch
// copy of the starting state and the two end states are compared. 32 passes
// earn native execution; one divergence bars it for good. The fingerprint
// log records registers around every native or interpreted call for offline
// comparison. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kShadowPassesToTrust = 32,
    kShadowRecordsMax = 512,
    kShadowRecordsPerEntry = 16,
    kShadowNativeChainMax = 8192,
    kFingerprintRingSize = 65536,
    kFingerprintRegs = 34,  // r0-r31, HI, LO
};

// Divergence kinds: the first differing field of the end states.
enum {
    kShadowDivPc = 1,
    kShadowDivGpr = 2,
    kShadowDivHi = 3,
    kShadowDivLo = 4,
    kShadowDivCop0 = 5,
    kShadowDivGteData = 6,
    kShadowDivGteCtrl = 7,
    kShadowDivMuldivReady = 8,
    kShadowDivGteReady = 9,
    kShadowDivReadAbsorb = 10,
    kShadowDivReadAbsorbWhich = 11,
    kShadowDivReadFudge = 12,
    kShadowDivLoadTimingTarget = 13,
    kShadowDivLoadTimingAbsorb = 14,
    kShadowDivCycles = 15,
    kShadowDivReplay = 16,
    kShadowDivSchedulerBail = 18,
};

int cand_selected_for_diff(int32_t candidate);
// 1 when dispatch should hand this candidate at pc to the shadow run (diff
// mode on, selected, outside the kernel window, no run in progress, and a
// diff address set or fewer than 32 passes).
int overlay_shadow_wanted(int32_t candidate, uint32_t pc);
// Runs the guest call at pc in the interpreter and compares the candidate
// against it; the call is complete when this returns.
void run_shadow_diff(CPUState* cpu, int32_t candidate, uint32_t pc);
int overlay_loader_set_diff_mode(int on);
int overlay_loader_get_diff_mode(void);
// Physical diff address, 0 = every candidate.
void overlay_loader_set_diff_addr(uint32_t address);
int psx_overlay_shadow_diff_active(void);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);

// ---- Fingerprint log ----
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t* out, const CPUState* cpu);
uint32_t overlay_regs_crc(const CPUState* cpu);
uint32_t overlay_fp_log(uint32_t pc, const uint32_t* input, const CPUState* cpu, int native);
// Records written, or -1 when the file cannot be created.
int overlay_loader_write_fp_file(const char* path);

// ---- Reports ----
typedef struct ShadowCounters {
    uint64_t calls;
    uint64_t divergences;
    uint64_t skipped_device;
    uint64_t gate_refusals;
    uint32_t escapes;
    uint32_t escapes_native;
} ShadowCounters;
void overlay_shadow_counters(ShadowCounters* out);
// Counted by dispatch when the gate refuses inside an exception.
void overlay_shadow_note_gate_refusal(void);
void overlay_loader_get_shadow_summary(uint64_t* out_calls, uint64_t* out_divergences,
                                       uint32_t* out_detail_addr);
size_t overlay_loader_dump_shadow(char* buffer, size_t size);
size_t overlay_loader_dump_shadow_detail(char* buffer, size_t size);
// Test support: forget cached environment answers, records and counters.
void overlay_shadow_reset(void);

// ---- Load/store shadow protocol (defined by the load/store shadow) ----
int ls_shadow_record_begin(void);
int ls_shadow_record_end(int* out_count, int* out_saw_exception);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(int* out_index, int* out_kind, uint32_t* out_pc, uint32_t* out_address,
                         uint32_t* out_expected, uint32_t* out_actual);
void ls_shadow_abort(void);

#ifdef __cplusplus
}
#endif
