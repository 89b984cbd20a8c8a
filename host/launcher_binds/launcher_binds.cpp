/*
 * Routes the launcher's binding screens to the store that belongs to the model's console profile.
 * Loading records the two file paths, initialises that store and turns its bindings into the text
 * rows of each player view. A change goes to the store first, and the affected rows are then
 * filled again, so the view is a display copy and the store holds the binding. Entry points mostly
 * take players from 1 and the helpers take indexes from 0. The paths are process-wide state that
 * later calls depend on, so launcher_binds_load has to come first for them to reach the given
 * files.
 */
#include "host/launcher_binds/launcher_binds.h"

#include <cstring>
#include <string>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"
#include "host/input/generic_keybinds.h"
#include "host/input/launcher_hotkeys.h"
#include "host/input/launcher_keybinds.h"
#include "host/input/pad_binds.h"
#include "host/launcher_binds/console_rows.h"
#include "host/launcher_binds/family_pad_stores.h"
#include "host/launcher_binds/gb_binds.h"
#include "host/launcher_binds/genesis_binds.h"
#include "host/launcher_binds/n64_binds.h"
#include "host/launcher_binds/nes_binds.h"
#include "host/launcher_binds/snes_gamepad.h"

namespace bf = psx::binding_file;

namespace psx::launcher_binds {
namespace {

// The counts bound both the row loops and the input checks of the setters, so they must match the
// row arrays and the stores.
constexpr int kPsxInputs = 24;
constexpr int kNesInputs = 8;
constexpr int kGenesisInputs = 12;
constexpr int kGbInputs = 8;
constexpr int kN64Inputs = 18;
constexpr int kFamilyInputs = 12;
constexpr int kGbaInputs = 10;
constexpr size_t kPathSize = 1024;

// Launcher input i is the family keybinds button at position i.
constexpr int kKbIndexSnes[kFamilyInputs] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Starts like the SNES map but leaves out buttons 2 and 3: GBA input 6 is button 4, where SNES
// input 6 is button 2.
constexpr int kGbaKbIndex[kGbaInputs] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// The profile's binding file: the launcher's keyboard path, else the
// profile's own default name.
const char* profile_path(const LauncherModel* model) {
    // A given path wins for every profile. The names below apply only when it is null or empty,
    // and a null model falls through to the last one.
    if (g_launcher_keybinds_path && *g_launcher_keybinds_path) return g_launcher_keybinds_path;
    if (is_profile(model, "n64")) return "input.cfg";
    if (is_profile(model, "genesis")) return "settings.ini";
    if (is_profile(model, "gb") || is_profile(model, "gbc")) return "runtime_prefs.ini";
    return "keybinds.ini";
}

bool game_boy(const LauncherModel* model) {
    return is_profile(model, "gb") || is_profile(model, "gbc");
}

// Players count from 1 here; callers subtract 1 after this check before indexing. `last` is 2
// where the screen binds only two players.
bool valid_player(int player, int last) {
    return player >= 1 && player <= last;
}

LauncherSeat settings_of(LauncherModel* model, int index) {
    return launcher_seat(model->settings, index);
}

bool has_guid(const LauncherModel* model, int index) {
    return model->settings.GuidP[index][0] != '\0';
}

// Asks for both, because a seat may have a GUID while its source is something else.
bool gamepad_with_guid(const LauncherModel* model, int index) {
    return model->settings.SourceP[index] == LAUNCHER_SOURCE_GAMEPAD && has_guid(model, index);
}

// True for profiles without a branch of their own, which takes in snes, gba, unknown ids and also
// a null model or id. Callers that accept a null model must therefore test it before touching
// rows.
bool family_profile(const LauncherModel* model) {
    static constexpr const char* kNamed[] = {"psx", "n64", "nes", "genesis", "gb", "gbc"};
    if (!model || !model->profile_id) return true;
    for (const char* id : kNamed) {
        if (std::strcmp(model->profile_id, id) == 0) return false;
    }
    return true;
}

int family_input_count(const LauncherModel* model) {
    return is_profile(model, "gba") ? kGbaInputs : kFamilyInputs;
}

// Does not check the input; it must be below family_input_count, as the callers ensure.
int family_button(const LauncherModel* model, int input) {
    return is_profile(model, "gba") ? kGbaKbIndex[input] : kKbIndexSnes[input];
}

// `out` must be a row buffer of kLauncherRowTextSize bytes, since that size is passed on without
// being measured.
void set_code_name(char* out, int32_t code) {
    launcher_binding_code_name(code, out, kLauncherRowTextSize);
}

// Keyboard text comes from the player's own two slots, while the pad text is looked up by the
// seat's GUID and so follows the pad rather than the player.
void reload_psx_rows(LauncherModel* model, int index) {
    LauncherPlayerView& view = model->player[index];
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    for (int i = 0; i < kPsxInputs; ++i) {
        set_code_name(view.key_row[i], dui_psx_binds_get_slot(keybinds_path(), index, i, 0));
        set_code_name(view.alt_key_row[i], dui_psx_binds_get_slot(keybinds_path(), index, i, 1));
        dui_psx_pad_binds_label(pad_file, settings_of(model, index).pad_guid, i, view.pad_row[i],
                                kLauncherRowTextSize);
    }
}

void reload_family_rows(LauncherModel* model, int index) {
    // The family keybinds are used for two players only, so rows of later players stay as they
    // are.
    if (index > 1) return;
    for (int i = 0; i < family_input_count(model); ++i) {
        set_code_name(model->player[index].key_row[i],
                      dorvikui_keybinds_get_button(index + 1, family_button(model, i)));
    }
    if (!is_profile(model, "snes")) return;
    SnesGamepadOrder order;
    // The order is read once for all rows. The row-to-input lookup answers -1 outside 0..11, so
    // kSnesOrderEntries must not exceed 12 or the index would leave the array.
    snes_gamepad_read_config_order(index, order);
    for (int row = 0; row < kSnesOrderEntries; ++row) {
        snes_gamepad_label(order[dui_snes_pad_binds_index_from_ui(row)], model->player[index].pad_row[row]);
    }
}

void reload_nes_rows(LauncherModel* model, int index) {
    // With settings_binds set, this profile's bindings are not taken from the key store, so its
    // rows are left alone.
    if (model->settings_binds) return;
    for (int i = 0; i < kNesInputs; ++i)
        set_code_name(model->player[index].key_row[i], dui_nes_binds_get(profile_path(model), index, i));
}

void genesis_row(LauncherModel* model, int index, int input) {
    int32_t kind = 0, code = 0, sign = 0;
    dui_genesis_binds_get_pad(profile_path(model), index, input, &kind, &code, &sign);
    genesis_pad_label(kind, code, sign, model->player[index].pad_row[input]);
}

// Runs for launcher players beyond the store's four as well; the store answers those with key 0
// and an unbound pad.
void reload_genesis_rows(LauncherModel* model, int index) {
    for (int i = 0; i < kGenesisInputs; ++i) {
        set_code_name(model->player[index].key_row[i],
                      dui_genesis_binds_get_key(profile_path(model), index, i));
        genesis_row(model, index, i);
    }
}

void reload_gb_rows(LauncherModel* model, int index) {
    // The Game Boy store has one player, so only the first view gets rows.
    if (index != 0) return;
    for (int i = 0; i < kGbInputs; ++i) {
        set_code_name(model->player[0].key_row[i], dui_gb_binds_get_slot(profile_path(model), i, 0));
        set_code_name(model->player[0].alt_key_row[i], dui_gb_binds_get_slot(profile_path(model), i, 1));
    }
}

void n64_row(LauncherModel* model, int index, int input) {
    char pad_file[kPathSize];
    n64_pad_file(pad_file, sizeof pad_file);
    dui_n64_pad_binds_source(pad_file, settings_of(model, index).pad_guid, input,
                             model->player[index].pad_row[input], kLauncherRowTextSize);
}

// Keyboard rows come from device 0 for every player, so they are the same in all views. Pad rows
// differ by the seat's GUID.
void reload_n64_rows(LauncherModel* model, int index) {
    for (int i = 0; i < kN64Inputs; ++i) {
        int32_t kind = 0, code = -1;
        dui_n64_binds_get(profile_path(model), 0, i, 0, &kind, &code);
        dui_n64_binds_label(kind, code, model->player[index].key_row[i], kLauncherRowTextSize);
        n64_row(model, index, i);
    }
}

// Player 1..8 with a pad GUID and an input below `inputs`: its index, else -1.
int pad_player(const LauncherModel* model, int player, int input, int inputs) {
    // The range test comes first because has_guid indexes the settings with the player number. The
    // seat's source is not considered, only its GUID.
    if (!valid_player(player, kLauncherPlayers) || input < 0 || input >= inputs) return -1;
    return has_guid(model, player - 1) ? player - 1 : -1;
}

void reload_all(LauncherModel* model) {
    for (int p = 0; p < kLauncherPlayers; ++p) reload_player_display(model, p);
}

// Refreshes a single pad row after a change to one input, where reload_psx_rows would read all 24
// inputs again.
void psx_pad_row(LauncherModel* model, int index, int input) {
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    dui_psx_pad_binds_label(pad_file, settings_of(model, index).pad_guid, input,
                            model->player[index].pad_row[input], kLauncherRowTextSize);
}

// The stored name of a pad when input.ini has one that is not missing.
bool stored_pad_name(const char* pad_file, const char* guid, char* out, size_t size) {
    // Read into a local buffer so that `out` keeps its text when the stored name is missing or
    // only the placeholder.
    char stored[kLauncherPadNameSize];
    dui_psx_pad_binds_name(pad_file, guid, stored, sizeof stored);
    if (pad_name_missing(stored)) return false;
    bf::copy_cut(out, size, stored);
    return true;
}

}  // namespace

// False for a null model or id, so a true result also tells the caller that the model can be
// dereferenced.
bool is_profile(const LauncherModel* model, const char* id) {
    return model && model->profile_id && std::strcmp(model->profile_id, id) == 0;
}

const char* keybinds_path() {
    return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini";
}

const char* config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

void n64_pad_file(char* out, size_t size) {
    const bool given = g_launcher_keybinds_path && *g_launcher_keybinds_path;
    // The pad file's path is derived from the keyboard file's path, so moving one moves the other.
    dui_n64_pad_binds_path(given ? g_launcher_keybinds_path : "input.cfg", out, static_cast<int>(size));
}

void psx_pad_file(char* out, size_t size) {
    // The pad file is input.ini next to the keyboard file, whatever name the keyboard file has.
    dui_pad_binds_sibling_path(keybinds_path(), "input.ini", out, static_cast<int>(size));
}

bool pad_name_missing(const char* name) {
    // "Gamepad" is treated as a placeholder and counts as no name, so a stored or generated name
    // may replace it.
    return !name || !*name || std::strcmp(name, "Gamepad") == 0;
}

void default_pad_name(const char* guid, char* out, size_t size) {
    const size_t len = guid ? std::strlen(guid) : 0;
    std::string name = "Controller";
    // A GUID under 8 characters is shown whole: "abc" gives "Controller abc". From a longer one
    // only the last 8 are used, so a 32-character GUID contributes characters 24 to 31 after the
    // ellipsis. Null or empty gives plain "Controller".
    if (len > 0 && len < 8) {
        name += std::string(" ") + guid;
    } else if (len >= 8) {
        name += std::string(" \u2026") + (guid + len - 8);
    }
    bf::copy_cut(out, size, name);
}

// Several seats may use the same pad, so all are checked. The caller passes a non-empty GUID of
// its own, since the seats change during the loop.
void switch_pad_players_to_keyboard(LauncherModel* model, const char* guid) {
    for (int p = 0; p < kLauncherPlayers; ++p) {
        const LauncherSeat s = launcher_seat(model->settings, p);
        if (s.source == LAUNCHER_SOURCE_GAMEPAD && std::strcmp(s.pad_guid, guid) == 0)
            launcher_model_set_source(model, p, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    }
}

void reload_player_display(LauncherModel* model, int index) {
    // This is the one range check for the per-profile reload functions below, which index the
    // views directly.
    if (!model || index < 0 || index >= kLauncherPlayers) return;
    if (is_profile(model, "psx")) {
        reload_psx_rows(model, index);
    } else if (is_profile(model, "nes")) {
        reload_nes_rows(model, index);
    } else if (is_profile(model, "genesis")) {
        reload_genesis_rows(model, index);
    } else if (game_boy(model)) {
        reload_gb_rows(model, index);
    } else if (is_profile(model, "n64")) {
        reload_n64_rows(model, index);
    } else if (family_profile(model)) {
        reload_family_rows(model, index);
    }
}

}  // namespace psx::launcher_binds

using namespace psx::launcher_binds;

extern "C" {

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path_in) {
    // The globals take the pointers and not copies, so both strings must outlive their use here.
    // They are set before anything else because profile_path and the pad file helpers read them.
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = keybinds_path_in;
    const char* path = profile_path(model);
    if (is_profile(model, "psx")) {
        dui_psx_binds_init(path);
        char pad_file[kPathSize];
        psx_pad_file(pad_file, sizeof pad_file);
        dui_psx_pad_binds_init(pad_file);
        // Needs the pad store initialised above, as it takes names from it.
        launcher_binds_hydrate_psx_pad_names(model);
    } else if (is_profile(model, "n64")) {
        dui_n64_binds_init(path);
        char pad_file[kPathSize];
        n64_pad_file(pad_file, sizeof pad_file);
        dui_n64_pad_binds_init(pad_file);
    } else if (is_profile(model, "nes")) {
        // In this mode the settings hold the zapper switches: zero or above is on, a negative
        // value is off. Otherwise they come from the NES store.
        if (model->settings_binds) {
            model->zapper_mouse = model->settings.ZapperMouse >= 0;
            model->zapper_crosshair = model->settings.ZapperCrosshair >= 0;
        } else {
            dui_nes_binds_init(path);
            // Both start as on, which is what remains if the call below leaves them unchanged.
            int mouse = 1, crosshair = 1;
            dui_nes_zapper_get(path, &mouse, &crosshair);
            model->zapper_mouse = mouse;
            model->zapper_crosshair = crosshair;
        }
    } else if (is_profile(model, "genesis")) {
        dui_genesis_binds_init(path);
    } else if (game_boy(model)) {
        dui_gb_binds_init(path);
    } else {
        dorvikui_keybinds_init(nullptr);
    }
    // A null model still gets the family keybinds initialised above; only the display work needs a
    // model.
    if (!model) return;
    reload_all(model);
    launcher_binds_refresh_camera(model);
    reload_hotkey_display(model);
}

void launcher_binds_refresh(LauncherModel* model) {
    if (model) reload_all(model);
}

void launcher_binds_set_button_slot(LauncherModel* model, int player, int input, int slot, int32_t code) {
    // Only the PSX and Game Boy profiles have a second slot here, and a call for another profile
    // does nothing.
    if (slot != 0 && slot != 1) return;
    if (is_profile(model, "psx")) {
        if (!valid_player(player, kLauncherPlayers) || input < 0 || input >= kPsxInputs) return;
        dui_psx_binds_set_slot(profile_path(model), player - 1, input, slot, code);
        reload_psx_rows(model, player - 1);
    } else if (game_boy(model)) {
        if (player != 1 || input < 0 || input >= kGbInputs) return;
        dui_gb_binds_set_slot(profile_path(model), input, slot, code);
        // The store may have taken the key away from another action, so all rows are filled again
        // and not just the changed one.
        reload_gb_rows(model, 0);
    }
}

// Sets the main key. Profiles with two slots are passed on to slot 0, which also leaves the range
// checks to that function.
void launcher_binds_set_button(LauncherModel* model, int player, int input, int32_t code) {
    const char* path = profile_path(model);
    if (is_profile(model, "psx") || game_boy(model)) {
        launcher_binds_set_button_slot(model, player, input, 0, code);
    } else if (is_profile(model, "n64")) {
        if (!valid_player(player, kLauncherPlayers) || input < 0 || input >= kN64Inputs) return;
        // The keyboard is device 0 and is shared by all players, so a change made for one shows in
        // every view.
        dui_n64_binds_set(path, 0, input, 0, N64_BIND_KEY, code);
        reload_all(model);
    } else if (is_profile(model, "nes")) {
        if (!valid_player(player, kLauncherPlayers) || input < 0 || input >= kNesInputs) return;
        dui_nes_binds_set(path, player - 1, input, code);
        // The store keeps four players: the row shows what it holds.
        set_code_name(model->player[player - 1].key_row[input], dui_nes_binds_get(path, player - 1, input));
    } else if (is_profile(model, "genesis")) {
        // The store has four players, but keys are set from here for the first two only.
        if (!valid_player(player, 2) || input < 0 || input >= kGenesisInputs) return;
        dui_genesis_binds_set_key(path, player - 1, input, code);
        set_code_name(model->player[player - 1].key_row[input], code);
    } else if (family_profile(model)) {
        if (!valid_player(player, 2) || input < 0 || input >= family_input_count(model)) return;
        dorvikui_keybinds_set_button(player, family_button(model, input), code);
        // This store changes memory and file in separate calls and takes no path, unlike the other
        // stores used here.
        dorvikui_keybinds_save();
        // The family branch also accepts a null model, in which case there is no row to update.
        if (model) set_code_name(model->player[player - 1].key_row[input], code);
    }
}

void launcher_binds_set_field(LauncherModel* model, int player, int field, int value, int kind, int code) {
    if (!is_profile(model, "n64") || !valid_player(player, kLauncherPlayers)) return;
    const bool pad = settings_of(model, player - 1).source == LAUNCHER_SOURCE_GAMEPAD;
    // A key belongs to the keyboard device even when the player uses a gamepad. Other kinds go to
    // device 1 for a gamepad seat and to device 0 for any other seat.
    const int device = kind == N64_BIND_KEY ? 0 : pad ? 1 : 0;
    dui_n64_binds_set(profile_path(model), device, field, value, kind, code);
    reload_all(model);
}

void launcher_binds_set_pad_button(LauncherModel* model, int player, int input, int kind, int code,
                                   int direction) {
    if (is_profile(model, "psx")) {
        // Pad bindings are kept under the pad's GUID, so a player without one has nowhere to store
        // them and the call ends here.
        const int index = pad_player(model, player, input, kPsxInputs);
        if (index < 0) return;
        char pad_file[kPathSize];
        psx_pad_file(pad_file, sizeof pad_file);
        const char* guid = settings_of(model, index).pad_guid;
        dui_psx_pad_binds_set(pad_file, guid, input, kind, code, direction);
        // Passes the name now shown and -1 in place of the seat's deadzone; the actual deadzone is
        // written by launcher_binds_save_psx_gamepad.
        dui_psx_pad_binds_remember(pad_file, guid, model->player[index].pad_name, -1);
        psx_pad_row(model, index, input);
    } else if (is_profile(model, "n64")) {
        const int index = pad_player(model, player, input, kN64Inputs);
        if (index < 0) return;
        char pad_file[kPathSize];
        n64_pad_file(pad_file, sizeof pad_file);
        const char* guid = settings_of(model, index).pad_guid;
        dui_n64_pad_binds_set(pad_file, guid, input, kind, code, direction);
        dui_n64_pad_binds_remember(pad_file, guid, model->player[index].pad_name, -1);
        // The binding is kept twice: by GUID in the pad file, and in slot 0 of device 1 in the N64
        // store, whose kinds differ. Kind 2 with code 3 and direction -1 becomes N64_BIND_AXIS_NEG
        // with code 3; direction 0 counts as positive. Any kind but 1 or 2 stays N64_BIND_NONE
        // with -1.
        int32_t source_kind = N64_BIND_NONE, source_code = -1;
        if (kind == 1) {
            source_kind = N64_BIND_BUTTON;
            source_code = code;
        } else if (kind == 2) {
            source_kind = direction >= 0 ? N64_BIND_AXIS_POS : N64_BIND_AXIS_NEG;
            source_code = code;
        }
        dui_n64_binds_set(profile_path(model), 1, input, 0, source_kind, source_code);
        n64_row(model, index, input);
    } else if (is_profile(model, "snes")) {
        if (valid_player(player, 2)) snes_gamepad_set_button(model, player - 1, input, kind, code, direction);
    } else if (is_profile(model, "genesis")) {
        // No GUID is needed here, because Genesis pad bindings belong to the player and not to a
        // particular pad.
        if (!valid_player(player, 2) || input < 0 || input >= kGenesisInputs) return;
        dui_genesis_binds_set_pad(profile_path(model), player - 1, input, kind, code, direction);
        genesis_row(model, player - 1, input);
    }
}

// Resets what the player is using, as far as the profile tells devices apart: N64 and PSX reset
// either pad or keyboard, Genesis resets both together.
void launcher_binds_reset_player(LauncherModel* model, int player) {
    const char* path = profile_path(model);
    if (is_profile(model, "n64")) {
        if (!valid_player(player, kLauncherPlayers)) return;
        const int index = player - 1;
        // A gamepad seat resets the pad's own entry and device 1, the same two places
        // launcher_binds_set_pad_button writes. Any other seat resets the shared keyboard, device
        // 0.
        if (settings_of(model, index).source == LAUNCHER_SOURCE_GAMEPAD && has_guid(model, index)) {
            char pad_file[kPathSize];
            n64_pad_file(pad_file, sizeof pad_file);
            dui_n64_pad_binds_reset(pad_file, settings_of(model, index).pad_guid);
            dui_n64_binds_reset_device(path, 1);
        } else {
            dui_n64_binds_reset_device(path, 0);
        }
        // Device tables are shared between players, so all views are refreshed.
        reload_all(model);
        return;
    }
    if (is_profile(model, "psx") || is_profile(model, "nes")) {
        if (!valid_player(player, kLauncherPlayers)) return;
        const int index = player - 1;
        if (is_profile(model, "nes")) {
            // For PSX the GUID alone decides: with one, the pad's bindings are reset and the
            // keyboard stays; without one, the player's keys are reset.
            dui_nes_binds_reset(path, index);
        } else if (has_guid(model, index)) {
            char pad_file[kPathSize];
            psx_pad_file(pad_file, sizeof pad_file);
            dui_psx_pad_binds_reset(pad_file, settings_of(model, index).pad_guid);
        } else {
            dui_psx_binds_reset(path, index);
        }
        reload_player_display(model, index);
        return;
    }
    // The profiles left from here on have at most two players on this screen.
    if (!valid_player(player, 2)) return;
    if (is_profile(model, "genesis")) {
        dui_genesis_binds_reset(path, player - 1);
    } else if (game_boy(model)) {
        if (player != 1) return;
        dui_gb_binds_reset(path);
    } else {
        dorvikui_keybinds_reset_player(player);
        dorvikui_keybinds_save();
        // SNES pad bindings live outside the family keybinds and need a reset of their own.
        if (is_profile(model, "snes")) snes_gamepad_reset_player(player - 1);
    }
    reload_player_display(model, player - 1);
}

// Fills in missing names of gamepad seats only: the stored name comes first, then one made from
// the GUID. A real name already in the view is never replaced.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model) {
    if (!is_profile(model, "psx")) return;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    for (int p = 0; p < kLauncherPlayers; ++p) {
        LauncherPlayerView& view = model->player[p];
        if (!gamepad_with_guid(model, p) || !pad_name_missing(view.pad_name)) continue;
        const char* guid = settings_of(model, p).pad_guid;
        if (!stored_pad_name(pad_file, guid, view.pad_name, sizeof view.pad_name))
            default_pad_name(guid, view.pad_name, sizeof view.pad_name);
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player) {
    if (!is_profile(model, "psx")) return;
    // The player counts from 0 here, unlike in the neighbouring functions, and is clamped instead
    // of refused: -3 becomes 0, and a number past the end becomes the last player.
    const int index = player < 0 ? 0 : player >= kLauncherPlayers ? kLauncherPlayers - 1 : player;
    if (!gamepad_with_guid(model, index)) return;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    LauncherSeat s = settings_of(model, index);
    // The result may be ignored, because a missing stored name leaves the shown one in place.
    stored_pad_name(pad_file, s.pad_guid, model->player[index].pad_name,
                    sizeof model->player[index].pad_name);
    s.deadzone = dui_psx_pad_binds_deadzone(pad_file, s.pad_guid);
    reload_player_display(model, index);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name) {
    // An empty name is refused, so a rename cannot be used to clear a pad's name.
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers) || !name || !*name) return;
    const int index = player - 1;
    if (!has_guid(model, index)) return;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    dui_psx_pad_binds_rename(pad_file, settings_of(model, index).pad_guid, name);
    // The store is given the full name, while the view's copy is cut to its buffer.
    bf::copy_cut(model->player[index].pad_name, sizeof model->player[index].pad_name, name);
}

