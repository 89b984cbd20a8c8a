// `GL_RT_BACKEND`: the renderer operations while the render thread runs.
// From the main thread each operation records a command for the render
// thread, takes the render thread and runs directly, or answers from the
// main thread's mirrors; on the render thread, while the context is held or
// outside render-thread mode it runs the `GL_BACKEND` operation directly.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "runtime/frame/render_ring.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"
#include "runtime/textures/session/hd_texture_session.h"

// Drawing operations pass through RTH_RECORD, which packs the arguments into 32-bit words and
// queues them, or runs the direct call when nothing was queued. Operations that hand pixels back
// take the render thread first, because their result must exist on return. Status results of
// recorded calls are predicted, partly from the s_rthm_ mirrors, which follow what was recorded
// and so can run ahead of what has been executed. The word order of a record is a contract with
// rth_dispatch, so both sides have to change together.
int32_t s_rth_a0_open = 0;
// Last recorded draw area as x1, y1, x2, y2. The corners are inclusive, so the initial value spans
// 1024 x 512 pixels.
int32_t s_rthm_area[4] = {0, 0, 1023, 511};
int32_t s_rthm_scale = 1;
int32_t s_rthm_wide_w = 0;

namespace {
// Raised by record() alone; an upload that takes the render thread in rtb_vram_transfer_in does
// not add to it.
uint64_t s_rth_record_failed = 0;

uint32_t word(int32_t v) {
    return static_cast<uint32_t>(v);
}
// Copies the bits instead of converting the value, so 1.0f travels as 0x3F800000 and Reader::f32
// gets the same float back. A cast would turn 0.5f into 0.
uint32_t word(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// Queues one command of 32-bit words. A command that cannot be reserved is
// not dropped: the render thread is taken and the caller runs it directly.
bool record(uint16_t op, uint16_t flags, std::initializer_list<uint32_t> words) {
    // The size is four bytes per word, so a flat triangle with seven words reserves 28 bytes.
    void* p = rt_cmd_begin(op, flags, static_cast<uint32_t>(words.size() * 4));
    if (!p) {
        ++s_rth_record_failed;
        // The render thread is taken before false is returned, because RTH_RECORD answers false by
        // making the direct call on this thread at once.
        gl_renderer_render_thread_sync("record_failed");
        return false;
    }
    std::memcpy(p, words.begin(), words.size() * 4);
    rt_cmd_commit();
    return true;
}

// Evaluated while recording, since the primitive's tag and backdrop class describe the primitive
// being submitted now and cannot be asked for later, when the command executes. With no wide width
// or with stretching off it returns 0 without querying them.
uint16_t draw_flags() {
    if (s_rthm_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    return rth_draw_flags(s_rthm_wide_w, g_ws_bd_stretch_on, g_ws_bd_phase_mode, psx_ws_prim_is_tagged(),
                          g_ws_bd_phase_mode ? psx_ws_prim_in_backdrop() : 0);
}

// Main thread in render-thread mode with the render thread owning the context.
bool answering_from_mirrors() {
    return s_rth_on && !rt_on_render_thread() && !rt_held();
}
}  // namespace

namespace {
// The bases the render thread has surfaces for, as the main thread can tell
// from what it recorded: a new base gets one of the four slots unless the
// GPU limit refuses the width (the rule of wide_fbo_for).
int32_t s_rthm_wide_base[glw::kSlots] = {-1, -1, -1, -1};

// Predicts whether a surface for this base will exist and claims a slot for a new one. A known
// base answers 1 before the size limit is looked at; a fifth distinct base finds no free slot and
// answers 0. Slots are freed by a width change in rtb_wide_configure or reloaded by
// rth_wide_mirror_load.
int mirror_wide_base(int base) {
    for (int32_t b : s_rthm_wide_base)
        if (b == base) return 1;
    if (s_gl_max_dim > 0) {
        // The larger of the two scales decides, in 64 bits so the products cannot overflow. With a
        // limit of 4096 and scale 8, the height needs 512 * 8 = 4096 and fits, but a width of 640
        // needs 5120 and is refused. A limit of 0 skips the test.
        const int64_t e = std::max(s_out_scale, glw::s_alloc_scale);
        if (s_gl_max_dim < int64_t{s_rthm_wide_w} * e || s_gl_max_dim < 512 * e) return 0;
    }
    for (int32_t& b : s_rthm_wide_base)
        if (b < 0) {
            b = base;
            return 1;
        }
    return 0;
}
}  // namespace

void rth_wide_mirror_load(void) {
    s_rthm_wide_w = glw::g_wide_w > 0 ? glw::g_wide_w : 0;
    // A slot without a framebuffer is stored as -1, so a base left over in s_wide_base is not
    // taken for an existing surface.
    for (int i = 0; i < glw::kSlots; ++i) s_rthm_wide_base[i] = glw::s_wide_fbo[i] ? glw::s_wide_base[i] : -1;
}

// Only looks the base up. Unlike mirror_wide_base it claims no slot, so asking does not change
// later answers.
int rth_wide_base_known(int base) {
    if (s_rthm_wide_w <= 0) return 0;
    for (int32_t b : s_rthm_wide_base)
        if (b == base) return 1;
    return 0;
}

// In phase mode the tag is ignored and the backdrop class goes into bits 2-3: class 2 gives 1 | (2
// << 2) = 9. Otherwise a tagged primitive gives 3 and an untagged one 1. A result of 0 means the
// draw was not classified, which differs from 1, classified but untagged.
uint16_t rth_draw_flags(int32_t wide_w, int32_t stretch_on, int32_t phase_mode, int32_t tagged, int32_t backdrop) {
    if (wide_w <= 0 || !stretch_on) return 0;
    if (phase_mode) return static_cast<uint16_t>(1 | ((backdrop & 3) << 2));
    return tagged ? 3 : 1;
}

// The short circuit means that flags and words are evaluated only while recording, and the direct
// expression only when no record was queued. An operation therefore happens exactly once. Callers
// put an assignment in the direct expression when they need its result, which leaves their preset
// answer in place for a recorded command. The do/while form makes it a single statement.
#define RTH_RECORD(op, flags, direct, ...)                          \
    do {                                                            \
        if (!rth_recording() || !record(op, flags, {__VA_ARGS__})) { \
            direct;                                                 \
        }                                                           \
    } while (0)

extern "C" {

// Runs directly even in render-thread mode, with the render thread taken first unless this already
// is that thread. The caller's array is remembered as the public VRAM, and any open-upload state
// is reset.
int rtb_init(uint16_t* vram) {
    if (s_rth_on) {
        if (!rt_on_render_thread()) gl_renderer_render_thread_sync("init");
        s_rth_vram_pub = vram;
    }
    s_rth_a0_open = 0;
    const int r = glb_init(vram);
    // glb_init was given the caller's array, so the renderer, the software renderer and the
    // texture session are pointed at the private VRAM afterwards. All three have to move together,
    // or they would work on different copies. While the context is held they stay on the caller's
    // array.
    if (s_rth_on && !rt_held() && s_rth_vram_priv) {
        s_vram = s_rth_vram_priv;
        sw_renderer_rebind_vram(s_rth_vram_priv);
        gpu_hd_textures_bind_vram(s_rth_vram_priv);
    }
    return r;
}

int rtb_set_scale(int n) {
    gl_renderer_render_thread_sync("set_scale");
    return glb_set_scale(n);
}

int rtb_scale(void) {
    return answering_from_mirrors() ? s_rthm_scale : glb_scale();
}

int rtb_set_texture_filter(int mode) {
    gl_renderer_render_thread_sync("texture_filter");
    return glb_set_texture_filter(mode);
}

// Needs no mirror: rtb_set_texture_filter records nothing and changes the filter with the render
// thread taken, so no queued filter change can be waiting behind this read.
int rtb_texture_filter(void) {
    return glb_texture_filter();
}

void rtb_set_semi_transparency(int enabled, int mode) {
    RTH_RECORD(RTH_SET_SEMI_TRANSPARENCY, 0, glb_set_semi_transparency(enabled, mode), word(enabled), word(mode));
}

void rtb_set_mask_bits(int set, int check) {
    RTH_RECORD(RTH_SET_MASK_BITS, 0, glb_set_mask_bits(set, check), word(set), word(check));
}

void rtb_set_texture_window(uint32_t w) {
    RTH_RECORD(RTH_SET_TEXTURE_WINDOW, 0, glb_set_texture_window(w), w);
}

void rtb_set_color_modulation(int r, int g, int b, int raw) {
    RTH_RECORD(RTH_SET_COLOR_MODULATION, 0, glb_set_color_modulation(r, g, b, raw), word(r), word(g), word(b),
               word(raw));
}

int rtb_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Answer for the recorded case, where the real result does not exist yet: any non-zero request
    // counts as accepted. The direct call overwrites it. The perspective, dither and depth setters
    // follow the same rule.
    int r = on != 0;
    RTH_RECORD(RTH_SET_PRECISE_TRIANGLE, 0, r = glb_set_precise_triangle(on, x0, y0, x1, y1, x2, y2), word(on),
               word(x0), word(y0), word(x1), word(y1), word(x2), word(y2));
    return r;
}

int rtb_set_perspective_triangle(int on, float w0, float w1, float w2) {
    int r = on != 0;
    RTH_RECORD(RTH_SET_PERSPECTIVE_TRIANGLE, 0, r = glb_set_perspective_triangle(on, w0, w1, w2), word(on),
               word(w0), word(w1), word(w2));
    return r;
}

int rtb_set_dither(int on) {
    int r = on != 0;
    RTH_RECORD(RTH_SET_DITHER, 0, r = glb_set_dither(on), word(on));
    return r;
}

void rtb_set_skip_field(int row) {
    RTH_RECORD(RTH_SET_SKIP_FIELD, 0, glb_set_skip_field(row), word(row));
}

void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    // The colour needs no word(): uint16_t widens to uint32_t without narrowing, while a signed
    // int inside the braces would not compile without the cast.
    RTH_RECORD(RTH_FILL_RECT, 0, glb_fill_rect(x, y, w, h, c), word(x), word(y), word(w), word(h), c);
}

void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    RTH_RECORD(RTH_COPY_RECT, 0, glb_copy_rect(sx, sy, dx, dy, w, h), word(sx), word(sy), word(dx), word(dy),
               word(w), word(h));
}

