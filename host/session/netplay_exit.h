// How a netplay match fails to start or ends in the host: the start
// failure's probe and sentence, the soft exit with its reason (back to the
// lobby for a lobby match, otherwise out of the program), and the overlay
// code tier the match holds while it runs.
#pragma once

#include <cstdint>

#include "netplay/session/netplay_config.h"

extern "C" {

// Ends the match with a reason key (netplay_peer_disconnect, ...): vsync
// back, the session shut down, then the lobby or the end of the program
// (exit code 0).
void netplay_soft_exit(const char* reason);

// Explains a failed session start: for code -3 the bind address is probed
// to learn why. Prints the failure line and answers the player's sentence;
// the report form (addresses hidden) is kept for the start refusal.
const char* netplay_start_failure(int code, const PsxNetplayConfig* config);
const char* netplay_start_failure_report(void);

// Holds the overlay code tier for the match, unless PSX_NETPLAY_NO_OVERLAY_PIN
// begins with '1' or it is held already.
void netplay_overlay_pin(void);
// Releases the tier when the match holds it.
void netplay_overlay_unpin(void);

// The rollback driver's boot-digest disagreement: when it was first seen
// (0: none or synced).
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);

}  // extern "C"
