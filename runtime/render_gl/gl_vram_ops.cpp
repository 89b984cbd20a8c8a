// Fill and copy on the GPU copy, the 24-bit display band, mask stencils,
// the rasteriser settings and the operations table itself.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/gl_wide.h"

void gl_copy_blit_two_passes(int dx, int dy, int w, int h);

namespace {
// Passed to gl_end_batches to tell which operation ended the pending batches.
enum Site : int32_t { kSiteFill = 501, kSiteCopy = 502, kSiteD24 = 503, kSiteSettings = 504 };

// Accurate blending puts a channel on the scale of 255 as value times 8, so 31 becomes 248/255;
// otherwise it becomes 31/31 = 1. Fills have to follow the same switch or they would differ from
// drawn primitives of the same colour.
void fill_colour(uint16_t colour, float out[3]) {
    const float div = s_accurate_blend ? 255.0f : 31.0f;
    const float mul = s_accurate_blend ? 8.0f : 1.0f;
    for (int i = 0; i < 3; ++i) out[i] = ((colour >> (5 * i)) & 31) * mul / div;
}

// Takes native VRAM units and expects the caller to have bound the target, enabled the scissor and
// opened the write masks, since glClear obeys both.
void fill_segment(int x, int y, int w, int h, uint16_t colour) {
    const int s = s_hr_scale;
    float c[3];
    fill_colour(colour, c);
    glScissor(x * s, y * s, w * s, h * s);
    glClearColor(c[0], c[1], c[2], (colour & 0x8000) ? 1.0f : 0.0f);
    // Bit 15 goes to the stencil as well as to alpha, so the two agree without a rebuild.
    glClearStencil((colour & 0x8000) ? 1 : 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl_mark_drawn(x, y, x + w - 1, y + h - 1);
}

// Draws destination columns [a, b) of one tile from the native scratch
// (which holds the copy's source at 1x) or from the high-resolution copy
// scratch (which holds chunk c0's source columns at the output scale).
void copy_run_into_tile(const HiwTile& t, bool from_tile, int a, int b, int c0, int dx, int dy, int h) {
    const int O = std::max(1, s_out_scale);
    // Both branches set the offset that turns a tile pixel into a scratch pixel. With scale 4,
    // tile start 256, c0 300 and column 320, the tile pixel is 256, the offset is -176 and the
    // scratch pixel is 80, which is (320 - 300) * 4. The native scratch is addressed from dx
    // instead and divided by the scale.
    if (from_tile)
        hiw_blit_begin(&t, hiw_scratch_texture(), 1, (t.x0 - c0) * O, -dy * O, s_mask_set);
    else
        hiw_blit_begin(&t, s_scratch_tex, O, t.x0 - dx, -dy, s_mask_set);
    glScissor((a - t.x0) * O, dy * O, (b - a) * O, h * O);
    gl_blit_two_passes(s_blit_hi_prog, a, dy, b, dy + h, s_mask_set, s_mask_check);
}

// One chunk [c0, c1) of destination columns: source columns a tile holds
// come from it at full scale, the rest from the 1x surface.
void copy_chunk_into_tiles(int c0, int c1, int sx, int sy, int dx, int dy, int h) {
    // Adding shift to a destination column gives its source column.
    const int O = std::max(1, s_out_scale), shift = sx - dx;
    bool from_tile[1024] = {};
    // All source columns are gathered before any tile is drawn, because one tile may be both
    // source and destination. If the scratch is refused, from_tile stays false and each column is
    // taken from the 1x picture.
    if (const GLuint scratch = hiw_scratch_ensure((c1 - c0) * O, h * O)) {
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratch);
        for (int i = 0; i < s_hiw_n; ++i) {
            const HiwTile& t = s_hiw_t[i];
            // These are source columns, while from_tile is indexed by destination. Copying from
            // 100 to 300 makes shift -200, so source column 128 marks entry 328.
            const int a = std::max(c0 + shift, t.x0), b = std::min(c1 + shift, t.x1);
            if (a >= b) continue;
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
            p_glBlitFramebuffer((a - t.x0) * O, sy * O, (b - t.x0) * O, (sy + h) * O, (a - shift - c0) * O, 0,
                                (b - shift - c0) * O, h * O, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            for (int x = a - shift; x < b - shift; ++x) from_tile[x] = true;
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int a = std::max(c0, t.x0), b = std::min(c1, t.x1);
        bool drew = false;
        // Splits the tile's columns into the longest runs that share a source, so each run needs
        // one blit setup.
        for (int x = a; x < b;) {
            int e = x + 1;
            while (e < b && from_tile[e] == from_tile[x]) ++e;
            copy_run_into_tile(t, from_tile[x], x, e, c0, dx, dy, h);
            drew = true;
            x = e;
        }
        if (drew) {
            glBindTexture(GL_TEXTURE_2D, 0);
            gl_clean_state();
        }
    }
}

// In the window mode the copy is repeated in the tiles, in chunks the
// scratch can hold, ordered so an overlapping copy never reads columns it
// has already written.
void copy_into_tiles(int sx, int sy, int dx, int dy, int w, int h) {
    if (!s_hiw) return;
    // Queued drawing must reach the tiles before their pixels are read as a source.
    hiw_drain();
    // Starts as an empty range, so lo >= hi below means that no tile meets the destination.
    int lo = 1024, hi = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        const int a = std::max(dx, s_hiw_t[i].x0), b = std::min(dx + w, s_hiw_t[i].x1);
        if (a < b) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    }
    if (lo >= hi) return;
    const int O = std::max(1, s_out_scale);
    // Counted in native columns: a limit of 4096 at scale 4 allows 1024. The minimum of 1 keeps
    // the loops advancing.
    const int chunk = s_gl_max_dim > 0 ? std::max(1, s_gl_max_dim / O) : hi - lo;
    // Example for the other branch: copying 0 to 10 over columns 10..209 in chunks of 100 writes
    // 110..209 first, from 100..199, and then 10..109 from 0..99. Going left to right would
    // overwrite columns 100..109 before they were read.
    if (sx >= dx) {
        for (int c0 = lo; c0 < hi; c0 += chunk) copy_chunk_into_tiles(c0, std::min(c0 + chunk, hi), sx, sy, dx, dy, h);
    } else {
        for (int c1 = hi; c1 > lo; c1 -= chunk) copy_chunk_into_tiles(std::max(c1 - chunk, lo), c1, sx, sy, dx, dy, h);
    }
}

bool crosses_edge(int x, int y, int w, int h) {
    // Ending exactly at 1024 or 512 does not count as crossing.
    return x < 0 || y < 0 || x + w > 1024 || y + h > 512;
}
}  // namespace

// The fill keeps bit 15 of the colour as the software fill does, so both
// renderers agree for direct callers.
extern "C" void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (pass_refuse_write("fill", x, y, w, h)) return;
    // Brings the 24-bit state up to date before either copy of VRAM is touched.
    if (s_raster_ok) depth24_upload_policy();
    if (gl_software_draws()) {
        GlFaithfulScope scope;
        sw_fill_rect(x, y, w, h, colour);
    }
    if (!s_raster_ok || w <= 0 || h <= 0) return;
    // Primitives issued before the fill must land under it. Pending CPU uploads are flushed below
    // for the same reason, as they would otherwise overwrite the fill later.
    gl_end_batches(kSiteFill);
    depth_request_clear(2);
    if (s_up_nrects > 0) flush_cpu_upload();
    x &= 1023;
    y &= 511;
    w = w > 1024 ? 1024 : w;
    h = h > 512 ? 512 : h;
    // w0 and h0 are the parts before the right and bottom edges. With x 1000 and w 100, w0 is 24
    // and the other 76 columns start again at column 0, so a fill has up to four segments.
    const int w0 = x + w > 1024 ? 1024 - x : w, h0 = y + h > 512 ? 512 - y : h;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s_hr_scale, 512 * s_hr_scale);
    glEnable(GL_SCISSOR_TEST);
    // All stencil bits are opened, so the fill also clears the bloom mark in bit 1.
    glStencilMask(0xFF);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const int seg[4][4] = {{x, y, w0, h0}, {0, y, w - w0, h0}, {x, 0, w0, h - h0}, {0, 0, w - w0, h - h0}};
    for (const auto& g : seg)
        if (g[2] > 0 && g[3] > 0) fill_segment(g[0], g[1], g[2], g[3], colour);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_hiw) {
        float c[3];
        fill_colour(colour, c);
        for (const auto& g : seg) hiw_clear_rect(g[0], g[1], g[2], g[3], c[0], c[1], c[2], (colour & 0x8000) ? 1 : 0);
    }
    for (const auto& g : seg)
        if (g[2] > 0 && g[3] > 0) wide_mirror_rect(g[0], g[1], g[2], g[3]);
    // The GPU picture is now newer than the CPU copy, unless the CPU copy is the authority.
    if (!gl_cpu_authority()) s_gpu_dirty = 1;
    coh_record(2, x, y, x + w - 1, y + h - 1);
}