void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    RTH_RECORD(RTH_DRAW_FLAT_TRIANGLE, draw_flags(), glb_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c), word(x0),
               word(y0), word(x1), word(y1), word(x2), word(y2), c);
}

// Nine words, grouped per vertex as x, y, colour. The executor reads them in a loop over the
// vertices, so the colours cannot be moved to the end on one side only.
void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    RTH_RECORD(RTH_DRAW_GOURAUD_TRIANGLE, draw_flags(), glb_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2),
               word(x0), word(y0), c0, word(x1), word(y1), c1, word(x2), word(y2), c2);
}

void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
    RTH_RECORD(RTH_DRAW_TEXTURED_TRIANGLE, draw_flags(),
               glb_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp), word(x0),
               word(y0), word(u0), word(v0), word(x1), word(y1), word(u1), word(v1), word(x2), word(y2), word(u2),
               word(v2), cx, cy, tp);
}

// Nineteen words: five per vertex, with the colour as the fifth, then cx, cy, tp and raw. The
// executor relies on this spacing to find the colours at words 4, 9 and 14.
void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx,
                                       uint16_t cy, uint16_t tp, int raw) {
    RTH_RECORD(RTH_DRAW_SHADED_TEXTURED_TRIANGLE, draw_flags(),
               glb_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy,
                                                 tp, raw),
               word(x0), word(y0), word(u0), word(v0), c0, word(x1), word(y1), word(u1), word(v1), c1, word(x2),
               word(y2), word(u2), word(v2), c2, cx, cy, tp, word(raw));
}

