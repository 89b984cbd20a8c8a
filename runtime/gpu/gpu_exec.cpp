/*
 * Runs a completed GP0 packet out of g_gpu.gp0_cmd_buf. gp0_execute_command does the bookkeeping
 * and the widescreen hooks, then gp0_dispatch_command looks up the opcode, the top byte of word 0,
 * in a table built at compile time and calls a handler here or in the polygon, rectangle and
 * sprite code. Environment commands change no pixels: they store fields in g_gpu, and most of them
 * also hand the value to the renderer, so their order relative to draws matters. Lines are
 * decoded, moved by the draw offset and rejected here before the renderer sees them.
 */
#include "runtime/gpu/gpu_exec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_polygons.h"
#include "runtime/gpu/gpu_rects.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_sprites.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/machine/fatal.h"

namespace {

constexpr int kHaltTextBytes = 96;

struct BackgroundPhase {
    uint64_t frame;
    int over;
};

// The frame starts at all ones so that the first packet takes the new-frame branch of
// track_background_phase, even in frame 0.
BackgroundPhase s_bg_phase = {~uint64_t(0), 0};

// Polygons, lines and rectangles. Polylines lie in this range too, but the word collector draws
// and counts those itself without building a packet.
bool is_drawing_primitive(uint32_t op) {
    return op >= 0x20 && op <= 0x7F;
}

// Kept out of line and cold so that the text buffer adds nothing to the dispatcher's frame. The
// longest message is 52 characters, well inside the buffer.
[[noreturn, gnu::noinline, gnu::cold]] void halt_unimplemented(uint32_t op) {
    char text[kHaltTextBytes];
    std::snprintf(text, sizeof(text), "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op,
                  g_gpu.gp0_cmd_buf[0]);
    psx_fatal_halt(text);
}

// Vertex word indices of a polygon packet, by opcode bits.
int polygon_vertex_count(uint32_t op) {
    // Bit 3 makes the polygon a quad.
    return (op & 0x08) ? 4 : 3;
}
// Words from one vertex position to the next: the position itself, one more for texture
// coordinates (bit 2) and one more for a colour (bit 4). For 0x3C that is 3, so the four positions
// sit at words 1, 4, 7 and 10 of a 12-word packet. The first colour shares word 0 with the opcode,
// which is why positions start at word 1.
int polygon_vertex_stride(uint32_t op) {
    return ((op & 0x04) ? 2 : 1) + ((op & 0x10) ? 1 : 0);
}

// A vertex's x as parse_vertex reads it. Quiet hooks mean a mode other than
// native-wide, where no packet keeps a 16-bit x.
int vertex_x(uint32_t word) {
    if (gpu_ws_packet_hooks_quiet) return gpu_sign_extend11(word);
    int x, y;
    parse_vertex(word, &x, &y);
    return x;
}

// A line or rectangle only counts in the census; its vertex would be read
// for nothing (reading one only fills the packet's wide-x memo). Asked
// before the call, so that a packet with nothing to note makes none.
bool census_or_offscreen_note(uint32_t op) {
    // Expects an opcode that is already known to be a drawing primitive; 0x02 would pass the first
    // test as well.
    return op < 0x40 || ws_census_on;
}

// Finds the x extent of a polygon before the draw offset is applied. For a line or rectangle the
// extent collapses to the first vertex, since their other words are not laid out like a polygon's.
[[gnu::noinline]] void note_census_and_offscreen(uint32_t op) {
    const bool polygon = op < 0x40;
    const int x0 = vertex_x(g_gpu.gp0_cmd_buf[1]);
    const int y0 = gpu_sign_extend11(g_gpu.gp0_cmd_buf[1] >> 16);
    int x_min = x0;
    int x_max = x0;
    if (polygon) {
        const int stride = polygon_vertex_stride(op);
        for (int v = 1; v < polygon_vertex_count(op); ++v) {
            const int x = vertex_x(g_gpu.gp0_cmd_buf[1 + v * stride]);
            x_min = std::min(x_min, x);
            x_max = std::max(x_max, x);
        }
    }
    if (ws_census_on) gpu_ws_census_note(op, x0, y0, x_min, x_max);
    // Only untagged polygons feed the x range, while the census above takes tagged ones as well.
    if (polygon && !psx_ws_prim_is_tagged()) gpu_ws_note_polygon_x_range(x_min, x_max);
}

// Sorts a packet into one class counter. Opcodes outside these ranges, such as 0x03 or 0xE0, show
// up only in gp0_opcode_count.
[[gnu::always_inline]] inline void count_command(uint32_t op) {
    if (is_drawing_primitive(op))
        ++gp0_draw_count;
    else if (op <= 0x01)
        ++gp0_nop_count;
    else if (op == 0x02)
        ++gp0_fill_count;
    else if (op >= 0x80 && op <= 0xDF)
        ++gp0_copy_count;
    else if (op >= 0xE1 && op <= 0xE6)
        ++gp0_env_count;
}

// Unpacks the draw mode. The low bits 0x245, for example, give texpage_x 5, texpage_y 0,
// semi-transparency mode 2, texpage_colors 0 and dithering on. Only dithering goes to the renderer
// at once; the semi-transparency mode is passed along with each line that is drawn.
void exec_draw_mode(uint32_t w) {
    g_gpu.texpage_x = w & 0xF;
    g_gpu.texpage_y = (w >> 4) & 1;
    g_gpu.semi_transparency = (w >> 5) & 3;
    g_gpu.texpage_colors = (w >> 7) & 3;
    g_gpu.dither_enabled = (w >> 9) & 1;
    gr_set_dither(static_cast<int>(g_gpu.dither_enabled));
    // Bit 11 would disable texturing on hardware with that debug feature
    // unlocked; a retail console ignores it.
    g_gpu.texture_disable = 0;
    g_gpu.draw_to_display = (w >> 10) & 1;
}

// Runs after either corner changes, so between an 0xE3 and the 0xE4 that follows it the renderer
// holds the new top left with the old bottom right. The widescreen target is synced last, once the
// renderer has the area.
void push_draw_area() {
    split_trace_note_draw_area();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                     g_gpu.draw_area_bottom);
    ws_nw_sync_target();
}