void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (w < 1 || h < 1) return;
    gl_end_batches(kSiteCopy);
    if (s_raster_ok && s_up_nrects > 0) flush_cpu_upload();
    sx = sx < 0 ? 0 : sx;
    sy = sy < 0 ? 0 : sy;
    dx = dx < 0 ? 0 : dx;
    dy = dy < 0 ? 0 : dy;
    int width = w, height = h;
    // The size is cut by the source and by the destination, as both must lie inside the surface.
    width = width < 1024 - sx ? width : 1024 - sx;
    width = width < 1024 - dx ? width : 1024 - dx;
    height = height < 512 - sy ? height : 512 - sy;
    height = height < 512 - dy ? height : 512 - dy;
    if (width <= 0 || height <= 0) return;
    const int s = s_hr_scale;
    // If the scratch cannot grow, the function returns before anything is drawn, marked or
    // recorded.
    if (!stage_tex_grow(&s_scratch_tex, &s_scratch_w, &s_scratch_h, width * s, height * s, "copy/stencil scratch",
                        &s_scratch_refused_logged))
        return;
    // Source and destination are on the same surface and may overlap, which a direct framebuffer
    // blit leaves undefined, so the pixels go through the scratch.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    p_glBlitFramebuffer(sx * s, sy * s, (sx + width) * s, (sy + height) * s, 0, 0, width * s, height * s,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor(dx * s, dy * s, width * s, height * s);
    glDisable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(gl_uniform(s_blit_prog, "u_maskset"), s_mask_set);
    p_glUniform1i(gl_uniform(s_blit_prog, "u_src_div"), 1);
    // The source sits at the scratch's origin, so the destination corner is subtracted from each
    // pixel position.
    p_glUniform2i(gl_uniform(s_blit_prog, "u_src_off"), -dx * s, -dy * s);
    gl_copy_blit_two_passes(dx, dy, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_clean_state();
    // Has to follow while s_scratch_tex still holds the source, because copy_run_into_tile reads
    // columns from it that no tile holds.
    copy_into_tiles(sx, sy, dx, dy, width, height);
    wide_mirror_rect(dx, dy, width, height);
    const int x1 = dx + width - 1 > 1023 ? 1023 : dx + width - 1;
    gl_mark_drawn(dx, dy, x1, dy + height - 1);
    if (!gl_cpu_authority()) s_gpu_dirty = 1;
    coh_record(3, sx, sy, sx + width - 1, sy + height - 1);
    coh_record(4, dx, dy, x1, dy + height - 1);
}