void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    RTH_RECORD(RTH_DRAW_FLAT_RECT, draw_flags(), glb_draw_flat_rect(x, y, w, h, c), word(x), word(y), word(w),
               word(h), c);
}

void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    RTH_RECORD(RTH_DRAW_TEXTURED_RECT, draw_flags(), glb_draw_textured_rect(x, y, w, h, u, v, cx, cy, tp), word(x),
               word(y), word(w), word(h), word(u), word(v), cx, cy, tp);
}

void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t tp) {
    RTH_RECORD(RTH_DRAW_TEXTURED_RECT_SCALED, draw_flags(),
               glb_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp), word(x), word(y), word(w),
               word(h), word(u0), word(v0), word(u1), word(v1), cx, cy, tp);
}

void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    RTH_RECORD(RTH_DRAW_LINE, draw_flags(), glb_draw_line(x0, y0, x1, y1, c), word(x0), word(y0), word(x1),
               word(y1), c);
}

void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    RTH_RECORD(RTH_DRAW_SHADED_LINE, draw_flags(), glb_draw_shaded_line(x0, y0, c0, x1, y1, c1), word(x0),
               word(y0), c0, word(x1), word(y1), c1);
}

// Cannot be recorded, because the caller reads dst as soon as this returns.
int rtb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    gl_renderer_render_thread_sync("render_display");
    return glb_render_display(dst, pitch, x, y, w, h);
}