// Both offsets are signed 11-bit fields, x in bits 0 to 10 and y in bits 11 to 21. A y offset of
// 240 arrives as 0x78000, and an x field of 0x7FF means -1.
void exec_draw_offset(uint32_t w) {
    g_gpu.draw_offset_x = gpu_sign_extend11(w);
    g_gpu.draw_offset_y = gpu_sign_extend11(w >> 11);
    // The y range and the count take in each offset command, including one that repeats the
    // current value.
    g_doff_min_this = std::min(g_doff_min_this, g_gpu.draw_offset_y);
    g_doff_max_this = std::max(g_doff_max_this, g_gpu.draw_offset_y);
    ++g_doff_cnt_this;
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
}

[[gnu::noinline]] void exec_environment(uint32_t op, uint32_t w) {
    switch (op) {
        case 0xE1:
            exec_draw_mode(w);
            break;
        case 0xE2:
            // Stored as the raw 20-bit field; the renderer gets the same packed value and does the
            // unpacking.
            g_gpu.texture_window_value = w & 0xFFFFF;
            gr_set_texture_window(g_gpu.texture_window_value);
            break;
        case 0xE3:
            g_gpu.draw_area_left = static_cast<int32_t>(w & 0x3FF);
            g_gpu.draw_area_top = static_cast<int32_t>((w >> 10) & 0x3FF);
            push_draw_area();
            gpu_timeline_note(3, g_gpu.draw_area_left, g_gpu.draw_area_top);
            break;
        case 0xE4:
            g_gpu.draw_area_right = static_cast<int32_t>(w & 0x3FF);
            g_gpu.draw_area_bottom = static_cast<int32_t>((w >> 10) & 0x3FF);
            push_draw_area();
            break;
        case 0xE5:
            exec_draw_offset(w);
            break;
        case 0xE6:
            // Bit 0 forces the mask bit on written pixels and bit 1 protects pixels that already
            // have it. Both are kept in g_gpu as well as sent to the renderer, because CPU-to-VRAM
            // uploads apply them pixel by pixel without going through a renderer draw.
            g_gpu.set_mask_bit = w & 1;
            g_gpu.check_mask_bit = (w >> 1) & 1;
            gr_set_mask_bits(static_cast<int>(g_gpu.set_mask_bit), static_cast<int>(g_gpu.check_mask_bit));
            break;
        default:
            break;
    }
}

