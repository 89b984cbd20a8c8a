// Stand-ins for the mod runtime's start-up services until the mod runtime
// is built: no title profile, no mods, nothing to persist. Each is weak so
// the mod runtime replaces it.
#include "host/config_layer/config_neighbours.h"

#define MOD_RUNTIME_DEFAULT __attribute__((weak))

extern "C" {

MOD_RUNTIME_DEFAULT int32_t psx_mod_immediate_set_sites(const PsxModImmediateSite*, int32_t) {
    return 0;
}
MOD_RUNTIME_DEFAULT const PSXModNetplayProfile* psx_mod_netplay_profile(void) {
    return nullptr;
}
MOD_RUNTIME_DEFAULT void game_options_configure(const char*, const uint32_t*, const uint8_t*,
                                                const char* const*, const int32_t*, const int32_t*, int32_t) {
}

}  // extern "C"

namespace QuelvaronV4 {

MOD_RUNTIME_DEFAULT void mod_runtime_set_netplay_content_negotiation(bool) {}
MOD_RUNTIME_DEFAULT void mod_runtime_set_hide_hidden_features(bool) {}
// No mod store to open yet: a start without mods.
MOD_RUNTIME_DEFAULT bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t,
                                                const std::filesystem::path&, std::string&) {
    return true;
}

}  // namespace QuelvaronV4
