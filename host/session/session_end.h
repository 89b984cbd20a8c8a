// The end of a game session: the exit trace, the completion lines and the
// process shutdown after the guest returns; the teardown that keeps the
// lobby for a netplay rematch; and the shutdown of the emulation services.
#pragma once

#include <cstdint>
#include <cstdio>

struct CPUState;

extern "C" {
void shutdown_runtime(void);
void teardown_game_session_keep_lobby(void);
}

// The exit trace "psx_cps_exit_trace.json" as written to `out`.
void write_exit_trace(const CPUState* cpu, FILE* out);
// After the guest returned for good: the exit trace, PSX_EXIT_HALT, the
// completion lines and the shutdown. Returns main's exit code (0).
int host_session_finish(const CPUState* cpu);
