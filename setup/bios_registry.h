// The one list of BIOS back ends the process knows (linked into the product
// or loaded from BIOS modules) and the active one, through which every native
// entry into BIOS code goes. Both records are shared byte for byte with
// separately built BIOS modules, so their layout is fixed.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct CPUState CPUState;

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosImageInfo {
    uint32_t kbless_ram_lo;
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char* sha256;
    const char* image_id;
    int32_t bundled;
    uint32_t reserved;
} PsxBiosImageInfo;

typedef struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t start;
    uint32_t end;
} PsxBiosKernelBody;

typedef struct PsxBiosKernelPatchRange {
    uint32_t start;
    uint32_t end;
} PsxBiosKernelPatchRange;

typedef void (*PsxBiosDispatchFn)(CPUState* cpu, uint32_t address);
typedef void (*PsxBiosDispatchCallFn)(CPUState* cpu, uint32_t target, uint32_t return_address);
// The back end's own entry test: is this guest address one of its entries.
typedef int (*PsxBiosIsEntryFn)(uint32_t address);

typedef struct PsxBiosBackend {
    const PsxBiosImageInfo* image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const PsxBiosKernelPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    PsxBiosIsEntryFn is_entry;
} PsxBiosBackend;

#ifdef __cplusplus
static_assert(sizeof(PsxBiosImageInfo) == 56, "PsxBiosImageInfo is a module interface");
static_assert(offsetof(PsxBiosImageInfo, crc32) == 24, "PsxBiosImageInfo layout");
static_assert(offsetof(PsxBiosImageInfo, image_wordsum) == 28, "PsxBiosImageInfo layout");
static_assert(offsetof(PsxBiosImageInfo, sha256) == 32, "PsxBiosImageInfo layout");
static_assert(offsetof(PsxBiosImageInfo, image_id) == 40, "PsxBiosImageInfo layout");
static_assert(offsetof(PsxBiosImageInfo, bundled) == 48, "PsxBiosImageInfo layout");
static_assert(offsetof(PsxBiosBackend, image) == 0, "PsxBiosBackend layout");
static_assert(offsetof(PsxBiosBackend, dispatch) == 8, "PsxBiosBackend layout");
static_assert(offsetof(PsxBiosBackend, dispatch_call) == 16, "PsxBiosBackend layout");
static_assert(offsetof(PsxBiosBackend, kernel_bodies) == 24, "PsxBiosBackend layout");
static_assert(offsetof(PsxBiosBackend, kernel_body_count) == 32, "PsxBiosBackend layout");
static_assert(offsetof(PsxBiosBackend, kernel_patch_ranges) == 40, "PsxBiosBackend layout");
static_assert(offsetof(PsxBiosBackend, kernel_patch_range_count) == 48, "PsxBiosBackend layout");
static_assert(offsetof(PsxBiosBackend, is_entry) == 56, "PsxBiosBackend layout");
static_assert(sizeof(PsxBiosKernelBody) == 12 && sizeof(PsxBiosKernelPatchRange) == 8, "kernel table rows");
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
