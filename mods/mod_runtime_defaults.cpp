// Stand-ins for the mod runtime's services: for programs that link the packages
// or the session without the running-game services (quelvaron_mods_runtime),
// those of the running game: no sites, no overrides, no disc view. Each is
// weak so the owner replaces it; the program links the owners whole.
#include "host/config_layer/config_neighbours.h"

#define MOD_RUNTIME_DEFAULT __attribute__((weak))

extern "C" {

MOD_RUNTIME_DEFAULT int32_t psx_mod_immediate_set_sites(const PsxModImmediateSite*, int32_t) {
    return 0;
}

}  // extern "C"

// The session's hooks: no plan is ever active, so a session has nothing to
// activate, override or scope, and every check passes.
#include "host/session/session_neighbours.h"

extern "C" {
MOD_RUNTIME_DEFAULT void psx_mod_immediate_reset(void) {}
MOD_RUNTIME_DEFAULT int psx_mod_immediate_begin_session(int) {
    return 1;
}
MOD_RUNTIME_DEFAULT int psx_mod_immediate_session_valid(void) {
    return 1;
}
MOD_RUNTIME_DEFAULT void func_override_install(void) {}
MOD_RUNTIME_DEFAULT void mod_runtime_enable_disc_patches(void) {}
MOD_RUNTIME_DEFAULT void mod_runtime_set_mounted_disc_resolver(PsxMountedDiscPathFn, PsxMountedDiscIndexFn) {}
}  // extern "C"


// What the GPU, the CPU timing and the disc reader ask the mod runtime while
// the machine runs: no per-frame hook, no host-output scope, and the
// mounted disc read as it is.
#include "runtime/devices/devices_neighbours.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/neighbours.h"

extern "C" {
MOD_RUNTIME_DEFAULT void mod_runtime_on_vblank(void) {}
MOD_RUNTIME_DEFAULT int psx_mod_host_output_scope(void) {
    return 0;
}
MOD_RUNTIME_DEFAULT uint32_t mod_runtime_disc_extent_start(void) {
    return 0;
}
MOD_RUNTIME_DEFAULT uint32_t mod_runtime_disc_sector_count(uint32_t count) {
    return count;
}
MOD_RUNTIME_DEFAULT int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, uint32_t) {
    return 0;
}
MOD_RUNTIME_DEFAULT void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, uint32_t) {}
MOD_RUNTIME_DEFAULT int mod_runtime_cdda_track_count(void) {
    return 0;
}
MOD_RUNTIME_DEFAULT uint32_t mod_runtime_cdda_track_start(int32_t) {
    return 0;
}
MOD_RUNTIME_DEFAULT int mod_runtime_read_cdda_sector(uint32_t, uint8_t*, uint32_t, int32_t*) {
    return 0;
}
}  // extern "C"

// What the session's plan installation and reset clear in the running-game
// services: nothing is held without them. Nor is any feature running.
#include "mods/runtime/mod_disc_view.h"
#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_live_options.h"
#include "mods/runtime/mod_overrides.h"

extern "C" {
MOD_RUNTIME_DEFAULT void psx_mod_clear_function_replacements(void) {}
MOD_RUNTIME_DEFAULT int psx_mod_feature_selected(const char*, const char*) {
    return 0;
}
MOD_RUNTIME_DEFAULT int psx_mod_feature_active(const char*, const char*) {
    return 0;
}
}  // extern "C"

namespace QuelvaronV4 {
MOD_RUNTIME_DEFAULT void clear_disc_request_provider() {}
MOD_RUNTIME_DEFAULT void clear_function_entry_hooks() {}
MOD_RUNTIME_DEFAULT int arm_package_overrides(const ModResolution&, std::string*) {
    return 0;
}
MOD_RUNTIME_DEFAULT void reset_live_option_overrides() {}
}  // namespace QuelvaronV4

// The netplay commits read the lobby room's match capabilities: a program
// without the lobby is never in a room.
#include "netplay/lobby/lobby_caps.h"

extern "C" {
MOD_RUNTIME_DEFAULT PsxLobbyMatchCaps* psx_lobby_match_caps(void) {
    return nullptr;
}
}

// For programs that link the mod runtime without the render pass or
// netplay: no local-view pass runs and no netplay session exists.
#include "mods/runtime/mod_runtime_neighbours.h"

extern "C" {
MOD_RUNTIME_DEFAULT int32_t psx_mod_local_view_scope(void) {
    return 0;
}
MOD_RUNTIME_DEFAULT int psx_netplay_active(void) {
    return 0;
}
}
