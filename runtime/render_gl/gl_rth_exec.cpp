// The render thread's execute callback: decodes each recorded command and
// runs the direct operation; presents are dropped as stale when two whole
// frames wait behind the one being executed.
#include <cstring>

#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/framegen/gl_fg.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_interp.h"
#include "runtime/render_gl/gl_present_thread.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide_ops.h"

// Each record enters through gl_rth_exec, which holds the gate while exec_record does the
// frame-cost and capture steps and publishes the record's flags. rth_dispatch then reads the
// payload word by word in the order it was recorded and calls the direct operation. Presents take
// a longer path, where present() may drop or hold them and rth_overlay_load points s_rth_ov into
// the payload. That overlay state is valid only while its record is being executed.
RthOverlay s_rth_ov = {};
uint64_t s_rth_presents = 0, s_rth_presents_stale = 0;

namespace {
// Set after a present was dropped as stale, so that the next one reaching that test is drawn.
// Without it a render thread that stays behind would never show a picture.
int32_t s_stale_skipped = 0;
// Size of the record being executed, kept here because rth_dispatch and present() receive only the
// payload pointer while fg_hold_end needs the length.
uint32_t s_payload_bytes = 0;

void (*s_exec_hook)(uint16_t opcode) = nullptr;

// Cursor over a payload whose values each fill four bytes. It knows neither types nor length, so
// the caller must read exactly what was recorded, in the same order. The memcpy calls avoid
// assumptions about alignment and aliasing.
struct Reader {
    const uint8_t* p;
    int32_t i32() {
        int32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    // Advances by a whole word and keeps the low 16 bits, matching the recorder, which widens
    // 16-bit values to 32.
    uint16_t u16() { return static_cast<uint16_t>(static_cast<uint32_t>(i32())); }
    uint32_t u32() { return static_cast<uint32_t>(i32()); }
    float f32() {
        float v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
};

void present_payload(uint16_t op, const uint8_t* payload) {
    const uint8_t* a = rth_overlay_load(payload);
    // Six words are copied for either opcode, although a wide present uses only the first four.
    // They start at byte 52 and end at 76, inside the 88-byte head.
    int32_t args[6];
    std::memcpy(args, a, sizeof args);
    if (op == RTH_PRESENT_VRAM) {
        gl_renderer_present_vram(args[0], args[1], args[2], args[3], args[4], args[5]);
    } else {
        gl_renderer_present_wide_fbo(args[0], args[1], args[2], args[3]);
    }
    // The plane pointers lead into this record's payload, so they must not be used as present
    // overlays once the command is finished.
    s_rth_ov.active = 0;
}

void present(uint16_t op, const uint8_t* payload) {
    int action = FG_PRESENT_NORMAL;
    // Frame generation decides first and is told whether the previous present was skipped. A drop
    // here leaves s_stale_skipped as it was.
    if (s_fg_on) action = fg_real_present(op, payload, s_stale_skipped);
    if (action == FG_PRESENT_DROP) return;
    // With the thread constantly two or more frames behind, presents alternate: the first is
    // dropped, the second drawn, the third dropped. This test comes before the hold, so a stale
    // present is not held either.
    if (rt_frames_ahead() >= 2 && !s_stale_skipped) {
        ++s_rth_presents_stale;
        s_stale_skipped = 1;
        return;
    }
    s_stale_skipped = 0;
    if (action == FG_PRESENT_HOLD) {
        fg_hold_begin();
        present_payload(op, payload);
        fg_hold_end(payload, s_payload_bytes);
        return;
    }
    present_payload(op, payload);
}

}  // namespace

// The head holds needs_present, the plane mask, five widths, five heights and the slide: 13 words,
// or 52 bytes. The returned pointer is the position right after them, where the present's
// arguments begin.
const uint8_t* rth_overlay_load(const uint8_t* payload) {
    Reader r{payload};
    s_rth_ov.active = 1;
    s_rth_ov.needs_present = r.i32();
    const uint32_t mask = r.u32();
    for (int i = 0; i < kRthPlanes; ++i) s_rth_ov.w[i] = r.i32();
    for (int i = 0; i < kRthPlanes; ++i) s_rth_ov.h[i] = r.i32();
    s_rth_ov.slide = r.f32();
    const uint8_t* args = r.p;
    const uint8_t* plane = payload + kRthPresentHead;
    for (int i = 0; i < kRthPlanes; ++i) {
        // A plane whose mask bit is clear has no pixels in the payload, so the plane pointer must
        // not advance. Its size is zeroed to match the null pointer.
        if (!(mask & (1u << i))) {
            s_rth_ov.px[i] = nullptr;
            s_rth_ov.w[i] = s_rth_ov.h[i] = 0;
            continue;
        }
        s_rth_ov.px[i] = reinterpret_cast<const uint32_t*>(plane);
        // Present planes are packed without gaps, four bytes a pixel. With mask 5 and plane 0 of
        // 100 x 10, plane 2 starts at 88 + 4000 = 4088.
        plane += 4ull * s_rth_ov.w[i] * s_rth_ov.h[i];
    }
    return args;
}

// C++ does not fix the order in which function arguments are evaluated, so a call may contain at
// most one read from r. The other values are read into locals or arrays first; two reads in one
// argument list could swap.
void rth_dispatch(uint16_t op, const uint8_t* payload) {
    Reader r{payload};
    switch (op) {
    case RTH_SET_SEMI_TRANSPARENCY: {
        const int e = r.i32();
        glb_set_semi_transparency(e, r.i32());
        return;
    }
    case RTH_SET_MASK_BITS: {
        const int s = r.i32();
        glb_set_mask_bits(s, r.i32());
        return;
    }
    case RTH_SET_TEXTURE_WINDOW:
        glb_set_texture_window(r.u32());
        return;
    case RTH_SET_COLOR_MODULATION: {
        const int cr = r.i32(), cg = r.i32(), cb = r.i32();
        glb_set_color_modulation(cr, cg, cb, r.i32());
        return;
    }
    case RTH_SET_PRECISE_TRIANGLE: {
        int32_t v[7];
        for (int32_t& x : v) x = r.i32();
        glb_set_precise_triangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        return;
    }
    case RTH_SET_PERSPECTIVE_TRIANGLE: {
        const int on = r.i32();
        const float w0 = r.f32(), w1 = r.f32();
        glb_set_perspective_triangle(on, w0, w1, r.f32());
        return;
    }
    case RTH_FILL_RECT: {
        const int x = r.i32(), y = r.i32(), w = r.i32(), h = r.i32();
        glb_fill_rect(x, y, w, h, r.u16());
        return;
    }
    case RTH_COPY_RECT: {
        int32_t v[6];
        for (int32_t& x : v) x = r.i32();
        glb_copy_rect(v[0], v[1], v[2], v[3], v[4], v[5]);
        return;
    }
    case RTH_DRAW_FLAT_TRIANGLE: {
        int32_t v[6];
        for (int32_t& x : v) x = r.i32();
        glb_draw_flat_triangle(v[0], v[1], v[2], v[3], v[4], v[5], r.u16());
        return;
    }
    case RTH_DRAW_GOURAUD_TRIANGLE: {
        int32_t x[3], y[3];
        uint16_t c[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = r.i32();
            y[i] = r.i32();
            c[i] = r.u16();
        }
        glb_draw_gouraud_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
        return;
    }
    case RTH_DRAW_TEXTURED_TRIANGLE: {
        int32_t v[12];
        for (int32_t& x : v) x = r.i32();
        const uint16_t cx = r.u16(), cy = r.u16();
        glb_draw_textured_triangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], cx, cy,
                                   r.u16());
        return;
    }
    case RTH_DRAW_SHADED_TEXTURED_TRIANGLE: {
        int32_t v[15];
        for (int32_t& x : v) x = r.i32();
        const uint16_t cx = r.u16(), cy = r.u16(), tp = r.u16();
        // Colours sit at every fifth word. They were read as signed values, and the cast back
        // restores the same 32 bits.
        glb_draw_shaded_textured_triangle(v[0], v[1], v[2], v[3], static_cast<uint32_t>(v[4]), v[5], v[6], v[7],
                                          v[8], static_cast<uint32_t>(v[9]), v[10], v[11], v[12], v[13],
                                          static_cast<uint32_t>(v[14]), cx, cy, tp, r.i32());
        return;
    }
    case RTH_DRAW_FLAT_RECT: {
        const int x = r.i32(), y = r.i32(), w = r.i32(), h = r.i32();
        glb_draw_flat_rect(x, y, w, h, r.u16());
        return;
    }
    case RTH_DRAW_TEXTURED_RECT: {
        int32_t v[6];
        for (int32_t& x : v) x = r.i32();
        const uint16_t cx = r.u16(), cy = r.u16();
        glb_draw_textured_rect(v[0], v[1], v[2], v[3], v[4], v[5], cx, cy, r.u16());
        return;
    }
    case RTH_DRAW_TEXTURED_RECT_SCALED: {
        int32_t v[8];
        for (int32_t& x : v) x = r.i32();
        const uint16_t cx = r.u16(), cy = r.u16();
        glb_draw_textured_rect_scaled(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], cx, cy, r.u16());
        return;
    }
    case RTH_DRAW_LINE: {
        const int x0 = r.i32(), y0 = r.i32(), x1 = r.i32(), y1 = r.i32();
        glb_draw_line(x0, y0, x1, y1, r.u16());
        return;
    }
    case RTH_DRAW_SHADED_LINE: {
        const int x0 = r.i32(), y0 = r.i32();
        const uint16_t c0 = r.u16();
        const int x1 = r.i32(), y1 = r.i32();
        glb_draw_shaded_line(x0, y0, c0, x1, y1, r.u16());
        return;
    }
    case RTH_VRAM_WRITE: {
        const int x = r.i32(), y = r.i32();
        glb_vram_write(x, y, r.u16());
        return;
    }
    case RTH_VRAM_TRANSFER_IN: {
        const int x = r.i32(), y = r.i32(), w = r.i32(), h = r.i32();
        // The pixels follow the four header words, so r.p now stands at byte 16. They are used in
        // place, without another copy.
        glb_vram_transfer_in(x, y, w, h, reinterpret_cast<const uint16_t*>(r.p));
        return;
    }
    case RTH_SET_DRAW_AREA: {
        const int x1 = r.i32(), y1 = r.i32(), x2 = r.i32();
        glb_set_draw_area(x1, y1, x2, r.i32());
        return;
    }
    case RTH_SET_DRAW_OFFSET: {
        const int x = r.i32();
        glb_set_draw_offset(x, r.i32());
        return;
    }
    case RTH_PRESENT_VRAM:
    case RTH_PRESENT_WIDE:
        present(op, payload);
        return;
    case RTH_FBO_PEEK: {
        const int x = r.i32(), y = r.i32(), w = r.i32(), h = r.i32();
        // The record carries the destination buffer's address as eight bytes. The buffer must stay
        // alive until this command has run, since the pixels are written through that pointer.
        uint64_t address;
        std::memcpy(&address, r.p, 8);
        gl_renderer_fbo_peek(x, y, w, h, reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(address)));
        return;
    }
    case RTH_DRAW_PROJECTED_TRIANGLE:
        gl_projected_exec(payload);
        return;
    case RTH_SET_DEPTH_TRIANGLE: {
        const int on = r.i32();
        const float z0 = r.f32(), z1 = r.f32();
        glb_set_depth_triangle(on, z0, z1, r.f32());
        return;
    }
    case RTH_SET_DITHER:
        s_dither_bit = r.i32() != 0;
        return;
    case RTH_SET_INTERPOLATION_SUSPENDED:
        gl_renderer_set_interpolation_suspended(r.i32());
        return;
    case RTH_NOTE_WIDE_TRIANGLE_RECOVERY:
        gl_renderer_note_wide_triangle_recovery(r.i32());
        return;
    case RTH_INTERNAL_SCALE:
        dyn_exec_step(payload);
        return;
    case RTH_SET_SKIP_FIELD:
        glb_set_skip_field(r.i32());
        return;
    case RTH_HD_TEXTURE_NOTE: {
        int32_t v[7];
        for (int32_t& x : v) x = r.i32();
        gl_hd_texture_note_apply(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        return;
    }
    case RTH_MODE:
        // Changes the render thread's copies in command order, so draws recorded before the mode
        // change still run with the old values.
        s_rths_flat_bd = r.i32();
        s_rths_vp_w = r.i32();
        s_rths_bg_full = r.i32();
        return;
    case RTH_WIDE_CONFIGURE: {
        const int w = r.i32();
        glb_wide_configure(w, r.i32());
        return;
    }
    case RTH_WIDE_SET_VIEW: {
        const int on = r.i32(), shift = r.i32(), left = r.i32();
        glb_wide_set_view(on, shift, left, r.i32());
        return;
    }
    case RTH_WIDE_SET_TARGET:
        glb_wide_set_target(r.i32());
        return;
    case RTH_WIDE_DISABLE_TARGET:
        glb_wide_disable_target();
        return;
    case RTH_WIDE_CLEAR: {
        const int base = r.i32(), y = r.i32(), h = r.i32();
        glb_wide_clear(base, y, h, static_cast<uint16_t>(r.u32()));
        return;
    }
    case RTH_WIDE_CLEAR_MARGINS: {
        const int base = r.i32(), y = r.i32(), h = r.i32();
        const uint16_t colour = static_cast<uint16_t>(r.u32());
        glb_wide_clear_margins(base, y, h, colour, r.i32());
        return;
    }
    case RTH_WIDE_FEEDBACK_RECT: {
        int a[12];
        for (int& v : a) v = r.i32();
        glb_wide_feedback_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
        return;
    }
    default:
        return;  // 0, 35, the frame mark, the frame-generation source (captured) and anything above 43
    }
}

