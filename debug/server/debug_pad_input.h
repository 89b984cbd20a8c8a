// Pad overrides and input routes of the debug server: a client holds or
// counts a port-1 or port-2 button word, the sticks, the triggers, the pad
// type and connected state, a host layer over the host pad reading, and
// command-built routes of (frames, buttons) steps played from a frame or
// from the next save-state load. The commands only store; a pad sampler
// reads the getters once per poll of the port (port 1: before the serial
// port delivers the word; a result other than -1 is delivered as the word).
// Everything runs on the emulation thread.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr uint32_t kPadRouteCommandSteps = 4096;
inline constexpr uint32_t kPadRouteSteps = 131072;

// What pad_status shows of the overrides and the host layer.
struct DebugPadOverrides {
    int32_t override_p1, frames_p1, pad_type, override_p2, frames_p2;
    uint8_t axes[4];
    int32_t axes_valid;
    int32_t host_layer;
    uint16_t host_buttons;
    uint8_t host_axes[4];
    uint8_t host_lt, host_rt;
};
void debug_pad_overrides_get(DebugPadOverrides* out);

// Port 1's word for this poll, or -1: a playing port-1 route, else the
// port-1 override (counting down its polls), else -1.
int debug_server_get_input_override(void);
// The same for port 2.
int debug_server_get_input_override_port2(void);
// 1 with the port-2 word of a two-pad file route; 0 otherwise.
int debug_server_route_port2(int16_t* word);
// 1 with the four stick bytes (lx lowest, then ly, rx, ry) while the stick
// override is on; 0 otherwise.
int debug_server_get_axis_override(uint32_t* axes);
int debug_server_get_trigger_override(int* lt, int* rt);
// 1 with each non-null output while the host layer is on; 0 otherwise.
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt);
// -1 automatic, else the pad type code for port 1.
int debug_server_get_pad_type_override(void);
// Port index 0 or 1: -1 automatic, 0 disconnected, 1 connected; -1 for any other index.
int debug_server_get_pad_connected_override(int port_index);
// Moves an active single-port route to poll n; 1 when done, 0 without one
// or for a two-pad file route.
int debug_server_seek_input_route(int n);
// With a DualShock file route: port 1 of the serial port gets `word`, the
// current step's sticks (each pair swapped into the pad's report order,
// rescaled unless PSX_INPUT_ROUTE_AXIS_MODEL is "octoshock-byte") and its
// mode button; 1. Otherwise 0.
int debug_server_apply_dualshock_input(int word);

// File routes, preloaded before the first frame and played with every
// delivery checked by the input-route observer.
struct DebugFileStep {
    int32_t frames;
    uint16_t buttons;
    uint16_t port2;  // two-pad routes only
};
struct DebugFileDualStep {
    int32_t frames;
    uint16_t buttons;
    uint8_t sticks[4];  // in record order
    uint8_t mode;
};
// 1 when the route has no steps and is not active.
int debug_pad_route_idle(void);
// Copies `count` (1..kPadRouteSteps) steps and starts them as a file route
// of one digital pad, or of two when `two_port` is set.
void debug_pad_file_route_start(const DebugFileStep* steps, uint32_t count, int two_port);
void debug_pad_file_route_start_dualshock(const DebugFileDualStep* steps, uint32_t count);
// A save state was loaded: a route waiting for a load starts from step 0 at
// the next poll, and an armed frame-fingerprint reset runs. Answers 1 when
// that reset ran.
int debug_server_note_savestate_loaded(void);

void handle_set_input(int id, const char* line);
void handle_press(int id, const char* line);
void handle_clear_input(int id, const char* line);
void handle_input_route_clear(int id, const char* line);
void handle_input_route_append(int id, const char* line);
void handle_input_route_start(int id, const char* line);
void handle_input_route_stop(int id, const char* line);
void handle_input_route_status(int id, const char* line);

}  // extern "C"
