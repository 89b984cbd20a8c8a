/*
 * Draws the untextured rectangles of GP0. gp0_exec_flat_rect picks one of two routes: a short one
 * that reads the packet directly while widescreen leaves rectangles alone, and one that passes
 * position and size through the widescreen hooks. On both routes the draw offset is added before
 * the draw-area test, and blending is set immediately before the draw.
 */
#include "runtime/gpu/gpu_rects.h"

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_exec.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"

// Bits 3-4 choose the size. The variable size 0 would also yield 16, so callers sort it out first.
extern "C" int gpu_fixed_rect_size(uint32_t op) {
    switch ((op >> 3) & 3) {
        case 1:
            return 1;
        case 2:
            return 8;
        default:
            return 16;
    }
}

namespace {

constexpr uint32_t kMaxWidth = 1023;
constexpr uint32_t kMaxHeight = 511;
constexpr int kNativeWideMode = 2;

int display_height() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // A picture height of 0 counts as 240 lines, so the full-display test always has a real height
    // to compare with.
    return info.picture_height != 0 ? info.picture_height : 240;
}

int blend_bit() {
    return static_cast<int>((g_gpu.gp0_cmd_buf[0] >> 25) & 1);
}
int semi_mode() {
    return static_cast<int>(g_gpu.semi_transparency);
}

void draw(int x, int y, int w, int h, uint16_t colour) {
    gr_set_semi_transparency(blend_bit(), semi_mode());
    gr_draw_flat_rect(x, y, w, h, colour);
}

// The test gets coordinates without the draw offset, which is added only for the draw. The
// rectangle is drawn opaque with the wide target switched off, and ws_nw_sync_target has to follow
// so that later draws do not inherit that state.
bool divider(int x, int y, int w, int h, uint16_t colour) {
    if (!ws_local_viewport_divider(x, y, x + w, y + h, colour, blend_bit())) return false;
    gr_wide_disable_target();
    gr_set_semi_transparency(0, semi_mode());
    gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, colour);
    ws_nw_sync_target();
    return true;
}

// A rectangle over the whole display also covers the native-wide margins.
void widen_full_display(int& x, int y, int& w, int h) {
    if (gpu_ws_mode() != kNativeWideMode || gpu_ws_present_native_43()) return;
    const int dx = gpu_ws_disp_x();
    // Anything short of the full display stays as it is. With the display at x 0, 320 wide, and an
    // offset of 53, a rectangle 0..320 becomes x -53 and width 426.
    if (x > dx || x + w < dx + ws_disp_w() || y > 0 || y + h < display_height()) return;
    const int o = ws_nw_offset();
    x -= o;
    w += 2 * o;
}

// Squeeze mode: about the packet's screen tag, else the automatic HUD
// transform.
void squeeze_variable(int& x, int& y, int& w, int& h) {
    if (w <= 0 || !gpu_ws_rect_squeeze_on()) return;
    int32_t anchor;
    if (gpu_ws_screen_tag(&anchor, nullptr, nullptr)) {
        x = gpu_ws_squeeze_about(x, anchor);
        w = gpu_ws_squeezed_width(w);
        return;
    }
    // The transform works on copies, so the rectangle is unchanged when it declines.
    int nx = x, ny = y, nw = w, nh = h;
    if (ws_auto_ui_transform_rect(&nx, &ny, &nw, &nh)) {
        x = nx;
        y = ny;
        w = nw;
        h = nh;
    }
}

int variable_width(uint32_t size) {
    return static_cast<int>((size & 0xFFFF) < 1024 ? (size & 0xFFFF) : kMaxWidth);
}
int variable_height(uint32_t size) {
    return static_cast<int>((size >> 16) <= kMaxHeight ? (size >> 16) : kMaxHeight);
}

