// What the geometry coprocessor and precision tracking call in other
// subsystems: the GPU's widescreen and precision queries, the host's frame
// counter, netplay, the render-pass projection hook, CPU timing and the
// native-versus-interpreter comparison.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- GPU widescreen and precision ----
void gpu_ws_note_gte_sxy(int sx, int sy);
void psx_ws_note_gte_project(int count);
int gpu_ws_present_native_43(void);
int gpu_ws_precise_nclip_enabled(void);
int gpu_render_projective_enabled(void);
void gpu_pgxp_rederive_enable(void);
void gpu_texture_correction_set(int on);

// ---- Host ----
extern uint64_t s_frame_count;

// ---- Render passes: may replace control words 0-7 for one RTPS/RTPT ----
typedef int (*PsxProjectionCommandFn)(CPUState* cpu, uint32_t command, int timed);
extern PsxProjectionCommandFn g_psx_projection_command;

// ---- Netplay ----
int psx_netplay_active(void);

// ---- CPU-side timing ----
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* cpu, uint32_t latency);

// ---- Native-versus-interpreter comparison ----
int psx_overlay_shadow_diff_active(void);

// ---- Diagnostics ----
extern uint32_t g_debug_last_store_pc;

#ifdef __cplusplus
}
#endif
