// Recorders for the diagnostics the SPU reports to; they replace the module's no-op stand-ins.
#include "spu_test_support.h"

namespace spu_test {

Recorded& recorded() {
    static Recorded r;
    return r;
}

}  // namespace spu_test

using spu_test::recorded;

extern "C" {

void spu_event_record(uint8_t kind, uint8_t voice, uint32_t address) {
    recorded().events.push_back({kind, voice, address});
}

void spu_event_reset(void) {
    recorded().events.clear();
}

void audio_trace_pcm(int tap, const int16_t* frames, int32_t count) {
    (void)frames;
    if (recorded().record_handoffs)
        recorded().handoffs.push_back({"tap" + std::to_string(tap), count, spu_output_available()});
}

}  // extern "C"
