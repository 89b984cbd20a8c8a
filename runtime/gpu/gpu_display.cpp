/*
 * Turns the display registers in g_gpu into a picture: gpu_get_display_info works out position and
 * size, and the pixel and row functions then read VRAM through that info. 15-bit pixels pass
 * through an optional colour table, which is built on first use after a kind change, and 24-bit
 * pixels are read as packed bytes. Uploads and copies report here, so that rows a streaming movie
 * has not written yet can be shown black. The rest passes single registers on to other code.
 */
#include "runtime/gpu/gpu_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu_colour.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_state.h"

namespace {

struct VideoStandard {
    int lo;   // first visible line
    int hi;   // visible line bound
    int fh;   // standard frame height
    int mid;  // centre reference
};

constexpr VideoStandard kNtsc = {16, 256, 240, 272};
constexpr VideoStandard kPal = {20, 308, 288, 326};

constexpr int kHresLut[4] = {256, 320, 512, 640};
// GPU cycles per pixel, indexed by hres1 like the widths above, so the two tables must keep the
// same order.
constexpr int kCycLut[4] = {10, 8, 5, 4};
constexpr int kHres2Width = 368;
constexpr int kHres2Cycles = 7;
constexpr int kRowBytes = 2048;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr unsigned kMovieFrames = 10;

// init is 0 when the table must be rebuilt. A null lut with init set means that colours are just
// widened to 8 bits.
struct ScreenTable {
    int kind_cfg;
    int init;
    ColorLut* lut;
};

ScreenTable s_screen = {0, 0, nullptr};

struct VerticalPlacement {
    int picture, frame, border, skip, centre;
};

// Places the visible lines within the frame. NTSC with y1 = 24 and y2 = 232 gives 208 lines, a
// border of 8 and a centre of (24 + 232 - 272) / 2 = -8. In 24-bit mode that is a 208-line picture
// at row 8 of a 240-line frame; in 15-bit mode the frame is the 208 lines themselves.
VerticalPlacement vertical_placement() {
    const VideoStandard& st = g_gpu.video_mode ? kPal : kNtsc;
    const int y1 = static_cast<int>(g_gpu.v_display_y1);
    const int y2 = static_cast<int>(g_gpu.v_display_y2);
    const bool vres = g_gpu.vres != 0;
    const bool depth24 = g_gpu.display_depth != 0;
    const int fh = vres ? 2 * st.fh : st.fh;
    // An empty or reversed range falls back to a full default height, for both video standards
    // alike.
    if (y1 >= y2) return {vres ? 480 : 240, vres ? 480 : 240, 0, 0, 0};
    const int top = std::clamp(y1, st.lo, st.hi);
    const int bottom = std::min(y2, st.hi);
    if (y2 < st.lo || bottom <= top) return {0, depth24 ? fh : 0, 0, 0, 0};
    int lines = bottom - top;
    int border = top - st.lo;
    // Lines above the first visible one are cut off, and their count is the number of source rows
    // to pass over: y1 = 10 on NTSC gives 6.
    int skip = y1 < st.lo ? st.lo - y1 : 0;
    int centre = (top + bottom - st.mid) / 2;
    if (vres) {
        lines *= 2;
        border *= 2;
        skip *= 2;
        centre *= 2;
    }
    if (!depth24) {
        // VRAM has 512 rows, so a doubled PAL range of up to 576 lines is capped there.
        const int h = std::min(lines, 512);
        return {h, h, 0, 0, centre};
    }
    VerticalPlacement p{0, fh, std::min(border, fh), skip, centre};
    if (border < fh) p.picture = std::min(lines, fh - p.border);
    // Cropping shrinks the frame to the picture and drops the border; the skipped rows still
    // apply.
    if (g_gpu.d24_crop && p.picture != 0) {
        p.frame = p.picture;
        p.border = 0;
    }
    return p;
}

void rebuild_screen_table() {
    // Set before the work, so that a kind without a table is not tried again for each pixel.
    s_screen.init = 1;
    color_lut_destroy(s_screen.lut);
    s_screen.lut = nullptr;
    // The environment is applied to a local copy, so kind_cfg keeps the configured value for the
    // comparison in gpu_set_screen_kind.
    int32_t kind = s_screen.kind_cfg;
    // Read at every rebuild so that a changed variable takes effect with the
    // next kind change.
    if (const char* name = std::getenv("PSX_SCREEN")) screen_kind_from_name(name, &kind);
    if (kind == 0) return;
    const ColorLutParams params = {kind, -1.0, 0};
    s_screen.lut = color_lut_create(&params);
    // A table that changes nothing is dropped, which leaves the cheaper direct expansion in
    // read_pixel.
    if (s_screen.lut && color_lut_is_passthrough(s_screen.lut)) {
        color_lut_destroy(s_screen.lut);
        s_screen.lut = nullptr;
    }
}

uint8_t expand5(uint32_t c) {
    // Repeating the top bits in the low ones makes the range reach both ends: 31 becomes 255, and
    // 16 becomes 132.
    return static_cast<uint8_t>((c << 3) | (c >> 2));
}

void read_pixel(const uint16_t* vram, const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                uint8_t* b) {
    const int row = (info->y + y) & 511;
    if (info->depth24) {
        const int o = 3 * x + 2 * (info->x & 1023);
        // A 24-bit pixel that would run past the end of its VRAM row is black and does not
        // continue in the next row. From column 0, pixel 681 ends at byte 2045 and still fits,
        // pixel 682 does not.
        if (o + 2 >= kRowBytes) {
            *r = *g = *b = 0;
            return;
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(vram + row * kVramWidth);
        *r = bytes[o];
        *g = bytes[o + 1];
        *b = bytes[o + 2];
        return;
    }
    // 15-bit columns wrap within the same row instead.
    const uint16_t v = vram[row * kVramWidth + ((info->x + x) & 1023)];
    if (!s_screen.init) rebuild_screen_table();
    if (s_screen.lut) {
        color_lut_map555(s_screen.lut, v, r, g, b);
        return;
    }
    *r = expand5(v & 31);
    *g = expand5((v >> 5) & 31);
    *b = expand5((v >> 10) & 31);
}

// While a movie streams, rows it has not written yet hold the previous
// frame's leftovers: they are flagged per upload and shown black until then.
void refresh_streaming_state() {
    const int active = mdec_recently_active(kMovieFrames);
    if (active) {
        // The flags are cleared only when streaming begins; clearing them on later calls would
        // black out rows already received.
        if (!g_gpu.d24_streaming) std::memset(g_gpu.d24_rows, 0, sizeof(g_gpu.d24_rows));
        g_gpu.d24_streaming = active;
    } else {
        g_gpu.d24_streaming = 0;
    }
}

// Whole 24-bit pixels between x0 and the right edge of the uploads, at 2 bytes per VRAM column and
// 3 per pixel: 480 columns hold 320 pixels. Returns -1 when not even one fits, and the callers
// treat that differently.
int depth24_span_limit(int x0, int limit) {
    const int d = g_gpu.d24_upload_x1 - x0;
    if (d > 0 && 2 * d > 3) return std::min(limit, 2 * d / 3);
    return -1;
}

}  // namespace

extern "C" int gpu_display_width(void) {
    int nominal;
    int cycles;
    if (g_gpu.hres2) {
        nominal = kHres2Width;
        cycles = kHres2Cycles;
    } else {
        nominal = kHresLut[g_gpu.hres1 & 3];
        cycles = kCycLut[g_gpu.hres1 & 3];
    }
    if (g_gpu.h_display_x1 < g_gpu.h_display_x2) {
        // Adding 2 and clearing the low two bits rounds to a multiple of 4. A range of 2560 cycles
        // at 8 per pixel gives 320. The nominal width is used only when the range is empty.
        const int n = ((static_cast<int>(g_gpu.h_display_x2 - g_gpu.h_display_x1) / cycles) + 2) & ~3;
        return n == 0 ? 4 : std::min(n, 640);
    }
    return std::min(nominal, 640);
}

extern "C" void gpu_get_display_info(GpuDisplayInfo* info) {
    const VerticalPlacement p = vertical_placement();
    info->x = static_cast<int32_t>(g_gpu.display_area_x);
    info->y = static_cast<int32_t>(g_gpu.display_area_y);
    info->width = gpu_display_width();
    info->picture_height = p.picture;
    info->frame_height = p.frame;
    info->top_border = p.border;
    info->skipped_rows = p.skip;
    info->centre_offset = p.centre;
    info->depth24 = static_cast<int32_t>(g_gpu.display_depth & 1);
    info->display_disabled = static_cast<int32_t>(g_gpu.display_disabled & 1);
}

extern "C" void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                                      uint8_t* b) {
    read_pixel(g_gpu.vram, info, x, y, r, g, b);
}

