// Memory cards, the multitap (which the PlayStation's serial port has
// not), player and card tabs and the netplay room size of the launcher
// model.
#include "launcher/model/launcher_cards.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model_core.h"
#include "runtime/devices/sio/memcard.h"

namespace {

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The PlayStation's serial port has its two controller ports and no
// multitap: no more players than that are shown, set up or seated.
constexpr int32_t kPsxPorts = 2;

bool is_psx(const LauncherModel* m) {
    // The profile is matched by address, so a copy of kSystemProfilePsx would not count as a
    // PlayStation, and a null profile gives false.
    return m->profile == &kSystemProfilePsx;
}

bool valid_slot(int32_t slot) {
    // The cast turns a negative slot into a huge unsigned number, so one comparison rejects both
    // ends: -1 becomes 4294967295 and fails.
    return static_cast<uint32_t>(slot) < 2;
}

// Forgets what was known about the slot's previous card. It must run before inspect, which writes
// nothing when it gets no answer and would otherwise leave the old card's blocks beside the new
// path.
void clear_summary(LauncherModel* m, int32_t slot) {
    m->memcard_flags[slot] = 0;
    m->memcard_has_data[slot] = 0;
    m->memcard_inspected[slot] = 0;
}

// Stores the host callback's answer about a slot's card. Without a callback, without a path or on
// a refusal it returns before the first write, so the slot's fields keep the values they had.
void inspect(LauncherModel* m, int32_t slot) {
    const char* path = m->settings.MemcardPath[slot];
    if (!m->inspect_memcard || !path[0]) return;
    DorvikLauncherCMemcard summary{};
    if (!m->inspect_memcard(path, &summary)) return;
    uint16_t flags = 0;
    // Bit i stands for block i: with blocks 0 and 2 in use, flags is 1 | 4 = 5. The 15 blocks fit
    // in the 16-bit field.
    for (int i = 0; i < 15; ++i)
        if (summary.blocks[i]) flags = static_cast<uint16_t>(flags | (1u << i));
    m->memcard_flags[slot] = flags;
    m->memcard_inspected[slot] = 1;
    m->memcard_has_data[slot] = summary.count != 0;
}

}  // namespace

extern "C" {

void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path) {
    if (!valid_slot(slot)) return;
    // A null path is stored as an empty one. inspect then returns at once and the slot stays with
    // its cleared summary.
    std::snprintf(m->settings.MemcardPath[slot], sizeof m->settings.MemcardPath[slot], "%s", path ? path : "");
    clear_summary(m, slot);
    inspect(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot) {
    if (valid_slot(slot)) m->settings.MemcardEnabled[slot] = !m->settings.MemcardEnabled[slot];
}

void launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path) {
    if (!m || !valid_slot(slot) || !path || !*path) return;
    // Formatting comes before any change to the model, so on failure the slot keeps its earlier
    // path and summary.
    if (dorvikui_memcard_format_file(path) != 0) return;
    std::snprintf(m->settings.MemcardPath[slot], sizeof m->settings.MemcardPath[slot], "%s", path);
    clear_summary(m, slot);
    m->memcard_created[slot] = 1;
    inspect(m, slot);
}

void launcher_model_inspect_memcards(LauncherModel* m) {
    if (!m) return;
    for (int32_t slot = 0; slot < 2; ++slot) inspect(m, slot);
}

// Neither the multitap nor its analog taps exist on the serial port, so
// neither is offered; a stored choice changes nothing.
int32_t launcher_model_multitap_available(const LauncherModel*) {
    return 0;
}

int32_t launcher_model_multitap_enabled(const LauncherModel* m) {
    // The availability test comes first and ends the expression, so a stored Multitap value stays
    // in the settings without being reported as on.
    return launcher_model_multitap_available(m) && m->settings.Multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.Multitap = !m->settings.Multitap;
}

int32_t launcher_model_multitap_analog_available(const LauncherModel*) {
    return 0;
}

int32_t launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.MultitapAnalog ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.MultitapAnalog = !m->settings.MultitapAnalog;
}

