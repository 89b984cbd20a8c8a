// Mod memory arenas (1 MB at physical 0x1F000000, 8 MB GPU-DMA arena at
// physical 0x00800000), their snapshot and render-pass journal, the 8 MB
// RAM size switch and the title hint slots.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kModArenaBytes = 0x100000,
    kModArenaPhys = 0x1F000000,
    kGpuDmaArenaBytes = 0x800000,
    kGpuDmaArenaPhys = 0x00800000,
};

extern uint8_t g_mod_arena[];
extern uint8_t g_mod_gpu_dma_arena[];
extern uint32_t mod_memory_used;
extern uint32_t mod_gpu_dma_memory_used;

// Whether [offset, offset + bytes) lies inside the used part of an arena.
int mod_memory_arena_holds(uint32_t offset, uint32_t bytes);
int mod_memory_gpu_arena_holds(uint32_t offset, uint32_t bytes);

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
int psx_mod_memory_begin_session(int flag);
int psx_mod_memory_reset_session(void);
uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t* out);
int psx_mod_memory_snapshot_validate(const uint8_t* in, uint32_t size);
int psx_mod_memory_snapshot_read(const uint8_t* in, uint32_t size);
uint64_t render_pass_mod_arenas_hash(void);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
uint32_t psx_gpu_packet_key(uint32_t address);

// Render-pass journal of arena pages (pages 0-255 the mod arena, 256-2303 the
// GPU-DMA arena). 0 when the journal could not grow.
int rp_mod_journal(uint8_t* base, uint32_t first_page, uint32_t offset, uint32_t length);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_journal_pages(void);

int psx_mod_set_main_ram_8mb(int flag);
void psx_ram_reset_size_request(void);
void psx_ram_apply_size_request(void);

void ot_hint_note_batch(uint32_t address);
void ot_hint_note_batch_tagged(uint32_t address, uint32_t tag);
uint32_t ot_hint_batch(void);
void ot_hint_note_sibling(uint32_t address);
uint32_t ot_hint_sibling(void);

#ifdef __cplusplus
}
#endif