// Takes the pixels from a copy of VRAM, which must have the full 512-row layout because rows wrap.
// The colour table is still the current one.
extern "C" void gpu_display_pixel_rgb_in(const uint16_t* vram_copy, const GpuDisplayInfo* info, int x, int y,
                                         uint8_t* r, uint8_t* g, uint8_t* b) {
    read_pixel(vram_copy, info, x, y, r, g, b);
}

extern "C" uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
    uint8_t r, g, b;
    read_pixel(g_gpu.vram, info, x, y, &r, &g, &b);
    return kOpaqueBlack | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

extern "C" void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int width) {
    const int vram_row = (row + info->y) & 511;
    refresh_streaming_state();
    const bool shown = !g_gpu.d24_streaming || g_gpu.d24_rows[vram_row];
    const int x0 = info->x & 1023;
    int n = 0;
    // Counts the pixels whose three bytes fit in the row: 682 from column 0, 1 from column 1022.
    // Column 1023 is excluded first, as its 2 bytes hold no pixel but the truncating division
    // would still give 1.
    if (shown && x0 != 1023) n = std::min(width, (2045 - 2 * x0) / 3 + 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(g_gpu.vram + vram_row * kVramWidth) + 2 * x0;
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = bytes + 3 * i;
        out[i] = kOpaqueBlack | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    for (int i = std::max(n, 0); i < width; ++i) out[i] = kOpaqueBlack;
}

extern "C" int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* image, int width,
                                         int right_crop) {
    if (!image || !info || width <= 0 || info->frame_height <= 0) return 0;
    // Blackens the whole frame first, so the borders need no further work. image must have room
    // for width * frame_height pixels.
    for (int i = 0; i < width * info->frame_height; ++i) image[i] = kOpaqueBlack;
    if (info->top_border >= info->frame_height) return 0;
    const int count = std::min(info->picture_height, info->frame_height - info->top_border);
    for (int i = 0; i < count; ++i) {
        gpu_depth24_present_row(info, i + info->skipped_rows, image + (info->top_border + i) * width, width);
    }
    // The right side is left alone when no crop is asked for, or when the image is too narrow to
    // trim.
    if (std::max(right_crop, 7) >= width || (right_crop == 0 && !g_gpu.d24_crop)) return count;
    int blank_from = width - right_crop;
    if (info->depth24) {
        // The huge limit leaves the span uncut, since the width is compared below. Columns right
        // of the uploads can hold unrelated VRAM data, so blanking starts at whichever edge comes
        // first.
        const int limit = depth24_span_limit(info->x & 1023, 1 << 30);
        if (limit >= 0 && limit < width) blank_from = std::min(blank_from, limit);
    }
    for (int i = 0; i < count; ++i) {
        uint32_t* row = image + (info->top_border + i) * width;
        for (int x = std::max(blank_from, 0); x < width; ++x) row[x] = kOpaqueBlack;
    }
    return count;
}

