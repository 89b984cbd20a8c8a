// Stand-ins for what the netplay session calls in neighbours not built yet;
// each is weak and its owner's definition replaces it.
// - Mod runtime (title netplay profile), for programs without it: no
//   profile, the configured session id and the content identity unchanged.
// - Host: the monotonic clock and the renderer switch.
#include <chrono>

#include "netplay/session/netplay_neighbours.h"

#define NP_DEFAULT __attribute__((weak))

extern "C" {

NP_DEFAULT const PSXModNetplayProfile* psx_mod_netplay_profile(void) {
    return nullptr;
}
NP_DEFAULT int psx_mod_netplay_is_active(void) {
    return 0;
}
NP_DEFAULT uint32_t psx_mod_netplay_session_id(uint32_t id) {
    return id;
}
NP_DEFAULT int psx_mod_netplay_content_identity(const char* identity_hex, char* out) {
    if (!identity_hex || !out) return 0;
    for (int i = 0; i < 64; ++i) {
        const char c = identity_hex[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
        out[i] = c;
    }
    out[64] = 0;
    return 1;
}
NP_DEFAULT int psx_mod_netplay_savestates_supported(void) {
    return 1;
}

NP_DEFAULT uint64_t psx_host_mono_ms(void) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
NP_DEFAULT void psx_frontend_netplay_force_sw_gpu(void) {}

}  // extern "C"
