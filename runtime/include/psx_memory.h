// The one way every subsystem reaches guest memory: guest loads and stores
// (with device catch-up on the I/O page), host stores made on the guest's
// behalf, raw stores without hooks and side-effect-free peeks.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Guest RAM geometry, fixed per machine start: 2 MB (mask 0x1FFFFF) or 8 MB.
extern uint32_t g_psx_ram_size;
extern uint32_t g_psx_ram_mask;

uint32_t psx_read_word(uint32_t address);
uint16_t psx_read_half(uint32_t address);
uint8_t psx_read_byte(uint32_t address);
uint32_t psx_guest_read_word(uint32_t address);
uint16_t psx_guest_read_half(uint32_t address);
uint8_t psx_guest_read_byte(uint32_t address);

void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint16_t value);
void psx_write_byte(uint32_t address, uint8_t value);

// Stores made by the host for the guest: never diverted to an isolated cache.
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint16_t value);
void psx_host_write_byte(uint32_t address, uint8_t value);

// Stores without the record/replay, data-shard and render-pass hooks.
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint16_t value);
void psx_write_byte_raw(uint32_t address, uint8_t value);

// 1 and the word through out (when non-null) for aligned RAM, scratchpad and
// ROM words; 0 for everything else, out untouched.
int psx_peek_word(uint32_t address, uint32_t* out);
// A plain 32-bit load without the record/replay and data-shard hooks.
uint32_t psx_peek_word_untraced(uint32_t address);
// RAM below the RAM size (no mirroring) or ROM; 0 when out is null.
int memory_peek_instruction_word(uint32_t address, uint32_t* out);

// Backing stores for whole-state copies: 8 MB of RAM, 1 KB of scratchpad.
uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);

#ifdef __cplusplus
}
#endif
