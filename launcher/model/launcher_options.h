// The settings pages' accessors of the launcher model: display, video,
// audio and general options. Each validates, cycles or labels one field of
// the model's working settings; a setter does nothing while the game info
// does not offer its option. A label returns text owned by the model or the
// game info, or a static buffer of its own valid until its next call.
// Launcher main thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

extern "C" {

// ---- General, audio and window ----
void launcher_model_set_run_ahead(LauncherModel* model, int32_t frames);
int32_t launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, int32_t delta);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
int32_t launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
const char* launcher_model_scale_label(const LauncherModel* model);
int32_t launcher_model_cycle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
void launcher_model_set_fullscreen(LauncherModel* model, int32_t mode);
int32_t launcher_model_toggle_fullscreen(LauncherModel* model);
void launcher_model_toggle_spu_hq(LauncherModel* model);
int32_t launcher_model_toggle_skip_fmv(LauncherModel* model);
int32_t launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
int32_t launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);
const char* launcher_view_name(int32_t view);

// ---- View mode, aspect and layout ----
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
int32_t launcher_model_aspect_offered(const LauncherModel* model, int32_t kind);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
int32_t launcher_model_ws_cells_delta(LauncherModel* model, int32_t delta);
const char* launcher_model_ws_cells_label(const LauncherModel* model);

// ---- Renderer and video ----
// Matches the stored renderer id against the game's list (also run when
// the model is built).
void launcher_model_apply_renderer_settings(LauncherModel* model);
int32_t launcher_model_renderer_count(const LauncherModel* model);
int32_t launcher_model_renderer_offered(const LauncherModel* model);
const char* launcher_model_renderer_id(const LauncherModel* model);
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
void launcher_model_set_renderer(LauncherModel* model, int32_t index);
void launcher_model_toggle_renderer(LauncherModel* model);
const char* launcher_model_renderer_note(const LauncherModel* model);
const char* launcher_model_renderer_label_at(const LauncherModel* model, int32_t index);
const char* launcher_model_renderer_label(const LauncherModel* model);
void launcher_model_set_vsync(LauncherModel* model, int32_t mode);
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
// The display name of the first enabled mod feature that forces vsync off,
// or null.
const char* launcher_model_vsync_forced_off_by(const LauncherModel* model);
int32_t launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
int32_t launcher_model_render_pipeline_offered(const LauncherModel* model);
int32_t launcher_model_render_pipeline_children_enabled(const LauncherModel* model);
int32_t launcher_model_internal_resolution_offered(const LauncherModel* model);
int32_t launcher_model_internal_resolution_count(const LauncherModel* model);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int32_t index);
int32_t launcher_model_internal_resolution_index(const LauncherModel* model);
const char* launcher_model_internal_resolution_label(const LauncherModel* model);
void launcher_model_set_internal_resolution(LauncherModel* model, int32_t index);
const char* launcher_model_internal_resolution_note(const LauncherModel* model);
void launcher_model_apply_internal_resolution_settings(LauncherModel* model);
int32_t launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
int32_t launcher_model_normalize_texture_filter(const LauncherModel* model, int32_t value);
int32_t launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
int32_t launcher_model_screen_kind_count(const LauncherModel* model);
const char* launcher_model_screen_kind_name(const LauncherModel* model, int32_t index);
void launcher_model_set_screen_kind(LauncherModel* model, int32_t index);
int32_t launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int32_t percent);
int32_t launcher_model_scanline_strength_pct(const LauncherModel* model);
int32_t launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);

// ---- Rewind ----
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);

// ---- Cycle labels ----
typedef void (*LauncherCycleFn)(LauncherModel* model);
typedef const char* (*LauncherLabelFn)(const LauncherModel* model);
typedef void (*LauncherLabelSink)(const char* text, void* context, int32_t length);
// Hands every label the cycle reaches (at most 64, stopping at the first
// repeat) to `sink`, stepping a scratch copy of the model so the real one
// is untouched; the number of labels, 0 when any argument is null.
int32_t launcher_model_each_cycle_label(const LauncherModel* model, LauncherCycleFn cycle, LauncherLabelFn label,
                                        LauncherLabelSink sink, void* context);

}  // extern "C"