// Exact match on the left edge: a fill that starts inside a known buffer but not at its base does
// not count.
bool is_known_frame_buffer(int x) {
    for (int i = 0; i < g_gpu.ws_fb_n; ++i) {
        if (g_gpu.ws_fb_base[i] == x) return true;
    }
    return false;
}

// Fills work in 16-pixel columns and use VRAM coordinates directly, so neither the draw offset nor
// the draw area is applied here.
[[gnu::noinline]] void exec_fill() {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const uint32_t w1 = g_gpu.gp0_cmd_buf[1];
    const uint32_t w2 = g_gpu.gp0_cmd_buf[2];
    const uint16_t colour = gpu_colour15(w0);
    // The mask rounds x down to a multiple of 16: 0x13 becomes 0x10.
    const int x = static_cast<int>(w1 & 0x3F0);
    const int y = static_cast<int>((w1 >> 16) & 0x1FF);
    // Width rounds up to a multiple of 16, so 1 becomes 16 and 0x3F1 becomes 1024. Zero stays zero
    // and does not mean full width, unlike in a VRAM copy.
    const int width = static_cast<int>(((w2 & 0x3FF) + 15) & ~15u);
    const int height = static_cast<int>((w2 >> 16) & 0x1FF);
    gr_fill_rect(x, y, width, height, colour);
    // Packs position and size as y or height in the high half and x or width in the low half. The
    // rounded width needs at most bit 10, so it cannot run into the height.
    gpu_timeline_note(9, static_cast<int32_t>(w1 & 0x01FF03F0),
                      static_cast<int32_t>(width | (w2 & 0x01FF0000)));
    // A fill that clears a frame buffer must also clear the wide surface, or the extra columns
    // would keep the previous picture. Only the left edge and the rows are passed, not the
    // packet's width.
    if (gpu_ws_mode() == 2 && !gpu_ws_present_native_43() &&
        (is_known_frame_buffer(x) || gpu_ws_fill_clears_wide(x))) {
        gr_wide_clear(x, y, height, colour);
    }
}

[[gnu::noinline]] void exec_copy() {
    const uint32_t w1 = g_gpu.gp0_cmd_buf[1];
    const uint32_t w2 = g_gpu.gp0_cmd_buf[2];
    const uint32_t w3 = g_gpu.gp0_cmd_buf[3];
    const int sx = static_cast<int>(w1 & 0x3FF);
    const int sy = static_cast<int>((w1 >> 16) & 0x1FF);
    const int dx = static_cast<int>(w2 & 0x3FF);
    const int dy = static_cast<int>((w2 >> 16) & 0x1FF);
    int width = static_cast<int>(w3 & 0x3FF);
    int height = static_cast<int>((w3 >> 16) & 0x1FF);
    // A zero size means the full extent: 1024 columns or 512 rows. Without this, a whole-VRAM copy
    // would move nothing.
    if (width == 0) width = 1024;
    if (height == 0) height = 512;
    gr_copy_rect(sx, sy, dx, dy, width, height);
    // Reported after the pixels have moved, and by rows only; the columns of the copy are not
    // passed on.
    depth24_note_copy(sy, dy, height);
}

// Compares the line's bounding box with inclusive bounds, so a line that just touches an edge is
// kept. A diagonal can pass this test and still miss the area, which leaves the final clipping to
// the renderer.
bool line_outside_of(int xa, int ya, int xb, int yb, int left, int right) {
    return left > std::max(xa, xb) || std::min(xa, xb) > right || g_gpu.draw_area_top > std::max(ya, yb) ||
           std::min(ya, yb) > g_gpu.draw_area_bottom;
}

