/*
 * Runs drawing inside a VRAM rectangle as a transaction that can be taken back. A begin call
 * finishes pending GL work, copies the rectangle from the GL surfaces and the CPU copy, and for a
 * plain pass also picks or opens the generation that its pictures go into. While the transaction
 * is active, pass_refuse_write is asked about VRAM writes, and saves or refuses those the policy
 * does not let straight through. The end call captures the drawn picture if wanted, undoes the
 * journal, then puts back the copied rectangle and the bookkeeping. The state is file-wide, so one
 * transaction runs at a time.
 */
#include "runtime/render_gl/passes/gl_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/frame/render_pass.h"
#include "runtime/frame/render_pass_plan.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/machine/clock.h"
#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_interp.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/passes/gl_pass_gen.h"
#include "runtime/render_gl/passes/gl_stereo.h"

// The rectangle is in unscaled VRAM pixels. s_pass_local decides which end call takes the
// transaction: gl_renderer_pass_end ignores it when set, gl_renderer_local_view_end when clear.
int32_t s_pass_local = 0, s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0;
int32_t s_pass_leaks = 0;
uint64_t s_pj_total = 0, s_pb_reused = 0;
// Set while the backups still equal what the surfaces held at the last restore; cleared by a
// commit, a rebuild or a scale change.
int32_t s_pb_valid = 0;