// A copy that wraps at the VRAM edges is done on the CPU copy, which wraps
// like the guest GPU, and the wrapped destination is uploaded.
extern "C" void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (pass_refuse_write("copy", dx, dy, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    const bool wraps = crosses_edge(sx, sy, w, h) || crosses_edge(dx, dy, w, h);
    if (s_raster_ok && !s_depth24_skip_up && !wraps) {
        // In these two states the copy is made on the GPU picture alone and the CPU copy is left
        // as it was.
        if (s_pass_active || s_fg_drawing) {
            gpu_copy_rect(sx, sy, dx, dy, w, h);
            return;
        }
        if (!s_cpu_auth_dual && !s_hd_native_authority) {
            // The GPU copies its own picture (first uploading what the CPU
            // copy holds), then the machine's VRAM copies too.
            gpu_copy_rect(sx, sy, dx, dy, w, h);
            sw_copy_rect(sx, sy, dx, dy, w, h);
            return;
        }
    }
    // The software copy supplies the pixels that get uploaded, so the CPU copy must first hold
    // what the GPU has drawn.
    if (s_raster_ok && wraps) ensure_cpu();
    {
        GlFaithfulScope scope;
        sw_copy_rect(sx, sy, dx, dy, w, h);
    }
    if (!s_raster_ok) return;
    if (wraps) {
        up_add_transfer(dx, dy, w, h);
        coh_record(3, sx, sy, sx + w - 1, sy + h - 1);
        coh_record(4, dx, dy, dx + w - 1, dy + h - 1);
        return;
    }
    // Reached by copies that do not wrap, when the CPU copy leads or uploads are held back; the
    // software copy has then already been made.
    gpu_copy_rect(sx, sy, dx, dy, w, h);
}

// Mask stencils: bit 0 rebuilt from the colour alpha.
namespace {
int32_t s_stencil_rebuilds = 0;

// Clips one axis of a rectangle to a target extent; false when empty.
bool clip_axis(int pos, int len, int extent, int* start, int* size) {
    *start = pos < 0 ? 0 : pos;
    *size = pos + len > extent ? extent - *start : (pos < 0 ? len + pos : len);
    // A start of -10 with length 30 gives start 0 and size 20; a start of 2000 with length 100 in
    // an extent of 2048 gives size 48. A rectangle fully outside ends with a size of 0 or less.
    // The outputs are written even when this returns false.
    return *size >= 1;
}

void stencil_tile(GLuint fbo, int tw, int th, int tx, int ty, int w, int h) {
    // The colour is copied out first, since sampling a texture attached to the target being drawn
    // to is undefined in GL.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // A scissor left on would clip the blit into the scratch.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(tx, ty, tx + w, ty + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, tw, th);
    glEnable(GL_SCISSOR_TEST);
    glScissor(tx, ty, w, h);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);  // bit 1 (the bloom mark) survives
    // Bit 0 is cleared inside the scissor and then replaced with 1 where the shader lets a
    // fragment through, so pixels that lost their mask bit are corrected too.
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    p_glUseProgram(s_stencil_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(gl_uniform(s_stencil_prog, "u_src"), 0);
    // The tile was stored at the scratch's origin, so the shader needs this offset to find its
    // pixel.
    p_glUniform2i(gl_uniform(s_stencil_prog, "u_off"), tx, ty);
    p_glBindVertexArray(s_empty_vao);
    gl_draw_arrays(GL_TRIANGLES, 0, 3);
}
}  // namespace

// Rebuilds stencil bit 0 inside a rectangle of target pixels, in tiles of at
// most 2048 x 2048 through the scratch. Returns 0 when the scratch was
// refused and nothing was rebuilt.
int rebuild_target_stencil_tiled(GLuint fbo, int tw, int th, int x, int y, int w, int h) {
    int x0, y0, cw, ch;
    // Nothing to rebuild counts as success.
    if (!clip_axis(x, w, tw, &x0, &cw) || !clip_axis(y, h, th, &y0, &ch)) return 1;
    // The scratch is grown once to the largest tile and reused. A width of 5000 is handled as
    // 2048, 2048 and 904.
    const int tile_w = cw < 2048 ? cw : 2048, tile_h = ch < 2048 ? ch : 2048;
    if (!stage_tex_grow(&s_scratch_tex, &s_scratch_w, &s_scratch_h, tile_w, tile_h, "copy/stencil scratch",
                        &s_scratch_refused_logged))
        return 0;
    for (int ty = y0; ty < y0 + ch; ty += tile_h)
        for (int tx = x0; tx < x0 + cw; tx += tile_w)
            stencil_tile(fbo, tw, th, tx, ty, tx + tile_w > x0 + cw ? x0 + cw - tx : tile_w,
                         ty + tile_h > y0 + ch ? y0 + ch - ty : tile_h);
    p_glUseProgram(s_stencil_prog);
    p_glUniform2i(gl_uniform(s_stencil_prog, "u_off"), 0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_clean_state();
    return 1;
}

// At native scale the whole surface is rebuilt, above it the stale
// rectangle. A refused scratch leaves the stencil stale and the flags keep
// saying so, so the next switch to check-mask tries again.
void rebuild_mask_stencils(void) {
    // Counts attempts, including those where the scratch is refused.
    ++s_stencil_rebuilds;
    // Queued tile drawing changes the alpha that the stencil is derived from, so it has to finish
    // first.
    hiw_drain();
    const int s = s_hr_scale;
    int ok = 1;
    if (s_out_scale < 2)
        ok = rebuild_target_stencil_tiled(s_hr_fbo, 1024 * s, 512 * s, 0, 0, 1024 * s, 512 * s);
    else if (s_stencil_stale.valid)
        ok = rebuild_target_stencil_tiled(s_hr_fbo, 1024 * s, 512 * s, s_stencil_stale.x0 * s,
                                          s_stencil_stale.y0 * s, (s_stencil_stale.x1 - s_stencil_stale.x0 + 1) * s,
                                          (s_stencil_stale.y1 - s_stencil_stale.y0 + 1) * s);
    if (ok && s_hiw && s_out_scale >= 2 && s_stencil_stale.valid) {
        const int O = s_out_scale;
        const GlRect& r = s_stencil_stale;
        for (int i = 0; i < s_hiw_n && ok; ++i) {
            const HiwTile& t = s_hiw_t[i];
            // The stale rectangle includes its last column and the tile's x1 does not, hence the +
            // 1.
            const int a = std::max(r.x0, t.x0), b = std::min(r.x1 + 1, t.x1);
            if (a < b)
                ok = rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * O, 512 * O, (a - t.x0) * O, r.y0 * O,
                                                  (b - a) * O, (r.y1 - r.y0 + 1) * O);
        }
    }
    // Runs even after a refusal above, before the early return.
    wide_rebuild_stencils();
    if (!ok) return;
    s_stencil_stale.valid = 0;
    s_stencil_valid = 1;
}

extern "C" int gl_renderer_stencil_rebuilds(void) {
    return s_stencil_rebuilds;
}

// 24-bit display band.
namespace {
void display_band(int* x0, int* y0, int* x1, int* y1) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    *x0 = info.x & 1023;
    *y0 = info.y & 511;
    // A 24-bit pixel takes three bytes and a VRAM column two, so the width is scaled by 3/2 and
    // rounded up: 320 pixels cover 480 columns and 321 cover 482. The minimums keep the band from
    // being empty, and the corners are inclusive.
    const int vw = std::max(8, (info.width * 3 + 1) / 2), ph = std::max(1, info.picture_height);
    *x1 = std::min(*x0 + vw - 1, 1023);
    *y1 = std::min(*y0 + ph - 1, 511);
}

bool display_is_depth24() {
    return gpu_display_is_depth24() != 0;
}

void leave_depth24() {
    // Cleared first, so that the work below no longer runs under the hold on uploads.
    s_depth24_skip_up = 0;
    if (s_d24_skip_fb.valid) {
        // Drawing issued earlier has to land before the band is cleared, or it would reappear on
        // top of the black.
        gl_end_batches(kSiteD24);
        hiw_drain();
        const GlRect r = s_d24_skip_fb;
        const int s = s_hr_scale;
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        glViewport(0, 0, 1024 * s, 512 * s);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
        glClearColor(0, 0, 0, 0);
        // Stencil goes to 0 along with alpha, so the mask bits agree after the clear.
        glStencilMask(0xFF);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl_clean_state();
        hiw_clear_rect(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, 0.0f, 0.0f, 0.0f, 0);
        // Textured primitives sample s_raw_tex and not the drawing surface, so the band must be
        // zeroed there too. s_conv serves as the source of zeros, at two bytes per pixel.
        if (s_raw_tex && s_conv) {
            const int w = std::min(r.x1, 1023) - r.x0 + 1, h = std::min(r.y1, 511) - r.y0 + 1;
            std::memset(s_conv, 0, static_cast<size_t>(w) * h * 2);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glBindTexture(GL_TEXTURE_2D, s_raw_tex);
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_conv);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        const int x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
        const int x1 = std::min(r.x1, 1023), y1 = std::min(r.y1, 511);
        if (x0 <= x1 && y0 <= y1) {
            gl_rect_grow(&s_pack_dirty, x0, y0, x1, y1);
            if (!gl_cpu_authority()) gl_rect_grow(&s_cpu_dirty, x0, y0, x1, y1);
        }
    }
    if (!gl_cpu_authority()) s_gpu_dirty = 1;
    s_d24_skip_fb.valid = 0;
    // Kept until after the clear, so that pending rectangles end up on top of the black band.
    if (s_up_nrects > 0) flush_cpu_upload();
}
}  // namespace