extern "C" int gpu_depth24_rgb_limit(int x, int count) {
    if (!g_gpu.display_depth || count == 0) return count;
    const int limit = depth24_span_limit(x & 1023, count);
    // Without a usable span no pixel is offered, whereas gpu_depth24_stage_scanout ignores the
    // same -1.
    return limit >= 0 ? limit : 0;
}

extern "C" void gpu_depth24_upload_span_reset(void) {
    // The edge otherwise only grows, so this is what lets a narrower picture take effect.
    g_gpu.d24_upload_x1 = 0;
}

extern "C" int gpu_depth24_present_hold_tick(void) {
    return g_gpu.d24_present_skip;
}

extern "C" void gpu_depth24_on_savestate_loaded(void) {
    g_gpu.d24_present_hold = 0;
    g_gpu.d24_present_skip = 0;
    // With streaming off, the next sign of movie activity starts again with cleared row flags.
    g_gpu.d24_streaming = 0;
    std::memset(g_gpu.d24_rows, 0, sizeof(g_gpu.d24_rows));
}

extern "C" void gpu_set_depth24_crop_to_picture(int on) {
    g_gpu.d24_crop = on ? 1 : 0;
}
extern "C" int gpu_depth24_crop_to_picture(void) {
    return g_gpu.d24_crop;
}

