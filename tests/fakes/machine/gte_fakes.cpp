/*
 * Answers the geometry coprocessor's queries from one settable State and records what it reports
 * back. Most hooks only read or write that State, but the texture correction switch calls on into
 * the real PGXP enable. A reset therefore has to restore the linked GTE modules as well as the
 * fake.
 */
#include "fakes/machine/gte_fakes.h"

#include "platform/plat_env.h"
#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/gte_timeline.h"
#include "runtime/machine/gte/pgxp.h"

namespace gte_fakes {
namespace {
State s_state;
}

State& state() {
    return s_state;
}

void reset() {
    s_state = State{};
    // These globals live outside State, so the assignment above does not reach them.
    s_frame_count = 0;
    g_debug_last_store_pc = 0;
    g_psx_projection_command = nullptr;
    Quelvaron::GTE::correction_test_reset();
    Quelvaron::GTE::timeline_test_reset();
    Quelvaron::GTE::hooks_test_reset();
    Quelvaron::GTE::pgxp_test_reset();
    plat_env_reset_cache();
}

}  // namespace gte_fakes

using gte_fakes::s_state;

extern "C" {

uint64_t s_frame_count = 0;
uint32_t g_debug_last_store_pc = 0;
uint32_t g_psx_render_pass_active = 0;
PsxProjectionCommandFn g_psx_projection_command = nullptr;

void gpu_ws_note_gte_sxy(int sx, int sy) {
    s_state.sxy_notes++;
    s_state.last_sx = sx;
    s_state.last_sy = sy;
}
void psx_ws_note_gte_project(int count) {
    s_state.projected_vertices += count;
}
int gpu_ws_present_native_43(void) {
    return s_state.native_43;
}
int gpu_ws_precise_nclip_enabled(void) {
    return s_state.precise_nclip;
}
int gpu_render_projective_enabled(void) {
    return s_state.projective;
}

// Like the GPU: precision runs while texture or geometry correction needs it.
void gpu_pgxp_rederive_enable(void) {
    s_state.rederives++;
    // Either correction is enough to keep precision on; it goes off only when both are off.
    pgxp_set_enabled(s_state.texture_correction || gte_geometry_correction_enabled());
}

void gpu_texture_correction_set(int on) {
    // Any nonzero value is stored as 1, and the setting must be in place before the rederive reads
    // it.
    s_state.texture_correction = on ? 1 : 0;
    gpu_pgxp_rederive_enable();
}

int psx_netplay_active(void) {
    return s_state.netplay;
}

uint32_t psx_gte_cmd_latency(uint32_t command) {
    // The low six bits make the charge differ by operation: a command ending in 0x30 costs 100 +
    // 48 = 148.
    return 100 + (command & 0x3Fu);
}
void psx_gte_set(CPUState*, uint32_t latency) {
    s_state.latencies.push_back(latency);
}

}  // extern "C"
