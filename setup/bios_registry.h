// The one list of BIOS back ends the process knows (linked into the product
// or loaded from BIOS modules) and the active one, through which every native
// entry into BIOS code goes. Both records are shared byte for byte with
// separately built BIOS modules, so their layout is fixed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/psx_codegen_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kPsxBiosRegistrySlots = 8 };

// Slots are published with release stores (slot first, then the count), so a
// reader that loads the count with acquire sees every slot below it filled.
// Registration may run on the launcher's job thread while the main thread
// walks the registry.
extern const PsxBiosBackend* psx_bios_registry[kPsxBiosRegistrySlots];
extern uint32_t psx_bios_registry_count;
extern const PsxBiosBackend* psx_bios_active;

// Generated into the product; the setup host links an empty table.
extern const PsxBiosBackend* psx_bios_builtin_registry[];
extern uint32_t psx_bios_builtin_registry_count;

int psx_bios_register(const PsxBiosBackend* backend);
uint32_t psx_bios_registry_seeded_count(void);
const PsxBiosBackend* psx_bios_find(const char* image_id);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const PsxBiosBackend* backend);

// Registry slot i (0 <= i < count) read with acquire order; null when empty.
uint32_t psx_bios_registry_count_acquire(void);
const PsxBiosBackend* psx_bios_registry_slot(uint32_t index);

// The active image as the back end described it (all 56 bytes); zero until
// the first activation.
const PsxBiosImageInfo* psx_bios_active_image_info(void);

void psx_dispatch(CPUState* cpu, uint32_t address);
void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t return_address);
int psx_bios_is_entry(uint32_t address);

void psx_bios_registry_ctor(void);
// Forgets every back end, the active one and the seeding; start-up never
// needs it, tests use it to play several configurations in one process.
void psx_bios_registry_reset(void);

#ifdef __cplusplus
}
#endif
