/*
 * Plays the display, renderer surfaces, overlay images and present-capture calls from file-local
 * variables that the fake_picture_ setters write. Surface and VRAM pixels are computed from their
 * position, so a wrong crop, pitch or offset shows in the values. For a capture,
 * present_shot_request stages a path, then fake_picture_present_done clears it, records the result
 * and advances the sequence number. Only the display area has a reset; the other settings last
 * until they are set again.
 */
#include "tests/fakes/debug/fake_debug_picture.h"

#include "host/frame/software_present.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Used by both the initial value and the reset, so the two agree; fields not set here stay zero.
GpuDisplayInfo default_display() {
    GpuDisplayInfo info{};
    info.x = 16;
    info.y = 8;
    info.width = 320;
    info.picture_height = 240;
    return info;
}
GpuDisplayInfo s_display = default_display();
int s_presenting = 1;
int s_backend, s_scale = 1, s_wide, s_extra;
int s_gl_read, s_hires, s_native, s_wide_surface;

// The pitch is in bytes and must cover width pixels of four bytes. Row 2, column 5 becomes
// 0xFF002005; columns stay clear of the row bits up to 4095. Returns the pixel count, which the
// surface calls pass on as their success value.
int fill(uint32_t* dst, int pitch_bytes, int width, int height) {
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            dst[static_cast<size_t>(row) * static_cast<size_t>(pitch_bytes / 4) + static_cast<size_t>(col)] =
                0xFF000000u | static_cast<uint32_t>(row) << 12 | static_cast<uint32_t>(col);
    return width * height;
}
struct Image {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};
Image s_osd, s_states, s_rewind;

// The pixels are lent, not copied, and last until that image is set again. An empty image gives a
// null pointer and 0, but its size is still written.
int image_out(const Image& image, const uint32_t** pixels, int32_t* width, int32_t* height) {
    *pixels = image.pixels.empty() ? nullptr : image.pixels.data();
    *width = image.width;
    *height = image.height;
    return image.pixels.empty() ? 0 : 1;
}
char s_staged[512];
uint32_t s_seq;
int32_t s_wrote;
}  // namespace

void fake_picture_set_display(const GpuDisplayInfo& info) {
    s_display = info;
}

void fake_picture_reset_display(void) {
    s_display = default_display();
}

void fake_picture_vram_rgb(int col, int row, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Wrapping comes first, so column 1030 reads as 6. Blue carries the bits that red and green
    // drop: (700, 300) gives red 188, green 44 and blue 0x12.
    col &= 1023;
    row &= 511;
    *r = static_cast<uint8_t>(col);
    *g = static_cast<uint8_t>(row);
    *b = static_cast<uint8_t>((col >> 8) | ((row >> 8) << 4));
}

void fake_picture_set_image(const char* which, int32_t width, int32_t height) {
    // Any name other than "osd" and "rewind" selects the save-state image.
    Image& image = std::strcmp(which, "osd") == 0 ? s_osd : std::strcmp(which, "rewind") == 0 ? s_rewind : s_states;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 0x80000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
}

extern "C" int host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    return image_out(s_osd, pixels, width, height);
}
extern "C" int psx_savestate_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    return image_out(s_states, pixels, width, height);
}
extern "C" int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    return image_out(s_rewind, pixels, width, height);
}

void fake_picture_set_renderer(int backend, int scale, int wide, int extra) {
    s_backend = backend;
    s_scale = scale;
    s_wide = wide;
    s_extra = extra;
}

void fake_picture_set_surfaces(int gl_read, int hires, int native, int wide) {
    s_gl_read = gl_read;
    s_hires = hires;
    s_native = native;
    s_wide_surface = wide;
}

extern "C" int gr_backend(void) {
    return s_backend;
}
extern "C" int gr_scale(void) {
    return s_scale;
}
extern "C" int gr_wide_supported(void) {
    return s_wide;
}
extern "C" int ws_nw_extra(void) {
    return s_extra;
}
extern "C" int gpu_ws_netplay_local_viewport_width(void) {
    return 0;
}
extern "C" int gpu_ws_netplay_local_viewport_base_x(void) {
    return 0;
}
extern "C" int gr_render_display(uint32_t* dst, int pitch_bytes, int, int, int width, int height) {
    // Ignores the scale, unlike the hires call below, which writes width and height times the
    // scale and needs a buffer to match.
    return s_native ? fill(dst, pitch_bytes, width, height) : 0;
}
extern "C" int gr_render_display_hires(uint32_t* dst, int pitch_bytes, int, int, int width, int height) {
    return s_hires ? fill(dst, pitch_bytes, width * s_scale, height * s_scale) : 0;
}
extern "C" int gr_render_wide_display(uint32_t* dst, int pitch_bytes, int, int, int rows) {
    // The width comes from the pitch, so each row is filled to its end with no padding.
    return s_wide_surface ? fill(dst, pitch_bytes, pitch_bytes / 4, rows * s_scale) : 0;
}
extern "C" int ws_nw_present_width(void) {
    return 320 + s_extra;
}
// The whole wide surface: (320 + extra) x 512 at the scale, top byte = row.
extern "C" int gr_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int) {
    if (!s_wide_surface) return 0;
    *width = (320 + s_extra) * s_scale;
    *height = 512 * s_scale;
    // Capacity is in pixels. The size is already written when this refuses, so the caller can
    // learn what is needed: extra 80 at scale 2 takes 800 x 1024, or 819200 pixels.
    if (*width * *height > capacity) return 0;
    fill(dst, *width * 4, *width, *height);
    // Replaces the alpha byte with the low eight bits of the row: row 300, column 5 ends as
    // 0x2C12C005.
    for (int i = 0; i < *width * *height; ++i)
        dst[i] = (dst[i] & 0x00FFFFFFu) | static_cast<uint32_t>(i / *width & 0xFF) << 24;
    return 1;
}
extern "C" int gl_renderer_read_display_hires(int32_t, int32_t, int32_t w, int32_t h, uint32_t* pixels, int32_t,
                                              int32_t* out_w, int32_t* out_h) {
    if (!s_gl_read) return 0;
    *out_w = w * s_scale;
    *out_h = h * s_scale;
    return fill(pixels, *out_w * 4, *out_w, *out_h);
}

void fake_picture_set_presenting(int on) {
    s_presenting = on;
}

void fake_picture_present_done(int ok) {
    s_staged[0] = 0;
    s_wrote = ok;
    // Moves after the result is stored, so a caller that sees a new number reads the result
    // belonging to it.
    ++s_seq;
}

const char* fake_picture_staged_path(void) {
    return s_staged;
}

extern "C" void gpu_get_display_info(GpuDisplayInfo* info) {
    *info = s_display;
}

extern "C" void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Coordinates count from the display's corner: (0, 0) on the default display reads VRAM (16,
    // 8).
    fake_picture_vram_rgb(info->x + x, info->y + y, r, g, b);
}

extern "C" void gl_renderer_sync_cpu(void) {}
extern "C" void vk_renderer_sync_cpu(void) {}
extern "C" int vk_renderer_peek_gpu_copy(uint16_t*) {
    return 0;
}

extern "C" int present_shot_request(const char* name) {
    // A refusal keeps the earlier staged path. An accepted request cuts names longer than 511
    // characters and does not advance the sequence.
    if (!s_presenting) return 0;
    std::snprintf(s_staged, sizeof s_staged, "%s", name);
    return 1;
}

extern "C" uint32_t present_shot_seq(void) {
    return s_seq;
}

extern "C" int32_t present_shot_ok(void) {
    return s_wrote;
}
