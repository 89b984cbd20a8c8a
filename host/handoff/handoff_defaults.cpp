// Stand-ins for what the launcher's preparation and hand-off call where the
// owner is not built yet (the setup host's generate and relaunch steps and
// the mod runtime's launcher table). Each is weak and does the least that is right; the owner
// replaces it.
#include <cstdio>

#include "host/handoff/handoff_neighbours.h"
#include "host/video/internal_resolution.h"

#define HANDOFF_DEFAULT __attribute__((weak))

extern "C" {

// The product offers no setup and has nothing to relaunch; the setup
// executable links the setup host's own entry points over these.
HANDOFF_DEFAULT void psx_game_codegen_setup_apply(DorvikLauncherCGameInfo*) {}
HANDOFF_DEFAULT void psx_game_codegen_relaunch_or_exit(const char*) {}

}  // extern "C"

namespace {

// The mod runtime without any mod: no features, nothing to enable or set.
int32_t no_features(void*) {
    return 0;
}
int32_t no_feature(void*, int32_t, DorvikLauncherCModFeature*) {
    return 0;
}
int32_t no_option(void*, const char*, const char*, int32_t, DorvikLauncherCModOption*) {
    return 0;
}
int32_t no_enable(void*, const char*, const char*, int32_t) {
    return 0;
}
int32_t no_set(void*, const char*, const char*, const char*, const char*) {
    return 0;
}

}  // namespace

namespace QuelvaronV4 {
HANDOFF_DEFAULT const DorvikLauncherCModProvider* mod_runtime_launcher_provider() {
    static DorvikLauncherCModProvider table = [] {
        DorvikLauncherCModProvider t{};
        t.feature_count = no_features;
        t.feature_get = no_feature;
        t.feature_option_get = no_option;
        t.feature_enable = no_enable;
        t.feature_set_option = no_set;
        return t;
    }();
    return &table;
}
}  // namespace QuelvaronV4
