// High-resolution read-back of a display rectangle from the GPU surface,
// with the software capture as the fallback.
#include <algorithm>
#include <climits>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"

namespace {
constexpr int32_t kSiteReadback = 41;

bool inside_vram(int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1024 && y + h <= 512;
}

// The surface keeps 5-bit steps; a picture gets the console's expansion
// (k << 3) | (k >> 2) of each, with alpha 255.
uint32_t expand_surface_pixel(uint32_t bgra) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t k = ((bgra >> shift) & 0xFFu) >> 3;
        out |= ((k << 3) | (k >> 2)) << shift;
    }
    return out;
}

// Reads (x, y, w, h) at the output scale as expanded B, G, R, A into
// rows row_length pixels apart, restoring the read state it touched.
void read_scaled(GLuint fbo, int x, int y, int w, int h, int row_length, uint32_t* dst) {
    if (s_up_nrects > 0) flush_cpu_upload();
    const int S = std::max(1, s_out_scale);
    GLint read_fb = 0, pack_buf = 0, row_len = 0, align = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x * S, y * S, w * S, h * S, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buf));
    glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    const int64_t sw = int64_t{w} * S, sh = int64_t{h} * S;
    for (int64_t r = 0; r < sh; ++r) {
        uint32_t* row = dst + r * row_length;
        for (int64_t c = 0; c < sw; ++c) row[c] = expand_surface_pixel(row[c]);
    }
}
// The surface holding columns x..x + w at the output scale and x relative
// to it: in the window mode the tile covering them (none: false).
bool hires_source(int* x, int w, GLuint* fbo) {
    gl_end_batches(kSiteReadback);
    hiw_drain();
    *fbo = s_hr_fbo;
    if (!s_hiw) return s_hr_fbo != 0;
    const HiwTile* t = hiw_tile_covering(*x, *x + w);
    if (!t) return false;
    *fbo = t->fbo;
    *x -= t->x0;
    return true;
}
}  // namespace

extern "C" {

int gl_renderer_capture_display_hires(uint32_t* pixels, int32_t pitch, int32_t x, int32_t y, int32_t w,
                                      int32_t h) {
    gl_renderer_render_thread_sync("capture_display_hires");
    const int64_t S = std::max(1, s_out_scale);
    if (!pixels || w < 1 || h < 1 || int64_t{pitch} < int64_t{w} * S * 4) return 0;
    if (s_raster_ok) depth24_upload_policy();
    const int64_t count = int64_t{w} * S * int64_t{h} * S;
    const bool gpu = s_raster_ok && pitch > 0 && pitch % 4 == 0 && !s_depth24_skip_up && s_win &&
                     inside_vram(x, y, w, h) && count <= INT32_MAX && s_hr_fbo;
    GLuint fbo = 0;
    if (!gpu || !hires_source(&x, w, &fbo)) {
        ensure_cpu();
        return sw_render_display_hires(pixels, pitch, x, y, w, h);
    }
    read_scaled(fbo, x, y, w, h, pitch / 4, pixels);
    return static_cast<int>(count);
}

int gl_renderer_read_display_hires(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* pixels, int32_t capacity,
                                   int32_t* out_w, int32_t* out_h) {
    gl_renderer_render_thread_sync("read_display_hires");
    if (!s_raster_ok || !s_win || !pixels || !inside_vram(x, y, w, h)) return 0;
    const int64_t S = std::max(1, s_out_scale);
    const int64_t sw = int64_t{w} * S, sh = int64_t{h} * S;
    GLuint fbo = 0;
    if (int64_t{capacity} < sw * sh || !hires_source(&x, w, &fbo)) return 0;
    read_scaled(fbo, x, y, w, h, static_cast<int>(sw), pixels);
    if (out_w) *out_w = static_cast<int32_t>(sw);
    if (out_h) *out_h = static_cast<int32_t>(sh);
    return static_cast<int>(sw * sh);
}

}  // extern "C"
