// One game session brought up on the emulated machine: disc and BIOS checks,
// the mods, the program-set lock, the devices in their fixed order, the disc
// and memory cards, the netplay admission, the BIOS boot plan, and the run.
// host_game_session (host/host_neighbours.h) is the entry from `main`.
#pragma once

#include <cstdint>
#include <string>

struct HostStartupOptions;
struct CPUState;

// Everything up to the run: -1 when the guest may run, otherwise the exit
// code. The once-per-process steps run on the first call only; a later call
// (a rematch) starts at the per-session resets. host_game_session runs it,
// then the guest, then ends the session.
int host_session_prepare(HostStartupOptions* options);
// The active back end's kernel-bless table against what the runtime holds;
// -1 when it fits, else the refused start's exit code.
int host_session_kernel_bless_check(void);
// Runs the guest until the session ends.
void host_session_run(void);
// The CPU record the session hands to the run.
const CPUState* host_session_cpu(void);

// The game.toml disc-speed text as the drive's divisor: "instant" 0, "4x" 4,
// "2x" 2, anything else 1.
int32_t host_disc_speed_divisor(const std::string& text);

// Sessions started in this process (1 for the first, more for rematches).
uint32_t host_session_count(void);
// Forgets the process-wide session state (tests run several starts).
void host_game_session_reset_for_tests(void);
