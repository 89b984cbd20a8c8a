/*
 * Events are stamped with the parity trace's frame and cycle helpers and stored at their sequence
 * number modulo the ring size, so the single counter s_seq both places new events and bounds what
 * readers may see.
 */
#include "debug/traces/device_trace.h"

#include "debug/traces/parity_trace.h"

#include <cstring>

namespace {

int s_armed = 0;
uint64_t s_seq = 0;
// Zero static storage: pages are committed only once written.
DeviceTraceEvent s_ring[kDeviceTraceEntries];

}  // namespace

extern "C" {

void device_trace_arm(int on) {
    s_armed = on ? 1 : 0;
}

int device_trace_is_armed(void) {
    return s_armed;
}

uint64_t device_trace_total(void) {
    return s_seq;
}

void device_trace_reset(void) {
    s_seq = 0;
    std::memset(s_ring, 0, sizeof(s_ring));
}

uint32_t device_trace_note(int source, int detail) {
    // While disarmed the sequence does not advance, so a pause in recording leaves no gap in the
    // numbering.
    if (!s_armed) return 0;
    const uint32_t frame = parity_host_frame();
    s_ring[s_seq % kDeviceTraceEntries] = DeviceTraceEvent{
        s_seq, parity_host_cycle(), frame, static_cast<uint32_t>(source), static_cast<uint32_t>(detail)};
    ++s_seq;
    return frame;
}

int device_trace_get(DeviceTraceEvent* out, int n) {
    if (out == nullptr || n <= 0) return 0;
    uint64_t count = s_seq < kDeviceTraceEntries ? s_seq : kDeviceTraceEntries;
    if (count > static_cast<uint64_t>(n)) count = static_cast<uint64_t>(n);
    // With s_seq 1,048,580 and n 3, this copies sequences 1,048,577 to 1,048,579 from indices 1, 2
    // and 3.
    for (uint64_t i = 0; i < count; ++i) out[i] = s_ring[(s_seq - count + i) % kDeviceTraceEntries];
    return static_cast<int>(count);
}

const char* device_source_str(int source) {
    static const char* const names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                        "timer2", "sio0", "sio1",  "spu", "pio"};
    return source >= 0 && source < 11 ? names[source] : "?";
}

}  // extern "C"
