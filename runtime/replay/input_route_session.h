// Input routes: recorded controller input, one record per frame from power-on, that drives
// the console's controller ports instead of the player. Three file formats: "PSXRTI1" (one
// digital pad), "PSXRTI2" (one DualShock pad) and "PSXRTI3" (the replay container, one pad
// or two digital pads, with markers, checkpoints and console events). Admission reads an
// outside file all or nothing; playback folds the records into steps and never parses
// again. This product only plays routes: recording them needs the diagnostic product.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/replay/input_route_records.h"
#include "runtime/replay/replay_file.h"

extern "C" {

enum : uint32_t {
    kInputRouteSteps = 65536,
    kInputRouteCapacitySteps = 131072,  // with the capacity admission entry
    kInputRouteMaxFrames = 1000000,
    kInputRouteRosterDiscs = 8,
};

// The route position kept with a console state.
struct InputRouteSessionCheckpoint {
    uint32_t active;
    uint32_t owns_ports;
    uint32_t route_armed;
    uint32_t frame;
    uint32_t next_marker;
    uint32_t next_event;
    uint32_t all_matched;
    uint32_t exit_after_markers;
};

// Performs one console event (2 tray open, 3 tray close, 4 disc select with the roster
// path); non-zero on success, else a reason in `reason`.
typedef int (*InputRouteEventExecutor)(uint8_t kind, uint8_t disc, const char* path, char* reason,
                                       size_t size);

// ---- Admission and identity ----
// 1 when the route is armed; 0 with "input route rejected: <why> (<path>)" on standard error.
int input_route_session_admit(const char* path);
// Set before admission when another player (the debug host's route preload)
// plays and observes admitted routes: admission then checks and arms the
// route (its identity, markers and events stay the session's) but neither
// sets up the ports nor plays it.
void input_route_session_set_external_player(int on);
// The running product (nulls are empty); drops the cached disc digests. Returns the BIOS
// name's length.
int input_route_session_set_product(const char* serial, const char* disc_path, const char* bios_path);
// The game's discs in order (disc n of a route is entry n); 0 for a bad list.
int input_route_session_set_disc_roster(const char* const* paths, uint32_t count);
void input_route_session_set_event_executor(InputRouteEventExecutor executor);
// 1 when the armed route may run here; otherwise prints why and returns 0.
int input_route_session_verify_identity(int hle_calls, int hle_boot);
// This product's identity as a recorder would write it; 0 with the reason.
int input_route_session_identity(ReplayIdentity* out, int hle_calls, int hle_boot, char* message,
                                 size_t size);
// The exact disc digest of any image: its kind and 64 lowercase hex digits (65 bytes).
int32_t input_route_session_asset_digest(const char* path, int32_t* kind, char* digest_hex);
int input_route_session_prefetch_disc_digest(void);

// ---- Console-event receipts and the session checkpoint ----
int input_route_session_event_position(uint32_t* frame, uint32_t* event);
int input_route_session_event_receipt(uint8_t kind, uint8_t disc, int result, uint64_t runtime_frame,
                                      uint64_t cycle, int tray_open_before,
                                      const CdromRouteObservation* after, const char* bin_path,
                                      int bin_available, const char* reason);
int input_route_session_checkpoint_get(InputRouteSessionCheckpoint* out);
int input_route_session_checkpoint_validate(const InputRouteSessionCheckpoint* checkpoint);
int input_route_session_checkpoint_flush(void);
int input_route_session_checkpoint_restore(const InputRouteSessionCheckpoint* checkpoint,
                                           const char* receipts, size_t length);

// ---- Playback, once per frame ----
// The frame boundary: -1 to go on, else the process's exit code.
int32_t input_route_session_boundary(void);
// Port 1's next button word, or -1 without a route.
int32_t input_route_session_release_override(void);
int input_route_session_release_dualshock(uint16_t word);
int input_route_session_release_port2(int32_t* word);
int input_route_session_owns_ports(void);
int input_route_session_armed(void);
int input_route_armed(void);
int input_route_session_preserves_ports_on_refresh(void);
uint32_t input_route_session_port_count(void);
// Records the player has consumed (what the debug server asks).
uint32_t debug_server_input_route_consumed(void);

// ---- Readers for the debug server's own player (after an admitted version 3 route) ----
const char* input_route_session_read_v3_digital(std::FILE* file, InputRouteStep* steps, uint32_t* step_count,
                                                uint32_t* frame_count);
const char* input_route_session_read_v3_dualshock(std::FILE* file, InputRouteDualStep* steps,
                                                  uint32_t* step_count, uint32_t* frame_count);
const char* input_route_session_read_v3_two_digital(std::FILE* file, InputRouteStep* steps,
                                                    uint32_t* step_count, uint32_t* frame_count);

// ---- Recording: refused in this product ----
int input_route_session_recording(void);
int input_route_session_record_begin(const char* file);
void input_route_session_record_input(void);
int input_route_session_request_marker(void);
int input_route_session_record_status(char* buffer, size_t size);

// Tests: forget everything (the process normally admits once).
void input_route_session_reset_for_tests(void);

}  // extern "C"

// A disc change: new serial and image; drops the cached disc digests.
void input_route_session_set_disc(const std::string& serial, const std::string& path);
