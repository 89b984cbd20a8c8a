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
// With a hold installed and listening it stays alive for post-mortem queries
// instead. Only the first call records and reports. Does not return.
[[noreturn]] void psx_fatal_halt(const char* message);

// The run report's writer for a fatal halt (the report, then the freeze
// watchdog's fatal dump); installed with the crash handlers.
typedef void (*PsxFatalReporter)(const char* reason);
void psx_fatal_set_reporter(PsxFatalReporter reporter);

// What keeps a halted run alive: `listening` says whether someone can still
// query it (and on which port), `serve` answers one pending query; the halt
// calls it every millisecond. The debug server installs its own at start;
// with none (or nobody listening) the halt ends the process.
typedef struct PsxFatalHold {
    int (*listening)(int* port);
    void (*serve)(void);
} PsxFatalHold;
void psx_fatal_set_hold(const PsxFatalHold* hold);

#ifdef __cplusplus
}
#endif
