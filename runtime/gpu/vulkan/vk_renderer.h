// The Vulkan renderer (`VK_BACKEND`): start-up on the host's SDL window,
// shutdown, and the drawing, VRAM and display slots of its renderer table.
#pragma once

#include <stdint.h>

#include "runtime/include/gpu_backend.h"

struct SDL_Window;

#ifdef __cplusplus
extern "C" {
#endif

// Returns 1 when the renderer is ready, 0 after printing one
// "quelvaron: vulkan: ..." line (the host then stays on software). The
// internal scale must be set (vkb_set_scale) before.
int vk_renderer_init_context(struct SDL_Window* window);
void vk_renderer_shutdown(void);
// 0 asks for no vertical sync; applies when the swapchain is next made.
void vk_renderer_set_present_mode(int mode);

const GpuRenderBackend* vk_backend_get(void);

// Per-present counters, in the order the performance document lists them.
typedef struct VkPerfRecord {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload,
        copy, geo, tex, wide, wclr;
} VkPerfRecord;
// The record being filled (counters since the last present).
const VkPerfRecord* vk_perf_current(void);
// JSON array of the last n closed records (at most 256), oldest first, into
// buf of size bytes, always closed by "]" and a terminator. Returns its
// length, 0 when even "[]" does not fit.
int vk_perf_json(char* buf, int size, int n);

// Waits for the GPU's work. The GPU core's VRAM array needs nothing of it: the
// software rasteriser draws the machine's VRAM there beside every GPU draw.
void vk_renderer_sync_cpu(void);
// The GPU's own copy at native scale (what it drew for the picture) into dst,
// 1024 x 512 words, leaving the machine's VRAM alone; 0 without a device.
int vk_renderer_peek_gpu_copy(uint16_t* dst);
// After a state load: uploads the whole CPU array into the GPU images.
// Returns 1 when it restaged, 0 when the renderer is not running.
int vk_renderer_restage_vram_after_savestate(void);
// Aspect of the displayed picture; non-positive values store 4:3.
void vk_renderer_set_display_aspect(int32_t num, int32_t den);

// Presentation into the window's swapchain, letterboxed, with the host's
// overlays on top. linear picks linear filtering; force_4_3 ignores the
// display aspect. The VRAM rectangle is in native VRAM pixels; returns 0
// when the renderer is not running, else 1 (also when the frame was
// dropped because no swapchain image could be had).
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
// A w x h picture of 32-bit pixels (bytes blue, green, red, alpha), rows
// packed; anything unusable presents black.
void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int linear, int force_4_3);
void vk_renderer_present_blank(void);
// Rows y..y+h of the wide surface of frame buffer key base, letterboxed for
// the surface's own aspect. 0 when the renderer is not running, wide
// surfaces are off or base has no surface (the host then presents the VRAM
// rectangle), else 1 (also for a dropped frame).
int vk_renderer_present_wide(int base, int y, int h, int linear);

// State slots.
int vkb_init(uint16_t* vram);
int vkb_set_scale(int scale);
int vkb_scale(void);
int vkb_set_texture_filter(int on);
int vkb_texture_filter(void);
void vkb_set_semi_transparency(int enabled, int mode);
void vkb_set_mask_bits(int set, int check);
void vkb_set_texture_window(uint32_t word);
void vkb_set_color_modulation(int r, int g, int b, int raw);
int vkb_set_precise_triangle(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
int vkb_set_perspective_triangle(int enable, float q0, float q1, float q2);
void vkb_set_draw_area(int x1, int y1, int x2, int y2);
void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void vkb_set_draw_offset(int x, int y);

// Primitives, fills and copies.
void vkb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                       int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                       uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw);
void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage);
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// VRAM traffic and the CPU picture of the display.
void vkb_vram_write(int x, int y, uint16_t pixel);
uint16_t vkb_vram_read(int x, int y);
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int vkb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int vkb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);

// Wide surfaces: width and side margin in VRAM pixels (width 0 switches them
// off), the view (extra shift and untouched edge columns), the frame buffer
// whose surface draws are repeated into (returns its slot or -1), clears of
// rows and of the side margins (sides bit 0 left, bit 1 right), and the
// read-back of rows y..y+h at the internal scale as 32-bit pixels (returns
// the number written).
void vkb_wide_configure(int width, int margin);
int vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
int vkb_wide_set_target(int key);
void vkb_wide_disable_target(void);
int vkb_wide_clear(int key, int first_row, int row_count, uint16_t colour15);
void vkb_wide_clear_margins(int key, int first_row, int row_count, uint16_t colour15, int sides);
int vkb_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h);

// Inspection for diagnostics and tests: the pending upload rectangles
// (inclusive x1, y1, x2, y2 each; returns how many), the area drawn but not
// yet packed into the raw mirror (valid, x1, y1, x2, y2) and whether the
// CPU copy lags the GPU.
int vk_inspect_upload_queue(int (*out)[4], int capacity);
void vk_inspect_pack_dirty(int box[5]);
int vk_inspect_gpu_dirty(void);
// Whether the pipeline at (kind 0 geo / 1 tex / 2 blit, blend, mask mode,
// colour-off) has been built.
int vk_pipeline_cached(int kind, int blend, int mask_mode, int colour_off);
// The open geometry batch: its vertex count and first vertex.
void vk_inspect_geo_batch(uint32_t* count, uint32_t* base);

#ifdef __cplusplus
}
#endif
