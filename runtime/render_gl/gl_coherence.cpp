// The three VRAM copies (CPU array, R16UI raw texture, RGBA8 surface) and
// the movements between them: upload, pack, read-back and the event log.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "runtime/gpu/gpu_display.h"
#include "runtime/textures/session/hd_texture_session.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"

namespace {
constexpr uint32_t kRing = 65536;
GlCohEvent s_coh_ring[kRing];
// Count of events ever recorded, which is also the sequence number the next one gets. Its slot is
// that number modulo kRing, so event 65536 overwrites event 0.
uint64_t s_coh_seq = 0;

enum Site : int32_t { kSiteUpload = 101, kSiteSync = 102, kSiteFlushUploads = 103, kSiteSampling = 104,
                      kSiteHd = 105 };

// Saturates instead of wrapping, so a coordinate of 40000 is logged as 32767 and not as a negative
// number.
int16_t clamp16(int v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Merges a rectangle into e only when the union covers no pixel outside the two; bounds are
// inclusive. On false, e is unchanged. A grown e is not compared with the other entries, so the
// list may hold overlapping rectangles.
bool up_absorb(GlRect* e, int x0, int y0, int x1, int y1) {
    if (x0 >= e->x0 && y0 >= e->y0 && x1 <= e->x1 && y1 <= e->y1) return true;
    if (x0 <= e->x0 && y0 <= e->y0 && x1 >= e->x1 && y1 >= e->y1) {
        *e = {x0, y0, x1, y1, 1};
        return true;
    }
    // Same rows, and the columns overlap or touch: with e at 0..15, a new 16..31 passes because 16
    // <= 15 + 1, and e becomes 0..31. A start of 17 would leave a gap and fails.
    if (y0 == e->y0 && y1 == e->y1 && x0 <= e->x1 + 1 && x1 >= e->x0 - 1) {
        e->x0 = x0 < e->x0 ? x0 : e->x0;
        e->x1 = x1 > e->x1 ? x1 : e->x1;
        return true;
    }
    if (x0 == e->x0 && x1 == e->x1 && y0 <= e->y1 + 1 && y1 >= e->y0 - 1) {
        e->y0 = y0 < e->y0 ? y0 : e->y0;
        e->y1 = y1 > e->y1 ? y1 : e->y1;
        return true;
    }
    return false;
}

// Writes the rectangle tightly packed from the start of s_conv, so the result must be uploaded
// before the next call overwrites it. A channel value of 31 becomes 248, and bit 15 becomes alpha
// 255 or 0, from which the blit sets the stencil bit. The rectangle must lie inside VRAM, as
// up_add ensures.
void convert_rect(const GlRect& r) {
    const int w = r.x1 - r.x0 + 1;
    uint8_t* out = s_conv;
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint16_t* row = s_vram + y * 1024 + r.x0;
        for (int x = 0; x < w; ++x) {
            const uint16_t p = row[x];
            *out++ = static_cast<uint8_t>((p & 31) << 3);
            *out++ = static_cast<uint8_t>(((p >> 5) & 31) << 3);
            *out++ = static_cast<uint8_t>(((p >> 10) & 31) << 3);
            *out++ = (p & 0x8000) ? 255 : 0;
        }
    }
}

// Coordinates are VRAM pixels with exclusive far edges. The vertices go to whichever buffer is
// bound to GL_ARRAY_BUFFER, so the caller binds the blit vertex array, its buffer and a program
// first.
void draw_native_quad(int x0, int y0, int x1, int y1) {
    const float q[12] = {float(x0), float(y0), float(x1), float(y0), float(x0), float(y1),
                         float(x1), float(y0), float(x0), float(y1), float(x1), float(y1)};
    p_glBufferData(GL_ARRAY_BUFFER, sizeof(q), q, GL_STREAM_DRAW);
    gl_draw_arrays(GL_TRIANGLES, 0, 6);
}

}  // namespace

