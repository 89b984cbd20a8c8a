// A renderer side for render passes that redirects nothing and records the
// calls, plus the host's netplay state, presentation settings and mod
// options, for the transaction's and the frame rate's tests.
#pragma once

#include <stdint.h>

#include <vector>

namespace render_pass_fake {

struct State {
    int32_t unavailable = 0;
    int32_t stereo_unavailable = 0;
    int32_t begin_result = 1;
    int32_t verify_vram = 1;
    int32_t netplay = 0;
    uint64_t leaks = 0;  // writes refused outside a pass rectangle so far
    // The renderer's counters since start-up: primitives, textured ones and
    // pixels uploaded from the CPU copy of VRAM.
    uint64_t prims = 0, tex_prims = 0, uploaded_pixels = 0;
    uint32_t plan_count = 0;      // phases the planner writes
    std::vector<int32_t> begin_open_generation;
    std::vector<uint32_t> end_phases;
    std::vector<int32_t> end_success;
    int32_t presents_serviced = 0;
    int32_t local_view_ends = 0;
    // Eye passes: what the stereo store answers at an eye's end, and the
    // eyes it was asked to keep (eye index, capture flag).
    int32_t eye_keep = 1;
    std::vector<int32_t> eye_ends;
    std::vector<int32_t> eye_begin_reuse;
    int32_t flip_shown = -1;
    // Presentation settings and the mod option the frame rate reads.
    const char* option_value = nullptr;  // null: no such option
    std::vector<uint32_t> blends;
    std::vector<uint32_t> rates;
    int32_t source = -1;
    // The pair store: what publish and read-back answer, what was published
    // and the host's clock.
    int32_t publish_result = 1;
    int32_t readback_result = 1;
    std::vector<uint64_t> published;
    int32_t stage_resets = 0;
    std::vector<int32_t> presentation;
    uint64_t mono_ms = 1000;
};

State& state();
void reset();

}  // namespace render_pass_fake