int rtb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    gl_renderer_render_thread_sync("render_display_hires");
    return glb_render_display_hires(dst, pitch, x, y, w, h);
}

void rtb_vram_write(int x, int y, uint16_t v) {
    RTH_RECORD(RTH_VRAM_WRITE, 0, glb_vram_write(x, y, v), word(x), word(y), v);
}

uint16_t rtb_vram_read(int x, int y) {
    gl_renderer_render_thread_sync("vram_read");
    return glb_vram_read(x, y);
}

// The pixel count is computed in 64 bits: a large w x h cannot wrap to a
// small record.
void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    // Written without RTH_RECORD because the payload has a variable length: four header words,
    // then the pixels. They are copied into the record, so the caller may reuse src once this
    // returns.
    if (rth_recording()) {
        // An empty or negative size counts as zero pixels, which gives a 16-byte record and leaves
        // src unread. A 64 x 32 upload has 2048 pixels and takes 16 + 4096 = 4112 bytes.
        const uint64_t pixels = w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) : 0;
        const uint64_t bytes = 16 + 2 * pixels;
        // The size is checked before the cast to 32 bits, so 65536 x 65536 pixels become a null
        // pointer and the direct path below instead of a truncated reservation.
        void* p = bytes <= 0xFFFFFFFFull ? rt_cmd_begin(RTH_VRAM_TRANSFER_IN, 0, static_cast<uint32_t>(bytes))
                                         : nullptr;
        if (p) {
            const int32_t head[4] = {x, y, w, h};
            std::memcpy(p, head, 16);
            if (pixels) std::memcpy(static_cast<uint8_t*>(p) + 16, src, 2 * pixels);
            rt_cmd_commit();
            return;
        }
        gl_renderer_render_thread_sync("oversize_upload");
    }
    glb_vram_transfer_in(x, y, w, h, src);
}

void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    gl_renderer_render_thread_sync("vram_transfer_out");
    glb_vram_transfer_out(x, y, w, h, dst);
}

void rtb_set_draw_area(int x1, int y1, int x2, int y2) {
    // Stored before recording, because RTH_RECORD may take the render thread, after which the
    // condition is false. Getters called before the command executes then see the new area.
    if (answering_from_mirrors()) {
        s_rthm_area[0] = x1;
        s_rthm_area[1] = y1;
        s_rthm_area[2] = x2;
        s_rthm_area[3] = y2;
    }
    RTH_RECORD(RTH_SET_DRAW_AREA, 0, glb_set_draw_area(x1, y1, x2, y2), word(x1), word(y1), word(x2), word(y2));
}

void rtb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (!answering_from_mirrors()) {
        glb_get_draw_area(x1, y1, x2, y2);
        return;
    }
    *x1 = s_rthm_area[0];
    *y1 = s_rthm_area[1];
    *x2 = s_rthm_area[2];
    *y2 = s_rthm_area[3];
}

void rtb_set_draw_offset(int x, int y) {
    RTH_RECORD(RTH_SET_DRAW_OFFSET, 0, glb_set_draw_offset(x, y), word(x), word(y));
}

int rtb_set_depth_triangle(int on, float z0, float z1, float z2) {
    int r = on != 0;
    RTH_RECORD(RTH_SET_DEPTH_TRIANGLE, 0, r = glb_set_depth_triangle(on, z0, z1, z2), word(on), word(z0), word(z1),
               word(z2));
    return r;
}

void gl_hd_texture_note_apply(int kind, int x, int y, int width, int height, int a, int b) {
    // The GPU core's note kinds (runtime/gpu/gpu_renderer.cpp): drawn, upload
    // done, upload begins, copy begins (a, b: source), copy ends.
    enum { kHdDrawn, kHdUploadDone, kHdUploadBegins, kHdCopyBegins, kHdCopyEnds };
    // Kinds are the enum's positions, 0 to 4, and travel as plain numbers in the record. An
    // unknown kind does nothing.
    switch (kind) {
    case kHdDrawn:
        gpu_hd_textures_invalidate(x, y, width, height);
        return;
    case kHdUploadDone:
        gpu_hd_textures_track_upload(x, y, width, height, nullptr);
        return;
    case kHdUploadBegins:
        gpu_hd_textures_begin_upload(x, y, width, height);
        return;
    case kHdCopyBegins:
        // The source corner (a, b) goes first here, while x and y are the destination.
        gpu_hd_textures_begin_copy(a, b, x, y, width, height);
        return;
    case kHdCopyEnds:
        gpu_hd_textures_end_copy();
        return;
    default:
        return;
    }
}

