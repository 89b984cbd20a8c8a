// Fatal stop of the run on a broken emulation invariant.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The reason of the first fatal path (fatal halt, fault, abort), null until
// one is recorded. Once set, the exit-time report writes nothing more.
extern const char* g_psx_fatal_reason;

// Records the reason, has the run report (when installed) write it, and ends
// the process with status 1, printing "FATAL: <reason>" on standard error.
// With the debug server running it stays alive for post-mortem queries
// instead. Only the first call records and reports. Does not return.
[[noreturn]] void psx_fatal_halt(const char* message);

// The run report's writer for a fatal halt (the report, then the freeze
// watchdog's fatal dump); installed with the crash handlers.
typedef void (*PsxFatalReporter)(const char* reason);
void psx_fatal_set_reporter(PsxFatalReporter reporter);

// The debug server's state: running flag and port.
typedef struct PsxDebugServerStatus {
    int running;
    int port;
} PsxDebugServerStatus;
void debug_server_get_status(PsxDebugServerStatus* out);
void debug_server_poll(void);

#ifdef __cplusplus
}
#endif