extern "C" void depth24_note_copy(int source_y, int destination_y, int rows) {
    if (!g_gpu.display_depth) return;
    refresh_streaming_state();
    if (!g_gpu.d24_streaming) return;
    const int n = std::min(rows, 512);
    uint8_t source_flags[kVramHeight];
    // The flags are copied out first because the two ranges may overlap. Copying rows 0..9 to
    // 1..10 in place would let the flag of row 0 spread to all of them.
    for (int j = 0; j < n; ++j) source_flags[j] = g_gpu.d24_rows[(source_y + j) & 511];
    for (int j = 0; j < n; ++j) {
        if (source_flags[j]) g_gpu.d24_rows[(destination_y + j) & 511] = 1;
    }
}

extern "C" void gpu_depth24_note_upload(int x, int y, int width, int height) {
    const int active = mdec_recently_active(kMovieFrames);
    if (active) {
        // Clearing has to come before the rows are flagged below, or the first upload of a movie
        // would lose its own flags.
        if (!g_gpu.d24_streaming) std::memset(g_gpu.d24_rows, 0, sizeof(g_gpu.d24_rows));
        g_gpu.d24_streaming = active;
        for (int i = 0; i < height; ++i) g_gpu.d24_rows[(y + i) & 511] = 1;
    } else {
        g_gpu.d24_streaming = 0;
    }
    // The right edge is not moved while a present hold is running.
    if (width > 0 && g_gpu.d24_present_hold <= 0) {
        g_gpu.d24_upload_x1 = std::max(g_gpu.d24_upload_x1, std::min(x + width, 1024));
    }
}

extern "C" void gpu_set_screen_kind(int kind) {
    if (kind >= 4 || kind < 0) kind = 0;
    if (kind == s_screen.kind_cfg) return;
    s_screen.kind_cfg = kind;
    // Only marks the table as stale. The next 15-bit pixel rebuilds it and reads PSX_SCREEN again
    // at that point.
    s_screen.init = 0;
}

extern "C" int gpu_display_is_depth24(void) {
    return static_cast<int>(g_gpu.display_depth & 1);
}
extern "C" int gpu_video_standard_is_pal(void) {
    return static_cast<int>(g_gpu.video_mode & 1);
}
extern "C" int gpu_display_is_interlaced(void) {
    return static_cast<int>(g_gpu.vertical_interlace & 1);
}

// Parity of the VRAM rows left undrawn, or -1 when all rows are drawn.
extern "C" int gpu_raster_skipped_row(void) {
    if (!g_gpu.vertical_interlace || !g_gpu.vres || g_gpu.draw_to_display) return -1;
    return static_cast<int>((g_gpu.display_area_y + g_gpu.interlace_field) & 1);
}

extern "C" uint16_t* gpu_get_vram_ptr(void) {
    return g_gpu.vram;
}
extern "C" uint32_t gpu_get_vram_bytes(void) {
    return sizeof(g_gpu.vram);
}

extern "C" void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2) {
    if (x1) *x1 = static_cast<int>(g_gpu.h_display_x1);
    if (x2) *x2 = static_cast<int>(g_gpu.h_display_x2);
    if (y1) *y1 = static_cast<int>(g_gpu.v_display_y1);
    if (y2) *y2 = static_cast<int>(g_gpu.v_display_y2);
    if (hres1) *hres1 = static_cast<int>(g_gpu.hres1);
    if (hres2) *hres2 = static_cast<int>(g_gpu.hres2);
}

extern "C" void gpu_observer_video_state(uint32_t record[5]) {
    // From bit 0 up: two bits of hres1, then vres, video_mode, display_depth, vertical_interlace
    // and hres2. PAL with hres1 = 1 and the rest 0 gives 1 | 8 = 9.
    record[0] = (g_gpu.hres1 & 3) | ((g_gpu.vres & 1) << 2) | ((g_gpu.video_mode & 1) << 3) |
                ((g_gpu.display_depth & 1) << 4) | ((g_gpu.vertical_interlace & 1) << 5) |
                ((g_gpu.hres2 & 1) << 6);
    record[1] = g_gpu.v_display_y1;
    record[2] = g_gpu.v_display_y2;
    record[3] = g_gpu.interlace_field;
    record[4] = g_gpu.lcf;
}
