// Definitions of the renderer's module state (initial values as the
// renderer starts; context creation and shutdown reset the GL parts).
#include "runtime/render_gl/gl_state.h"

#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"

// Gives the renderer's shared variables their single storage and holds two small routines that act
// on them: one widens a dirty rectangle, the other changes a setting after synchronising with the
// render thread. A GL name of 0 means that no object exists yet. The starting values describe
// scale 1 with empty dirty records.
SDL_Window* s_win = nullptr;
void* s_ctx = nullptr;
int32_t s_raster_ok = 0;
int32_t s_req_scale = 1, s_hr_scale = 1, s_out_scale = 1, s_hr_alloc = 0, s_gl_max_dim = 0;
int32_t s_scale_clamp_reason = 0, s_scale_alloc_retries = 0, s_hiw = 0;
uint64_t s_vram_budget = 0;
float s_shift_hr = 0.484375f, s_shift_hi = 0.484375f;
GLuint s_raw_tex = 0, s_raw_fbo = 0, s_up_tex = 0, s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0;
GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
int32_t s_scratch_w = 0, s_scratch_h = 0;
uint8_t* s_conv = nullptr;
GLuint s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_blit_hi_prog = 0, s_pack_prog = 0, s_stencil_prog = 0;
GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0;
GLuint s_empty_vao = 0;

uint16_t* s_vram = nullptr;
int32_t s_cpu_auth_dual = 0, s_hd_native_authority = 0, s_hd_authority_pending = 0, s_depth24_skip_up = 0;
int32_t s_pass_active = 0, s_fg_drawing = 0, s_fg_broken = 0;

int32_t s_semi_en = 0, s_semi_mode = 0, s_mask_set = 0, s_mask_check = 0;
int32_t s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int32_t s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0, s_dither_bit = 0;
// The area's corners are inclusive, so 0 to 1023 by 0 to 511 covers the whole 1024 x 512 VRAM.
int32_t s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511, s_off_x = 0, s_off_y = 0;
int32_t s_skip_field = -1, s_prim_rect = 0, s_prim_shaded = 0;
int32_t s_pc_valid = 0, s_pq_valid = 0, s_pz_valid = 0, s_projected_uv_valid = 0;
float s_pc_x[3] = {}, s_pc_y[3] = {}, s_pq[3] = {}, s_pz[3] = {};

int32_t s_tex_filter = 0, s_tex_lod = 0, s_tex_aniso = 1, s_dither_mode = 1, s_accurate_blend = 1;
int32_t s_twin_batching = 0;

GlRect s_cpu_dirty = {}, s_pack_dirty = {}, s_stencil_stale = {};
int32_t s_gpu_dirty = 0, s_stencil_valid = 1, s_last_present_path = -1;
GlRect s_up_rects[16] = {};
int32_t s_up_nrects = 0;
uint64_t s_present_dirty[32] = {};
GlRect s_d24_skip_fb = {};

void gl_rect_grow(GlRect* r, int x0, int y0, int x1, int y1) {
    // An empty record takes the box as it is; merging with its zeroed corners would stretch the
    // result to the origin.
    if (!r->valid) {
        *r = {x0, y0, x1, y1, 1};
        return;
    }
    // The union is a bounding box and also covers gaps: (0,0)-(10,10) grown by (100,50)-(110,60)
    // becomes (0,0)-(110,60).
    if (x0 < r->x0) r->x0 = x0;
    if (y0 < r->y0) r->y0 = y0;
    if (x1 > r->x1) r->x1 = x1;
    if (y1 > r->y1) r->y1 = y1;
}

// Kept here, apart from the draw code, so start-up can set it without
// linking the renderer.
extern "C" void gl_renderer_set_texture_window_batching(int32_t on) {
    // The sync has to come before the store, because the drawing code shares this flag.
    gl_renderer_render_thread_sync("texture_window_batching");
    s_twin_batching = on != 0;
}
