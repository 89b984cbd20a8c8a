// The host-output scope query, alone so that programs with their own
// stand-in for it still link the hooks.
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_session.h"

extern "C" int psx_mod_host_output_scope(void) {
    return QuelvaronV4::g_mod_host_output_depth > 0 && QuelvaronV4::state().netplay_view_mode ? 1 : 0;
}
