/*
 * Answers renderer, clock, netplay and mod-option calls from one shared State and draws nothing.
 * Begin, end and publish calls return what a test has preset, while the arguments worth checking
 * go into vectors in call order. Plain, stereo and local-view passes read the same begin_result,
 * so one preset decides the start of all of them. A test calls reset() first and sets its answers
 * afterwards.
 */
#include "fakes/frame/render_pass_renderer_fake.h"

#include <cstdio>
#include <initializer_list>

#include "runtime/frame/frame_neighbours.h"
#include "runtime/frame/render_pass.h"

namespace render_pass_fake {

// The State is built on the first call, so this also works from another file's static initialiser.
State& state() {
    static State s;
    return s;
}

void reset() {
    state() = State{};
}

}  // namespace render_pass_fake

using render_pass_fake::state;

extern "C" {

int32_t gl_renderer_pass_unavailable(void) {
    return state().unavailable;
}
int32_t gl_renderer_local_view_unavailable(void) {
    return state().unavailable;
}
int32_t gl_renderer_pass_begin(int32_t, int32_t, int32_t, int32_t, int32_t open_generation, uint32_t, int32_t) {
    state().begin_open_generation.push_back(open_generation);
    return state().begin_result;
}
void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out) {
    *out = RenderPassBeginDiag{};
    out->stage = "gl_pool";
    out->status = 2;
}
int32_t gl_renderer_stereo_unavailable(void) {
    return state().stereo_unavailable;
}
int32_t gl_renderer_local_pair_unavailable(void) {
    return state().unavailable;
}
int32_t gl_renderer_stereo_begin(int32_t, int32_t, int32_t, int32_t, int32_t reuse) {
    state().eye_begin_reuse.push_back(reuse);
    return state().begin_result;
}
int32_t gl_renderer_local_pair_begin(int32_t, int32_t, int32_t, int32_t, int32_t reuse) {
    state().eye_begin_reuse.push_back(reuse);
    return state().begin_result;
}
void gl_renderer_stereo_stage_reset(void) {
    ++state().stage_resets;
}
int32_t gl_renderer_stereo_publish(uint64_t serial, uint64_t, const int32_t*) {
    // Only an accepted publish leaves its serial, so with publish_result 0 the list stays as it
    // was.
    if (state().publish_result) state().published.push_back(serial);
    return state().publish_result;
}
int32_t gl_renderer_stereo_stage_readback_pair(int32_t width, int32_t height, uint8_t* out) {
    // Touches only the last byte of a pair at 8 bytes per position: 320 by 240 puts 0xAB at index
    // 614399. The buffer must have the full size, and neither dimension may be 0.
    if (state().readback_result && out) out[static_cast<size_t>(width) * height * 8 - 1] = 0xAB;
    return state().readback_result;
}
void gl_renderer_stereo_reset(void) {}
int32_t gl_renderer_stereo_set_presentation(int32_t mode) {
    state().presentation.push_back(mode);
    return 1;
}
int32_t gl_renderer_local_pair_set_presentation(int32_t on) {
    // Shares its list with the stereo setter: on is logged as 2 and off as 0, in call order.
    state().presentation.push_back(on ? 2 : 0);
    return 1;
}
uint64_t psx_host_mono_ms(void) {
    return state().mono_ms;
}
int32_t gl_renderer_stereo_end(int32_t eye, int32_t capture) {
    // Packs both arguments into one number: eye 1 with capture 1 gives 11, without capture 10.
    // Only a capturing end returns eye_keep.
    state().eye_ends.push_back(eye * 10 + capture);
    return capture ? state().eye_keep : 1;
}
void gl_renderer_pass_end(uint32_t phase, int32_t success) {
    state().end_phases.push_back(phase);
    state().end_success.push_back(success);
}
int32_t gl_renderer_local_view_begin(int32_t, int32_t, int32_t, int32_t) {
    return state().begin_result;
}
int32_t gl_renderer_local_view_end(int32_t success) {
    ++state().local_view_ends;
    return success;
}
uint64_t gl_renderer_pass_leaks(void) {
    return state().leaks;
}
void gl_renderer_scene_prim_counts(uint64_t* total, uint64_t* textured) {
    if (total) *total = state().prims;
    if (textured) *textured = state().tex_prims;
}
void gl_renderer_runtime_diag(uint64_t* upload_calls, uint64_t* rects, uint64_t* pixels, uint64_t* cpu_ticks,
                              uint64_t* tex_ticks, uint64_t* draw_ticks) {
    for (uint64_t* v : {upload_calls, rects, cpu_ticks, tex_ticks, draw_ticks})
        if (v) *v = 0;
    if (pixels) *pixels = state().uploaded_pixels;
}
int32_t gl_renderer_pass_verify_vram(void) {
    return state().verify_vram;
}
void gl_renderer_pass_note_cost(uint64_t) {}
void gl_renderer_pass_service_presents(void) {
    ++state().presents_serviced;
}
uint32_t gl_renderer_pass_plan(uint32_t, uint32_t, uint32_t* phases, uint32_t capacity, uint32_t* requested) {
    *requested = state().plan_count;
    uint32_t n = state().plan_count < capacity ? state().plan_count : capacity;
    // Spaces the phases evenly by the number written, not the number requested: three give 16384,
    // 32768 and 49152, while a capacity of 2 gives 21845 and 43690.
    for (uint32_t i = 0; i < n; ++i) phases[i] = (i + 1) * 65536u / (n + 1);
    return n;
}
void gl_renderer_pass_set_flip_shown(int32_t flip) {
    state().flip_shown = flip;
}
int psx_mod_set_frame_interpolation(uint32_t fps) {
    state().rates.push_back(fps);
    return 1;
}
int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
    state().blends.push_back(mode);
    return 1;
}
int psx_mod_set_frame_interpolation_source(uint32_t source) {
    state().source = static_cast<int32_t>(source);
    return 1;
}
int32_t psx_mod_option_value(const char*, const char*, const char*, char* out, uint32_t capacity) {
    if (!state().option_value) return 0;
    // The names are ignored, so every option has this value. One that doesn't fit is cut to
    // capacity - 1 characters, and the result is still 1.
    std::snprintf(out, capacity, "%s", state().option_value);
    return 1;
}
int psx_netplay_active(void) {
    return state().netplay;
}
// The rollback self-check is the host's (its stand-in lives there).
int psx_selfcheck_resim_active(void) {
    return 0;
}

}  // extern "C"
