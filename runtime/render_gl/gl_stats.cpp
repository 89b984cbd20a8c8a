// Read-outs of the renderer's counters for the host and the debug server.
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/render_gl/framegen/gl_fg_reproject.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"

// Hands the renderer's running totals to callers through C functions and can print some of them as
// one line. The primitive and path read-outs synchronise with the render thread before they read,
// while the upload diagnostics and clock reads do not. An environment variable, looked up once and
// then cached, decides whether the line is printed.
uint64_t s_rt_up_diag[6] = {};
uint64_t s_scene_prims = 0, s_scene_prims_tex = 0;

extern uint64_t s_projected_pieces;

namespace {
// -1 means the environment has not been read yet; 0 and 1 are the cached answer.
int s_diag_on = -1;
}

bool gl_up_diag_on(void) {
    if (s_diag_on < 0) {
        const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG");
        // Only the first character is tested: "0" and "01" switch diagnostics off, "1" and "yes"
        // switch them on.
        s_diag_on = v && v[0] != '0' ? 1 : 0;
    }
    return s_diag_on != 0;
}

// Tests switch the variable between runs.
void gl_up_diag_reload_env(void) {
    // Back to the unread state, so the next gl_up_diag_on call looks at the environment again.
    s_diag_on = -1;
}

uint64_t gl_perf_now(void) {
    return SDL_GetPerformanceCounter();
}

extern "C" void gl_renderer_runtime_diag(uint64_t* upload_calls, uint64_t* rects, uint64_t* pixels,
                                         uint64_t* cpu_ticks, uint64_t* tex_ticks, uint64_t* draw_ticks) {
    // This order must match the slots of s_rt_up_diag, since the loop pairs them by index. A null
    // pointer skips its value.
    uint64_t* out[6] = {upload_calls, rects, pixels, cpu_ticks, tex_ticks, draw_ticks};
    for (int i = 0; i < 6; ++i)
        if (out[i]) *out[i] = s_rt_up_diag[i];
}

extern "C" uint64_t gl_renderer_perf_prim_split(double* share) {
    gl_renderer_render_thread_sync("perf_prim_split");
    // With no primitives yet the share is 0 instead of a division by zero; 3 textured out of 4
    // give 0.75.
    if (share) *share = s_scene_prims ? double(s_scene_prims_tex) / double(s_scene_prims) : 0.0;
    return s_scene_prims;
}

extern "C" void gl_renderer_scene_prim_counts(uint64_t* total, uint64_t* textured) {
    gl_renderer_render_thread_sync("scene_prim_counts");
    if (total) *total = s_scene_prims;
    if (textured) *textured = s_scene_prims_tex;
}

// The renderer collects no frame aggregate (18 doubles): the caller's
// record is zeroed and no sample is reported.
extern "C" int gl_renderer_perf_aggregate(int32_t, double out[18]) {
    gl_renderer_render_thread_sync("perf_aggregate");
    if (out) std::memset(out, 0, sizeof(double) * 18);
    return 0;
}

extern "C" uint64_t gl_renderer_perf_ticks(void) {
    return SDL_GetPerformanceCounter();
}
extern "C" uint64_t gl_renderer_perf_frequency(void) {
    return SDL_GetPerformanceFrequency();
}

// The initialiser below is positional, so its order must follow the members of GlPathCounts.
extern "C" void gl_renderer_path_counts(GlPathCounts* out) {
    if (!out) return;
    gl_renderer_render_thread_sync("path_counts");
    *out = GlPathCounts{s_depth_tris,
                        s_depth_clears,
                        s_seam_tris,
                        gl_flat_hr_lines_drawn(),
                        s_projected_pieces,
                        glw::s_cw_fbo_creates,
                        s_rp_frames,
                        s_rp_fallback,
                        static_cast<uint64_t>(gl_renderer_stencil_rebuilds())};
}

extern "C" void gl_renderer_print_path_counts(void) {
    // Tested before gathering, so a disabled report costs no render thread sync.
    if (!gl_up_diag_on()) return;
    GlPathCounts c{};
    gl_renderer_path_counts(&c);
    using ull = unsigned long long;
    std::printf(
        "quelvaron: OpenGL paths: depth-tested triangles %llu, depth clears %llu, seams closed %llu, "
        "high-resolution lines %llu, projected triangles %llu, wide surfaces %llu, reprojected frames %llu "
        "(fallbacks %llu), mask rebuilds %llu\n",
        ull(c.depth_tested), ull(c.depth_clears), ull(c.seams_closed), ull(c.hr_lines), ull(c.projected),
        ull(c.wide_surfaces), ull(c.reprojected), ull(c.reprojection_fallbacks), ull(c.mask_rebuilds));
    // Flushed so the line appears at once even when stdout is buffered into a file or pipe.
    std::fflush(stdout);
}
