// Stand-in for the resource prompts the feature switch calls, until they
// are built: asks for nothing. Weak.
#include "launcher/pages/mods/mod_options.h"

extern "C" __attribute__((weak)) void prompt_missing_mod_resources(LauncherModel*, const char*, const char*,
                                                                   void (*)(LauncherModel*)) {}
