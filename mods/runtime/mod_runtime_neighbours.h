// What the running mod services ask of other subsystems: netplay and
// render-pass state, the game-start latch, what plug-in activation tears
// down in the overlay, the render pass, the GPU and the HD textures, and the
// renderer's copies of texture banks.
#pragma once

#include <stdint.h>

extern "C" {
// Non-zero while netplay is enabled and a peer session exists.
int psx_netplay_active(void);
// Non-zero while a netplay local-view render pass runs.
int32_t psx_mod_local_view_scope(void);
// Non-zero once boot has dispatched to the game executable's entry point.
int fntrace_is_game_started(void);
// The in-game overlay's HUD draw callback (null clears it).
int psx_host_set_hud_draw_cb(void (*fn)(int width, int height, void* ctx), void* ctx);
// Forgets the render pass's projection session.
void psx_projection_reset_session(void);
void gpu_ws_set_native_scene_predicate(int (*fn)(void));
void gpu_hd_textures_shutdown(void);
// The renderer deletes its uploads of banks first .. first + count - 1.
void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count);
// Non-zero while a render pass runs.
extern uint32_t g_psx_render_pass_active;
}
