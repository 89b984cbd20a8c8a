// Whether a mod callback runs now, alone so that programs with their own
// stand-in for it still link the context's save and restore.
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_overrides.h"

using QuelvaronV4::g_mod_function_entry_depth;

extern "C" int psx_mod_function_entry_active(void) {
    return g_mod_function_entry_depth > 0 || func_override_active() || psx_mod_function_replacement_depth() > 0 ? 1
                                                                                                              : 0;
}
