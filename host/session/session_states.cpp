/*
 * Gives the save-state store and the rewind history the identity of the session about to run, then
 * stages an optional load. The disc scope and roster are set before the store is configured, and
 * the load request comes last, when folder, BIOS and game are known. An entry address of 0 means
 * the game's code is not known yet, and then nothing is touched, the staged load included.
 */
#include "host/session/session_states.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/command_line.h"
#include "host/diagnostics/openxr_ready.h"
#include "host/session/session_neighbours.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/machine/memory.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/state/savestate_store.h"
#include "setup/bios_registry.h"
#include "setup/disc/disc_roster.h"

extern "C" {
int32_t g_rewind_enabled = 0;
int32_t g_rewind_depth = 50;
int32_t g_rewind_interval = 15;
}

std::map<int32_t, std::string> g_session_disc_images;

namespace {

// Inclusive: slots run from 0 to 11.
constexpr int32_t kLastLoadSlot = 11;

// The discs the game lists (the launcher's list).
int32_t listed_discs(const HostStartupOptions* o) {
    return static_cast<int32_t>(o->config.launcher_discs.size());
}

// The program's own list wins; otherwise three listed discs give 1, 2, 3. A single listed disc
// gives an empty roster, which agrees with scope 0.
std::vector<int32_t> state_disc_roster(const HostStartupOptions* o) {
    if (!g_program_discs.empty()) return g_program_discs;
    std::vector<int32_t> numbers;
    if (listed_discs(o) > 1)
        for (int32_t n = 1; n <= listed_discs(o); ++n) numbers.push_back(n);
    return numbers;
}

// Read at every session start, not once per process: the launcher sets (or
// clears) the variable for each start it hands over, a rematch included.
void stage_env_load() {
    const char* text = std::getenv("PSX_LOAD_SLOT");
    if (!text || !*text) return;
    const int32_t slot = host_load_slot_parse(text);
    // Tested before netplay, so unreadable text is reported as invalid in a match too.
    if (slot < 0) {
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
        std::fprintf(stderr, "quelvaron: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", text, kLastLoadSlot);
    } else if (psx_netplay_active()) {
        openxr_ready_record_load_request(slot, "state_load_unavailable_netplay");
        std::printf("quelvaron: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n",
                    slot);
    } else if (savestate_request_load(slot)) {
        openxr_ready_record_load_request(slot, nullptr);
        std::printf("quelvaron: PSX_LOAD_SLOT=%d staged\n", slot);
    } else {
        openxr_ready_record_load_request(slot, "state_load_request_refused");
        std::fprintf(stderr, "quelvaron: PSX_LOAD_SLOT=%d could not be staged\n", slot);
    }
}

}  // namespace

int32_t host_session_state_disc_scope(const HostStartupOptions* o) {
    const int32_t selected = o->selected_disc;
    if (g_program_discs.empty()) return listed_discs(o) > 1 ? selected : 0;
    const int32_t count = static_cast<int32_t>(g_program_discs.size());
    // The selection counts from 1. With program discs {2, 5}, selection 2 gives 5, while 0 or 3
    // falls back to the first, 2.
    if (selected >= 1 && selected <= count) return g_program_discs[static_cast<size_t>(selected - 1)];
    return g_program_discs.front();
}

int32_t host_load_slot_parse(const char* text) {
    // strtol would accept leading blanks and a sign, so " 5" and "+5" are turned away here, as is
    // empty text. Further on, "11" passes, while "12" and "5x" give -1. The text must not be null.
    if (*text < '0' || *text > '9') return -1;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > kLastLoadSlot) return -1;
    return static_cast<int32_t>(v);
}

void host_session_configure_states(const HostStartupOptions* o, const std::string& disc) {
    const uint32_t entry = o->config.entry_pc;
    if (entry == 0) return;
    const PsxBiosImageInfo* active = psx_bios_active_image_info();
    // No active image information counts as not bundled.
    const char* label = active && active->bundled ? "openbios" : "scph1001";
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const uint32_t builtin = bundled && bundled->image ? bundled->image->image_wordsum : 0;

    const int32_t scope = host_session_state_disc_scope(o);
    savestate_set_disc_scope(scope);
    const std::vector<int32_t> roster = state_disc_roster(o);
    savestate_set_disc_roster(roster.data(), static_cast<int>(roster.size()));
    g_session_disc_images.clear();
    // A session with scope 0 leaves the map empty even with a disc mounted.
    if (scope > 0 && !disc.empty() && cdrom_has_disc()) g_session_disc_images[scope] = disc;

    const uint32_t bios = memory_get_bios_checksum();
    const std::string folder = o->config.memcard_dir.string();
    savestate_configure(folder.c_str(), bios, entry, label, builtin);

    // Rewind stays off while an input route is being recorded, whatever the player's option says.
    psx_rewind_set_enabled(g_rewind_enabled && !input_route_session_recording() ? 1 : 0);
    psx_rewind_set_depth(static_cast<uint32_t>(g_rewind_depth));
    psx_rewind_set_interval(static_cast<uint32_t>(g_rewind_interval));
    psx_rewind_configure(bios, entry);

    stage_env_load();
}
