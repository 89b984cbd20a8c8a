// Recorders for what the drive reports to neighbours that are not built yet (save states and
// rewind) and for the audio it hands to the SPU; trace events are read back from the drive's
// own trace ring.
#include "cdrom_test_support.h"

#include "runtime/devices/cdrom/cdrom_diag.h"

namespace cdrom_test {

Recorded& recorded() {
    static Recorded r;
    return r;
}

// Every record held: the fixture empties the trace, and each drive initialisation does too.
std::vector<TraceEvent> traced(char kind) {
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t first = total > kCdromTraceRing ? total - kCdromTraceRing : 0;
    std::vector<TraceEvent> out;
    for (uint64_t seq = first; seq < total; ++seq) {
        const CdromTraceRecord& r = ring[seq % kCdromTraceRing];
        const TraceEvent e{char(r.kind), r.a, r.b, r.c};
        if (e.kind == kind && !((kind == 'R' || kind == 'W') && e.c == 1 && e.a >= kCdRegIndex))
            out.push_back(e);
    }
    return out;
}

}  // namespace cdrom_test

using cdrom_test::recorded;

extern "C" {

void audio_trace_pcm(int tap, const int16_t* frames, int32_t count) {
    if (tap != 1 || !recorded().recording) return;
    recorded().cd_pushes.push_back(count);
    recorded().cd_frames.insert(recorded().cd_frames.end(), frames, frames + 2 * size_t(count));
}

void audio_trace_event(int kind, uint32_t a, uint32_t b) {
    if (kind == 9 && recorded().recording) recorded().audio_events.push_back({kind, a, b});
}

void savestate_set_disc_scope(int number) {
    recorded().disc_scopes.push_back(number);
}

int psx_rewind_discard_history(void) {
    recorded().rewind_discards += 1;
    return recorded().rewind_snapshots;
}

void psx_savestate_menu_note_slots_changed(void) {
    recorded().slots_changed += 1;
}

}  // extern "C"
