// Stand-ins for the native-wide HUD shift, masks, reveals, projective
// correction and the backdrop steps until those land: each leaves the
// primitive as the game drew it. Weak, so the owners replace them.
#include "runtime/gpu/gpu_widescreen.h"

#define WS_NATIVE_DEFAULT __attribute__((weak))

extern "C" {

WS_NATIVE_DEFAULT int psx_ws_prim_in_backdrop(void) {
    return 0;
}
WS_NATIVE_DEFAULT int native_wide_projective_draw(void) {
    return 0;
}
WS_NATIVE_DEFAULT int ws_nw_radial_mask_transform(int*, int*) {
    return 0;
}
WS_NATIVE_DEFAULT void ws_nw_backdrop_stretch_quad(int*, int*) {}
WS_NATIVE_DEFAULT int ws_nw_hud_shift(int, int) {
    return 0;
}
WS_NATIVE_DEFAULT void ws_nw_hud_shift_vertices(int*, int) {}

}  // extern "C"
