// OpenGL renderer: the `GL_BACKEND` operations table, context set-up and
// teardown, CPU/GPU VRAM coherence and the rasteriser settings.
#pragma once

#include <stddef.h>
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

// Coherence. The CPU copy of VRAM is the machine's: the software rasteriser
// draws every guest primitive into it beside the GPU, and nothing the GPU
// drew is read back into it. sync_cpu makes it current (a render thread
// publishes its copy); fbo_peek reads the GPU's own copy.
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
// Every site of a table with its count, in slot order (at most max, <= 128).
int gl_renderer_batch_site_list(int table, int32_t* sites, uint64_t* counts, int max);
// Textured batches drawn and the eight break-reason counters.
uint64_t gl_renderer_batch_diag(uint64_t reasons[8]);
// Frame performance: the aggregate of all (selector -1), wide (1) or 4:3 (0)
// frames into 18 doubles, returning the frame count (none are collected);
// the scene's primitives, with the textured share.
int gl_renderer_perf_aggregate(int32_t selector, double out[18]);
uint64_t gl_renderer_perf_prim_split(double* share);

// Presentation: paths 0 VRAM display area, 1 native-wide surface, 2 CPU
// image, 3 blank, 4 interpolated, 5 side by side.
void gl_renderer_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t fit_4_3);
int32_t gl_renderer_present_wide_fbo(int32_t base_x, int32_t y, int32_t h, int32_t smooth);
// pixels: w x h words in B, G, R, A byte order; the trailing fields are the
// movie timeline record (guest cycles, host frame, epoch, stream generation,
// start sector, delivered sector, decode count).
void gl_renderer_present(const uint32_t* pixels, int32_t w, int32_t h, int32_t smooth, int32_t fit_4_3,
                         int32_t visible_width, uint64_t guest_cycles, uint64_t host_frame, uint64_t epoch,
                         uint64_t stream_generation, int32_t start_sector, int32_t delivered_sector,
                         int32_t decode_count);
void gl_renderer_present_blank(void);
int32_t gl_renderer_present_hold_last(void);
void gl_renderer_invalidate_present(void);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* swaps, uint64_t* dirty_marks,
                                    int32_t* force_remaining);
int32_t gl_renderer_present_rect_dirty(int32_t x, int32_t y, int32_t w, int32_t h);

typedef struct GlPresRecord {
    uint32_t host_frame, ms;
    uint8_t path, win_r, win_g, win_b;
    uint16_t gl_error;
    int16_t sx, sy, sw, sh;
    int16_t dx, dy, dw, dh;
    uint8_t src_r, src_g, src_b, src_valid;
} GlPresRecord;
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t index, GlPresRecord* out);

// Display read-back at the output scale (B, G, R, A; alpha 255; first row
// VRAM line y). The capture falls back to the software renderer.
int gl_renderer_capture_display_hires(uint32_t* pixels, int32_t pitch, int32_t x, int32_t y, int32_t w,
                                      int32_t h);
int gl_renderer_read_display_hires(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* pixels, int32_t capacity,
                                   int32_t* out_w, int32_t* out_h);

// Display options.
// Slow swaps counted by the watchdogs of both presenters (never reset by
// them), and vsync switched off for the rest of the run after the third.
extern int32_t g_present_vsync_disabled;
extern uint32_t g_present_slow_count;
int gl_renderer_set_scanlines(int32_t on, float strength);
int gl_renderer_get_scanlines(float* strength);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
void gl_renderer_set_display_aspect(int32_t num, int32_t den);
void gl_renderer_set_fmv_filter(int32_t mode);
// The HD movie replacement's diagnostics fragment (gpu_fmv_hd_debug_json),
// read with the render thread's work drained.
int gl_renderer_fmv_hd_debug_json(char* buf, size_t size);
int gl_renderer_set_fmv_chroma_smoothing(int32_t on);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
int gl_renderer_note_present_depth24(int32_t flag);
void gl_renderer_set_swap_interval(int32_t interval);
int32_t gl_renderer_get_swap_interval(void);
int32_t gl_renderer_set_bezel(const uint8_t* rgba, int32_t width, int32_t height);
int gl_renderer_has_bezel(void);
void gl_renderer_set_present_thread(int32_t on, int32_t slots);
int gl_renderer_present_thread_slots(void);
int gl_renderer_swap_timing_json(char* buf, int32_t size);
int gl_renderer_present_thread_json(char* buf, size_t size);
uint64_t gl_renderer_swaps_total(void);
// Test hook: added to every measured window swap.
void gl_renderer_test_swap_delay_ns(uint64_t ns);

