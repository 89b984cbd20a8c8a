// The callback table separately compiled native code reaches the runtime
// through (slot meanings in runtime/include/psx_codegen_abi.h), and the
// entries behind its native-execution slots.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kOverlayCallbackSlots = 85 };

// Slots 61 and 62: the interrupt gate's word (non-zero while every check of
// native code must reach slot 2; native dispatch keeps it) and the count of
// checks native code settled inline because nothing was pending.
extern uint32_t g_overlay_ci_gate;
extern uint64_t g_overlay_ci_inline_skips;
// Slot 67: checks native code settled inline because SR (IEc, IM2) masks the
// pending lines.
extern uint64_t g_overlay_ci_masked_skips;

// The filled table; the same address and contents on every call.
void* const* overlay_loader_callbacks(void);
uint32_t overlay_loader_abi_tag(void);
uint32_t overlay_loader_codegen_ver(void);
uint32_t overlay_loader_codegen_hash(void);

// Slot 0: a call from native code to a guest function outside its unit.
void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address);
// Slot 81: at the entry of a native function covering [lo, hi) (cpu->pc the
// entered address) while instruction hooks exist: when one of them lies in
// it, the interpreter runs the call up to the return address and 1 is
// returned; else 0 and the native code runs.
int overlay_mod_hooked_run(CPUState* cpu, uint32_t lo, uint32_t hi);
// Slots 1 and 2: interrupt checks inside native code.
void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t resume_pc);
// Slot 3: charges cycles counted by native code; the counter before the charge.
uint64_t overlay_cpu_charge(uint32_t cycles);
// Slot 68: after a check that settled inline, a native loop that changes
// nothing but the clock skips its iterations up to the next device service;
// a loop that polls (period with PSX_CG_POLL_LOOP) skips those that would
// repeat the last one exactly.
void overlay_spin_skip(CPUState* cpu, uint32_t period);
// Slot 16: native code was entered at an address it does not implement.
void psx_native_bad_entry(CPUState* cpu, uint32_t owner, uint32_t pc);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);
// Set by psx_native_bad_entry; the dispatcher reads and clears it after a call.
int overlay_loader_take_bad_entry(void);
// Raises the flag again (it was taken on behalf of an enclosing call).
void overlay_loader_restore_bad_entry(void);
// Slot 42: statically compiled game text never runs natively here.
uint32_t overlay_game_text_native_ok_slot(void);

#ifdef __cplusplus
}
#endif