bool line_outside(int xa, int ya, int xb, int yb) {
    int left = g_gpu.draw_area_left;
    int right = g_gpu.draw_area_right;
    draw_area_host_x_bounds(&left, &right);
    return line_outside_of(xa, ya, xb, yb, left, right);
}

// A line may span at most 1023 columns and 511 rows. From x -511 to 512 is 1023 and is drawn; from
// -512 to 512 is 1024 and the whole line is dropped, not clipped. The draw offset moves both ends
// equally, so testing before it is added gives the same answer.
bool line_too_long(int x0, int y0, int x1, int y1) {
    return std::abs(x1 - x0) > 1023 || std::abs(y1 - y0) > 511;
}

// Outside native-wide mode every widescreen hook of a line passes: the x of
// a vertex is its 11-bit one, no line is a viewport divider, the HUD shift
// is 0 and the draw area keeps its own x bounds. A line's two vertices, at
// packet words a and b, moved by the draw offset; false when the line is
// too long or outside the draw area, as the hooked path rejects it.
bool quiet_line_ends(uint32_t a, uint32_t b, int* xa, int* ya, int* xb, int* yb) {
    const int x0 = gpu_sign_extend11(a), y0 = gpu_sign_extend11(a >> 16);
    const int x1 = gpu_sign_extend11(b), y1 = gpu_sign_extend11(b >> 16);
    // This return leaves the outputs unset, so callers must not use them after a false result.
    if (line_too_long(x0, y0, x1, y1)) return false;
    *xa = x0 + g_gpu.draw_offset_x;
    *ya = y0 + g_gpu.draw_offset_y;
    *xb = x1 + g_gpu.draw_offset_x;
    *yb = y1 + g_gpu.draw_offset_y;
    return !line_outside_of(*xa, *ya, *xb, *yb, g_gpu.draw_area_left, g_gpu.draw_area_right);
}

// Bit 25 of word 0 is opcode bit 1, which selects semi-transparency. Each rejection returns before
// any renderer state is set.
[[gnu::noinline]] void exec_mono_line() {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const uint16_t colour = gpu_colour15(w0);
    const int semi = static_cast<int>((w0 >> 25) & 1);
    // When the x bounds cannot widen, the shorter path gives the same line without the divider
    // test and the HUD shift.
    if (!gpu_ws_host_x_bounds_may_widen()) {
        int xa, ya, xb, yb;
        if (!quiet_line_ends(g_gpu.gp0_cmd_buf[1], g_gpu.gp0_cmd_buf[2], &xa, &ya, &xb, &yb)) return;
        gr_set_semi_transparency(semi, static_cast<int>(g_gpu.semi_transparency));
        gr_draw_line(xa, ya, xb, yb, colour);
        return;
    }
    int x0, y0, x1, y1;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x0, &y0);
    parse_vertex(g_gpu.gp0_cmd_buf[2], &x1, &y1);
    if (line_too_long(x0, y0, x1, y1)) return;
    const int ox = g_gpu.draw_offset_x;
    const int oy = g_gpu.draw_offset_y;
    // A vertical line may be the divider between split-screen views. It is described as a box one
    // pixel wide with exclusive far edges: x 160 from y 0 to 239 is passed as 160, 0, 161, 240. A
    // recognised divider is drawn opaque with the wide target off, and skips both the HUD shift
    // and the draw-area test.
    if (x0 == x1 &&
        ws_local_viewport_divider(x0, std::min(y0, y1), x0 + 1, std::max(y0, y1) + 1, colour, semi)) {
        gr_wide_disable_target();
        gr_set_semi_transparency(0, static_cast<int>(g_gpu.semi_transparency));
        gr_draw_line(x0 + ox, y0 + oy, x0 + ox, y1 + oy, colour);
        return;
    }
    // The shift works on x values before the draw offset is added, so the order of these steps
    // matters.
    int xs[2] = {x0, x1};
    ws_nw_hud_shift_vertices(xs, 2);
    const int xa = xs[0] + ox, ya = y0 + oy, xb = xs[1] + ox, yb = y1 + oy;
    if (line_outside(xa, ya, xb, yb)) return;
    gr_set_semi_transparency(semi, static_cast<int>(g_gpu.semi_transparency));
    gr_draw_line(xa, ya, xb, yb, colour);
}