// Two passes that write colour and set stencil bit 0 from the source alpha.
void gl_blit_two_passes(GLuint prog, int x0, int y0, int x1, int y1, int mask_set, int mask_check) {
    glEnable(GL_STENCIL_TEST);
    // Limits stencil writes to bit 0. The stencil state stays changed on return, which is why the
    // upload paths call gl_clean_state afterwards.
    glStencilMask(1);
    const GLint pass = gl_uniform(prog, "u_stp_pass");
    for (int stp = 1; stp <= 2; ++stp) {
        p_glUniform1i(pass, stp);
        if (mask_check) {
            // The comparison needs reference 0, so GL_REPLACE could only write 0 here. Since only
            // pixels whose bit is 0 pass, GL_INVERT turns that bit into 1. Pixels already at 1
            // keep both colour and stencil.
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, (stp == 2 || mask_set) ? GL_INVERT : GL_KEEP);
        } else {
            // With no check, each drawn pixel replaces the bit: 1 in the second pass or with
            // mask_set, otherwise 0, so an older mask bit is cleared too.
            glStencilFunc(GL_ALWAYS, (stp == 2 || mask_set) ? 1 : 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        draw_native_quad(x0, y0, x1, y1);
    }
}

namespace {
void read_raw(int x, int y, int w, int h, uint16_t* dst, int row_length) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    // At the default alignment of 4, a row of 3 texels would be padded from 6 to 8 bytes and
    // overrun a tightly sized buffer. Both pack settings return to the GL defaults below because
    // they are context-wide.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void clear_dirty() {
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
}
}  // namespace

int32_t s_scratch_refused_logged = 0;

// Logs the rectangle before clamping it to VRAM. Kinds 1, 2, 4 and 5 also mark the 16x16 blocks
// they touch in s_present_dirty, one 64-bit word per block row and one bit per block column. Kinds
// 6, 10 and 11, recorded by packing and read-back, leave the marks alone.
void coh_record(int kind, int x0, int y0, int x1, int y1) {
    const uint64_t n = s_coh_seq++;
    s_coh_ring[n % kRing] = {static_cast<uint32_t>(s_frame_count), static_cast<uint8_t>(kind), clamp16(x0),
                             clamp16(y0), clamp16(x1), clamp16(y1)};
    if (kind != 1 && kind != 2 && kind != 4 && kind != 5) return;
    if (x1 > 1023) x1 = 1023;
    if (x0 < 0) x0 = 0;
    if (x1 < x0) return;
    if (y1 > 511) y1 = 511;
    if (y0 < 0) y0 = 0;
    if (y1 < y0) return;
    const int c0 = x0 / 16, c1 = x1 / 16;
    // Columns 20..40 touch blocks 1 and 2, which gives the mask 6. The full width is a separate
    // case because shifting a 64-bit value by 64 is undefined.
    const uint64_t mask = (c1 - c0 == 63 ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0));
    for (int r = y0 / 16; r <= y1 / 16; ++r) s_present_dirty[r] |= mask;
    ++s_probe_dirty_marks;
}

extern "C" uint64_t gl_renderer_coh_total(void) {
    return s_coh_seq;
}

// Returns 0 for an event not yet recorded or already overwritten. After 70000 events, numbers 4464
// to 69999 can still be read.
extern "C" int gl_renderer_coh_get(uint64_t n, GlCohEvent* out) {
    if (!out || n >= s_coh_seq || s_coh_seq - n > kRing) return 0;
    *out = s_coh_ring[n % kRing];
    return 1;
}

// Queues only the position. The pixels are read from s_vram when the list is flushed, so CPU
// writes made in between are included.
void up_add(int x0, int y0, int x1, int y1) {
    if (x1 > 1023) x1 = 1023;
    if (y1 > 511) y1 = 511;
    if (x0 < 0) x0 = 0;  // guards the arrays the rectangle is later read from
    if (y0 < 0) y0 = 0;
    if (x1 < x0 || y1 < y0) return;
    for (int i = 0; i < s_up_nrects; ++i)
        if (up_absorb(&s_up_rects[i], x0, y0, x1, y1)) return;
    if (s_up_nrects == 16) {
        // Without a ready pipeline the list cannot be flushed, so the sixteen entries and the new
        // one collapse into their bounding box. Extra pixels inside it come from s_vram like the
        // rest.
        if (!s_raster_ok) {
            GlRect b = {x0, y0, x1, y1, 1};
            for (int i = 0; i < 16; ++i) {
                const GlRect& e = s_up_rects[i];
                gl_rect_grow(&b, e.x0, e.y0, e.x1, e.y1);
            }
            s_up_rects[0] = b;
            s_up_nrects = 1;
            return;
        }
        flush_cpu_upload();
    }
    s_up_rects[s_up_nrects++] = {x0, y0, x1, y1, 1};
}

