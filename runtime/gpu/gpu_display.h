// Displayed area of VRAM, single displayed pixels and the 24-bit scan-out
// staging that keeps half-uploaded movie frames off the screen.
#pragma once

#include <stdint.h>

#include "runtime/include/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

void gpu_get_display_info(GpuDisplayInfo* info);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
void gpu_display_pixel_rgb_in(const uint16_t* vram_copy, const GpuDisplayInfo* info, int x, int y, uint8_t* r,
                              uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);

int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* image, int width, int right_crop);
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int width);
int gpu_depth24_rgb_limit(int x, int count);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_set_depth24_crop_to_picture(int on);
int gpu_depth24_crop_to_picture(void);
void depth24_note_copy(int source_y, int destination_y, int rows);
// A CPU-to-VRAM upload completed (the GP0 intake calls it in 24-bit mode).
void gpu_depth24_note_upload(int x, int y, int width, int height);

void gpu_set_screen_kind(int kind);

int gpu_display_is_depth24(void);
int gpu_video_standard_is_pal(void);
int gpu_display_is_interlaced(void);
int gpu_raster_skipped_row(void);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2);
void gpu_observer_video_state(uint32_t record[5]);

// Displayed width from the horizontal range and mode (shared with the
// split-screen trace).
int gpu_display_width(void);

#ifdef __cplusplus
}
#endif