// The colour and vertex words alternate: colour 0 with the opcode in word 0, vertex 0 in word 1,
// colour 1 in word 2 and vertex 1 in word 3. The steps follow the flat line, but no divider is
// looked for.
[[gnu::noinline]] void exec_shaded_line() {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const uint16_t c0 = gpu_colour15(w0);
    const uint16_t c1 = gpu_colour15(g_gpu.gp0_cmd_buf[2]);
    const int semi = static_cast<int>((w0 >> 25) & 1);
    if (!gpu_ws_host_x_bounds_may_widen()) {
        int xa, ya, xb, yb;
        if (!quiet_line_ends(g_gpu.gp0_cmd_buf[1], g_gpu.gp0_cmd_buf[3], &xa, &ya, &xb, &yb)) return;
        gr_set_semi_transparency(semi, static_cast<int>(g_gpu.semi_transparency));
        gr_draw_shaded_line(xa, ya, c0, xb, yb, c1);
        return;
    }
    int x0, y0, x1, y1;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x0, &y0);
    parse_vertex(g_gpu.gp0_cmd_buf[3], &x1, &y1);
    if (line_too_long(x0, y0, x1, y1)) return;
    int xs[2] = {x0, x1};
    ws_nw_hud_shift_vertices(xs, 2);
    const int xa = xs[0] + g_gpu.draw_offset_x, ya = y0 + g_gpu.draw_offset_y;
    const int xb = xs[1] + g_gpu.draw_offset_x, yb = y1 + g_gpu.draw_offset_y;
    if (line_outside(xa, ya, xb, yb)) return;
    gr_set_semi_transparency(semi, static_cast<int>(g_gpu.semi_transparency));
    gr_draw_shaded_line(xa, ya, c0, xb, yb, c1);
}

// Sees each packet, not only drawing ones, so the first packet of a new frame clears the phase
// whatever its opcode.
void track_background_phase(uint32_t op) {
    if (s_bg_phase.frame != s_frame_count) {
        s_bg_phase.frame = s_frame_count;
        s_bg_phase.over = 0;
    }
    // Opcodes 0x30 to 0x3F are the Gouraud-shaded polygons, textured or not.
    if (op >= 0x30 && op <= 0x3F) {
        s_bg_phase.over = 1;
        gpu_ws_note_gouraud_polygon();
    }
    ws_bg_phase_note(op);
}

}  // namespace

extern "C" void parse_vertex(uint32_t word, int* x, int* y) {
    *y = gpu_sign_extend11(word >> 16);
    // Native-wide packets may carry x as a full signed 16-bit value. A low half of 0x0500 then
    // reads as 1280, while the 11-bit reading gives -768. Only x can be wide; y keeps its 11 bits
    // in either case.
    if (gpu_ws_packet_wide_x())
        *x = static_cast<int16_t>(word & 0xFFFF);
    else
        *x = gpu_sign_extend11(word);
}

// Starts from the packet-set bounds and lets the widescreen code adjust them in place. Top and
// bottom have no such hook.
extern "C" void draw_area_host_x_bounds(int* left, int* right) {
    *left = g_gpu.draw_area_left;
    *right = g_gpu.draw_area_right;
    gpu_ws_host_x_bounds(left, right);
}

namespace {
// A bounding-box test with inclusive edges, like the one for lines: a triangle that only touches
// the area is kept.
int out_bbox(const int xs[3], const int ys[3], int left, int right) {
    return std::min({xs[0], xs[1], xs[2]}) > right || std::max({xs[0], xs[1], xs[2]}) < left ||
                   std::max({ys[0], ys[1], ys[2]}) < g_gpu.draw_area_top ||
                   std::min({ys[0], ys[1], ys[2]}) > g_gpu.draw_area_bottom
               ? 1
               : 0;
}

// Here x + w is the first column past the rectangle. With x 10, w 6 and left 16 the last pixel is
// column 15, so the rectangle is outside.
int out_rect(int x, int y, int w, int h, int left, int right) {
    return gpu_rect_outside(x, y, w, h, left, right, g_gpu.draw_area_top, g_gpu.draw_area_bottom) ? 1 : 0;
}

// The bounds widened: out of line, so that the usual test, which reads the
// draw area's own bounds, takes no address of a local and needs no frame.
__attribute__((noinline)) int out_bbox_widened(const int xs[3], const int ys[3]) {
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return out_bbox(xs, ys, left, right);
}

__attribute__((noinline)) int out_rect_widened(int x, int y, int w, int h) {
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return out_rect(x, y, w, h, left, right);
}
}  // namespace

