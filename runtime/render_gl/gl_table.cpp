// The `GL_BACKEND` table in the fixed slot order of the renderer operations.
#include "runtime/render_gl/gl_renderer.h"

#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_wide_ops.h"

// This is defined in gl_vram_ops.cpp and returns an int, so the declaration has to be changed
// together with the definition there.
int depth24_upload_policy(void);
// The table slot takes no result.
void gl_display_mode_changed(void) {
    // The result, 1 while uploads are held back for a 24-bit display, is dropped. The call matters
    // for its side effect of entering or leaving that state as soon as the mode changes.
    depth24_upload_policy();
}

// Entries are matched to the struct by position alone, so adding or moving one shifts each later
// entry. The two nullptr entries keep the functions after them in their slots.
extern "C" const GpuRenderBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_set_skip_field,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,
    nullptr,
    glb_wide_feedback_rect,
    gl_display_mode_changed,
};

// The choice is made at each call, so a pointer kept from before s_rth_on changed still names the
// earlier table.
extern "C" const GpuRenderBackend* gl_backend_get(void) {
    return s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND;
}