// Frame generation (render thread only): the switch and its method (0
// command-list replay, 1 depth reprojection), the guest sources of the next
// triangle, the host's rates and holds, and the counters.
void gl_renderer_set_frame_generation(int32_t on);
int32_t gl_renderer_frame_generation(void);
void gl_renderer_set_frame_generation_method(int32_t method);
int32_t gl_renderer_frame_generation_method(void);
void gl_renderer_fg_source(const uint32_t ids[3], const int32_t view_xyz[9], const int32_t distances[3],
                           const int32_t screen_x[3], const int32_t screen_y[3]);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
void gl_renderer_frame_gen_hold(int32_t reason, double seconds);
void gl_renderer_frame_gen_counts(uint64_t* out_generated, uint64_t* out_real);
void gl_renderer_frame_gen_costs(uint64_t* out_generated, uint64_t* out_measured, uint64_t* out_cost_ns);
int gl_renderer_frame_gen_json(char* buf, int32_t size);
// The share of a guest interval left to the real frame (0.35..1.0) while
// generated pictures take the rest; 1.0 when none are made.
double gl_renderer_frame_gen_real_share(void);

// Post effects: the user preset (by name or file), bloom and post
// anti-aliasing; the bloom report restarts its timing series.
typedef struct GlBloomDebug {
    float strength, threshold;
    uint64_t runs, timed_runs;
    double mean_us, mean_generated_us;
    uint64_t timed_generated_runs, reused_passes;
} GlBloomDebug;
void gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded(void);
int gl_renderer_post_shader_debug(char* buffer, int32_t size);
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w);
void gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);
void gl_renderer_bloom_debug(float strength, float threshold, int32_t time_request, GlBloomDebug* out);
int gl_renderer_set_post_aa(int32_t mode);
int32_t gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
uint64_t gl_renderer_post_aa_gpu_us(void);
// Temporal blending: its state and what drives its cadence.
void gl_renderer_interpolation_source_diag(int32_t* out_source, int32_t* out_cadence, uint64_t* out_captures,
                                           uint64_t* out_duplicates);
void gl_renderer_interpolation_diag(int32_t* out_enabled, int32_t* out_suspended, int32_t* out_valid,
                                    double* out_host_hz, double* out_target_hz, uint64_t* out_swaps);
int32_t gl_renderer_get_texture_window_batching(void);
// PGXP depth testing: the switch, depth-tested, clear and seam counts, and
// the depth clears by reason (configuration, area, fill, threshold, present).
int gl_renderer_get_pgxp_depth(void);
void gl_renderer_pgxp_render_stats(uint64_t* tested, uint64_t* clears, uint64_t* seams);
// How often the renderer took its enhancement paths this session.
typedef struct GlPathCounts {
    uint64_t depth_tested, depth_clears, seams_closed;  // PGXP depth test and seam closing
    uint64_t hr_lines;                                  // lines drawn as GL lines above 1x
    uint64_t projected;                                 // projected-triangle pieces drawn
    uint64_t wide_surfaces;                             // native-wide surfaces made
    uint64_t reprojected, reprojection_fallbacks;       // generated frames by depth reprojection
    uint64_t mask_rebuilds;                             // mask stencils rebuilt
} GlPathCounts;
void gl_renderer_path_counts(GlPathCounts* out);
// Mask-stencil rebuilds so far.
int gl_renderer_stencil_rebuilds(void);
// With PSX_RUNTIME_PERF_DIAG set: one line of those counts (printed when the
// session ends).
void gl_renderer_print_path_counts(void);
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]);

// The backdrop stretch's counters of the frame last presented, published at
// the start of each present (`gl_perf_present_enter`): stretch set-ups that
// stretched, primitives drawn, whether a wide target was current, its base,
// the wide width and offset.
extern int32_t g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;
void gl_perf_present_enter(void);

#ifdef __cplusplus
}
#endif
