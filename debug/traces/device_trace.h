// The device trace: every interrupt request a guest device raises, with
// its source, a detail word, the guest cycle and the frame, in a ring of
// 1,048,576 events, so two runs can be compared by when each device
// interrupted. Armed by PSX_DEVTRACE or PSX_PARITY_TRACE, or by command.
// Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr uint32_t kDeviceTraceEntries = 1048576;

struct DeviceTraceEvent {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t detail;
};

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
// Count 0 and the ring zeroed; the armed flag stays.
void device_trace_reset(void);
// When armed, records the event; returns its frame stamp (0 when not armed).
uint32_t device_trace_note(int source, int detail);
// The last min(total, 1,048,576, n) events, oldest first; returns how many.
int device_trace_get(DeviceTraceEvent* out, int n);
// "vblank", "gpu", "cdrom", ... for interrupt numbers 0..10, else "?".
const char* device_source_str(int source);

}  // extern "C"
