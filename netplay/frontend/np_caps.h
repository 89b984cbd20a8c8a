// The front-end's side of the match capabilities: the player's netplay
// choices and the session BIOS a start settled.
#pragma once

#include <cstdint>

extern "C" {

// The session BIOS the last start settled: "openbios", "scph1001" or empty,
// with the retail image's CRC-32 (only for "scph1001").
extern char g_lnch_session_bios[16];
extern uint32_t g_lnch_session_bios_crc;

// Forgets the session BIOS, then keeps `token` when it names one this
// program can boot (the CRC only with the retail image).
void ae_np_set_session_bios_token(const char* token, uint32_t crc);

}  // extern "C"
