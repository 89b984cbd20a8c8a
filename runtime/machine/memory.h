// Guest bus: backing stores, address decode, I/O page dispatch with device
// catch-up, the bus-held registers (memory control, RAM size, cache control,
// I_STAT, I_MASK), BIOS load, memory-control snapshot and TTY capture.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPsxRamBacking = 0x800000,
    kPsxScratchpadBytes = 0x400,
    kPsxRomBytes = 0x80000,
    kPsxCacheControlAddress = 0xFFFE0130u,
    kPsxKseg2Base = 0xC0000000u,
    kPsxPhysMask = 0x1FFFFFFF,
    kPsxRamWindowBits = 0x1F800000,
    kPsxScratchpadBase = 0x1F800000,
    kPsxIoBase = 0x1F801000,
    kPsxIoEnd = 0x1F804000,
    kPsxRomBase = 0x1FC00000,
    kPsxImaskTraceRecords = 4096,
    kPsxTtyRingBytes = 65536,
    kPsxTtyLineMax = 256,
};

// Backing stores. Each has four spare bytes past its end so that a
// multi-byte access starting at the last byte stays inside the array.
extern uint8_t g_psx_ram[];
extern uint8_t g_psx_scratchpad[];
extern uint8_t g_psx_rom[];

// Interrupt controller registers; the bus performs the guest's reads and writes.
extern uint32_t i_stat;
extern uint32_t i_mask;

// Counters (never reset by the bus).
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
extern uint32_t g_shadow_mmio_watch;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_vblank_ack_count;

#pragma pack(push, 1)
typedef struct PsxImaskTraceRecord {
    uint32_t before;
    uint32_t after;
    uint32_t function;
    uint32_t store_pc;
    uint8_t width_bits;
    uint8_t bit7_up;
    uint8_t bit7_down;
    uint8_t in_exception;
} PsxImaskTraceRecord;
#pragma pack(pop)

// Start-up: RAM size request, cleared stores and tracking, BIOS load. Prints
// "FATAL: ..." and exits with code 1 when the BIOS image is missing or short.
void memory_init(const char* bios_path);

// I/O page accesses by physical address (steps: render-pass read filter,
// device catch-up, counting, debug trace, dispatch).
uint32_t mmio_read32(uint32_t address);
uint32_t mmio_read16(uint32_t address);
uint32_t mmio_read8(uint32_t address);
void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint32_t value);
void mmio_write8(uint32_t address, uint32_t value);
void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t size);

// Non-RAM regions by physical address below the KSEG2 boundary (arenas,
// scratchpad, I/O page, ROM, unmapped). RAM is handled by the callers.
uint32_t memory_region_load(uint32_t physical, uint32_t bytes);
void memory_region_store(uint32_t physical, uint32_t value, uint32_t bytes, int invalidate_precision);

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits);

uint32_t memory_get_bios_checksum(void);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
uint32_t memory_get_cache_control(void);
void memory_set_cache_control(uint32_t value);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
const PsxImaskTraceRecord* memory_get_imask_trace(uint32_t* out_index, uint64_t* out_total);

uint32_t memory_control_snapshot_bytes(void);
void memory_control_snapshot_write(uint8_t* out);
int memory_control_snapshot_read(const uint8_t* in, uint32_t size);

void psx_guest_tty_putchar(int c);
uint32_t psx_guest_tty_snapshot(char* out, uint32_t capacity, uint64_t* out_total);
void psx_guest_tty_reset(void);

// The SR word of the CPU record (null until start-up hands it over).
extern uint32_t* g_memory_sr_ptr;

// 1 when the active BIOS image is the SCPH-1001 image (CRC-32 0x37157331),
// the one whose known code sites the bus's store filters and GP0 source rule
// recognise.
int memory_bios_is_scph1001(void);

// Little-endian helpers over the backing stores. Guest words are kept in host
// byte order, which the build requires to be little-endian.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the guest bus stores guest words in host order and needs a little-endian host"
#endif
static inline uint32_t psx_le_load(const uint8_t* p, uint32_t bytes) {
    if (bytes == 4) {
        uint32_t v;
        __builtin_memcpy(&v, p, 4);
        return v;
    }
    if (bytes == 2) {
        uint16_t v;
        __builtin_memcpy(&v, p, 2);
        return v;
    }
    return bytes == 1 ? p[0] : 0;
}
static inline void psx_le_store(uint8_t* p, uint32_t value, uint32_t bytes) {
    if (bytes == 4) {
        __builtin_memcpy(p, &value, 4);
    } else if (bytes == 2) {
        uint16_t half = (uint16_t)value;
        __builtin_memcpy(p, &half, 2);
    } else if (bytes == 1) {
        p[0] = (uint8_t)value;
    }
}
static inline uint64_t psx_le_load64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
}
static inline void psx_le_store64(uint8_t* p, uint64_t value) {
    __builtin_memcpy(p, &value, 8);
}

#ifdef __cplusplus
}
#endif
