// Recorders for what the SPU hands on: tap calls are intercepted at link time (--wrap) ahead
// of the audio trace. Events come from the SPU's own event ring.
#include "spu_test_support.h"

namespace spu_test {

Recorded& recorded() {
    static Recorded r;
    return r;
}

std::vector<Event> events() {
    static SpuEventRecord records[256];
    const uint32_t n = spu_event_get(records, 256);
    std::vector<Event> out;
    for (uint32_t i = 0; i < n; i++) out.push_back({records[i].kind, records[i].voice, records[i].address});
    return out;
}

}  // namespace spu_test

using spu_test::recorded;

extern "C" {

void __wrap_audio_trace_pcm(int tap, const int16_t* frames, int32_t count) {
    (void)frames;
    if (recorded().record_handoffs)
        recorded().handoffs.push_back({"tap" + std::to_string(tap), count, spu_output_available()});
}

}  // extern "C"
