// Stand-ins for the parts of the widescreen title configuration the engine
// does not take yet (background layers, backdrops): the values game.toml
// gives are dropped. Weak, so the owners replace them.
#include "host/config_layer/config_neighbours.h"

#define GPU_WS_DEFAULT __attribute__((weak))

extern "C" {

GPU_WS_DEFAULT void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint32_t, uint32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_nw_backdrop(int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_nw_flat_backdrop(int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_nw_phase_backdrop(int32_t) {}
GPU_WS_DEFAULT void psx_ws_set_backdrop_sites(const uint32_t*, int32_t) {}

}  // extern "C"
