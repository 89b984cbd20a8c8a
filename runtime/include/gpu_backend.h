// Renderer operations table and displayed-area record shared by the GPU core,
// its back ends (software, OpenGL, Vulkan) and the host's presentation.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One renderer back end. The slot order is fixed: back ends that lack an
// optional operation leave its slot null and the gr_ layer supplies the rule.
// Coordinates are VRAM pixels; colour15 is a 1-5-5-5 VRAM pixel, colour24 a
// command colour 0xBBGGRR; texpage is the GP0 E1h attribute layout.
typedef struct GpuRenderBackend {
    const char* name;  // "software", "opengl" or "vulkan"
    // The pointer is writable and comes without a size, so a back end has to know the dimensions
    // itself: the console's VRAM is 1024 by 512 16-bit pixels, 1 MiB.
    int (*init)(uint16_t* vram);
    // Several neighbouring slots share a signature, so a table filled by position with two of them
    // swapped, say this one and set_texture_filter, still compiles.
    int (*set_scale)(int factor);
    int (*scale)(void);
    int (*set_texture_filter)(int filter);
    int (*texture_filter)(void);
    // The flat and gouraud draw slots have no blend argument, so this state must be set before the
    // draw it applies to.
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_mask, int check_mask);
    // On the console, a window mask of 1 and an offset of 1 (units of 8 texels) turn u = 3 into
    // 11.
    void (*set_texture_window)(uint32_t value);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    // The draw slots have no arguments for these positions, nor for the w and depth values of the
    // two similar calls below, so they reach the back end separately from the triangle.
    int (*set_precise_triangle)(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2);
    int (*set_perspective_triangle)(int enable, float w0, float w1, float w2);
    int (*set_dither)(int enabled);
    void (*set_skip_field)(int parity);
    // Not interchangeable with draw_flat_rect despite the equal signature: the console's fill
    // ignores the drawing area, drawing offset and mask settings.
    void (*fill_rect)(int x, int y, int width, int height, uint16_t colour);
    void (*copy_rect)(int sx, int sy, int dx, int dy, int width, int height);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                  uint16_t c2);
    // The palette position is in pixels, so a packed CLUT attribute must be split first: 0x7801
    // gives x = 1 * 16 = 16 and y = 0x7801 >> 6 = 480.
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                   int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                   uint16_t texpage);
    // Vertex colours are 32-bit here but 16-bit in draw_gouraud_triangle; passing a 24-bit colour
    // there would silently drop its blue byte.
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                          int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                          uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw);
    void (*draw_flat_rect)(int x, int y, int width, int height, uint16_t colour);
    void (*draw_textured_rect)(int x, int y, int width, int height, int u, int v, uint16_t clut_x,
                               uint16_t clut_y, uint16_t texpage);
    void (*draw_textured_rect_scaled)(int x, int y, int width, int height, int u0, int v0, int u1, int v1,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    // The pitch counts bytes while dst points at 32-bit pixels: a row of 320 pixels needs at least
    // 1280.
    int (*render_display)(uint32_t* dst, int pitch_bytes, int vram_x, int vram_y, int width, int height);
    int (*render_display_hires)(uint32_t* dst, int pitch_bytes, int vram_x, int vram_y, int width,
                                int height);
    void (*vram_write)(int x, int y, uint16_t pixel);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int width, int height, const uint16_t* src);
    void (*vram_transfer_out)(int x, int y, int width, int height, uint16_t* dst);
    // The console's registers hold inclusive edges: an area 320 pixels wide from 0 ends at 319.
    void (*set_draw_area)(int left, int top, int right, int bottom);
    void (*get_draw_area)(int* left, int* top, int* right, int* bottom);
    void (*set_draw_offset)(int x, int y);
    void (*wide_configure)(int width, int margin);
    int (*wide_set_view)(int enabled, int shift, int left_pad, int right_pad);
    int (*wide_set_target)(int key);
    void (*wide_disable_target)(void);
    int (*wide_clear)(int key, int first_row, int rows, uint16_t colour);
    void (*wide_clear_margins)(int key, int first_row, int rows, uint16_t colour, int sides);
    int (*render_wide_display)(uint32_t* dst, int pitch_bytes, int key, int first_row, int rows);
    // No pitch is passed and the size comes back through width and height, so capacity is the only
    // bound given for writes to dst.
    int (*wide_dump_full)(uint32_t* dst, int capacity, int* width, int* height, int key);
    int (*set_depth_triangle)(int enable, float d0, float d1, float d2);
    void (*hd_texture_note)(int kind, int x, int y, int width, int height, int a, int b);
    void (*vram_upload_open)(int open);
    // Colour and blend mode travel as arguments here, and only the source is named by a key.
    void (*wide_feedback_rect)(int src_key, int sx, int sy, int dx, int dy, int width, int height, int r,
                               int g, int b, int raw, int semi_mode);
    void (*display_mode_changed)(void);
} GpuRenderBackend;

// The displayed part of VRAM as the GPU's display registers describe it.
typedef struct GpuDisplayInfo {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t picture_height;
    int32_t frame_height;
    int32_t top_border;
    int32_t skipped_rows;
    int32_t centre_offset;
    // The console's 24-bit mode packs a pixel into 3 bytes, so 320 shown pixels span 480 VRAM
    // pixels.
    int32_t depth24;
    int32_t display_disabled;
} GpuDisplayInfo;

#ifdef __cplusplus
}
#endif
