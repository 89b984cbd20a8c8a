// The OpenGL renderer's internal scale as the host sees it: dynamic
// resolution on and off, its ceiling, steps to a level (at once or at the
// next present, recorded for the render thread while it runs), live scale
// changes, step statistics, and the native-wide helpers beside them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The step statistics (112 bytes). The step fills everything from `steps`
// on; the reader fills level, ceiling and pending.
typedef struct GlDynresStats {
    int32_t level, ceiling, pending;
    uint64_t steps, deferred, refused;
    int32_t last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    int32_t rects;  // display rectangles carried at full detail (0..2)
    uint64_t hr_reallocs, wide_reallocs;
} GlDynresStats;

// The ceiling when switched on (0: nothing to step, or not prepared);
// before the context exists the switch is remembered.
int32_t gl_renderer_set_dynamic_resolution(int32_t on);
int32_t gl_renderer_dynamic_resolution_ceiling(void);
// 1 when the step was applied or recorded for the render thread.
int gl_renderer_step_internal_scale_now(int32_t level);
// The same step at the next present.
int gl_renderer_request_internal_scale(int32_t level);
int gl_renderer_internal_scale_live_capable(void);
// The scale in force afterwards, 0 when no change was possible.
int32_t gl_renderer_set_internal_scale_live(int32_t scale);
void gl_renderer_dynres_stats(GlDynresStats* out);

// The scale as the debug server's video query reports it (all 0 to start).
typedef struct GlScaleInfo {
    int32_t requested, output, gl_max_scale, gl_max_dim, gl_clamp_reason, gl_alloc_retries, gl_budget_mib;
    int32_t fbo_w, fbo_h, window_w, window_h, hr_scale, windowed;
    int32_t hires_window_x, hires_window_w, hires_fbo_w, hires_fbo_h, hires_window_grows, hires_window_tiles;
    int32_t hires_window_mib, alloc_scale;
} GlScaleInfo;
// The raster-usable flag (0 for a null out).
int gl_renderer_scale_info(GlScaleInfo* out);

// Narrows num:den so the native-wide surface can hold it; 1 when changed.
int gl_renderer_fit_wide_aspect(int32_t display_width, int32_t* num, int32_t* den);
// The pure rule behind it: the surface limit in native pixels is
// max_dim / scale.
int gl_wide_aspect_fit(int32_t width, int32_t max_dim, int32_t scale, int32_t* num, int32_t* den);
int32_t gl_renderer_set_wide_fast(int32_t on);
int32_t gl_renderer_get_wide_fast(void);
// Widescreen ablation (debug): 0 off, 1 no wide clears, 2 no wide batch
// draws, 3 wide pass without its target; other values store 0.
void gl_renderer_set_ws_ablate(int32_t mode);
int32_t gl_renderer_get_ws_ablate(void);
void gl_renderer_note_wide_triangle_recovery(int32_t flag);
uint64_t gl_renderer_wide_triangle_recovery_count(void);

#ifdef __cplusplus
}
#endif