// The order matters: the divider test needs the packet's own rectangle, widening and squeezing
// work in coordinates without the draw offset, and the HUD shift takes the x and width they leave
// behind.
void exec_variable(uint16_t colour) {
    int x, y;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    const uint32_t size = g_gpu.gp0_cmd_buf[2];
    int w = variable_width(size);
    int h = variable_height(size);
    if (divider(x, y, w, h, colour)) return;
    widen_full_display(x, y, w, h);
    squeeze_variable(x, y, w, h);
    x += ws_nw_hud_shift(x, w) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (draw_area_out_rect(x, y, w, h)) return;
    draw(x, y, w, h, colour);
}

// Both bounds are inclusive, so a single pixel on the edge is drawn.
bool point_outside(int x, int y) {
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return x < left || x > right || y < g_gpu.draw_area_top || y > g_gpu.draw_area_bottom;
}

void exec_fixed(uint32_t op, uint16_t colour) {
    const int s = gpu_fixed_rect_size(op);
    int x, y, w, h;
    gpu_fixed_rect_place(op, &x, &y, &w, &h);
    // 16 x 16 tiles are left to the back end's own clipping.
    if (s == 1 && point_outside(x, y)) return;
    if (s == 8 && draw_area_out_rect(x, y, w, h)) return;
    draw(x, y, w, h, colour);
}

// With the widescreen layer leaving rectangles alone, every hook above
// answers no: the vertex is the packet's 11-bit one moved by the draw offset,
// the size is the packet's, and the draw area keeps its own x bounds. The
// same tests and the same draw, without asking each hook.
void exec_untouched(uint32_t op, uint16_t colour) {
    const uint32_t v = g_gpu.gp0_cmd_buf[1];
    const int x = gpu_sign_extend11(v) + g_gpu.draw_offset_x;
    const int y = gpu_sign_extend11(v >> 16) + g_gpu.draw_offset_y;
    const int left = g_gpu.draw_area_left, right = g_gpu.draw_area_right;
    const int top = g_gpu.draw_area_top, bottom = g_gpu.draw_area_bottom;
    int w, h;
    if (((op >> 3) & 3) == 0) {
        const uint32_t size = g_gpu.gp0_cmd_buf[2];
        w = variable_width(size);
        h = variable_height(size);
        if (gpu_rect_outside(x, y, w, h, left, right, top, bottom)) return;
    } else {
        // Sizes 1 and 8 are tested below; 16 goes to the back end untested, as in exec_fixed.
        w = h = gpu_fixed_rect_size(op);
        if (w == 1 && (x < left || x > right || y < top || y > bottom)) return;
        if (w == 8 && gpu_rect_outside(x, y, w, h, left, right, top, bottom)) return;
    }
    draw(x, y, w, h, colour);
}

}  // namespace

extern "C" void gpu_fixed_rect_place(uint32_t op, int* x_out, int* y_out, int* w_out, int* h_out) {
    const int s = gpu_fixed_rect_size(op);
    int x, y;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    int w = s, h = s;
    int tx = x, ty = y, th = s;
    // The transform is called for single pixels too, but its result is used only for 8 and 16. A
    // returned width of 0 keeps the packet's size.
    const int tw = ws_sprt_fixed_transform(&tx, &ty, s, &th);
    if (s != 1) {
        x = tx;
        y = ty;
        w = tw == 0 ? s : tw;
        h = th;
    }
    // The shift is taken from the transformed x but the original size s, and the draw offset comes
    // last.
    x += ws_nw_hud_shift(x, s) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    *x_out = x;
    *y_out = y;
    *w_out = w;
    *h_out = h;
}

namespace {
// Out of line, so that the untouched rectangle needs no frame.
[[gnu::noinline]] void exec_hooked(uint32_t op, uint16_t colour) {
    // Size code 0 means the packet carries its own size word.
    if (((op >> 3) & 3) == 0)
        exec_variable(colour);
    else
        exec_fixed(op, colour);
}
}  // namespace

extern "C" void gp0_exec_flat_rect(uint32_t op) {
    const uint16_t colour = gpu_colour15(g_gpu.gp0_cmd_buf[0]);
    if (gpu_ws_rects_untouched())
        exec_untouched(op, colour);
    else
        exec_hooked(op, colour);
}
