// Renderer and enhancement controls for debug clients: setters that echo
// the value in force (dithering, texture filter and level of detail,
// accurate blending, movie chroma smoothing, post anti-aliasing, batching
// and wide switches), post-effect presets, bloom, scanlines, the HD texture
// session, internal resolution and supersampling, dynamic resolution, the
// window size and display aspect, and the read-only reports beside them.
#pragma once

extern "C" {

void handle_dithering(int id, const char* line);
void handle_texture_filter(int id, const char* line);
void handle_accurate_blending(int id, const char* line);
void handle_texture_lod(int id, const char* line);
void handle_fmv_chroma(int id, const char* line);
void handle_post_aa(int id, const char* line);
void handle_gl_texwin_batch(int id, const char* line);
void handle_gl_wide_fast(int id, const char* line);
void handle_gl_ws_ablate(int id, const char* line);
void handle_bloom(int id, const char* line);
void handle_post_shader(int id, const char* line);
void handle_scanline(int id, const char* line);
void handle_hd_textures(int id, const char* line);
void handle_video_set(int id, const char* line);
void handle_dynres_force(int id, const char* line);
void handle_dynres_check(int id, const char* line);
void handle_window_size(int id, const char* line);
void handle_display_aspect(int id, const char* line);
void handle_gl_interp(int id, const char* line);
void handle_batch_sites(int id, const char* line);
void handle_hd_uploads(int id, const char* line);
void handle_fmv_hd(int id, const char* line);
void handle_dynres(int id, const char* line);
void handle_display_timing(int id, const char* line);
void handle_video_info(int id, const char* line);

}  // extern "C"
