// What the raster path calls in parts of this renderer that are not built
// yet: native-wide surfaces and their stencil, the high-resolution tile
// queue, PGXP depth, and the mod texture banks. Their stand-ins live in
// gl_renderer_defaults.cpp (no wide target, no queued work, depth mode 0,
// banks never batchable).
#pragma once

#include <cstdint>

void wide_stencil_ready(void);
// Native-wide backdrop class of a primitive (0 ordinary).
int bd_prim_gate(const float* xs, int textured);
int pgxp_tri_depth_mode(int semi);
void depth_apply_ex(int mode);
void depth_restore_ex(int mode, int textured, int count);
// Work held by the high-resolution queue, and its drain.
int hiw_queue_pending(void);
void hiw_flush_tail(void);
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);