// Compares coordinates with the draw area as they stand, so the draw offset must already be
// included.
extern "C" int draw_area_out_bbox(const int xs[3], const int ys[3]) {
    if (gpu_ws_host_x_bounds_may_widen()) return out_bbox_widened(xs, ys);
    return out_bbox(xs, ys, g_gpu.draw_area_left, g_gpu.draw_area_right);
}

// Also returns 1 for a width or height of zero or less, so callers need no separate test for empty
// rectangles.
extern "C" int draw_area_out_rect(int x, int y, int w, int h) {
    if (gpu_ws_host_x_bounds_may_widen()) return out_rect_widened(x, y, w, h);
    return out_rect(x, y, w, h, g_gpu.draw_area_left, g_gpu.draw_area_right);
}

// The oversized-triangle exception of native-wide projection correction does
// not apply while the widescreen engine is off.
extern "C" int gpu_triangle_rejected(const int xs[], const int ys[], int a, int b) {
    // Vertex 1 is part of the triangle in each call, and a and b choose the other two. For a quad,
    // 0 and 2 name the first half and 2 and 3 the second, so one half can be rejected while the
    // other is drawn.
    const int x_min = std::min({xs[a], xs[1], xs[b]});
    const int x_max = std::max({xs[a], xs[1], xs[b]});
    const int y_min = std::min({ys[a], ys[1], ys[b]});
    const int y_max = std::max({ys[a], ys[1], ys[b]});
    return (x_max - x_min <= 1023 && y_max - y_min <= 511) ? 0 : 1;
}

// Entry point for a collected packet. gpu_ws_packet_begin comes before anything that reads a
// vertex, because the wide-x decision is remembered per packet. The packet must be complete in the
// buffer, since handlers read its words without checking a length.
extern "C" void gp0_execute_command(void) {
    const uint32_t op = g_gpu.gp0_cmd_buf[0] >> 24;
    ++gp0_opcode_count[op];
    gpu_ws_packet_begin();
    track_background_phase(op);
    if (gpu_ws_packet_hooks_quiet) {
        // No view to set up, no backdrop grid to note and no HUD copy to
        // make: what those hooks do when asked is to pass.
        if (is_drawing_primitive(op) && census_or_offscreen_note(op)) note_census_and_offscreen(op);
        count_command(op);
        gp0_dispatch_command(static_cast<uint8_t>(op));
        return;
    }
    if (gpu_ws_view_active()) gpu_ws_exec_view_setup(op);
    if (is_drawing_primitive(op)) {
        if (census_or_offscreen_note(op)) note_census_and_offscreen(op);
        gpu_ws_bdx_note_packet(op);
    }
    // Counted before the copies below, so a HUD element drawn twice is still one command in the
    // statistics.
    count_command(op);
    if (gpu_ws_shared_ui_copy_wanted(op)) {
        // A HUD element shared by both split-screen halves is drawn once
        // centred in each half.
        for (int copy = 0; copy < 2; ++copy) {
            gpu_ws_set_shared_ui_copy(copy);
            gp0_dispatch_command(static_cast<uint8_t>(op));
        }
        // Back to -1, meaning no copy, so that the next packet is not placed as a half-screen
        // element.
        gpu_ws_set_shared_ui_copy(-1);
        return;
    }
    gp0_dispatch_command(static_cast<uint8_t>(op));
}

