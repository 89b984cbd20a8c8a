// A netplay match at session start: the seat count a launch record asks for,
// the disc every peer must run, the match identity that folds in the guest
// timing, the local seat and the start of the netplay session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/host_neighbours.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/devices/disc/disc_identity.h"
#include "setup/disc/disc_verify.h"

struct HostStartupOptions;

extern "C" {
// The match came from the launcher's lobby, whose pages handle failures.
extern int32_t g_netplay_from_lobby;
extern int32_t s_netplay_present_sim_watermark;
}
extern std::string g_netplay_exit_reason_text;

// The netplay expectation of one disc: the game's, with the disc's own
// fingerprint (by the upper-cased stem of its file) when the set lists one.
QuelvaronV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& image);

// The seat count and the match slot count a launch record gives.
void host_netplay_seats_from_launch(PsxNetplayConfig* config, int32_t slot_count, int32_t slot,
                                    int32_t player_count, bool host_spectates, int32_t game_players);

// The plan fingerprint with the guest cycle scale folded into its last eight
// digits; unchanged for a scale of 1. A fingerprint that is not 64 digits
// long is first replaced by a fixed placeholder.
std::string netplay_scale_fingerprint(const std::string& fingerprint, uint32_t scale, bool batch_profile);

// The seat kind for the local input player: 1 mouse, 3 GunCon, 2 a keyboard
// or gamepad driving a pad of type 3, else 0.
int32_t netplay_seat_kind(int32_t device_kind, int32_t pad_type);

// The session's netplay stretch: registers `vblank` for every session, then,
// with netplay on, checks disc, address and seat and starts the match.
// Answers -1 to go on, or the exit code.
int host_netplay_admission_start(HostStartupOptions* options, const std::string& disc, GpuVblankCallback vblank);
