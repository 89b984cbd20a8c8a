// Stand-ins for what the game session start calls where the owner has no
// folder yet (netplay, the host front-end, host input's device opening and
// the headset readiness receipt).
// Each is weak and does the least that is right:
// the owner replaces it when it lands, and tests link recorders instead.
#include <cstdio>

#include "host/session/mod_presentation.h"
#include "host/session/session_neighbours.h"

#define SESSION_DEFAULT __attribute__((weak))

extern "C" {

// Netplay, for programs built without the session (the product links the
// real one): no match starts.
SESSION_DEFAULT void mod_runtime_note_vsync_forced_off(void) {}
SESSION_DEFAULT const char* netplay_start_failure(int, const PsxNetplayConfig*) {
    return "Online play could not start.";
}
SESSION_DEFAULT int psx_netplay_start(const PsxNetplayConfig*) {
    return 1;
}
SESSION_DEFAULT const char* psx_netplay_transport_name(void) {
    return "none";
}
SESSION_DEFAULT void psx_netplay_cold_reset(void) {}
SESSION_DEFAULT void psx_netplay_bind_cpu(CPUState*) {}
SESSION_DEFAULT void psx_netplay_bind_guest_saves(void) {}
SESSION_DEFAULT void netplay_soft_exit(const char*) {}
SESSION_DEFAULT void netplay_overlay_pin(void) {}

}  // extern "C"

namespace QuelvaronV4 {
// Netplay front-end: no negotiated mods; a match runs without any.
SESSION_DEFAULT bool netplay_commit_mods(const std::filesystem::path&, std::string&) {
    return true;
}
}  // namespace QuelvaronV4

// Netplay, as the machine, the GPU and the drive ask about it while the
// guest runs: never a match to pump, bisect or roll back.
#include "runtime/devices/cdrom/cdrom_neighbours.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/neighbours.h"

extern "C" {
SESSION_DEFAULT void psx_netplay_pump(void) {}
SESSION_DEFAULT uint32_t psx_netplay_sim_tick(void) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_cd_bisect_active(void) {
    return 0;
}
SESSION_DEFAULT uint32_t psx_netplay_rb_sticky_bb_pc(void) {
    return 0;
}
}
