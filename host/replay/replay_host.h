// The host side of replays: the per-frame driver the VBlank routine calls, the controls
// (`--replay`, `--replay-verdict`, `--replay-fast`, the PSX_REPLAY_ variables) with their
// exit codes for unattended runs, the host services the replay session calls, the settings
// text a replay carries, and the optional frame-time log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// Settings text: "key=value\n" lines in a fixed order.
size_t replay_settings_capture_text(char* out, size_t size);
// Applies a settings text. Values outside the documented ones, unknown keys and a different
// "mods" value are listed as differences (", "-joined, bounded by `size`) and change nothing.
void replay_settings_apply_text(const char* text, char* differences, size_t size);
// "none" or the mod runtime fingerprint with bytes outside 33-126 dropped, at most 200.
void replay_mods_fingerprint(char* out, size_t size);

// The test input generator of scripted recordings: advanced on every eighth recorded frame.
struct ReplayTestInput {
    uint32_t state;
    uint16_t word;
};
void replay_test_input_seed(ReplayTestInput* input, uint32_t seed);
uint16_t replay_test_input_frame(ReplayTestInput* input, uint64_t recorded_frame);

// Per frame, before the pads are sampled: -1 or port 1's route override word in and out.
int replay_frame_boundary(int32_t* pad_word);
void apply_replay_p1_to_sio(void);
void replay_overlay_unpin_if_idle(void);
void replay_frame_times_write(void);
// Session start and a return to the lobby.
void replay_host_session_start(const char* serial, const char* disc_path, const char* bios_path);
void replay_session_shutdown_unpin(void);
}

namespace QuelvaronV4 {
// The mod runtime's plan fingerprint (64 hex digits), empty without a mod plan.
std::string mod_runtime_fingerprint();
}  // namespace QuelvaronV4

// Test support: the frame host record back to its reset values.
void replay_host_reset_for_tests(void);
