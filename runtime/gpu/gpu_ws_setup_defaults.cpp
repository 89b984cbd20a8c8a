// Stand-in for the background-layer configuration until the engine takes
// it: the values game.toml gives are dropped. Weak, so the owner replaces it.
#include "host/config_layer/config_neighbours.h"

#define GPU_WS_DEFAULT __attribute__((weak))

extern "C" {

GPU_WS_DEFAULT void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint32_t, uint32_t) {}

}  // extern "C"
