// OpenGL renderer: the `GL_BACKEND` operations table, context set-up and
// teardown, CPU/GPU VRAM coherence and the rasteriser settings.
#pragma once

#include <stdint.h>

#include "runtime/include/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

extern const GpuRenderBackend GL_BACKEND;

const GpuRenderBackend* gl_backend_get(void);
int gl_renderer_texture_banks_supported(void);
int gl_renderer_select_texture_bank(uint16_t bank);

// Context and pipeline.
int gl_renderer_init_context(struct SDL_Window* window);
void gl_renderer_shutdown(void);
int gl_renderer_vendor_is_nvidia(void);
int gl_renderer_raster_ok(void);
// Scale as chosen at context creation (full-VRAM surface, displayed picture).
int gl_renderer_hr_scale(void);
int gl_renderer_scale_clamp_reason(void);

// Rasteriser settings.
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
void gl_renderer_set_texture_lod(int on, int anisotropy);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_texture_window_batching(int32_t on);

// Coherence.
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst);
// The same; with the render thread recording, the peek would run later on it.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dst);
int gl_renderer_vram_diff(int32_t* count, int32_t box[4], int32_t positions[16], uint32_t values[8]);
void gl_renderer_diag(int32_t* gpu_dirty, int32_t uploads[5], int32_t pack[5]);
int gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_set_hd_texture_mode(int on);

// Coherence log and batch statistics.
typedef struct GlCohEvent {
    uint32_t frame;
    uint8_t kind;
    int16_t x0, y0, x1, y1;
} GlCohEvent;
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t n, GlCohEvent* out);
// Count of flushes at a site (table 0 textured, 1 flat); 0 when never seen.
uint64_t gl_renderer_batch_sites(int table, int32_t site);
// Textured batches drawn and the eight break-reason counters.
uint64_t gl_renderer_batch_diag(uint64_t reasons[8]);

#ifdef __cplusplus
}
#endif
