// What the crash handlers and the run report call in the host above them
// (the product links it whole).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Asks the main thread to end the program as a window close does (from any
// thread), `origin` naming the exit; returns 1.
int32_t host_post_stop_request(const char* origin);
// The stack profile as JSON (always inside `size`); returns the length.
int32_t stack_profile_json(char* buf, size_t size);
// VBlanks presented since start-up.
extern uint64_t s_frame_count;

}  // extern "C"
