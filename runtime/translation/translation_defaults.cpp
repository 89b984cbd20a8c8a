/*
 * Supplies weak fallback definitions of C-linkage hooks, so the program links without a real
 * implementation and a strong definition elsewhere replaces the fallback at link time. The
 * fallbacks keep no state and answer neutrally: they do nothing, hand back the value passed in, or
 * return zero.
 */
#include "runtime/translation/translation_defaults.h"

#define TRANSLATION_DEFAULT __attribute__((weak))

extern "C" {

TRANSLATION_DEFAULT void psx_ws_sprite_tag(void*, uint32_t) {}
TRANSLATION_DEFAULT int psx_slice_block_impl(CPUState*, uint32_t, uint32_t) {
    return 0;
}
TRANSLATION_DEFAULT int32_t psx_ws_cull_keep_result(int32_t game_result, int32_t, uint32_t) {
    return game_result;
}
TRANSLATION_DEFAULT uint32_t psx_ws_aspect_cone_result(uint32_t, uint32_t status) {
    return status;
}
TRANSLATION_DEFAULT int32_t psx_ws_angle_widen(int32_t angle) {
    return angle;
}
TRANSLATION_DEFAULT int psx_ws_masked_reject(uint32_t, uint32_t, int taken) {
    return taken;
}
TRANSLATION_DEFAULT int32_t psx_ws_cull_scale(int32_t value, uint32_t) {
    return value;
}
TRANSLATION_DEFAULT uint32_t psx_mod_immediate_select(uint32_t) {
    return 0;
}
TRANSLATION_DEFAULT uint32_t source_gpu_runtime_latch_bltz(uint32_t, uint32_t taken) {
    return taken ? 1u : 0u;
}

}  // extern "C"
