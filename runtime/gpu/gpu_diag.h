// VRAM dirty rows for rollback snapshots, the GPU event timeline, the
// transfer histories and the shaded-quad capture read by diagnostics.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Change it through gpu_vram_dirty_set_tracking, which also brings the mask in line with the new
// state.
extern int32_t g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
// Test g_psx_vram_dirty_tracking before calling; the function itself does not.
void gpu_vram_dirty_mark_row_impl(int row);
void gpu_vram_dirty_mark_rows(int y, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int width, int height);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
// Eight words: row r is bit r & 63 of word r >> 6.
const uint64_t* gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);

typedef struct GpuTimelineEvent {
    uint64_t cycle;
    uint32_t frame;
    int32_t a;
    int32_t b;
    uint8_t kind;
} GpuTimelineEvent;

void gpu_timeline_note(int kind, int32_t a, int32_t b);
void gpu_timeline_set_frozen(int on);
uint64_t gpu_timeline_total(void);
// index is a running number from 0, not a ring slot. Returns 0 for events not yet noted or already
// overwritten; event may be null to test just for presence.
int gpu_timeline_get(uint64_t index, GpuTimelineEvent* event);
const char* gpu_timeline_kind_name(int kind);

// Transfer histories, fed by the GP0 intake and the GPUREAD port.
void gpu_diag_a0_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_a0_note_word(uint32_t word);
void gpu_diag_c0_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// A nonzero ended stores this word and then closes the record.
void gpu_diag_c0_note_word(uint32_t word, int ended);

int gpu_get_a0_count(void);
// Null output pointers are skipped; the result is 0 when i is out of range.
int gpu_get_a0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* first_word,
                       uint32_t* second_word, uint32_t* word_count);
int gpu_get_a0_extra(int i, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d, uint8_t block[40]);
int gpu_get_a0_src(int i, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d);

uint64_t gpu_get_c0_total(void);
int gpu_get_c0_count(void);
// i counts from the oldest record kept, so the same i names another transfer once the ring moves
// on.
int gpu_get_c0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t values[6]);
uint32_t gpu_get_c0_frame(int i);

typedef struct GpuShadedQuadRecord {
    int32_t x[4];
    int32_t y[4];
    uint32_t colour[4];
} GpuShadedQuadRecord;

void gpu_arm_shaded_quad_capture(void);
// The caller must not free the records.
int gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records);
// Called by the quad path while a capture is armed.
void gpu_diag_shaded_quad_note(const GpuShadedQuadRecord* record);

int psx_mod_texture_banks_supported(void);

#ifdef __cplusplus
}
#endif
