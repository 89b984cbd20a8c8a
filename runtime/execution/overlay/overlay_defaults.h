// What the overlay runtime's callback table and shard loader call in
// neighbours. The widescreen engine defines its entries; the mod runtime's
// immediate select, the reference GPU timing runtime's BLTZ latch and netplay
// are not built yet. overlay_defaults.cpp and overlay_loader_defaults.cpp
// hold a weak stand-in of each for programs without the owner.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t psx_ws_cull_keep_result(int32_t fallback, int32_t forced);
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t fallback, uint32_t object, int32_t x, int32_t z,
                                  int32_t y);
int32_t psx_ws_angle_widen(int32_t angle);
int psx_ws_masked_reject(uint32_t value, uint32_t mask);
int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent);
uint32_t psx_mod_immediate_select(uint32_t group);
uint32_t source_gpu_runtime_latch_bltz(uint32_t pc, uint32_t taken);
// Netplay: nonzero while a rollback re-simulates frames (no shard loads then).
int psx_netplay_is_resimulating(void);

#ifdef __cplusplus
}
#endif
