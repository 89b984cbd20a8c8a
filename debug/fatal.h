// Fatal stop of the run on a broken emulation invariant.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Records the reason and ends the process with status 1. Does not return.
// Until the run report and the debug server exist this prints
// "FATAL: <message>" on standard error and exits.
[[noreturn]] void psx_fatal_halt(const char* message);

#ifdef __cplusplus
}
#endif
