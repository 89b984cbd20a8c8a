/* A stand-in BIOS module: the four exports and a back end that describes a
 * forged image, built with `gcc -shared -fPIC`. Variants come from -D:
 *   STANDIN_CRC=0x...        CRC-32 of the image it claims (default SCPH-1001)
 *   STANDIN_ID="..."         image identifier (default "SCPH-1001")
 *   STANDIN_ABI=n            ABI tag it reports (default 16)
 *   STANDIN_HASH=0x...       codegen hash it reports (default 0x976CEF21)
 *   STANDIN_INIT_RESULT=n    what init returns (default 1)
 *   STANDIN_NO_DISPATCH_CALL leaves dispatch_call empty
 * Init refuses tables that do not look like the host's (size field 192, a
 * callback table, and the hook variable slot filled), so a load that
 * succeeds shows the host handed them over correctly. */
#include <stddef.h>
#include <stdint.h>

#ifndef STANDIN_CRC
#define STANDIN_CRC 0x37157331u
#endif
#ifndef STANDIN_ID
#define STANDIN_ID "SCPH-1001"
#endif
#ifndef STANDIN_ABI
#define STANDIN_ABI 16u
#endif
#ifndef STANDIN_HASH
#define STANDIN_HASH 0x976CEF21u
#endif
#ifndef STANDIN_INIT_RESULT
#define STANDIN_INIT_RESULT 1
#endif

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    uint32_t kbless_ram_lo, kbless_ram_hi, kbless_rom_off, shell_entry_phys, deliver_event_ret, size, crc32,
        image_wordsum;
    const char* sha256;
    const char* image_id;
    int32_t bundled;
    uint32_t reserved;
} ImageInfo;

typedef struct {
    const ImageInfo* image;
    void (*dispatch)(void*, uint32_t);
    void (*dispatch_call)(void*, uint32_t, uint32_t);
    const void* kernel_bodies;
    uint32_t kernel_body_count;
    const void* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    int (*is_entry)(uint32_t);
} Backend;

typedef struct {
    uint32_t size;
    uint32_t reserved;
    void* slots[23];
} TrapTable;

static uint32_t s_last_dispatch;
static void* s_hle_hook_slot;

static void standin_dispatch(void* cpu, uint32_t address) {
    (void)cpu;
    s_last_dispatch = address;
}

#ifndef STANDIN_NO_DISPATCH_CALL
static void standin_dispatch_call(void* cpu, uint32_t target, uint32_t ret) {
    (void)cpu;
    (void)ret;
    s_last_dispatch = target;
}
#endif

static const ImageInfo s_image = {0, 0, 0, 0, 0, 524288u, STANDIN_CRC, 0, "", STANDIN_ID, 0, 0};

static const Backend s_backend = {&s_image, standin_dispatch,
#ifdef STANDIN_NO_DISPATCH_CALL
                                  NULL,
#else
    standin_dispatch_call,
#endif
                                  NULL,     0,
                                  NULL,     0,
                                  NULL};

EXPORT uint32_t psx_bios_module_abi(void) {
    return STANDIN_ABI;
}

EXPORT uint32_t psx_bios_module_codegen_hash(void) {
    return STANDIN_HASH;
}

EXPORT int psx_bios_module_init(void* const* callbacks, const TrapTable* traps) {
    if (!callbacks || !traps || traps->size != sizeof(TrapTable) || traps->reserved != 0) return 0;
    s_hle_hook_slot = traps->slots[14]; /* offset 120: the BIOS call hook variable */
    if (!s_hle_hook_slot) return 0;
    return STANDIN_INIT_RESULT;
}

EXPORT const Backend* psx_bios_module_backend(void) {
    return &s_backend;
}
