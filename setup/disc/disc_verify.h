// The launcher's disc check: identifies a picked image, judges its serial as a launch would,
// checks the required dumps and the netplay expectation, and fills the launcher's record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "setup/setup_neighbours.h"

// What the check compares with, set by the game session start before the launcher opens: the
// game's serial, its CRC-32 when game.toml gives one, and whether netplay is offered.
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern bool g_lnch_netplay_available;

// The last image the launcher verified, its layout fingerprint (sent with lobby requests)
// and whether it may be used for netplay.
extern std::filesystem::path g_launcher_disc_path;
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

extern "C" {
// 0 for a null or empty path or a null record (nothing written); else 1 with the record filled.
int ae_disc_verify(const char* path, DorvikLauncherCDiscVerify* result);
}