void depth24_mark_scanout_band(void) {
    int x0, y0, x1, y1;
    display_band(&x0, &y0, &x1, &y1);
    // The rectangle grows and is not replaced, so bands shown at different positions are all
    // covered when the mode ends.
    gl_rect_grow(&s_d24_skip_fb, x0, y0, x1, y1);
}

// While the display shows 24-bit pictures the CPU copy is authoritative and
// streamed frames are not uploaded; leaving clears the band to black.
int depth24_upload_policy(void) {
    if (!s_raster_ok) return 0;
    if (display_is_depth24()) {
        // The steps inside run just once, on entering the mode. The CPU copy has to be current
        // before it becomes the authority, and the band of an earlier period is forgotten.
        if (!s_depth24_skip_up) {
            ensure_cpu();
            // Pending rectangles reach the GPU copy before protection starts,
            // so textures uploaded just before a movie are not lost there.
            if (s_up_nrects > 0) flush_cpu_upload();
            s_d24_skip_fb.valid = 0;
        }
        s_depth24_skip_up = 1;
        return 1;
    }
    // Nothing to undo when the mode was not active, which keeps repeated calls cheap.
    if (!s_depth24_skip_up) return 0;
    leave_depth24();
    gpu_depth24_upload_span_reset();
    gl_present_force(8);
    gl_hold_drop();
    return 0;
}

