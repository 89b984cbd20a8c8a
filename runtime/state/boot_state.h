// The console state: the whole emulated machine as one "BXSP" blob (a
// 36-byte header and typed sections, some zlib-compressed), written to a
// file, a packed buffer, a raw buffer or a reusable raw buffer, and checked,
// validated and applied back. Save-state slots, rewind, replay anchors and
// netplay rollback all go through these entry points.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kBootStateMagic = 0x50535842u,  // "BXSP"
    kBootStateVersion = 17,
    kBootStateVersionMods = 18,
    kBootStateCodegenHash = 0x976CEF21u,
    kBootStateAbiTag = 37,
    kBootStateCodegenVersion = 19,
    kBootStateHeaderBytes = 36,
    kBootStateSectionHeaderBytes = 16,
    kBootStateMaxBytes = 64 * 1024 * 1024,
    kBootStateMaxSections = 256,
    kBootStateRam8MibCookie = 0x384D4252u,
    kBootStateCompressMin = 256,
    kBootStateVramBytes = 1024 * 512 * 2,
    kBootStatePathMax = 1024,
};

enum BootStateSection {
    BS_SEC_CPU = 1,
    BS_SEC_RAM = 2,
    BS_SEC_SCRATCHPAD = 3,
    BS_SEC_IRQ = 4,
    BS_SEC_TIMERS = 5,
    BS_SEC_CYCLES = 6,
    BS_SEC_GPU = 7,
    BS_SEC_VRAM = 8,
    BS_SEC_SPU = 9,
    BS_SEC_SPU_RAM = 10,
    BS_SEC_CDROM = 11,
    BS_SEC_DMA = 12,
    BS_SEC_SIO = 13,
    BS_SEC_DIRTY_BITMAP = 14,
    BS_SEC_MDEC = 15,
    BS_SEC_ICACHE = 16,
    BS_SEC_MOD_MEMORY = 17,
    BS_SEC_GAME_STARTED = 18,
    BS_SEC_CYCLE_SCALE = 19,
    BS_SEC_SPU_CD = 21,
    BS_SEC_MOD_SNAPSHOT = 22,
    BS_SEC_CHECKPOINT = 23,
    BS_SEC_SCHEDULER = 24,
    BS_SEC_MEMORY_CONTROL = 26,
    BS_SEC_RASTER = 27,
    BS_SEC_SERVICE = 28,
    BS_SEC_TIMERS_SRC = 29,
    BS_SEC_DMA_SRC = 30,
    BS_SEC_IRQ_TIMING = 31,
    BS_SEC_LAST = 31,
    // Closes files and packed blobs: a u32 count, then for every section
    // before it, in file order, its id and the CRC-32 of its 16-byte header
    // and stored payload (u32 each). Raw buffers carry none, and a state
    // without it still loads; readers that predate it skip it as they skip
    // every id from 32 up.
    BS_SEC_CHECKSUMS = 32,
};

// Where the writer puts a state: a file when `file` is set, else a growable
// buffer; `raw` buffers are never compressed and device payloads are written
// in place.
typedef struct BootStateStream {
    FILE* file;
    uint8_t* data;
    uint64_t used;
    uint64_t capacity;
    int raw;
} BootStateStream;

// Asked with the restored PC after a load has been applied; nonzero accepts.
typedef int (*BootStatePcAcceptor)(uint32_t pc);

// --- the format ---
int boot_state_save_to(BootStateStream* stream, const CPUState* cpu, uint32_t bios_checksum,
                       uint32_t entry_pc);
// 1 when the header suits this run; the optional reason buffer receives every
// failed check, comma-joined in check order.
int boot_state_check_buffer(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reason, size_t reason_size);
int boot_state_load_buffer_impl(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                uint32_t entry_pc, CPUState* cpu, BootStatePcAcceptor acceptor, int notify);
int boot_state_raster_section_active(void);
// The section's name ("CPU", "VRAM", ...), or "unassigned".
const char* boot_state_section_name(uint32_t id);
uint32_t boot_state_layout_cookie(void);

// --- entry points ---
// 0 on failure, with errno telling why (ENOSPC for a full disk).
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_blob,
                           uint64_t* out_size);
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                               uint8_t** out_blob, uint64_t* out_size);
// The memory every later load needs, made ready now (a load's own
// allocations would fault in fresh pages, the longest part of a first load):
// the buffer its sections inflate into and the one its backup copy takes,
// for a machine whose main RAM is `ram_bytes`.
void boot_state_reserve_loads(uint32_t ram_bytes);
int boot_state_capture_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buffer,
                           uint64_t* capacity, uint64_t* out_size);
// Moves the temporary file over the final one, durably (file and folder
// synced); 1 on success.
int boot_state_replace_file(const char* temporary_path, const char* final_path);

int boot_state_load_buffer(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu);
int boot_state_load_buffer_checked(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                   uint32_t entry_pc, CPUState* cpu, BootStatePcAcceptor acceptor);
int boot_state_load_buffer_quiet(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                 uint32_t entry_pc, CPUState* cpu);
int boot_state_load_checked(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
                            BootStatePcAcceptor acceptor);
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);

int boot_state_peek_cpu_pc_buffer(const uint8_t* blob, uint64_t length, uint32_t* out_pc);
int boot_state_peek_cpu_pc(const char* path, uint32_t* out_pc);

// One-shot capture when the game-start latch fires.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);

// The rollback snapshot ring's capture through the raw writer.
typedef struct BootStateCaptureContext {
    const CPUState* cpu;
    uint32_t bios_checksum;
    uint32_t entry_pc;
} BootStateCaptureContext;
int capture(void* context, uint32_t tick, uint8_t** buffer, uint64_t* capacity, uint64_t* out_size);
struct RbeSnapRing;
int psx_capture_ring_save(struct RbeSnapRing* ring, uint32_t tick, const CPUState* cpu,
                          uint32_t bios_checksum, uint32_t entry_pc);

#ifdef __cplusplus
}
#endif
