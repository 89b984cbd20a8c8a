// Stand-ins for the mod runtime's services that are not built yet: no title
// profile, no plug-in activation. Each is weak so the mod runtime replaces
// it.
#include "host/config_layer/config_neighbours.h"

#define MOD_RUNTIME_DEFAULT __attribute__((weak))

extern "C" {

MOD_RUNTIME_DEFAULT const PSXModNetplayProfile* psx_mod_netplay_profile(void) {
    return nullptr;
}
MOD_RUNTIME_DEFAULT void game_options_configure(const char*, const uint32_t*, const uint8_t*,
                                                const char* const*, const int32_t*, const int32_t*, int32_t) {
}

}  // extern "C"

// The session's hooks: no plan is ever active, so a session has nothing to
// activate, override or scope, and every check passes.
#include "host/session/session_neighbours.h"

extern "C" {
MOD_RUNTIME_DEFAULT int mod_texture_banks_begin_session(int) {
    return 1;
}
MOD_RUNTIME_DEFAULT void mod_runtime_activate_plugins(void) {}
MOD_RUNTIME_DEFAULT const char* mod_runtime_activation_error(void) {
    return nullptr;
}
MOD_RUNTIME_DEFAULT int32_t psx_mod_netplay_aspect(void) {
    return 0;
}
MOD_RUNTIME_DEFAULT int psx_mod_netplay_requires_texture_banks(void) {
    return 0;
}
}  // extern "C"

namespace QuelvaronV4 {
// No mods: the empty scope, which leaves slot file names unscoped.
MOD_RUNTIME_DEFAULT bool mod_runtime_savestate_scope(std::string& scope, std::string&) {
    scope.clear();
    return true;
}
}  // namespace QuelvaronV4

// What the GPU asks the mod runtime while the machine runs: no texture
// banks.
#include "runtime/gpu/gpu_neighbours.h"

extern "C" {
MOD_RUNTIME_DEFAULT int mod_texture_packet_bank(uint32_t, const uint32_t*, int) {
    return 0;
}
MOD_RUNTIME_DEFAULT int mod_texture_packet_precision(uint32_t, float[3], float[6]) {
    return 0;
}
}  // extern "C"

// The running mod services' neighbours not built yet: no title netplay
// profile hooks, and no plug-in resource loaded into memory.
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_runtime_neighbours.h"

extern "C" {
MOD_RUNTIME_DEFAULT uint32_t mod_runtime_title_netplay_entry_hook_count(void) {
    return 0;
}
MOD_RUNTIME_DEFAULT int mod_runtime_title_netplay_function_entry(CPUState*, uint32_t) {
    return 0;
}
MOD_RUNTIME_DEFAULT int psx_mod_current_resource_bytes(const char*, const uint8_t** data, uint64_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return 0;
}
}

// For programs that link the mod runtime without the render pass or
// netplay: no local-view pass runs and no netplay session exists.
extern "C" {
MOD_RUNTIME_DEFAULT int32_t psx_mod_local_view_scope(void) {
    return 0;
}
MOD_RUNTIME_DEFAULT int psx_netplay_active(void) {
    return 0;
}
}
