// The observation of an input-route run: it checks that every pad sample the route supplied
// reached the serial port once and unchanged, and writes its capture folder. Started by
// admission when PSX_INPUT_ROUTE_CAPTURE_DIR names a folder; any discrepancy ends the
// process with code 3. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// 1 when started (or nothing to observe), 0 when the folder or interval is not valid.
int input_route_observer_init(uint32_t frames);
int input_route_observer_dualshock_init(uint32_t frames);
// Supply (what the route gave) and delivery (what the serial port holds).
void input_route_observer_input(uint16_t word);
void input_route_observer_applied(uint16_t word, int connected, int pad_type);
void input_route_observer_dualshock_input(uint16_t word, const uint8_t sticks[4], uint8_t mode);
void input_route_observer_dualshock_applied(uint16_t word, const uint8_t sticks[4], int port2_ok,
                                            int config_capable, int pad_type);
void input_route_observer_source_frame(uint32_t frame);
void input_route_observer_boundary(uint32_t boundary, uint64_t runtime_frame);
// The debug server's own player: two digital pads, resuming after a restored state, ending
// the input part early, and its own files in the folder.
int input_route_observer_two_digital_init(uint32_t frames);
void input_route_observer_port2_input(uint16_t word);
void input_route_observer_port2_applied(uint16_t word, int connected, int pad_type);
void input_route_observer_resume(uint32_t deliveries);
void input_route_observer_set_end(uint32_t deliveries);
std::FILE* input_route_observer_output(const char* name);
// Observer checkpoints are not available: all three answer 0.
int input_route_observer_checkpoint_active(void);
int input_route_observer_checkpoint_save(const char* path);
int input_route_observer_checkpoint_prepare(void);
// The boundary at which a deferred observation ended, else 0.
int input_route_observer_terminal_frame(void);
// Tests: back to not observing (open outputs are closed).
void input_route_observer_reset_for_tests(void);

}  // extern "C"
