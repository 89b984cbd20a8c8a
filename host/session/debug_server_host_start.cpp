// Linked only into the test program quelvaron-debughost: the session starts
// the debug server, which already holds its CPU record, on
// PSX_DEBUG_SERVER_PORT (4370 when unset or not above 0), and an input route
// named by PSX_INPUT_ROUTE_FILE is preloaded into the debug server before
// frame 0 and played from its pad getters, each delivery checked.
#include "host/session/debug_server_host.h"

#include "debug/server/debug_pad_input.h"
#include "debug/server/debug_route_preload.h"
#include "debug/server/debug_server.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

bool s_route_preloaded = false;

// A route's digital word on one port, as a plain digital pad plugged in.
void digital_port(int port, uint16_t word) {
    sio_set_pad_connected(port, 1);
    sio_set_pad_state_slot(port, word);
    sio_set_pad_sticks(port, 0x80, 0x80, 0x80, 0x80);
    sio_request_pad_type(port, kSioPadDigital);
}

}  // namespace

extern "C" void host_debug_server_start(void) {
    debug_server_init(static_cast<int>(plat_env_int("PSX_DEBUG_SERVER_PORT", 0)));
}

extern "C" int host_debug_route_player(void) {
    return 1;
}

extern "C" int host_debug_route_preload(const char* path) {
    s_route_preloaded = debug_server_preload_input_route(path) == 1;
    return s_route_preloaded ? 1 : 0;
}

extern "C" int32_t host_debug_pad_word(void) {
    return s_route_preloaded ? debug_server_get_input_override() : -1;
}

extern "C" int host_debug_pad_apply(int32_t word) {
    if (!s_route_preloaded) return 0;
    if (debug_server_apply_dualshock_input(word)) return 1;
    digital_port(0, static_cast<uint16_t>(word));
    int16_t port2 = -1;
    if (debug_server_route_port2(&port2)) digital_port(1, static_cast<uint16_t>(port2));
    return 1;
}
