// A plug-in that registers itself before main, as the builtin ones do, from
// a translation unit nothing else references.
#include "mods/mod_plugins/mod_plugin_registry.h"

namespace {

void activate() {}

const int kRegistered = psx_mod_register_activation_plugin("test.static-plugin", activate);

}  // namespace