namespace {

// What executes an opcode, looked up once per packet.
enum class Gp0Handler : uint8_t {
    kNone,
    kFill,
    kUnimplemented,
    kTexturedQuad,
    kPolygon,
    kMonoLine,
    kShadedLine,
    kTexturedRect,
    kSprite,
    kFlatRect,
    kCopy,
    kCpuToVram,
    kVramToCpu,
    kEnvironment,
};

// The order of the tests carries meaning: 0x2C to 0x2F and 0x64 to 0x67 are picked out before the
// wider ranges that contain them.
constexpr Gp0Handler handler_of(uint32_t op) {
    if (op == 0x02) return Gp0Handler::kFill;
    // 0x48 to 0x4F and 0x58 to 0x5F are polylines. The word collector consumes them as a stream,
    // so one that arrives here as a packet stops the program.
    if (op == 0x1F || (op >= 0x48 && op <= 0x4F) || (op >= 0x58 && op <= 0x5F) || (op >= 0xF0 && op <= 0xFE))
        return Gp0Handler::kUnimplemented;
    if (op >= 0x2C && op <= 0x2F) return Gp0Handler::kTexturedQuad;
    if (op >= 0x20 && op <= 0x3F) return Gp0Handler::kPolygon;
    if (op >= 0x40 && op <= 0x47) return Gp0Handler::kMonoLine;
    if (op >= 0x50 && op <= 0x57) return Gp0Handler::kShadedLine;
    if (op >= 0x64 && op <= 0x67) return Gp0Handler::kTexturedRect;
    // Bit 2 marks a textured rectangle: 0x74 is a sprite and 0x68 a flat one.
    if (op >= 0x60 && op <= 0x7F) return (op & 0x04) ? Gp0Handler::kSprite : Gp0Handler::kFlatRect;
    if (op >= 0x80 && op <= 0x9F) return Gp0Handler::kCopy;
    if (op >= 0xA0 && op <= 0xBF) return Gp0Handler::kCpuToVram;
    if (op >= 0xC0 && op <= 0xDF) return Gp0Handler::kVramToCpu;
    if (op >= 0xE1 && op <= 0xE6) return Gp0Handler::kEnvironment;
    // The rest, such as 0x00, 0x03 and 0xE0, is accepted and does nothing.
    return Gp0Handler::kNone;
}

// Filled by the compiler for all 256 opcodes, so an 8-bit opcode cannot index past the end and the
// range tests cost nothing at run time.
struct HandlerTable {
    Gp0Handler h[256];
    constexpr HandlerTable() : h() {
        for (uint32_t op = 0; op < 256; ++op) h[op] = handler_of(op);
    }
};
constexpr HandlerTable kHandlers;

}  // namespace

extern "C" void gp0_dispatch_command(uint8_t op) {
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    switch (kHandlers.h[op]) {
        case Gp0Handler::kFill:
            exec_fill();
            break;
        case Gp0Handler::kUnimplemented:
            // Does not return, so no break is needed before the next case.
            halt_unimplemented(op);
        case Gp0Handler::kTexturedQuad:
            gp0_exec_textured_quad();
            break;
        case Gp0Handler::kPolygon:
            gp0_exec_polygon(op);
            break;
        case Gp0Handler::kMonoLine:
            exec_mono_line();
            break;
        case Gp0Handler::kShadedLine:
            exec_shaded_line();
            break;
        case Gp0Handler::kTexturedRect:
            gp0_exec_textured_rect();
            break;
        case Gp0Handler::kSprite:
            gp0_exec_textured_sprite(op);
            break;
        case Gp0Handler::kFlatRect:
            gp0_exec_flat_rect(op);
            break;
        case Gp0Handler::kCopy:
            exec_copy();
            break;
        case Gp0Handler::kCpuToVram:
            // Only opens the transfer. The pixels follow as later GP0 words, which the collector
            // writes to VRAM.
            gpu_gp0_start_cpu_to_vram(buf[1], buf[2]);
            break;
        case Gp0Handler::kVramToCpu:
            gpu_gp0_start_vram_to_cpu(buf[1], buf[2]);
            break;
        case Gp0Handler::kEnvironment:
            exec_environment(op, buf[0]);
            break;
        case Gp0Handler::kNone:
            break;
    }
}