int32_t launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const int32_t c = clamp(m->player_count, 1, kLauncherPlayers);
    // The count is first brought into 1..kLauncherPlayers, then capped for the PlayStation: a
    // player_count of 5 shows 2 players there, and 0 shows 1.
    return is_psx(m) && c > kPsxPorts ? kPsxPorts : c;
}

// Returns 0 when no tabs are to be drawn, which includes a single player. Two players give 2 tabs
// on any tabbed profile; from three up, the PlayStation stays at its two ports and the others stop
// at kLauncherPlayers.
int32_t launcher_model_player_tabs(const LauncherModel* m) {
    if (!m || m->hide_player_tabs || !m->profile || !m->profile->dashboard_tabbed) return 0;
    const int32_t n = m->player_count;
    if (n < 3) return n == 2 ? 2 : 0;
    if (is_psx(m)) return kPsxPorts;
    return n < kLauncherPlayers ? n : kLauncherPlayers;
}

int32_t launcher_model_player_tab(const LauncherModel* m) {
    const int32_t tabs = launcher_model_player_tabs(m);
    // The stored tab may exceed the present tab count, so it is limited on each read: a stored 5
    // with 2 tabs reads as 1. The zero case is split off because its upper bound would be -1.
    return tabs == 0 ? 0 : clamp(m->player_tab, 0, tabs - 1);
}

void launcher_model_set_player_tab(LauncherModel* m, int32_t tab) {
    // Limited to a fixed range and not to the current tab count, which can change later;
    // launcher_model_player_tab does the final limiting.
    if (m) m->player_tab = clamp(tab, 0, 7);
}

int32_t launcher_model_dashboard_tabbed(const LauncherModel* m) {
    return m && m->profile && m->profile->dashboard_tabbed ? 1 : 0;
}

int32_t launcher_model_card_tabs(const LauncherModel* m) {
    if (!launcher_model_dashboard_tabbed(m) || m->profile->card_tab_mode != 2) return 0;
    const int32_t n = m->profile->card_tab_count;
    // A profile's count of 1 or 2 is taken as it is; any other value, such as 0, means 2 tabs.
    return n == 1 || n == 2 ? n : 2;
}

int32_t launcher_model_card_tab(const LauncherModel* m) {
    const int32_t tabs = launcher_model_card_tabs(m);
    return tabs == 0 ? 0 : clamp(m->card_tab, 0, tabs - 1);
}

void launcher_model_set_card_tab(LauncherModel* m, int32_t tab) {
    if (m) m->card_tab = clamp(tab, 0, 1);
}

int32_t launcher_model_virtual_stylus_available(const LauncherModel* m) {
    return m && m->offers_virtual_stylus ? 1 : 0;
}

int32_t launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    // Zero counts as on, so the stylus is off only after a negative value has been stored.
    return launcher_model_virtual_stylus_available(m) && m->settings.VirtualStylus >= 0 ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    // Writes 1 or -1 and never 0, so after the first toggle the choice is explicit.
    if (launcher_model_virtual_stylus_available(m)) m->settings.VirtualStylus = m->settings.VirtualStylus >= 0 ? -1 : 1;
}

int32_t launcher_model_netplay_room_max_players(const LauncherModel* m, int32_t mode) {
    if (!m) return 2;
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    if (m->netplay_available && np && np->room_max_players) {
        const int32_t answer = np->room_max_players(np->user, mode != 0, m->player_count);
        // An answer of 0 or 1 is no usable room size and falls through to the player count. A
        // larger one is capped: 12 becomes 8, or 2 on the PlayStation.
        if (answer > 1) return clamp(answer, 2, is_psx(m) ? kPsxPorts : 8);
    }
    // A game for one player still gets a room of 2; a player_count of 4 gives 4, or 2 on the
    // PlayStation.
    return m->player_count <= 1 ? 2 : clamp(m->player_count, 1, is_psx(m) ? kPsxPorts : 8);
}

// Matches the code exactly and returns a string literal, which the caller must not free. An
// unknown, empty or null code gives null. via_ice changes the wording for relay_unavailable alone.
const char* launcher_model_relay_error_text(const char* code, int32_t via_ice) {
    if (!code || !*code) return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by "
               "the host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to "
               "show connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0)
        return via_ice ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                         "seat to show connected and remove any spectators."
                       : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                         "was found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

}  // extern "C"