int depth24_transfer_is_movie(int x, int y, int w, int h) {
    // A transfer of at most 256 in both directions is not taken for a frame, whatever the size of
    // the display.
    if (!s_depth24_skip_up || !display_is_depth24() || w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return 0;
    int dx, dy, x1, y1;
    display_band(&dx, &dy, &x1, &y1);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // The same size as in display_band, but not cut at the VRAM edges, and in 64 bits for the
    // products below.
    const int64_t vw = std::max(8, (info.width * 3 + 1) / 2), ph = std::max(1, info.picture_height);
    const int tx = x & 1023, ty = y & 511;
    if (!(tx < dx + vw && dx < tx + w && ty < dy + ph && dy < ty + h)) return 0;
    // Accepts nearly the full height with at least three quarters of the width, or at least half
    // the area. For 320 by 240 the band is 480 wide, so 360 by 240 passes the first test and 480
    // by 120 just reaches the second.
    const bool frame = (h >= ph - 8 && h <= ph + 16 && int64_t{w} * 4 >= 3 * vw) ||
                       int64_t{w} * h * 2 >= vw * ph;
    return frame ? 1 : 0;
}

extern "C" int gl_renderer_depth24_forced_presents(void) {
    return s_force_present_remaining;
}

// Rasteriser settings.
// Modes 1 (native positions) and 2 (screen pixels) stay; anything else is
// off, so an out-of-range value never turns the finer mode on.
extern "C" void gl_renderer_set_dithering(int mode) {
    // The render thread is synchronised before the setting is read or changed, as in the other
    // setters below.
    gl_renderer_render_thread_sync("set_dithering");
    mode = mode == 1 || mode == 2 ? mode : 0;
    if (mode == s_dither_mode) return;
    // Pending primitives must be drawn with the old mode, because the uniforms apply to a whole
    // draw.
    if (s_raster_ok) gl_end_batches(kSiteSettings);
    s_dither_mode = mode;
    // Before the programs exist, only the value is stored.
    if (s_geo_prog && s_tex_prog) dither_apply_uniforms();
}
extern "C" int gl_renderer_dithering(void) {
    return s_dither_mode;
}
extern "C" void gl_renderer_set_accurate_blending(int on) {
    gl_renderer_render_thread_sync("set_accurate_blending");
    // The batches end before the flag changes, so nothing queued is drawn with the new blending.
    // The flag also selects the colour scale in fill_colour.
    if (s_raster_ok) gl_end_batches(kSiteSettings);
    s_accurate_blend = on != 0;
    if (s_tex_prog) accurate_apply_uniforms();
}
extern "C" int gl_renderer_accurate_blending(void) {
    return s_accurate_blend;
}
extern "C" void gl_renderer_set_texture_lod(int on, int anisotropy) {
    gl_renderer_render_thread_sync("set_texture_lod");
    if (s_raster_ok) gl_end_batches(kSiteSettings);
    // gpu_textured_triangle turns this flag into the 16 in its filter value for 3D primitives.
    s_tex_lod = on != 0;
    // Kept within 1 to 16, so 0 becomes 1 and 32 becomes 16.
    s_tex_aniso = anisotropy < 1 ? 1 : (anisotropy > 16 ? 16 : anisotropy);
    if (s_tex_prog) lod_apply_uniforms();
}
extern "C" int gl_renderer_texture_lod(void) {
    return s_tex_lod;
}
extern "C" int gl_renderer_anisotropy(void) {
    return s_tex_aniso;
}
