// Stand-ins for the audio neighbours not built yet: audio sync (off) and the
// audio trace (silent).
#include <cstdint>

#define AUDIO_DEFAULT __attribute__((weak))

extern "C" {
AUDIO_DEFAULT int psx_audio_sync_enabled(void) {
    return 0;
}
AUDIO_DEFAULT void audio_trace_init(void) {}
AUDIO_DEFAULT void audio_trace_set_tap_rate(int, int32_t) {}
AUDIO_DEFAULT void audio_trace_note_frame(uint64_t) {}
}
