// Stand-ins for the neighbours of the BIOS code that are not built yet. Each
// is weak: the module that owns the name replaces it (and a test recorder
// may too); delete the stand-in when its owner lands. Names whose owner is
// already built (the BIOS call hook, the traps, the dirty-RAM dispatch and
// checks, the RAM mask, the frame counter, the game-start latch) have no
// stand-in here; the setup library links guest code execution for them.
#include <SDL3/SDL.h>

#include <algorithm>
#include <system_error>

#include "launcher/shell/launcher_job_window.h"
#include "platform/plat_process.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "setup/setup_neighbours.h"

#define SETUP_DEFAULT __attribute__((weak))

extern "C" {

// Background compilation's compiler probe has landed (the overlay runtime,
// which the product links whole); this stays for programs that link the
// setup library without it.
SETUP_DEFAULT int autocompile_toolchain_available(void) {
    static const int found = !plat_find_in_path("gcc").empty() || !plat_find_in_path("cc").empty() ||
                             !plat_find_in_path("clang").empty();
    return found;
}

// The launcher's window that follows the deferred rebuild (the launcher,
// which the programs link whole); programs that link the setup library
// without it follow the rebuild without a window.
SETUP_DEFAULT int32_t dorvik_launcher_run_job_window(const char*, DorvikLauncherJobPollFn, void*,
                                                     DorvikLauncherJobView*) {
    return -1;
}

// Counted by the native dispatch of BIOS back ends; kept here until a
// dispatch statistics module owns them.
SETUP_DEFAULT uint64_t g_dispatch_static_hits = 0;

// Replaced by the mod runtime's guest functions and first-dispatch writes
// (quelvaron_mods_runtime), for programs that link setup without it.
SETUP_DEFAULT int32_t g_psx_mod_guest_functions = 0;
SETUP_DEFAULT int psx_mod_dispatch_guest_function(CPUState*, uint32_t) {
    return 0;
}
SETUP_DEFAULT void mod_runtime_on_dispatch(uint32_t) {}

// Replaced by the debug server, for programs that link setup without it.
SETUP_DEFAULT void debug_server_trace_dispatch(void) {}
SETUP_DEFAULT void debug_server_log_probe(void) {}

}  // extern "C"

// Replaced by the host's information box once it has one.
SETUP_DEFAULT void setup_show_info_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}
