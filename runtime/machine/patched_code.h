// Code a mod wrote over translated text: the ranges it patched and the word
// translated functions read at their entry. Native callers call translated
// functions directly, past the dispatch that checks the text; while the word
// is non-zero every translated function asks the runtime at its entry (and
// at a resumed return address) whether it must run interpreted instead, and
// a function whose extent holds patched bytes that differ from the text it
// was translated from runs in the interpreter, which runs the new bytes.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while translated functions must ask at their entry: instruction
// hooks are installed, or a mod patched code (the word the callback table
// hands generated code as its instruction-hook count).
extern uint32_t g_psx_native_entry_checks;

// A mod wrote code at the physical range [offset, offset + length): its pages
// are marked as changed code and the range is kept, so native code translated
// from it is not used until it is checked again and found unchanged.
void psx_code_patch_note(uint32_t offset, uint32_t length);
// 1 when the physical range [lo, hi) overlaps a kept patch whose bytes in RAM
// differ from the text they were translated from (outside the registered
// text image: differ always).
int psx_code_patched_in(uint32_t lo, uint32_t hi);
// Forgets every kept patch (at boot: the plan's writes are applied again at
// the game's entry, and after a state restore).
void psx_code_patches_reset(void);
// The number of instruction hooks now installed (the mod runtime's count).
void psx_native_entry_checks_note_hooks(uint32_t hooks);
// The patches kept.
uint32_t psx_code_patch_count(void);

#ifdef __cplusplus
}
#endif
