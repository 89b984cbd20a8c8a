// Streaming of 2D background layers in native-wide mode: hooks that generated
// game code calls in a title's tile-ring streaming routine, widening the
// columns the game streams and draws by the extra pixels of each layer's
// view; a title-specific variant refills whole rings from the map each frame.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
int32_t gpu_ws_bg2d_set_parent_links(int32_t on);
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
uint32_t gpu_ws_bg2d_host_size(void);
uint32_t gpu_ws_bg2d_host_generation(void);

// Layer view: left and right extents, then the view shift and paddings.
typedef struct WsLayerView {
    int32_t left, right, shift, pad_left, pad_right;
} WsLayerView;
void ws_bg2d_layer_view(int layer, WsLayerView* out);
// The parent layer of a layer, -1 for none.
int ws_bg2d_parent(int layer);
void gpu_ws_bg2d_begin_view_layer(int layer, uint32_t address, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(int layer, uint32_t address);
int gpu_ws_bg2d_get_view(int layer, WsLayerView* out);

int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_qurn_bg_cols(int32_t n);
int32_t psx_ws_qurn_bg_startcol(int32_t col);
int32_t psx_ws_qurn_bg_startx(int32_t x);
int32_t psx_ws_qurn_bg_stream_left(int32_t x);
int32_t psx_ws_qurn_bg_stream_right(int32_t x);
int32_t psx_ws_qurn_bg_undercap(int32_t count);
int32_t psx_ws_qurn_bg_bufbase(int32_t x);
void psx_ws_qurn_bg_stage_init(void);
void psx_ws_qurn_bg_refill_all(void);
int32_t gpu_ws_qurn_validate(int32_t* differing);
int32_t gpu_ws_qurn_set_freshfix(int32_t on);
int32_t gpu_ws_qurn_freshfix_get(void);
int32_t gpu_ws_qurn_refill_cols(void);

// Marker in the low 31 bits of a host arena slot's last word.
enum { kBg2dArenaMarker = 0x32444742 };
// Arena slot address of the executing packet, or 0.
uint32_t ws_bg2d_host_packet(void);

#ifdef __cplusplus
}
#endif
