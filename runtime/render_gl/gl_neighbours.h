// What the raster path calls in parts of this renderer that are not built
// yet (depth modes), in the mod runtime's texture banks
// (mods/runtime/mod_texture_banks.cpp) and in the texture-replacement
// session, and what the render thread calls in frame generation.
#pragma once

#include <cstdint>

int pgxp_tri_depth_mode(int semi);
void depth_apply_ex(int mode);
void depth_restore_ex(int mode, int textured, int count);
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);
// The mod runtime's bank pixels (width x height PS1 words) or null, and its
// netplay state.
extern "C" const uint16_t* mod_texture_bank_pixels(int bank, int* width, int* height);
extern "C" int psx_mod_netplay_is_active(void);
extern "C" int psx_mod_netplay_requires_texture_banks(void);

// The texture-replacement session: replacement images for textured draws.
#include "runtime/textures/session/hd_texture_session.h"

// Frame generation (framegen/): whether it is on, the render-ring tick (0
// when nothing is pending, else the next due time in ns), the context loss
// and the guest's pace noted at each frame boundary.
extern int32_t s_fg_on;
uint64_t fg_tick(void* user, uint64_t now);
void fg_context_lost(void);
void fg_pace_frame(void);
