// The accepted-update replay of a preloaded one-pad route: at every
// read-buttons command on port 1 the pad's word is replaced, steered by a
// gate word in guest RAM and a schedule of measured decisions, and each poll
// is logged as one JSON line. Any inconsistency ends the process with code 4.
// It lives beside the serial port's other hooks in the library every device
// links, so the port reaches the real poll hook with or without a server;
// the route preload sets it up. Emulation thread only.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

inline constexpr uint32_t kUpdateDecisionsMax = 256;

// Everything the preload checked, handed over once. `words` (n entries, one
// per source frame) and `contexts` (n bytes or null) are copied.
struct DebugUpdateSetup {
    uint32_t cfg[12];
    const uint16_t* words;
    uint32_t n;
    const uint8_t* contexts;
    int32_t raw_mask_set;
    uint16_t raw_mask;
    int32_t predictor;
    int32_t refresh_guard;
    uint32_t decision_frames[kUpdateDecisionsMax];
    uint32_t decision_open[kUpdateDecisionsMax];
    uint32_t decision_count;
    // The update log, already created; the replay owns it from now on.
    std::FILE* log;
    // Creates a new file in the observation folder (never returns null: it
    // ends the run itself), and writes the recorded guest writes of `n`
    // watched addresses into a file (0 on success).
    std::FILE* (*open_output)(const char* name);
    int (*dump_watched)(std::FILE* file, const uint32_t* addrs, unsigned n);
};

// Switches the replay on (0 when the setup is unusable: no words or no log).
int debug_update_replay_begin(const DebugUpdateSetup* setup);
int debug_update_replay_enabled(void);
// The watchdog of a port-1 poll of a file route: past either configured last
// frame while updates are still due, the run fails.
void debug_update_replay_watchdog(void);
// Called by the serial port at every read-buttons command: the word to send
// (-1 sends 0xFFFF). Off, or on another port, the word goes through.
int debug_server_update_poll(int port, int word, int pad_type);
// Ends the replay's run: the failure line and the watched writes when the log
// is open, the message, then exit code 4.
[[noreturn]] void update_fail(const char* reason);

// Ends the process with `code` after flushing every stream. Once the exit
// path is marked (exit handlers running), it leaves through _exit so no exit
// handler runs twice.
[[noreturn]] void debug_route_exit(int code);
void debug_route_mark_exit_path(void);

// Tests: the replay off and its state cleared (the log is closed).
void debug_update_replay_reset_for_tests(void);

}  // extern "C"
