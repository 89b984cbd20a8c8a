// What netplay asks of its neighbours that are not built yet: the mod
// runtime's title netplay profile and the session's local slot.
#pragma once

#include <cstdint>

extern "C" {
// True without a title netplay profile, else the profile's rollback flag.
int psx_mod_netplay_rollback_supported(void);
// The title profile's state digest, when it supplies one.
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
// The local session slot, or -1 when no session is active.
int32_t psx_netplay_local_slot(void);
}
