// Stand-ins for the widescreen engine's title configuration until the engine
// takes it: the engine runs its 4:3 facade, so every site list and switch
// game.toml gives is dropped. Weak, so the engine replaces them.
#include "host/config_layer/config_neighbours.h"

#define GPU_WS_DEFAULT __attribute__((weak))

extern "C" {

GPU_WS_DEFAULT void gpu_ws_set_local_viewport_width_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint32_t, uint32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_nw_backdrop(int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_nw_flat_backdrop(int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_nw_phase_backdrop(int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_signed_x_bound_sites(const uint32_t*, const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_cull_guard_pixels(int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_activation_guard_pixels(int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_explicit_cull_sites(const uint32_t*, int32_t, const uint32_t*, int32_t,
                                                   const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_slti_lower_cull_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_bias_lower_cull_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_negsub_cull_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_vxrange_cull_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_depth_cull_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_plane_nx_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_xclip_load_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_branch_cull_sites(const uint32_t*, int32_t, const uint32_t*, int32_t,
                                                 const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_clip_edge_x_load_sites(const uint32_t*, int32_t, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_cull_keep_sites(const uint32_t*, const uint32_t*, const int32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_sxy_cull_sites(const uint32_t*, const uint32_t*, const uint32_t*,
                                              const uint32_t*, const uint32_t*, const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_packed_x_sites(const uint32_t*, const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_masked_reject_sites(const uint32_t*, const uint32_t*, const uint32_t*,
                                                   int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_cull_scale_sites(const uint32_t*, const uint32_t*, const uint32_t*,
                                                const int32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_angle_sites(const uint32_t*, const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_aspect_cone(const uint32_t*, const uint32_t*, const int32_t*, const int32_t*,
                                           const int32_t*, const int32_t*, const int32_t*, const uint8_t*,
                                           int32_t, const PsxWsAspectConeSettings*) {}
GPU_WS_DEFAULT void gpu_ws_set_auto_hooks(int32_t, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_cull_screen_x_sites(const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void gpu_ws_set_cull_imms(const uint32_t*, int32_t, const uint32_t*, int32_t) {}
GPU_WS_DEFAULT void psx_ws_set_backdrop_sites(const uint32_t*, int32_t) {}
// The clamp is live only while sites exist; none are kept here.
GPU_WS_DEFAULT int32_t psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite*, int32_t) {
    return 0;
}

}  // extern "C"
