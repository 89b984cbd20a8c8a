// Backdrops of native-wide mode: backdrop sites and values, background tags,
// the phase and flat backdrops, full-width quad stretching and the coverage
// grid verdict the scene decision reads.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsTagStats WsTagStats;

void psx_ws_set_backdrop_sites(const uint32_t* sites, int32_t count);
int psx_ws_is_backdrop_site(uint32_t pc);
int32_t gpu_ws_set_adaptive_backdrop_preload(int32_t on);
int32_t psx_mod_set_adaptive_backdrop_preload(int32_t on);
// Backdrop margin: -2 adaptive, another negative value the whole row, 0 off,
// above 0 a fixed number of pixels.
void gpu_ws_set_backdrop_margin(int32_t margin);
int32_t gpu_ws_backdrop_margin(void);
int32_t psx_ws_backdrop_x(int32_t v);
int32_t psx_ws_backdrop_value(int32_t v, int side, int32_t extent);
int psx_ws_backdrop_preload(void);
void psx_ws_backdrop_ring_note(uint64_t frame, uint32_t pc, int kind, int32_t value, int32_t operand,
                               int32_t result, int32_t count, uint32_t base, uint32_t byte,
                               int32_t scratch_half);
// The ring as a JSON fragment; returns its length (at most size - 1).
int psx_ws_backdrop_ring_json(char* buffer, int size);

void gpu_ws_tag_background_prim(uint32_t node);
void gpu_ws_get_background_tag_stats(WsTagStats* out);
int gpu_ws_background_stretch_active(void);
int gpu_ws_background_requires_full_composite(void);
void gpu_ws_set_nw_backdrop(int32_t on);
void gpu_ws_set_nw_flat_backdrop(int32_t on);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_phase_backdrop(int32_t on);
void ws_bg_phase_note(uint32_t op);
// Packet selector of the debug server: mode 0 off; 1 source in [lo, hi];
// 2 CLUT; 3 texture page; 4 tagged; 5 and 6 textured; 7 all; 8 untextured.
extern uint32_t g_dbg_mode, g_dbg_lo, g_dbg_hi, g_dbg_clut;
void gpu_ws_backdrop_source_range(uint32_t* lo, uint32_t* hi);

typedef struct WsBackdropGrid {
    uint32_t frame, active, armed;
    int32_t width, height, offset, origin, columns, band_height, bands;
    int32_t min_x, max_x;
    uint32_t rectangles;
    uint32_t cells[1024];
    uint32_t eval_frame, eval_rectangles;
    int32_t result_min_x, result_max_x, result_offset;
    uint32_t tiled, needs_backdrop;
    uint32_t centre_pct, left_pct, right_pct;
    uint32_t had_positive, confirmed;
    uint32_t last_positive_frame, confirmed_frame;
    uint64_t evaluations, positives;
} WsBackdropGrid;
// A new grid for the frame (columns of 8 pixels from -offset to width +
// offset, 32 bands); the verdict history is kept.
void ws_bdx_begin(uint32_t frame, int32_t width, int32_t height, int32_t offset);
void ws_bdx_mark(int32_t x, int32_t y, int32_t w, int32_t h);
void ws_bdx_evaluate(void);
void gpu_ws_bdx_note_packet(uint32_t op);
const WsBackdropGrid* gpu_ws_backdrop_grid(void);
void gpu_ws_backdrop_reset(void);

#ifdef __cplusplus
}
#endif
