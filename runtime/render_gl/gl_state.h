// Module state of the OpenGL renderer shared by its source files. Names
// follow the renderer's conventions: s_ for module statics, g_ for globals.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

struct SDL_Window;

struct GlRect {
    int32_t x0, y0, x1, y1, valid;
};

void gl_rect_grow(GlRect* r, int x0, int y0, int x1, int y1);

// Context and surfaces.
extern SDL_Window* s_win;
extern void* s_ctx;
extern int32_t s_raster_ok;
extern int32_t s_req_scale, s_hr_scale, s_out_scale, s_hr_alloc, s_gl_max_dim, s_scale_clamp_reason;
extern int32_t s_scale_alloc_retries, s_hiw;
extern uint64_t s_vram_budget;
extern float s_shift_hr, s_shift_hi;
extern GLuint s_raw_tex, s_raw_fbo, s_up_tex, s_hr_tex, s_hr_rb, s_hr_fbo, s_scratch_tex, s_scratch_fbo;
extern int32_t s_scratch_w, s_scratch_h;
extern uint8_t* s_conv;
extern GLuint s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog;
extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_empty_vao;
extern GLenum s_last_fbo_status;

// VRAM and modes.
extern uint16_t* s_vram;
extern int32_t s_cpu_auth_dual, s_hd_native_authority, s_hd_authority_pending, s_depth24_skip_up;
extern int32_t s_pass_active, s_fg_drawing, s_fg_broken;

// GPU draw state.
extern int32_t s_semi_en, s_semi_mode, s_mask_set, s_mask_check;
extern int32_t s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int32_t s_mod_r, s_mod_g, s_mod_b, s_mod_raw, s_dither_bit;
extern int32_t s_area_x1, s_area_y1, s_area_x2, s_area_y2, s_off_x, s_off_y, s_skip_field, s_prim_rect;
extern int32_t s_prim_shaded;
// Added to a rectangle's texture coordinates on an axis whose texels run
// backwards, so the sampled texel steps toward the start texel.
extern float s_rect_uv_bias[2];
extern int32_t s_pc_valid, s_pq_valid, s_pz_valid, s_projected_uv_valid;
extern float s_pc_x[3], s_pc_y[3], s_pq[3], s_pz[3];

// Settings.
extern int32_t s_selected_bank_tex, s_selected_bank_live_clut;
// Upload diagnostics (flushes, rectangles, pixels, convert, upload and draw
// ticks), kept only while PSX_RUNTIME_PERF_DIAG asks for them.
extern uint64_t s_rt_up_diag[6];
bool gl_up_diag_on(void);
uint64_t gl_perf_now(void);
void gl_banks_shutdown(void);
// Every GPU-path primitive and the textured ones, since start-up.
extern uint64_t s_scene_prims, s_scene_prims_tex;
extern int32_t s_tex_filter, s_tex_lod, s_tex_aniso, s_dither_mode, s_accurate_blend, s_twin_batching;

// Coherence records.
extern GlRect s_cpu_dirty, s_pack_dirty, s_stencil_stale;
extern int32_t s_gpu_dirty, s_stencil_valid, s_last_present_path;
extern GlRect s_up_rects[16];
extern int32_t s_up_nrects;
extern uint64_t s_present_dirty[32];
extern GlRect s_d24_skip_fb;

// True when the CPU copy is authoritative.
inline bool gl_cpu_authority() {
    return s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up;
}

// Batches (flat and textured) and their statistics.
extern int32_t s_fb_n, s_tb_n;
void flush_flat_batch_impl(void);
void flush_tex_batch_impl(void);
void batch_site_count(int table, int32_t site);
// Ends both batches, counting the site in each table that had work.
void gl_end_batches(int32_t site);
void gl_flat_reset(void);
void gl_tex_reset(void);

// Coherence movements.
void coh_record(int kind, int x0, int y0, int x1, int y1);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
void pack_flush(void);
void flush_pack_if_sampling(int px, int py, int depth, int cx, int cy);
void ensure_cpu(void);
void gl_mark_drawn(int x0, int y0, int x1, int y1);
// A GPU primitive's box, clipped to the drawing area, into the records.
void gl_mark_primitive(int x0, int y0, int x1, int y1);
// Bounding box of a triangle (grown by one with precise positions).
void gl_triangle_box(const float xs[3], const float ys[3], int box[4]);
void gl_coherence_reset(void);
int stage_tex_grow(GLuint* tex, int32_t* w, int32_t* h, int want_w, int want_h, const char* label,
                   int32_t* warned);
extern int32_t s_scratch_refused_logged;

// Raster helpers (programs and FBOs).
GLuint compile_shader(GLenum type, const char* source);
GLuint build_program_ex(const char* vs, const char* fs, int dual);
int make_fbo(GLuint* out_fbo, GLuint color_texture, GLuint depth_stencil_rb);
// A texture with NEAREST filtering and edges clamped, contents undefined.
GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type);
void lod_apply_uniforms(void);
void accurate_apply_uniforms(void);
void dither_apply_uniforms(void);
void skip_field_apply_uniforms(void);
int gl_build_raster_programs(void);
void gl_lookup_uniforms(void);
void gl_reset_uniform_cache(void);
void hr_begin(void);
void apply_psx_blend(int mode);
GLint gl_uniform(GLuint prog, const char* name);
void gl_set_mask_write_state(int mask_set, int mask_check);
// Draws the native quad [x0, x1) x [y0, y1) with prog in use in its two
// mask passes (source texels without, then with the mask bit).
void gl_blit_two_passes(GLuint prog, int x0, int y0, int x1, int y1, int mask_set, int mask_check);
void gl_clean_state(void);

// 24-bit band.
int depth24_upload_policy(void);
void depth24_mark_scanout_band(void);
int depth24_transfer_is_movie(int x, int y, int w, int h);
void rebuild_mask_stencils(void);
int rebuild_target_stencil_tiled(GLuint fbo, int tw, int th, int x, int y, int w, int h);

// Software renderer draw needed next to (or instead of) the GPU draw.
bool gl_software_draws(void);
struct GlFaithfulScope {
    int saved;
    bool forced;
    GlFaithfulScope();
    ~GlFaithfulScope();
};
