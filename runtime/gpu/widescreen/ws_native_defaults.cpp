// Stand-ins for the backdrop steps until those land: each leaves the
// primitive as the game drew it. Weak, so the owner replaces them.
#include "runtime/gpu/gpu_widescreen.h"

#define WS_NATIVE_DEFAULT __attribute__((weak))

extern "C" {

WS_NATIVE_DEFAULT int psx_ws_prim_in_backdrop(void) {
    return 0;
}
WS_NATIVE_DEFAULT void ws_nw_backdrop_stretch_quad(int*, int*) {}

}  // extern "C"