void launcher_binds_save_psx_gamepad(LauncherModel* model, int player) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return;
    const int index = player - 1;
    if (!gamepad_with_guid(model, index)) return;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    LauncherSeat s = settings_of(model, index);
    LauncherPlayerView& view = model->player[index];
    char name[kLauncherPadNameSize];
    // A placeholder is not saved as a name; the GUID-based name takes its place both in the
    // profile and, further down, in the view.
    if (pad_name_missing(view.pad_name)) {
        default_pad_name(s.pad_guid, name, sizeof name);
    } else {
        bf::copy_cut(name, sizeof name, view.pad_name);
    }
    // Limits the saved value to 0..100: -5 is saved as 0 and 130 as 100.
    const int deadzone = s.deadzone < 0 ? 0 : s.deadzone > 100 ? 100 : s.deadzone;
    // The custom flag is read back from the store and passed on unchanged, so saving does not turn
    // a generated name into a custom one or the reverse.
    dui_psx_pad_binds_save_profile(pad_file, s.pad_guid, name,
                                   dui_psx_pad_binds_name_is_custom(pad_file, s.pad_guid), deadzone);
    bf::copy_cut(view.pad_name, sizeof view.pad_name, name);
    reload_player_display(model, index);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return;
    if (!has_guid(model, player - 1)) return;
    char guid[kLauncherPadGuidSize];
    // A local copy keeps the GUID steady while the seats it is compared with are being changed.
    bf::copy_cut(guid, sizeof guid, settings_of(model, player - 1).pad_guid);
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    dui_psx_pad_binds_delete(pad_file, guid);
    // Seats on the deleted pad go to the keyboard before the reload, and every view is refreshed
    // because more than one seat may have used it.
    switch_pad_players_to_keyboard(model, guid);
    reload_all(model);
}

