// Input-route preload: an input-route file loaded before the first frame and
// started as a file route of the pad overrides (one digital pad, two digital
// pads or one DualShock), every delivery checked by the input-route
// observer. A one-pad route may instead be played by the accepted-update
// replay (PSX_INPUT_UPDATE_CLOCK). Every accepted route also configures the
// instruction fetch histogram. Emulation thread, before frame 0.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// 1 when the route was loaded and started; 0 on any refusal ("input route
// rejected: <why>" on the error stream for the refusals that carry a text).
int debug_server_preload_input_route(const char* path);

// Creates the new file `name` in the observation folder
// (PSX_INPUT_ROUTE_CAPTURE_DIR, else the debug output root): never over an
// existing file or through a link. Never null: a refusal is printed and ends
// the run with code 3.
std::FILE* debug_route_output(const char* name);

// The readers of outside settings files, for the preload and for fuzzing
// (route files are read as the input-route session reads them).

// A decisions file: 1 with at most 256 {frame, open} entries whose frames
// rise from above 0 up to `last_frame`; 0 when refused. The pairing of
// refresh entries is checked by the preload.
int debug_route_read_decisions(std::FILE* file, uint32_t last_frame, uint32_t* frames, uint32_t* open,
                               uint32_t* count);
// PSX_INPUT_UPDATE_CLOCK's text: 1 with twelve values that meet their rules.
int debug_route_parse_update_clock(const char* text, uint32_t cfg[12]);

}  // extern "C"