// A transfer wraps at the VRAM edges and can become four rectangles. With x = 1000 and w = 48,
// right is 24: the first call is clamped to 1000..1023 and the second adds 0..23.
void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= 1023;
    y &= 511;
    if (w > 1024) w = 1024;
    if (h > 512) h = 512;
    const int right = x + w - 1024, bottom = y + h - 512;
    up_add(x, y, x + w - 1, y + h - 1);
    if (right > 0) up_add(0, y, right - 1, y + h - 1);
    if (bottom > 0) up_add(x, 0, x + w - 1, bottom - 1);
    if (right > 0 && bottom > 0) up_add(0, 0, right - 1, bottom - 1);
}

namespace {
// The window tiles take the uploaded rectangles from the upload texture at
// the output scale.
void upload_into_tiles(const GlRect* list, int n) {
    if (!s_hiw || n <= 0) return;
    hiw_drain();
    const int O = std::max(1, s_out_scale);
    for (int t = 0; t < s_hiw_n; ++t) {
        const HiwTile& tile = s_hiw_t[t];
        bool begun = false;
        for (int i = 0; i < n; ++i) {
            const GlRect& r = list[i];
            // Tile columns are half-open while list rectangles are inclusive, hence the + 1. A
            // tile of 320..640 and a rectangle of 600..700 give a = 600 and b = 640.
            const int a = std::max(r.x0, tile.x0), b = std::min(r.x1 + 1, tile.x1);
            if (a >= b) continue;
            // Blit state is set up at the first rectangle that meets the tile, so an untouched
            // tile needs neither setup nor cleanup.
            if (!begun) {
                hiw_blit_begin(&tile, s_up_tex, O, tile.x0, 0, 0);
                begun = true;
            }
            glScissor((a - tile.x0) * O, r.y0 * O, (b - a) * O, (r.y1 - r.y0 + 1) * O);
            gl_blit_two_passes(s_blit_hi_prog, a, r.y0, b, r.y1 + 1, 0, 0);
        }
        if (begun) {
            glBindTexture(GL_TEXTURE_2D, 0);
            gl_clean_state();
        }
    }
}
}  // namespace

