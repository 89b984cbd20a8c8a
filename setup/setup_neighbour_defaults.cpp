// Stand-ins for the neighbours of the BIOS code that are not built yet. Each
// is weak: the module that owns the name replaces it (and a test recorder
// may too); delete the stand-in when its owner lands. Names whose owner is
// already built (the dirty-RAM checks, the RAM mask, the frame counter, the
// game-start latch) have no stand-in here.
#include <SDL3/SDL.h>

#include <algorithm>
#include <system_error>

#include "platform/plat_process.h"
#include "setup/setup_neighbours.h"

#define SETUP_DEFAULT __attribute__((weak))

extern "C" {

// Replaced by the BIOS call hook and kernel-call HLE.
SETUP_DEFAULT void* g_psx_bios_hle_hook = nullptr;
SETUP_DEFAULT void psx_bios_hle_configure(int, int) {
    g_psx_bios_hle_hook = nullptr;
}

// Replaced by the scheduler loop (native dispatch nesting depth).
SETUP_DEFAULT int32_t g_psx_dispatch_depth = 0;
// Replaced by the return-from-exception escape check.
SETUP_DEFAULT void psx_rfe_escape_check(CPUState*) {}

// Replaced by the shard loader: its 59-slot callback table.
static void* s_default_shard_callbacks[59] = {};
SETUP_DEFAULT void* const* overlay_loader_callbacks(void) {
    return s_default_shard_callbacks;
}

// Replaced by background compilation's compiler probe.
SETUP_DEFAULT int autocompile_toolchain_available(void) {
    static const int found = !plat_find_in_path("gcc").empty() || !plat_find_in_path("cc").empty() ||
                             !plat_find_in_path("clang").empty();
    return found;
}

// Replaced by the traps and the dispatch-miss handler of guest code execution.
SETUP_DEFAULT void psx_arith_overflow(CPUState*) {}
SETUP_DEFAULT void psx_break(CPUState*, uint32_t, uint32_t) {}
SETUP_DEFAULT void psx_unaligned_access(CPUState*, uint32_t, uint32_t) {}
SETUP_DEFAULT int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) {
    return 0;
}
SETUP_DEFAULT int psx_game_address_in_text(uint32_t) {
    return 0;
}
SETUP_DEFAULT void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
SETUP_DEFAULT uint64_t g_dispatch_static_hits = 0;
SETUP_DEFAULT uint64_t g_psx_bail_flattened = 0;

// Replaced by the mod runtime's guest-function overrides.
SETUP_DEFAULT int32_t g_psx_mod_guest_functions = 0;
SETUP_DEFAULT int psx_mod_dispatch_guest_function(CPUState*, uint32_t) {
    return 0;
}

// Replaced by the function-entry trace and the debug server.
SETUP_DEFAULT void fntrace_record(CPUState*, uint32_t) {}
SETUP_DEFAULT void debug_server_trace_dispatch(void) {}
SETUP_DEFAULT void debug_server_log_probe(void) {}

// Replaced by the game session start, which sets them from game.toml and
// the launcher before BIOS resolution.
SETUP_DEFAULT int32_t s_openbios_allowed = 1;
SETUP_DEFAULT const char* s_bundled_bios_rel = "bios/openbios.bin";
SETUP_DEFAULT const char* g_lnch_argv0 = "";
SETUP_DEFAULT int32_t g_lnch_can_regen = 0;

}  // extern "C"

// Replaced by the host's information box once it has one.
SETUP_DEFAULT void setup_show_info_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}
