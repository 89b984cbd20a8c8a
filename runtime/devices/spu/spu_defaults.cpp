// No-op stand-ins for the diagnostics the SPU reports to (audio trace, shadow mixer). They are
// weak: the modules that own these names replace them, and a test may too.
#include "runtime/devices/spu/spu_neighbours.h"

#define QUELVARON_SPU_DEFAULT __attribute__((weak))

extern "C" {

QUELVARON_SPU_DEFAULT void audio_trace_event(int, uint32_t, uint32_t) {}
QUELVARON_SPU_DEFAULT void audio_trace_pcm(int, const int16_t*, int32_t) {}

QUELVARON_SPU_DEFAULT int spu_shadow_reset(void) {
    return 0;
}
QUELVARON_SPU_DEFAULT void spu_shadow_process(int16_t*, int32_t) {}
// The session's switch for the shadow mixer; without one it stays off.
QUELVARON_SPU_DEFAULT void spu_shadow_set_enabled(int32_t) {}
}  // extern "C"

extern "C" {

// The shadow mixer is off until it exists, so the shadow tap never records.
QUELVARON_SPU_DEFAULT int spu_shadow_enabled(void) {
    return 0;
}

}  // extern "C"