// Moves the queued rectangles from the CPU array into the upload and raw textures, then draws them
// from the upload texture into the scaled surface and the window tiles.
void flush_cpu_upload(void) {
    gl_end_batches(kSiteUpload);
    hiw_drain();
    GlRect list[16];
    const int n = s_up_nrects;
    // The list is copied and emptied before the work starts, so a rectangle queued meanwhile
    // begins a new list and is not lost.
    std::memcpy(list, s_up_rects, sizeof(GlRect) * n);
    s_up_nrects = 0;
    if (!s_raster_ok || !s_vram) return;
    const bool diag = gl_up_diag_on();
    if (diag) s_rt_up_diag[0] += 1;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < n; ++i) {
        const GlRect& r = list[i];
        coh_record(1, r.x0, r.y0, r.x1, r.y1);
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        const uint64_t t0 = diag ? gl_perf_now() : 0;
        convert_rect(r);
        const uint64_t t1 = diag ? gl_perf_now() : 0;
        if (diag) {
            s_rt_up_diag[1] += 1;
            s_rt_up_diag[2] += uint64_t(w) * uint64_t(h);
            s_rt_up_diag[3] += t1 - t0;
        }
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        // The source is the full VRAM array, so rows are 1024 texels apart. The setting must
        // return to 0 before the next pass of the loop, whose s_conv rows are tightly packed.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        s_vram + r.y0 * 1024 + r.x0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (diag) s_rt_up_diag[4] += gl_perf_now() - t1;
    }
    const uint64_t t_draw = diag ? gl_perf_now() : 0;
    const int s = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glUniform1i(gl_uniform(s_blit_prog, "u_maskset"), 0);
    p_glUniform1i(gl_uniform(s_blit_prog, "u_src_div"), s);
    p_glUniform2i(gl_uniform(s_blit_prog, "u_src_off"), 0, 0);
    for (int i = 0; i < n; ++i) {
        const GlRect& r = list[i];
        // At scale 4, columns 10..19 become a scissor 40 pixels wide starting at 40.
        glScissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
        // Both mask flags are 0, so existing mask bits do not block an upload and the stencil bit
        // follows bit 15 of the uploaded pixel.
        gl_blit_two_passes(s_blit_prog, r.x0, r.y0, r.x1 + 1, r.y1 + 1, 0, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_clean_state();
    upload_into_tiles(list, n);
    for (int i = 0; i < n; ++i)
        wide_mirror_rect(list[i].x0, list[i].y0, list[i].x1 - list[i].x0 + 1, list[i].y1 - list[i].y0 + 1);
    if (diag) s_rt_up_diag[5] += gl_perf_now() - t_draw;
}

// Brings the raw texture up to date over the drawn rectangle. Callers check that s_pack_dirty is
// valid or grow it first, because it is used here without a test.
void pack_flush(void) {
    hiw_drain();
    const GlRect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    coh_record(6, r.x0, r.y0, r.x1, r.y1);
    // In this mode the CPU array is the source, so the scaled surface is not packed and its pixels
    // do not reach the raw texture.
    if (s_hd_native_authority) {
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER,
                        GL_UNSIGNED_SHORT, s_vram + r.y0 * 1024 + r.x0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, 1024, 512);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    p_glUseProgram(s_pack_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    p_glUniform1i(gl_uniform(s_pack_prog, "u_hr"), 0);
    p_glUniform1i(gl_uniform(s_pack_prog, "u_scale"), s_hr_scale);
    // The triangle takes no vertex attributes, so a vertex array without any is bound; the scissor
    // confines the draw to the dirty rectangle.
    p_glBindVertexArray(s_empty_vao);
    gl_draw_arrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_clean_state();
}

// Packs drawn pixels before a primitive samples them as texture or palette. A page is 64, 128 or
// 256 VRAM words wide by depth, so depth 0 at px = 320 covers 320..383. A negative px skips the
// page test and leaves the palette test.
void flush_pack_if_sampling(int px, int py, int depth, int cx, int cy) {
    const GlRect& d = s_pack_dirty;
    const int width = depth == 0 ? 64 : (depth == 1 ? 128 : 256);
    const int row_end = py == 0 ? 255 : 511;
    bool hit = px >= 0 && d.x0 <= px + width - 1 && d.x1 >= px && d.y0 <= row_end && d.y1 >= py;
    if (!hit && depth <= 1) {
        const int clut_w = depth == 0 ? 16 : 256;
        hit = d.x0 <= cx + clut_w - 1 && d.x1 >= cx && d.y0 <= cy && d.y1 >= cy;
    }
    if (!hit) return;
    gl_end_batches(kSiteSampling);
    // Validity is tested only here, so a stale rectangle can at most end the batches early.
    if (s_raster_ok && s_pack_dirty.valid && !s_fg_drawing) pack_flush();
}

// The CPU copy holds everything the guest drew (the software rasteriser
// draws it there too, gl_software_draws): what the GPU copy differs by is the
// picture's own (its rasterisation, a cleared 24-bit band) and is never read
// back into the machine's VRAM.
void ensure_cpu(void) {
    if (!s_raster_ok || !s_gpu_dirty || !s_vram) return;
    clear_dirty();
}

// The render thread's copy published and the GPU's queued work issued, so
// both copies are complete; nothing is read back.
extern "C" void gl_renderer_sync_cpu(void) {
    gl_renderer_render_thread_sync("sync_cpu");
    if (!s_raster_ok) return;
    gl_end_batches(kSiteSync);
    if (s_up_nrects > 0) flush_cpu_upload();
    if (s_pack_dirty.valid && !s_fg_drawing) pack_flush();
    clear_dirty();
}

extern "C" void gl_renderer_flush_cpu_uploads(void) {
    gl_renderer_render_thread_sync("flush_cpu_uploads");
    if (!s_raster_ok) return;
    gl_end_batches(kSiteFlushUploads);
    if (s_up_nrects > 0) flush_cpu_upload();
}

// The pack rectangle grows on each draw, the stencil one only above 1x output, and the CPU one
// only while the CPU copy has no authority.
void gl_mark_drawn(int x0, int y0, int x1, int y1) {
    gl_rect_grow(&s_pack_dirty, x0, y0, x1, y1);
    if (s_out_scale > 1) gl_rect_grow(&s_stencil_stale, x0, y0, x1, y1);
    if (!gl_cpu_authority()) gl_rect_grow(&s_cpu_dirty, x0, y0, x1, y1);
}

// Reads GPU pixels into dst as w * h tightly packed values. The area must lie wholly inside VRAM,
// with no wrapping; on 0, dst is untouched.
extern "C" int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst) {
    gl_renderer_render_thread_sync("fbo_peek");
    if (!s_raster_ok || !s_ctx || !dst) return 0;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 0;
    if (s_up_nrects > 0) flush_cpu_upload();
    gl_end_batches(kSiteSync);
    // Forces the requested area to be packed even if nothing was marked drawn there. While
    // s_fg_drawing is set the pack is skipped and the raw texture is read as it stands.
    gl_rect_grow(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
    if (!s_fg_drawing) pack_flush();
    coh_record(10, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, dst, 0);
    return 1;
}

// The peek takes the render thread and runs at once rather than being
// recorded, so the caller's buffer need not outlive the call.
extern "C" int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dst) {
    return gl_renderer_fbo_peek(x, y, w, h, dst);
}

// Compares the raw texture with the CPU array. Returns 0 on failure, otherwise the number of
// samples plus one, so 1 means the copies match. The output pointers may be null.
extern "C" int gl_renderer_vram_diff(int32_t* count, int32_t box[4], int32_t positions[16], uint32_t values[8]) {
    gl_renderer_render_thread_sync("vram_diff");
    if (!s_raster_ok || !s_ctx) return 0;
    uint16_t* buf = static_cast<uint16_t*>(std::malloc(1024 * 512 * 2));
    if (!buf) return 0;
    if (s_up_nrects > 0) flush_cpu_upload();
    gl_end_batches(kSiteSync);
    gl_rect_grow(&s_pack_dirty, 0, 0, 1023, 511);
    if (!s_fg_drawing) pack_flush();
    coh_record(11, 0, 0, 1023, 511);
    read_raw(0, 0, 1024, 512, buf, 0);
    // The box starts inverted, so with no differences it is returned as 1024, 512, -1, -1.
    int32_t n = 0, b[4] = {1024, 512, -1, -1}, samples = 0;
    for (int i = 0; i < 1024 * 512; ++i) {
        if (buf[i] == s_vram[i]) continue;
        const int x = i & 1023, y = i >> 10;
        // Samples are spread out by taking mismatches 0, 977, 1954 and so on, up to eight. In each
        // value the CPU pixel is in the high half and the GPU pixel in the low half.
        if (n % 977 == 0 && samples < 8) {
            if (positions) {
                positions[samples * 2] = x;
                positions[samples * 2 + 1] = y;
            }
            if (values) values[samples] = (uint32_t{s_vram[i]} << 16) | buf[i];
            ++samples;
        }
        ++n;
        b[0] = x < b[0] ? x : b[0];
        b[1] = y < b[1] ? y : b[1];
        b[2] = x > b[2] ? x : b[2];
        b[3] = y > b[3] ? y : b[3];
    }
    std::free(buf);
    if (count) *count = n;
    if (box) std::memcpy(box, b, sizeof(b));
    return samples + 1;
}

extern "C" void gl_renderer_diag(int32_t* gpu_dirty, int32_t uploads[5], int32_t pack[5]) {
    gl_renderer_render_thread_sync("diag");
    if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
    if (uploads) {
        std::memset(uploads, 0, sizeof(int32_t) * 5);
        for (int i = 0; i < s_up_nrects; ++i) {
            const GlRect& r = s_up_rects[i];
            uploads[0] = i + 1;
            // The first entry seeds the bounds, since the zeros from memset would otherwise win
            // each minimum. An empty list leaves five zeros.
            uploads[1] = i == 0 || r.x0 < uploads[1] ? r.x0 : uploads[1];
            uploads[2] = i == 0 || r.y0 < uploads[2] ? r.y0 : uploads[2];
            uploads[3] = i == 0 || r.x1 > uploads[3] ? r.x1 : uploads[3];
            uploads[4] = i == 0 || r.y1 > uploads[4] ? r.y1 : uploads[4];
        }
    }
    if (pack) {
        pack[0] = s_pack_dirty.valid;
        pack[1] = s_pack_dirty.x0;
        pack[2] = s_pack_dirty.y0;
        pack[3] = s_pack_dirty.x1;
        pack[4] = s_pack_dirty.y1;
    }
}

extern "C" int gl_renderer_restage_vram_after_savestate(void) {
    gl_renderer_render_thread_sync("restage");
    if (!s_raster_ok || !s_vram) return 0;
    // The older queue is dropped because the full-VRAM rectangle below replaces it.
    s_up_nrects = 0;
    s_depth24_skip_up = 0;
    s_d24_skip_fb.valid = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    // The raw texture now equals the CPU array; nothing drawn is pending.
    s_pack_dirty.valid = 0;
    clear_dirty();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.depth24) {
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    // Replacement textures follow the restored VRAM.
    gpu_hd_textures_restage();
    return 1;
}

extern "C" void gl_renderer_set_cpu_auth_dual(int on) {
    gl_renderer_render_thread_sync("cpu_auth_dual");
    s_cpu_auth_dual = on != 0;
    if (s_cpu_auth_dual) clear_dirty();
}

extern "C" int gl_renderer_cpu_auth_dual(void) {
    return s_cpu_auth_dual;
}

extern "C" void gl_renderer_set_hd_texture_mode(int on) {
    gl_renderer_render_thread_sync("hd_texture_mode");
    on = on != 0;
    // A pending switch is cancelled even when the mode already matches.
    s_hd_authority_pending = 0;
    if (on == s_hd_native_authority) return;
    // With no pipeline there is nothing to flush or restage, so only the state changes.
    if (!s_raster_ok) {
        s_hd_native_authority = on;
        s_fg_broken = 1;
        clear_dirty();
        if (on) gl_renderer_select_texture_bank(0);
        return;
    }
    gl_end_batches(kSiteHd);
    if (s_up_nrects > 0) flush_cpu_upload();
    if (on) {
        ensure_cpu();
        s_hd_native_authority = 1;
        gl_renderer_select_texture_bank(0);
    } else {
        // Leaving the mode uploads the whole CPU array, so the GPU surfaces start from the same
        // pixels before the authority flag drops.
        gl_renderer_restage_vram_after_savestate();
        s_hd_native_authority = 0;
    }
    s_fg_broken = 1;
    clear_dirty();
}

// Returns 1 when the texture is at least the wanted size. Growing discards the old contents. On
// refusal it returns 0 and keeps the old texture, printing once per warned flag.
int stage_tex_grow(GLuint* tex, int32_t* w, int32_t* h, int want_w, int want_h, const char* label,
                   int32_t* warned) {
    if (*tex && *w >= want_w && *h >= want_h) return 1;
    // Each side only grows: 256x512 asked for 512x128 becomes 512x512, so alternating shapes do
    // not reallocate each time.
    const int nw = want_w > *w ? want_w : *w, nh = want_h > *h ? want_h : *h;
    if (s_gl_max_dim > 0 && (nw > s_gl_max_dim || nh > s_gl_max_dim)) {
        if (warned && !*warned) {
            std::printf("quelvaron: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, nw, nh,
                        s_gl_max_dim, *w, *h);
            *warned = 1;
        }
        return 0;
    }
    if (!*tex) glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    *w = nw;
    *h = nh;
    // The scratch texture has new storage, so it is attached to its framebuffer again.
    if (tex == &s_scratch_tex && s_scratch_fbo) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_scratch_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_scratch_tex, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

// Queues all of VRAM, so the first flush fills the new surfaces, and marks every block for
// presentation.
void gl_coherence_reset(void) {
    s_pack_dirty.valid = 0;
    s_stencil_stale.valid = 0;
    s_up_nrects = 0;
    up_add(0, 0, 1023, 511);
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    std::memset(s_present_dirty, 0xFF, sizeof(s_present_dirty));
    s_stencil_valid = 1;
    s_last_present_path = -1;
}

// Copy and fill on the GPU copy.
void gl_copy_blit_two_passes(int dx, int dy, int w, int h) {
    // Unlike uploads, these draws obey the current mask settings. The caller prepares the blit
    // program, source texture and target.
    gl_blit_two_passes(s_blit_prog, dx, dy, dx + w, dy + h, s_mask_set, s_mask_check);
}