void launcher_binds_save_psx_keyboard(LauncherModel* model, int player) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return;
    // Saves the keyboard store as a whole; the player number only picks the view to refresh.
    dui_psx_binds_save(keybinds_path());
    reload_player_display(model, player - 1);
}

int launcher_binds_load_psx_keyboard(LauncherModel* model, int player, const char* file) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return 0;
    // The store's result is returned as it is, and the rows are filled again whatever it says, so
    // the view matches the store after a failed load too.
    const int loaded = dui_psx_binds_load_profile(keybinds_path(), player - 1, file);
    reload_player_display(model, player - 1);
    return loaded;
}

// Needs no model: the pad file follows from the recorded keyboard path, or from keybinds.ini when
// none was given.
int launcher_binds_psx_known_count(void) {
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    return dui_psx_pad_binds_known_count(pad_file);
}

int launcher_binds_psx_known_at(int n, char* guid, int guid_size, char* name, int name_size) {
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    // Any non-zero result of the store is turned into 1, so callers get exactly 0 or 1.
    return dui_psx_pad_binds_known_at(pad_file, n, guid, guid_size, name, name_size) ? 1 : 0;
}

int launcher_binds_psx_name_is_custom(const char* guid) {
    // A missing GUID has no profile and answers 0 without asking the store.
    if (!guid || !*guid) return 0;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    return dui_psx_pad_binds_name_is_custom(pad_file, guid);
}

}  // extern "C"
