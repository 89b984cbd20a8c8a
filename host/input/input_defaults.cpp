// Weak stand-ins for the neighbours of host input not built yet: no replay,
// input route, netplay, self-check diagnostic, host UI or mod controller
// source or transform exists, so each answers "none". A pad sample reaches
// the port through the serial port's own setters until netplay's writers
// exist.
#include "host/input/device_assignment.h"
#include "host/input/event_drain.h"
#include "host/input/pad_ext/mod_controller_policy.h"
#include "host/input/pad_ext/pad_capture.h"
#include "host/input/pad_sampling.h"
#include "runtime/devices/sio/sio_pad.h"

#define INPUT_DEFAULT __attribute__((weak))

extern "C" {
INPUT_DEFAULT int mod_controller_source_present(int32_t) {
    return 0;
}
INPUT_DEFAULT int32_t mod_pad_transform_initial_type(int32_t) {
    return -1;
}
INPUT_DEFAULT int psx_host_input_sink_dispatch(const void*) {
    return 0;
}
INPUT_DEFAULT int mod_controller_source_sample(int32_t, PSXModControllerState*, int*) {
    return 0;
}
INPUT_DEFAULT int mod_controller_source_connected(int32_t) {
    return 0;
}
INPUT_DEFAULT int mod_pad_transform_run(int32_t, const PSXModPadFrame*, const PSXModPadOutput*, PSXModPadOutput*) {
    return 0;
}
INPUT_DEFAULT int psx_host_ui_capture_active(void) {
    return 0;
}
INPUT_DEFAULT int32_t psx_netplay_input_player(void) {
    return 1;
}
INPUT_DEFAULT void psx_pad_update_input(int32_t port, const PsxNetPad* pad) {
    sio_set_pad_state_slot(port, pad->buttons);
    if (pad->pad_type == kSioPadNegconType) {
        sio_set_pad_sticks(port, pad->sticks[0], 0x80, 0x80, 0x80);
        sio_set_pad_negcon(port, pad->sticks[2], pad->sticks[3], pad->sticks[1]);
    } else {
        sio_set_pad_sticks(port, pad->sticks[0], pad->sticks[1], pad->sticks[2], pad->sticks[3]);
    }
}
INPUT_DEFAULT void psx_pad_apply_to_sio(int32_t port, const PsxNetPad* pad) {
    if (sio_get_pad_analog(port) != pad->pad_type) {
        sio_set_pad_type(port, pad->pad_type, pad->sticks[0], pad->sticks[1], pad->sticks[2], pad->sticks[3]);
    }
    psx_pad_update_input(port, pad);
}
INPUT_DEFAULT void psx_selfcheck_note_pad(int32_t, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, int32_t) {}
INPUT_DEFAULT int psx_start_consumer_enabled(void) {
    return 0;
}
INPUT_DEFAULT int32_t psx_start_consumer_offline_frame(void) {
    return 0;
}
INPUT_DEFAULT void psx_start_consumer_note(int32_t, int32_t, uint16_t) {}
INPUT_DEFAULT int psx_start_bisect_enabled(void) {
    return 0;
}
INPUT_DEFAULT void psx_start_bisect_log(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                        int32_t) {}
INPUT_DEFAULT int netplay_sdl_start_held(int32_t) {
    return 0;
}
}
