// Stand-ins for the renderer's clock and for the host state the transaction
// consults, for programs that carry the transaction without them (the
// renderer's pass side itself is the OpenGL renderer's). Weak, so the owners
// replace them.
#include <chrono>

#include "runtime/frame/frame_neighbours.h"
#include "runtime/frame/render_pass.h"

#define RENDER_PASS_DEFAULT __attribute__((weak))

extern "C" {

RENDER_PASS_DEFAULT uint64_t gl_renderer_perf_ticks(void) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
RENDER_PASS_DEFAULT uint64_t gl_renderer_perf_frequency(void) {
    return 1000000000ull;
}

// Without the host its clock is the process's steady clock.
RENDER_PASS_DEFAULT uint64_t psx_host_mono_ms(void) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Host state: no netplay, rewind browser or fast-forward without the host.
RENDER_PASS_DEFAULT int psx_netplay_active(void) {
    return 0;
}
RENDER_PASS_DEFAULT void psx_netplay_local_view_clear(void) {}
RENDER_PASS_DEFAULT int psx_rewind_is_open(void) {
    return 0;
}
RENDER_PASS_DEFAULT int32_t psx_presentation_fast_forward(void) {
    return 0;
}

}  // extern "C"

// Without the host no presentation setting can change.
extern "C" {
RENDER_PASS_DEFAULT int psx_mod_set_frame_interpolation(uint32_t) {
    return 0;
}
RENDER_PASS_DEFAULT int psx_mod_set_frame_interpolation_blend(uint32_t) {
    return 0;
}
RENDER_PASS_DEFAULT int psx_mod_set_frame_interpolation_source(uint32_t) {
    return 0;
}
}

// Programs without the shard loader run no native shard: nothing nests.
#include "runtime/execution/overlay/overlay_dispatch.h"
extern "C" {
RENDER_PASS_DEFAULT void overlay_loader_native_nesting(int* out_depth, uint32_t* out_entry) {
    if (out_depth) *out_depth = 0;
    if (out_entry) *out_entry = 0;
}
RENDER_PASS_DEFAULT void overlay_loader_set_native_nesting(int, uint32_t) {}
}
