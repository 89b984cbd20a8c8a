// Weak stand-ins for the neighbours of host input, for programs linked
// without the netplay session and its traces: each answers "none".
#include "host/input/device_assignment.h"
#include "host/input/event_drain.h"
#include "host/input/pad_ext/mod_controller_policy.h"
#include "host/input/pad_ext/pad_capture.h"
#include "host/input/pad_sampling.h"
#include "runtime/devices/sio/sio_pad.h"

#define INPUT_DEFAULT __attribute__((weak))

extern "C" {
INPUT_DEFAULT int32_t psx_netplay_input_player(void) {
    return 0;
}
// The Start traces belong to the netplay session, which the product links
// whole; programs and suites built without it trace nothing.
INPUT_DEFAULT int psx_start_consumer_enabled(void) {
    return 0;
}
INPUT_DEFAULT uint32_t psx_start_consumer_offline_frame(void) {
    return 0;
}
INPUT_DEFAULT void psx_start_consumer_note(uint32_t, uint32_t, uint16_t) {}
INPUT_DEFAULT int psx_start_bisect_enabled(void) {
    return 0;
}
INPUT_DEFAULT void psx_start_bisect_log(const char*, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                        int32_t) {}
}