namespace {

constexpr int32_t kVramW = 1024, kVramH = 512;
constexpr int32_t kPrintedRefusals = 8;
constexpr int32_t kSitePass = 4801;
constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
// The kind selects the availability test. Only a plain pass opens or continues a generation at its
// begin.
enum : int32_t { kKindPlain = 0, kKindStereo = 1, kKindLocalView = 2, kKindLocalPair = 3 };

// A framebuffer with its colour texture (and a depth-stencil renderbuffer
// when it backs up the internal-resolution surface), remade on a size change.
struct ColorFbo {
    GLuint tex, rb, fbo;
    // Both are 0 after a failed creation, so the next request for a real size builds again.
    int32_t w, h;
};

// One saved rectangle from outside the pass: hr at internal resolution, raw at one texel per VRAM
// word. Its position and CPU words sit in s_pj_cpu under the same index.
struct JournalEntry {
    ColorFbo hr, raw;
};

ColorFbo s_pb_hr = {}, s_pb_raw = {}, s_pb_wide = {};
// Framebuffer the wide backup was copied from, 0 for none. The restore compares it with the slot's
// current one, so a remade surface does not receive an old picture.
GLuint s_pb_wide_src = 0;
int32_t s_pb_x = 0, s_pb_y = 0, s_pb_w = 0, s_pb_h = 0, s_pb_scale = 0, s_pb_wide_scale = 0;
// Rows are packed at the pass width, not the VRAM width; the vector only grows.
std::vector<uint16_t> s_pb_cpu;
// The coherence and present bookkeeping as the pass found it.
struct Bookkeeping {
    GlRect cpu_dirty, pack_dirty;
    // Each copy direction takes its length from its own destination, so this array and s_up_rects
    // must have the same size.
    GlRect up_rects[16];
    int32_t up_n, gpu_dirty, stencil_valid, force_present, last_path;
    int32_t last_rect[4];
    // One word per 16-line band and one bit per 16-pixel column: 512 / 16 = 32 words, 1024 / 16 =
    // 64 bits.
    uint64_t present_dirty[32];
} s_pb_book;

RenderPassJournal s_pj_cpu = {};
JournalEntry s_pj[kRenderPassJournalEntries] = {};

// -1 means the environment has not been read yet.
int32_t s_pass_verify = -1, s_pv_ok = 1;
std::vector<uint8_t> s_pv_hr, s_pv_raw, s_pv_hr_after, s_pv_raw_after;
uint64_t s_pv_cpu_hash = 0;

int32_t s_pass_force_refuse = -1;
int32_t s_journaling = 1;
// s_pass_allocs when the transaction began; a different value at its end marks the transaction as
// cold.
uint64_t s_allocs_at_begin = 0;
int32_t s_last_cold = 0;
uint64_t s_local_commits = 0;
RenderPassBeginDiag s_begin_diag = {};
// What the last framebuffer made for a pass reported.
uint32_t s_fbo_error_before = 0, s_fbo_error_after = 0, s_fbo_status = 0;

void sync(const char* tag) {
    if (s_rth_on && !rt_on_render_thread()) gl_renderer_render_thread_sync(tag);
}

// Unset, empty or starting with '0' is off; other text is on, so "no" switches the option on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

// The environment is read once and the answer kept. gl_renderer_pass_force_refuse overrides it,
// and pass_env_reset makes the next call read again.
int32_t force_refused() {
    if (s_pass_force_refuse < 0) {
        s_pass_force_refuse = env_on("PSX_RENDER_PASS_REFUSE") ? 1 : 0;
        if (s_pass_force_refuse)
            std::fprintf(stderr, "quelvaron: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return s_pass_force_refuse;
}

int32_t verification_on() {
    if (s_pass_verify < 0) s_pass_verify = env_on("PSX_RENDER_PASS_VERIFY") ? 1 : 0;
    return s_pass_verify;
}

bool depth24_displayed() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.depth24 != 0;
}

// Empties the GL error queue; the first error it held.
uint32_t drain_errors() {
    uint32_t first = GL_NO_ERROR;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        if (first == GL_NO_ERROR) first = e;
    return first;
}

// Names are handed back to GL only while a context exists, but the struct is cleared either way,
// so names from a lost context are never used again.
void delete_fbo(ColorFbo* f) {
    if (s_ctx) {
        if (f->fbo) p_glDeleteFramebuffers(1, &f->fbo);
        if (f->tex) glDeleteTextures(1, &f->tex);
        if (f->rb) p_glDeleteRenderbuffers(1, &f->rb);
    }
    *f = ColorFbo{};
}

// Makes (or keeps, when the size matches) a framebuffer of w x h.
int pass_make_color_fbo(ColorFbo* f, int32_t w, int32_t h, GLint internal, GLenum format, GLenum type,
                        bool depth_stencil) {
    // Only the size is compared, not the format, so a given ColorFbo must be requested with the
    // same format every time.
    if (f->fbo && f->w == w && f->h == h) return 1;
    // Older errors are taken out first; otherwise the glGetError test below would blame this
    // framebuffer for them.
    s_fbo_error_before = drain_errors();
    s_last_fbo_status = 0;
    delete_fbo(f);
    // Counted before the outcome is known, so a failed attempt also makes the transaction cold.
    ++s_pass_allocs;
    f->tex = gl_make_texture(internal, w, h, format, type);
    if (depth_stencil) {
        p_glGenRenderbuffers(1, &f->rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, f->rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    const int ok = f->tex && make_fbo(&f->fbo, f->tex, f->rb) && glGetError() == GL_NO_ERROR;
    s_fbo_error_after = drain_errors();
    s_fbo_status = s_last_fbo_status;
    f->w = ok ? w : 0;
    f->h = ok ? h : 0;
    return ok;
}

// Copies at 1:1 with both rectangles in the pixels of their own surface, so callers multiply by
// the scale first. GL_NEAREST is required by GL for stencil and integer colour.
void pass_blit(GLuint read_fb, GLuint draw_fb, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
               GLbitfield mask) {
    hiw_drain();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fb);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fb);
    // The scissor would clip the blit on the draw side. It stays off afterwards and both bindings
    // end at 0, so later drawing must set its own state.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}


uint64_t cpu_vram_hash() {
    uint64_t h = kHashBasis;
    if (!s_vram) return h;
    // Four 16-bit words per step: 1024 * 512 / 4 = 131072 steps.
    const size_t words = static_cast<size_t>(kVramW) * kVramH / 4;
    for (size_t i = 0; i < words; ++i) {
        uint64_t w;
        std::memcpy(&w, s_vram + i * 4, 8);
        h = (h ^ w) * kHashPrime;
    }
    return h;
}

// Never shrinks, so a buffer can be longer than the current picture; comparisons must use the
// computed byte count. A failed allocation becomes false instead of an exception.
bool grow(std::vector<uint8_t>* buf, size_t bytes) {
    try {
        if (buf->size() < bytes) buf->resize(bytes);
        return true;
    } catch (...) {
        return false;
    }
}

// The pass rectangle of both VRAM surfaces, as RGBA bytes and 16-bit words.
bool pass_verify_read(std::vector<uint8_t>* rgba, std::vector<uint8_t>* raw) {
    hiw_drain();
    const int32_t S = s_hr_scale;
    // At scale 2, a 256x240 pass needs 2 * 2 * 256 * 240 * 4 = 983040 bytes here and 256 * 240 * 2
    // = 122880 for the raw words.
    const size_t hr_bytes = static_cast<size_t>(S) * S * s_pass_w * s_pass_h * 4;
    const size_t raw_bytes = static_cast<size_t>(s_pass_w) * s_pass_h * 2;
    if (!grow(rgba, hr_bytes) || !grow(raw, raw_bytes)) return false;
    // With GL's default alignment of 4, a raw row of odd width, say 3 words or 6 bytes, would be
    // padded to 8 and overrun the computed size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(s_pass_x * S, s_pass_y * S, s_pass_w * S, s_pass_h * S, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadPixels(s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw->data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

void save_bookkeeping(Bookkeeping* b) {
    b->cpu_dirty = s_cpu_dirty;
    b->pack_dirty = s_pack_dirty;
    std::memcpy(b->up_rects, s_up_rects, sizeof(b->up_rects));
    b->up_n = s_up_nrects;
    b->gpu_dirty = s_gpu_dirty;
    b->stencil_valid = s_stencil_valid;
    b->force_present = s_force_present_remaining;
    b->last_path = s_last_present_path;
    gl_present_last_rect(b->last_rect);
    std::memcpy(b->present_dirty, s_present_dirty, sizeof(b->present_dirty));
}

// Must run after the surfaces are back: the dirty marks describe the content from before the pass,
// not what was drawn during it.
void load_bookkeeping(const Bookkeeping& b) {
    s_cpu_dirty = b.cpu_dirty;
    s_pack_dirty = b.pack_dirty;
    std::memcpy(s_up_rects, b.up_rects, sizeof(s_up_rects));
    s_up_nrects = b.up_n;
    s_gpu_dirty = b.gpu_dirty;
    s_stencil_valid = b.stencil_valid;
    s_force_present_remaining = b.force_present;
    s_last_present_path = b.last_path;
    gl_present_set_last_rect(b.last_rect);
    std::memcpy(s_present_dirty, b.present_dirty, sizeof(s_present_dirty));
}

// The wide surface based at the pass's first column, when there is one.
int32_t wide_slot_at(int32_t x) {
    return glw::g_wide_w > 0 ? wide_slot_of_base(x) : -1;
}

int32_t wide_scale(int32_t slot) {
    // A slot without its own scale uses the output scale, at least 1.
    return glw::s_wide_as[slot] > 0 ? glw::s_wide_as[slot] : std::max(1, s_out_scale);
}

// Returns nullptr on success, else the name of the stage that failed. s_pb_valid drops first and
// rises last, so a half-built set can never be reused.
const char* build_backups(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t S = s_hr_scale;
    s_pb_valid = 0;
    if (!pass_make_color_fbo(&s_pb_hr, w * S, h * S, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true))
        return "backup_hr";
    if (!pass_make_color_fbo(&s_pb_raw, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false))
        return "backup_raw";
    pass_blit(s_hr_fbo, s_pb_hr.fbo, x * S, y * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_raw_fbo, s_pb_raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    // Stays 0 when no wide surface is based at x, which makes the restore skip the wide step.
    s_pb_wide_src = 0;
    const int32_t slot = wide_slot_at(x);
    if (slot >= 0) {
        const int32_t WS = wide_scale(slot), ww = glw::g_wide_w * WS;
        if (!pass_make_color_fbo(&s_pb_wide, ww, h * WS, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true))
            return "backup_wide";
        pass_blit(glw::s_wide_fbo[slot], s_pb_wide.fbo, 0, y * WS, 0, 0, ww, h * WS,
                  GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        s_pb_wide_src = glw::s_wide_fbo[slot];
        s_pb_wide_scale = WS;
    }
    try {
        s_pb_cpu.resize(std::max(s_pb_cpu.size(), static_cast<size_t>(w) * h));
    } catch (...) {
        return "backup_cpu";
    }
    if (!s_vram) return "backup_cpu";
    // VRAM rows are 1024 words apart while the backup packs them: with x = 320, y = 10 and r = 2,
    // the source starts at word 12 * 1024 + 320 = 12608 and the target at 2 * w.
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(s_pb_cpu.data() + static_cast<size_t>(r) * w, s_vram + (y + r) * kVramW + x, w * 2u);
    save_bookkeeping(&s_pb_book);
    s_pb_x = x;
    s_pb_y = y;
    s_pb_w = w;
    s_pb_h = h;
    s_pb_scale = S;
    s_pb_valid = 1;
    return nullptr;
}

// Compares place, size, scale and wide source but not content. The caller's reuse flag has to
// vouch that the surfaces have not changed since the last restore.
bool backups_reusable(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t slot = wide_slot_at(x);
    const GLuint wide = slot >= 0 ? glw::s_wide_fbo[slot] : 0;
    return s_pb_valid && s_pb_x == x && s_pb_y == y && s_pb_w == w && s_pb_h == h && s_pb_scale == s_hr_scale &&
           s_pb_wide_src == wide;
}

void diag_stage(const char* stage) {
    s_begin_diag.stage = stage;
}

// A surface step failed: its framebuffer's report goes with the stage.
void diag_surface(const char* stage, const char* sub_step) {
    s_begin_diag.stage = stage;
    s_begin_diag.sub_step = sub_step;
    s_begin_diag.gl_error_before = s_fbo_error_before;
    s_begin_diag.gl_error_after = s_fbo_error_after;
    s_begin_diag.fbo_status = s_fbo_status;
}

// 0 means the kind can begin; other values are reason codes that end up in the diagnostics.
int32_t availability(int32_t kind) {
    switch (kind) {
        case kKindStereo: return gl_renderer_stereo_unavailable();
        case kKindLocalView: return gl_renderer_local_view_unavailable();
        case kKindLocalPair: return gl_renderer_local_pair_unavailable();
        default: return gl_renderer_pass_unavailable();
    }
}

void diag_slot(int32_t slot) {
    const PassGeneration& g = s_pgen[slot];
    s_begin_diag.write_slot = slot;
    s_begin_diag.slot_valid = g.valid;
    s_begin_diag.slot_promoted = g.promoted;
    s_begin_diag.src_x = g.src_x;
    s_begin_diag.src_y = g.src_y;
    s_begin_diag.src_w = g.src_w;
    s_begin_diag.src_h = g.src_h;
}

struct VramRect {
    int32_t x, y, w, h;
};

// What a plain pass captures: the rectangle the last VRAM present showed,
// placed at the display area's origin, or the whole pass rectangle before
// any present. False when the shown rectangle reaches outside the pass.
bool capture_rect(int32_t x, int32_t y, int32_t w, int32_t h, VramRect* out) {
    *out = {x, y, w, h};
    const GlPresentCrop c = gl_present_crop();
    // No present has set a crop yet, so the whole pass rectangle stands.
    if (c.w <= 0 || c.h <= 0) return true;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // With the display at 0,240 and a crop of 320x224 at offset 0,8, the result is 0,248. In a
    // pass of 0,240 320x240 it fits, since 248 + 224 = 472 is within 480.
    const int32_t cx = info.x + c.dx, cy = info.y + c.dy;
    if (cx < x || cy < y || cx + c.w > x + w || cy + c.h > y + h) return false;
    *out = {cx, cy, c.w, c.h};
    return true;
}

// Step 2 and 6 of a plain pass: the generation it writes into; src is what
// its pictures capture.
const char* prepare_generation(int32_t x, int32_t y, int32_t w, int32_t h, const VramRect& src, int32_t open,
                               uint32_t period, int32_t cap_w, int32_t cap_h, int32_t wide) {
    PassGeneration& g = s_pgen[s_pgen_write];
    if (!open) {
        // Without open, the pass adds to a generation an earlier begin opened: it must still be
        // valid, not promoted, and cover exactly this rectangle.
        if (!g.valid || g.promoted || g.rect_x != x || g.rect_y != y || g.rect_w != w || g.rect_h != h)
            return "generation_state";
        return nullptr;
    }
    // The pictures must have the size the interpolator currently works with.
    if (cap_w != s_interp_w || cap_h != s_interp_h) return "capture_size";
    // The pool names why it could not hold the picture.
    if (!pass_gen_reserve(s_pgen_write, 1, cap_w, cap_h)) return s_pgen_reason;
    // The old record is replaced only once the size and pool checks have passed.
    g = PassGeneration{};
    g.order = ++s_pgen_order;
    g.cycle = psx_get_cycle_count();
    g.src_x = src.x;
    g.src_y = src.y;
    g.src_w = src.w;
    g.src_h = src.h;
    g.rect_x = x;
    g.rect_y = y;
    g.rect_w = w;
    g.rect_h = h;
    g.cap_w = cap_w;
    g.cap_h = cap_h;
    g.period = period ? static_cast<int32_t>(period) : 1;
    g.flip_shown = s_pass_flip_shown;
    g.source_path = s_interp_source_path;
    // Picture 0 is taken before the pass draws anything, so it shows what the surface holds now,
    // at phase 0.
    pass_capture_into(s_pgen_tex[s_pgen_write][0], src.x, src.y, src.w, src.h, wide);
    g.count = 1;
    g.phases[0] = 0;
    g.valid = 1;
    return nullptr;
}

int32_t transaction_begin(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, int32_t open, uint32_t period,
                          int32_t reuse) {
    s_begin_diag = RenderPassBeginDiag{};
    s_begin_diag.stage = "";
    s_begin_diag.sub_step = "";
    // A local pair counts as local only with s_cpu_auth_dual set; otherwise gl_renderer_pass_end
    // closes it.
    const int32_t local = kind == kKindLocalView ? 1 : kind == kKindLocalPair ? s_cpu_auth_dual : 0;
    const int32_t status = availability(kind);
    s_begin_diag.status = status;
    s_begin_diag.hr_scale = s_hr_scale;
    s_begin_diag.out_scale = s_out_scale;
    s_begin_diag.pass_active = s_pass_active;
    s_begin_diag.open_generation = open;
    s_begin_diag.source_path = s_interp_source_path;
    s_begin_diag.blend_w = s_interp_w;
    s_begin_diag.blend_h = s_interp_h;
    // The slot is chosen ahead of the refusals so the diagnostics can name it even when the begin
    // fails.
    if (kind == kKindPlain && open) {
        uint64_t stamps[kPassGenSlots];
        const uint32_t mask = pass_gen_valid_mask(stamps);
        s_pgen_write = render_pass_generation_write(s_pgen_cur, mask, stamps, kPassGenSlots);
    }
    if (kind == kKindPlain) diag_slot(s_pgen_write);
    if (status) return diag_stage("gl_status"), 0;
    // Transactions do not nest: there is a single set of backups and a single journal.
    if (s_pass_active) return diag_stage("gl_active"), 0;
    // The edges are exclusive: x = 704 with w = 320 reaches 1024 and passes, x = 705 does not.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > kVramW || y + h > kVramH) return diag_stage("rect_range"), 0;
    s_allocs_at_begin = s_pass_allocs;
    // Earlier draws and uploads must land before the copies are made. Left pending, they would run
    // inside the pass and be wiped by the restore.
    pass_flush_pending();
    const int32_t S = s_hr_scale;
    const int32_t wide = s_interp_source_path == 1 && wide_slot_at(x) >= 0 ? 1 : 0;
    VramRect src = {x, y, w, h};
    const bool cropped = kind == kKindPlain && !wide && !capture_rect(x, y, w, h, &src);
    int32_t cap_w = src.w * S, cap_h = src.h * S;
    if (wide) {
        // A wide capture covers the surface's full width whatever w is: g_wide_w = 400, h = 240
        // and scale 2 give 800x480.
        const int32_t WS = wide_scale(wide_slot_at(x));
        cap_w = glw::g_wide_w * WS;
        cap_h = h * WS;
    }
    s_begin_diag.wide = wide;
    s_begin_diag.capture_w = cap_w;
    s_begin_diag.capture_h = cap_h;
    // Refused only now, so that the diagnostics already carry the capture size.
    if (cropped) return diag_stage("present_crop"), 0;
    if (kind == kKindStereo || kind == kKindLocalPair) stereo_note_pass_rect(x, y, w, h);
    if (kind == kKindPlain) {
        const char* stage = prepare_generation(x, y, w, h, src, open, period, cap_w, cap_h, wide);
        // Opening a generation rewrites the slot's record, so the earlier report of it is
        // refreshed.
        diag_slot(s_pgen_write);
        if (stage) {
            // Compares pointers, not text: equality means the pool supplied the reason, rather
            // than one of the literals in prepare_generation.
            s_begin_diag.sub_step = stage == s_pgen_reason ? "generation_reserve" : "";
            return diag_stage(stage), 0;
        }
    }
    if (reuse && backups_reusable(x, y, w, h)) {
        ++s_pb_reused;
    } else if (const char* stage = build_backups(x, y, w, h)) {
        return diag_surface(stage, std::strcmp(stage, "backup_cpu") ? "framebuffer" : "cpu_rows"), 0;
    }
    // Set only after everything that can fail, so a refused begin leaves the previous rectangle in
    // place.
    s_pass_x = x;
    s_pass_y = y;
    s_pass_w = w;
    s_pass_h = h;
    if (verification_on()) {
        // Read from the live surfaces rather than the backups, so the later comparison also tests
        // reused backups.
        pass_verify_read(&s_pv_hr, &s_pv_raw);
        s_pv_cpu_hash = cpu_vram_hash();
    }
    s_pj_cpu.count = 0;
    s_pass_local = local;
    // From here on pass_refuse_write checks writes, so the backups and an empty journal must
    // already be in place.
    s_pass_active = 1;
    diag_stage("ok");
    return 1;
}

// Captures the drawn picture and files it in phase order; equal phases keep
// the order they came in.
void add_picture(uint32_t phase) {
    const int32_t slot = s_pgen_write;
    PassGeneration& g = s_pgen[slot];
    // A full or already promoted generation drops the picture silently; the pass still ends
    // normally.
    if (!g.valid || g.promoted || g.count >= static_cast<uint32_t>(pass_gen_pool_limit(g.cap_w, g.cap_h))) return;
    if (!pass_gen_reserve(slot, static_cast<int32_t>(g.count) + 1, g.cap_w, g.cap_h)) return;
    GLuint* tex = s_pgen_tex[slot];
    const int32_t wide = g.source_path == 1 && wide_slot_at(g.rect_x) >= 0 ? 1 : 0;
    pass_capture_into(tex[g.count], g.src_x, g.src_y, g.src_w, g.src_h, wide);
    const GLuint drawn = tex[g.count];
    uint32_t i = g.count;
    // Moves texture names, not pixels. Phases 0, 10, 30 with a new 20 become 0, 10, 20, 30.
    // Stopping at i = 1 keeps the opening picture first, and the strict comparison leaves equal
    // phases in arrival order.
    while (i > 1 && g.phases[i - 1] > phase) {
        tex[i] = tex[i - 1];
        g.phases[i] = g.phases[i - 1];
        --i;
    }
    tex[i] = drawn;
    g.phases[i] = phase;
    ++g.count;
}

void journal_entry_blit_back(int32_t e) {
    const int32_t S = s_hr_scale;
    const int32_t x = s_pj_cpu.x[e], y = s_pj_cpu.y[e], w = s_pj_cpu.w[e], h = s_pj_cpu.h[e];
    pass_blit(s_pj[e].hr.fbo, s_hr_fbo, 0, 0, x * S, y * S, w * S, h * S, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_pj[e].raw.fbo, s_raw_fbo, 0, 0, x, y, w, h, GL_COLOR_BUFFER_BIT);
}

void mark_present_dirty(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
    const int32_t x1 = std::min(kVramW, x + w) - 1, y1 = std::min(kVramH, y + h) - 1;
    if (x1 < x0 || y1 < y0) return;
    uint64_t mask = 0;
    for (int32_t c = x0 / 16; c <= x1 / 16; ++c) mask |= 1ull << c;
    for (int32_t r = y0 / 16; r <= y1 / 16; ++r) s_present_dirty[r] |= mask;
    ++s_probe_dirty_marks;
}

}  // namespace

void pass_flush_pending(void) {
    gl_end_batches(kSitePass);
    if (s_up_nrects > 0) flush_cpu_upload();
}

bool pass_last_was_cold(void) {
    return s_last_cold != 0;
}

// Returns 0 when the write may go ahead and 1 when the caller must drop it. It has to be asked
// before the write, because the journal saves what the write is about to replace.
int pass_refuse_write(const char* kind, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!s_pass_active) return 0;
    // The policy gets the rectangle by address and may change it; the journal and the message
    // below use the result.
    const int verdict =
        render_pass_vram_policy(&s_pj_cpu, s_pass_x, s_pass_y, s_pass_w, s_pass_h, kVramW, kVramH, s_journaling, &x,
                                &y, &w, &h);
    if (verdict == 0) return 0;
    if (verdict == 1 && s_pj_cpu.count < kRenderPassJournalEntries && s_vram) {
        const int32_t e = s_pj_cpu.count, S = s_hr_scale;
        JournalEntry& j = s_pj[e];
        if (pass_make_color_fbo(&j.hr, w * S, h * S, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true) &&
            pass_make_color_fbo(&j.raw, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false)) {
            // Pending work belongs to the state being saved, so it must reach the surfaces before
            // they are copied.
            pass_flush_pending();
            // The CPU journal must hand out the same index as the GL entry, since the rollback
            // pairs them by it. Any other result falls through to a refusal.
            if (render_pass_journal_add(&s_pj_cpu, s_vram, kVramW, x, y, w, h) == e) {
                pass_blit(s_hr_fbo, j.hr.fbo, x * S, y * S, 0, 0, w * S, h * S,
                          GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                pass_blit(s_raw_fbo, j.raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
                ++s_pj_total;
                return 0;
            }
        }
    }
    // Only the first 8 refusals are printed; the counter goes on.
    if (s_pass_leaks < kPrintedRefusals) {
        std::printf("quelvaron: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", kind, x, y, w, h, s_pass_x,
                    s_pass_y, s_pass_w, s_pass_h);
        std::fflush(stdout);
    }
    ++s_pass_leaks;
    return 1;
}

// With keep 0 everything returns to its state at the begin. With keep 1 the new colour stays in
// the scaled and wide surfaces, while stencil, raw words, CPU rows and writes outside the
// rectangle still go back.
void transaction_restore_ex(int32_t keep) {
    if (!s_pass_active) return;
    const int32_t S = s_hr_scale;
    // Newest first, because entries can overlap: if entry 0 saved A and entry 1 saved the B
    // written over it, undoing 1 and then 0 leaves A.
    for (int32_t e = s_pj_cpu.count - 1; e >= 0; --e) journal_entry_blit_back(e);
    if (s_vram) render_pass_journal_rollback(&s_pj_cpu, s_vram, kVramW);
    s_pj_cpu.count = 0;
    const GLbitfield hr_mask = keep ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    pass_blit(s_pb_hr.fbo, s_hr_fbo, 0, 0, s_pass_x * S, s_pass_y * S, s_pass_w * S, s_pass_h * S, hr_mask);
    pass_blit(s_pb_raw.fbo, s_raw_fbo, 0, 0, s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_COLOR_BUFFER_BIT);
    const int32_t slot = wide_slot_at(s_pass_x);
    if (slot >= 0 && s_pb_wide_src && glw::s_wide_fbo[slot] == s_pb_wide_src) {
        const int32_t WS = s_pb_wide_scale;
        pass_blit(s_pb_wide.fbo, s_pb_wide_src, 0, 0, 0, s_pass_y * WS, glw::g_wide_w * WS, s_pass_h * WS, hr_mask);
        wst_add(slot, 0, s_pass_y, glw::g_wide_w, s_pass_y + s_pass_h);
    }
    if (s_vram)
        for (int32_t r = 0; r < s_pass_h; ++r)
            std::memcpy(s_vram + (s_pass_y + r) * kVramW + s_pass_x, s_pb_cpu.data() + static_cast<size_t>(r) * s_pass_w,
                        s_pass_w * 2u);
    load_bookkeeping(s_pb_book);
    s_pass_active = 0;
    s_pass_local = 0;
    // After a full restore the surfaces equal the backups, so the next begin may reuse them; a
    // commit has changed the colour.
    s_pb_valid = keep ? 0 : 1;
    s_last_cold = s_pass_allocs != s_allocs_at_begin ? 1 : 0;
    if (keep) {
        // Must follow load_bookkeeping, which overwrites the dirty tiles and would lose these
        // marks.
        mark_present_dirty(s_pass_x, s_pass_y, s_pass_w, s_pass_h);
        s_pv_ok = 1;
        return;
    }
    if (!verification_on()) return;
    const bool read = pass_verify_read(&s_pv_hr_after, &s_pv_raw_after);
    // The buffers may be longer than this pass, so the lengths are computed again instead of taken
    // from the vectors.
    const size_t hr_bytes = static_cast<size_t>(S) * S * s_pass_w * s_pass_h * 4;
    const size_t raw_bytes = static_cast<size_t>(s_pass_w) * s_pass_h * 2;
    s_pv_ok = read && !std::memcmp(s_pv_hr.data(), s_pv_hr_after.data(), hr_bytes) &&
                      !std::memcmp(s_pv_raw.data(), s_pv_raw_after.data(), raw_bytes) &&
                      cpu_vram_hash() == s_pv_cpu_hash
                  ? 1
                  : 0;
}

// For a change of scale: the backups and the captured pictures have sizes tied to the old one.
void pass_forget_scaled_state(void) {
    s_pb_valid = 0;
    pass_gen_invalidate();
}

// Drops an active transaction without restoring it, since the surfaces it would copy from are
// being deleted. Also works without a context, where the names are just forgotten.
void pass_delete_objects(void) {
    delete_fbo(&s_pb_hr);
    delete_fbo(&s_pb_raw);
    delete_fbo(&s_pb_wide);
    for (JournalEntry& j : s_pj) {
        delete_fbo(&j.hr);
        delete_fbo(&j.raw);
    }
    render_pass_journal_free(&s_pj_cpu);
    s_pb_valid = 0;
    s_pb_wide_src = 0;
    s_pass_active = 0;
    s_pass_local = 0;
    pass_gen_delete();
    stereo_delete_objects();
}

void pass_env_reset(void) {
    s_pass_verify = -1;
    s_pass_force_refuse = -1;
}

int32_t pass_force_refused(void) {
    return force_refused();
}

void pass_set_journaling(int32_t on) {
    s_journaling = on ? 1 : 0;
}

extern "C" {

// The first matching code wins: 1 when context, rasteriser or interpolation is not ready, 2 when
// the current mode or the debug switch rules passes out, 6 when s_interp_valid holds nothing yet.
int32_t gl_renderer_pass_unavailable(void) {
    sync("pass_unavailable");
    if (!s_ctx || !s_raster_ok || !s_interp_enabled || s_interp_suspended || s_interp_source != 1 ||
        s_interp_source_hz <= 0.0)
        return 1;
    if ((s_cpu_auth_dual && !render_pass_netplay_enabled()) || force_refused() || s_hiw) return 2;
    if (s_interp_valid <= 0) return 6;
    return 0;
}

// Unlike the local pair, a local view needs s_cpu_auth_dual set.
int32_t gl_renderer_local_view_unavailable(void) {
    if (!s_ctx || !s_raster_ok || !s_hr_fbo || depth24_displayed()) return 1;
    return s_cpu_auth_dual && !s_hiw && !force_refused() ? 0 : 2;
}

int32_t gl_renderer_local_pair_unavailable(void) {
    sync("local_pair_unavailable");
    if (!s_ctx || !s_raster_ok || !s_hr_fbo || depth24_displayed()) return 1;
    return s_hd_native_authority || s_hiw || force_refused() ? 2 : 0;
}

int32_t gl_renderer_pass_ready(void) {
    return gl_renderer_pass_unavailable() == 0 ? 1 : 0;
}

int32_t gl_renderer_pass_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t open_generation, uint32_t period,
                               int32_t reuse) {
    sync("pass_begin");
    return transaction_begin(kKindPlain, x, y, w, h, open_generation, period, reuse);
}

int32_t gl_renderer_local_view_begin(int32_t x, int32_t y, int32_t w, int32_t h) {
    sync("local_view_begin");
    // Reuse is always 0, so a local view copies its rectangle afresh.
    return transaction_begin(kKindLocalView, x, y, w, h, 0, 1, 0);
}

int32_t gl_renderer_local_pair_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t reuse) {
    sync("local_pair_begin");
    // The halves draw from the CPU copy's content: bring it up to date first.
    if (!s_pass_active && gl_renderer_local_pair_unavailable() == 0) ensure_cpu();
    return transaction_begin(kKindLocalPair, x, y, w, h, 0, 1, reuse);
}

int32_t gl_renderer_stereo_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t reuse) {
    sync("stereo_begin");
    return transaction_begin(kKindStereo, x, y, w, h, 0, 1, reuse);
}

void gl_renderer_pass_end(uint32_t phase, int32_t success) {
    sync("pass_end");
    if (!s_pass_active || s_pass_local) return;
    pass_flush_pending();
    // Phase 0 is never added here, because the opening picture already fills it. The capture must
    // come before the restore, which wipes the drawn colour.
    if (success && phase) add_picture(phase);
    transaction_restore_ex(0);
}

// Returns 0 if no local transaction is open. Without commit the drawing is discarded like that of
// a plain pass.
int32_t gl_renderer_local_view_end(int32_t commit) {
    sync("local_view_end");
    if (!s_pass_active || !s_pass_local) return 0;
    pass_flush_pending();
    transaction_restore_ex(commit ? 1 : 0);
    if (commit) ++s_local_commits;
    return 1;
}

void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out) {
    sync("pass_begin_diag");
    if (out) *out = s_begin_diag;
}

uint64_t gl_renderer_pass_leaks(void) {
    sync("pass_leaks");
    return static_cast<uint64_t>(s_pass_leaks);
}

// Starts at 1 and changes only when a restore is checked or a transaction is committed, so with
// verification off it says nothing about the last pass.
int32_t gl_renderer_pass_verify_vram(void) {
    sync("pass_verify_vram");
    return s_pv_ok;
}

uint64_t gl_renderer_pass_journaled(void) {
    sync("pass_journaled");
    return s_pj_total;
}

uint64_t gl_renderer_pass_backups_reused(void) {
    sync("pass_backups_reused");
    return s_pb_reused;
}

void gl_renderer_pass_force_refuse(int32_t flag) {
    sync("pass_force_refuse");
    s_pass_force_refuse = flag ? 1 : 0;
}

}  // extern "C"
