// The records of input-route files, read into steps: consecutive identical
// records fold into one step. Shared by the input-route session and the
// debug server's route preload; no state.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// Consecutive identical records folded into one. Port 2 only for two digital pads.
struct InputRouteStep {
    uint32_t repeat;
    uint16_t port1;
    uint16_t port2;
};
// Sticks in record order (each pair swapped against the pad's report order).
struct InputRouteDualStep {
    uint32_t repeat;
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t mode;
};

// `frames` records into at most `capacity` steps: null with the step count,
// else the refusal ("short record", "record sequence/reserved", "step
// capacity", ...).
const char* input_route_read_digital(std::FILE* f, uint32_t frames, InputRouteStep* steps, uint32_t capacity,
                                     uint32_t* count);
const char* input_route_read_dualshock(std::FILE* f, uint32_t frames, InputRouteDualStep* steps, uint32_t capacity,
                                       uint32_t* count);
const char* input_route_read_two_digital(std::FILE* f, uint32_t frames, InputRouteStep* steps, uint32_t capacity,
                                         uint32_t* count);
// Null when the file ends here without a read error.
const char* input_route_read_end(std::FILE* f);
// A whole PSXRTI1 (dualshock 0, into `digital`) or PSXRTI2 (dualshock 1,
// into `dual`) file from its first byte: its 24-byte header, the records and
// the end. Null with the frame and step counts, else the refusal ("short
// header", "header identity", "frame count", "frame count/reserved", ...).
const char* input_route_read_legacy(std::FILE* f, int dualshock, InputRouteStep* digital, InputRouteDualStep* dual,
                                    uint32_t capacity, uint32_t* frames, uint32_t* steps);

}  // extern "C"