// Recorded, so that notes reach the session in draw order on the render thread.
void rtb_hd_texture_note(int kind, int x, int y, int width, int height, int a, int b) {
    RTH_RECORD(RTH_HD_TEXTURE_NOTE, 0, gl_hd_texture_note_apply(kind, x, y, width, height, a, b), word(kind), word(x),
               word(y), word(width), word(height), word(a), word(b));
}

// The flag is stored before either call, so code reached from them sees the new state. In
// particular, a pending texture-mode switch is made at the close, when the upload no longer counts
// as open.
void rtb_vram_upload_open(int open) {
    s_rth_a0_open = open;
    if (open && s_hd_native_authority) gl_renderer_render_thread_sync("hd_upload");
    if (!open && s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
}

// The upload policy touches renderer state directly, so the render thread is taken first. Without
// a working rasteriser the policy step is skipped.
void gl_rth_display_mode_changed(void) {
    gl_renderer_render_thread_sync("display_mode_changed");
    if (s_raster_ok) depth24_upload_policy();
}

void rtb_wide_configure(int width, int offset) {
    // Compared before the mirror is overwritten, and with negative widths taken as 0, so going
    // from 0 to -5 is no change. A new width forgets the bases, since surfaces of the old width no
    // longer answer for them; repeating the same width keeps them.
    if ((width > 0 ? width : 0) != s_rthm_wide_w)
        for (int32_t& b : s_rthm_wide_base) b = -1;
    s_rthm_wide_w = width > 0 ? width : 0;
    RTH_RECORD(RTH_WIDE_CONFIGURE, 0, glb_wide_configure(width, offset), word(width), word(offset));
}

int rtb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    RTH_RECORD(RTH_WIDE_SET_VIEW, 0, glb_wide_set_view(enabled, shift, pad_left, pad_right), word(enabled),
               word(shift), word(pad_left), word(pad_right));
    return 1;
}

int rtb_wide_set_target(int base) {
    // With no wide width the && stops before mirror_wide_base, so no slot is claimed. The command
    // is recorded even when the prediction is 0.
    int r = s_rthm_wide_w > 0 && mirror_wide_base(base);
    RTH_RECORD(RTH_WIDE_SET_TARGET, 0, r = glb_wide_set_target(base), word(base));
    return r;
}

void rtb_wide_disable_target(void) {
    // The zero is a filler word; the executor does not read it.
    RTH_RECORD(RTH_WIDE_DISABLE_TARGET, 0, glb_wide_disable_target(), 0u);
}

int rtb_wide_clear(int base, int y, int h, uint16_t colour) {
    // Claims a slot just as rtb_wide_set_target does, so a base that is first cleared and then
    // targeted is counted once.
    int r = s_rthm_wide_w > 0 && mirror_wide_base(base);
    RTH_RECORD(RTH_WIDE_CLEAR, 0, r = glb_wide_clear(base, y, h, colour), word(base), word(y), word(h), colour);
    return r;
}

void rtb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    RTH_RECORD(RTH_WIDE_CLEAR_MARGINS, 0, glb_wide_clear_margins(base, y, h, colour, sides), word(base), word(y),
               word(h), colour, word(sides));
}

int rtb_render_wide_display(uint32_t* dst, int stride, int base, int y, int h) {
    gl_renderer_render_thread_sync("render_wide_display");
    return glb_render_wide_display(dst, stride, base, y, h);
}

int rtb_wide_dump_full(uint32_t* dst, int max_pixels, int* width, int* height, int base) {
    gl_renderer_render_thread_sync("wide_dump_full");
    return glb_wide_dump_full(dst, max_pixels, width, height, base);
}

void rtb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b,
                            int raw, int semi) {
    RTH_RECORD(RTH_WIDE_FEEDBACK_RECT, 0, glb_wide_feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, semi),
               word(src_base), word(sx), word(sy), word(dx), word(dy), word(w), word(h), word(r), word(g), word(b),
               word(raw), word(semi));
}

uint64_t gl_renderer_rth_record_failures(void) {
    return s_rth_record_failed;
}

}  // extern "C"

// Texture-replacement notes are not part of this renderer: their slot stays
// empty as in `GL_BACKEND`, and the GPU's renderer layer supplies its rule.
extern "C" const GpuRenderBackend GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_set_skip_field,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
    gl_rth_display_mode_changed,
};