uint16_t s_rthx_flags = 0;

namespace {

void exec_record(const void* header, const void* payload) {
    const auto* h = static_cast<const RtRecordHeader*>(header);
    if (s_exec_hook) s_exec_hook(h->opcode);
    // A mark closes the frame without opening the next one; the first command after it does that.
    // The hook above sees marks too, but capture does not.
    if (h->opcode == RTH_FRAME_MARK) {
        rth_cost_close();
        return;
    }
    rth_cost_open();
    // Capture comes before dispatch and also sees commands that rth_dispatch ignores, such as the
    // frame-generation source.
    if (s_fg_on) fg_capture(h->opcode, static_cast<const uint8_t*>(payload), h->payload_bytes, h->flags);
    s_rthx_flags = h->flags;
    s_payload_bytes = h->payload_bytes;
    rth_dispatch(h->opcode, static_cast<const uint8_t*>(payload));
    // Cleared so that a draw run directly later on is not classified with the flags of the last
    // record.
    s_rthx_flags = 0;
}

}  // namespace

void gl_rth_exec(void*, const void* header, const void* payload) {
    // When the gate refuses entry the record is skipped, and leave is not called, because it pairs
    // only with a successful enter.
    if (!gl_render_thread_gate_enter()) return;
    exec_record(header, payload);
    gl_render_thread_gate_leave();
}

// Passing null removes the hook.
void gl_rth_test_exec_hook(void (*hook)(uint16_t opcode)) {
    s_exec_hook = hook;
}
