// The headset readiness receipt: when PSX_OPENXR_READY_FILE names a file
// that does not exist yet, one JSON line is written to it atomically per
// OpenXR session: ready 1 once the session runs, tracks and has submitted a
// frame (after the requested state load, if any), or ready 0 with an error
// code as soon as a requested load is known to have failed.
#pragma once

#include <cstdint>

extern "C" {

// Advanced by the session start each time a game execution begins; 0 is
// skipped on wrap-around.
extern uint64_t g_openxr_ready_execution_generation;
void openxr_ready_next_execution(void);

// Notes the start-up state load request (PSX_LOAD_SLOT): slot -1 for an
// invalid request; reason null when the load was staged, else its error
// code.
void openxr_ready_record_load_request(int32_t slot, const char* reason);

// Once per VBlank on the main thread.
void openxr_ready_report_tick(uint64_t frame);

}  // extern "C"

// Forgets the path, the request and the published mark (tests).
void openxr_ready_reset_for_tests(void);
