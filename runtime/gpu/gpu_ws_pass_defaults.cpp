// Stand-ins for the widescreen engine's render-pass checkpoint: the 4:3
// facade keeps no per-frame tables or scene state to set aside. Weak, so the
// engine replaces them.
#include "runtime/gpu/gpu_widescreen.h"

extern "C" {
__attribute__((weak)) void gpu_ws_pass_save(void) {}
__attribute__((weak)) void gpu_ws_pass_restore(void) {}
}
