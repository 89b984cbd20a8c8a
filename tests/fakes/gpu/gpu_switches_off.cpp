// The GPU switches the GTE's correction and projection code asks for, all
// off as on a plain boot: for suites that run guest code but draw nothing.
#include "runtime/machine/gte/gte_neighbours.h"

extern "C" {
int gpu_ws_present_native_43(void) {
    return 0;
}
int gpu_ws_precise_nclip_enabled(void) {
    return 0;
}
int gpu_render_projective_enabled(void) {
    return 0;
}
void gpu_pgxp_rederive_enable(void) {}
}
