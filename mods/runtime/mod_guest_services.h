// Small services plug-ins call while the game runs: guest memory with the
// netplay view rules, the two mod arenas, named text commands for the debug
// server, named event counters, and the game and feature state.
#pragma once

#include <stdint.h>

extern "C" {

// Inside a host-output scope reads peek (no side effects) and writes are
// dropped; writes are also dropped in netplay view mode for a hook owned
// by a host_output plug-in.
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
// As psx_mod_write_word, then marks the word as changed code.
void psx_mod_write_code_word(uint32_t address, uint32_t value);
// 0 inside a host-output scope; else a zero-filled arena block's address.
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

typedef int (*PsxModCommandFn)(const char* arguments, char* reply, int reply_size);
// 1 stored (a known name gets the new handler); 0 refused (16 commands).
int psx_mod_register_command(const char* name, PsxModCommandFn handler);
// -1 for no buffer or an unknown name; else the handler's result.
int psx_mod_run_command(const char* name, const char* arguments, char* reply, int reply_size);

// Advanced once per guest VBlank; the stamp of counter changes.
extern uint64_t g_mod_vblanks;
// Up to 128 counters; amounts of further names go to the overflow count.
void psx_mod_counter_add(const char* name, uint32_t amount);
// Copies up to `capacity` counters in creation order; returns how many exist.
uint64_t psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last_vblanks, uint64_t capacity,
                                   uint64_t* overflow);

int psx_mod_game_started(void);
int psx_mod_feature_selected(const char* package, const char* feature);
int psx_mod_feature_active(const char* package, const char* feature);
}
