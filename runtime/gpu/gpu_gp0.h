// GP0 port: routing, the word collector, packet lengths, polylines and the
// CPU-to-VRAM / VRAM-to-CPU transfer rectangles.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_write_gp0(uint32_t word);
void gpu_set_gp0_source(uint32_t addr);
// gpu_set_gp0_source then gpu_write_gp0, for a caller that knows the GPU is
// untimed (gpu_queue_untimed): the word goes straight to the collector.
void gpu_write_gp0_untimed(uint32_t addr, uint32_t word);
uint32_t gpu_dma_vram_upload_words(void);
int gpu_dma_source_ll_ready(void);
int gpu_gp0_command_word_count(uint32_t opcode);

uint32_t gpu_get_opcode_count(uint32_t op);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);

// Debug-server ring interface; no ring is kept behind it.
void gpu_gp0_ring_set_frozen(int frozen);
int gpu_gp0_ring_total(void);
int gpu_gp0_ring_capacity(void);
int gpu_gp0_ring_dump_frame(void* out, int capacity);
int gpu_gp0_ring_max_words(void);
void gpu_gp0_ring_frame_span(int* first, int* last);

// Counters kept for diagnostics; never reset by the GPU.
extern uint64_t gp0_write_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_draw_count;
extern uint64_t gp0_fill_count;
extern uint64_t gp0_nop_count;
extern uint64_t gp0_env_count;
extern uint64_t gp0_copy_count;

#ifdef __cplusplus
}

// What one collected word did, for the timing models.
enum Gp0WordKind { kGp0Nothing = 0, kGp0CommandDone = 1, kGp0PolylineSegment = 2 };
struct Gp0WordResult {
    Gp0WordKind kind;
    int dx;
    int dy;
};

Gp0WordResult gpu_write_gp0_body(uint32_t word);
void gpu_gp0_reset_collector();
void gpu_gp0_reset_transfers();
void gpu_gp0_start_cpu_to_vram(uint32_t w1, uint32_t w2);
void gpu_gp0_start_vram_to_cpu(uint32_t w1, uint32_t w2);
#endif
