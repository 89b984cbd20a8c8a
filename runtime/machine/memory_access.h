// Layered guest loads and stores (record/replay, data shards, render pass,
// raw access), store filters, peeks, the low-RAM shadow and the store watch.
// The public access functions themselves are declared in psx_memory.h.
#pragma once

#include <stdint.h>

#include "runtime/include/psx_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_guest_store_count;
extern int g_psx_track_last_store;
extern uint32_t g_guest_last_store_addr;
extern uint32_t g_guest_last_store_val;
extern int g_host_store_depth;
extern uint64_t g_render_pass_dropped_writes[6];

typedef struct PsxStoreWatchRecord {
    uint64_t sequence;
    uint32_t value;
    uint32_t old_value;
    uint32_t pc;
    uint32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
} PsxStoreWatchRecord;

// The 32-record ring of stores to RAM offset 0x79D44 (index = sequence mod 32).
const PsxStoreWatchRecord* memory_get_store_watch(uint64_t* out_sequence);

// Low-RAM shadow of RAM bytes 0-15.
void memory_note_game_entry(void);
int memory_set_low_ram_view_old(int flag);
const uint8_t* memory_low_ram_view(void);
int memory_low_ram_at_entry(uint8_t* out);
void memory_clear_low_boot_scratch(void);
// Copies RAM into the shadow for the part of [offset, offset + length) below 16.
void memory_low_ram_shadow_refresh(uint32_t offset, uint32_t length);
// Start-up: entry snapshot invalid, shadow zero.
void memory_access_reset_low_ram(void);

// What generated code needs to store to RAM itself (callback slot 65). Its
// page map is worked out afresh on each call.
struct PsxCgRamStore;
const struct PsxCgRamStore* memory_cg_ram_store(void);
// The view's page map: the pages whose direct stores take the full test
// (the interpreter's executed pages, the direct watch, and the pages holding
// the low RAM, the store watch's word or any part of the text image). A
// clear bit lets a store past every test but the switches and the
// card-event guard's value, so the map must never lack a page: whoever sets
// an executed page or changes the direct watch or the text image refreshes
// the map (the page, or all of it) at once. A page left marked only costs the
// full test.
void memory_store_map_refresh(void);
void memory_store_map_refresh_page(uint32_t page);

// Store while a render pass is active: a refusal index (0-5) or negative.
int render_pass_store(uint32_t address, uint32_t value, uint32_t size);

#ifdef __cplusplus
}
#endif
