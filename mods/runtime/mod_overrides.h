// Host functions that replace guest functions: the override table (128
// entries, guard words, cycle charge) consulted on call instructions, the
// package overrides plug-ins register, and the simpler per-address
// replacement table (64 entries) for mod code.
#pragma once

#include <stdint.h>

#include <string>

#include "mods/mod_packages/plan/mod_resolution.h"

struct CPUState;

extern "C" {

typedef int (*PsxFuncOverrideFn)(CPUState* cpu);
typedef int (*PsxFuncOverrideWrapper)(CPUState* cpu, PsxFuncOverrideFn function, const void* context);

// 0 added, 1 table full, 2 invalid arguments, 3 address already overridden.
int func_override_add(const char* name, uint32_t address, PsxFuncOverrideFn function, int32_t cycle_charge);
int func_override_add_guarded(const char* name, uint32_t address, PsxFuncOverrideFn function,
                              const uint32_t* guard_words, int32_t guard_count, int32_t cycle_charge);
int func_override_add_package(const char* name, uint32_t address, PsxFuncOverrideFn function,
                              const uint32_t* guard_words, int32_t guard_count, int32_t cycle_charge);
int func_override_add_package_scoped(const char* name, uint32_t address, PsxFuncOverrideFn function,
                                     const uint32_t* guard_words, int32_t guard_count, int32_t cycle_charge,
                                     PsxFuncOverrideWrapper wrapper, const void* wrapper_context);
// Points the interpreter's call hook at the table while it is non-empty.
void func_override_install(void);
// Removes the entries armed from plans; returns how many.
int func_override_reset_package_armed(void);
int func_override_active(void);
int func_override_count(void);
int func_override_get(int index, char* name, int name_size, uint32_t* address, uint64_t* calls);
int func_override_get_ex(int index, char* name, int name_size, uint32_t* address, uint64_t* calls,
                         uint64_t* guard_misses, int32_t* guard_count, int32_t* cycle_charge);
// Runs the guest function under the running override once, unoverridden.
void func_override_call_original(CPUState* cpu);
// Calls a guest function from an override, returning to `return_address`.
void func_override_guest_call(CPUState* cpu, uint32_t target, uint32_t return_address);

// Registers a plug-in's override ("<plugin>" or "<plugin>:<name>"); armed
// by plug-in activation. 1 stored, 0 refused.
int psx_mod_register_function_override(const char* name, uint32_t address, PsxFuncOverrideFn function,
                                       const uint32_t* guard_words, int32_t guard_count, int32_t cycle_charge);

int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address);
int psx_mod_set_function_replacement(uint32_t address, int (*function)(CPUState*, uint32_t));
int32_t psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int32_t depth);
void psx_mod_clear_function_replacements(void);
}

namespace QuelvaronV4 {
// Disarms every package override and arms the registrations whose plug-in
// has a binding in `plan`; 0, or the first failing add result (2 in a
// netplay view) with every override disarmed again and the failing
// registration's name in `failed_name` (may be null).
int arm_package_overrides(const ModResolution& plan, std::string* failed_name = nullptr);
}  // namespace QuelvaronV4
