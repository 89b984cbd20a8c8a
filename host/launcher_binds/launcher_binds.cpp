#include "host/launcher_binds/launcher_binds.h"

#include <cstring>
#include <string>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"
#include "host/input/generic_keybinds.h"
#include "host/input/launcher_hotkeys.h"
#include "host/input/launcher_keybinds.h"
#include "host/input/pad_binds.h"

namespace bf = psx::binding_file;

namespace psx::launcher_binds {
namespace {

constexpr int kPsxInputs = 24;
constexpr int kFamilyInputs = 12;
constexpr int kGbaInputs = 10;
constexpr size_t kPathSize = 1024;

// Launcher input i is the family keybinds button at position i.
constexpr int kKbIndexSnes[kFamilyInputs] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kGbaKbIndex[kGbaInputs] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

const char* keybinds_path() {
    return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini";
}

bool valid_player(int player, int last) {
    return player >= 1 && player <= last;
}

LauncherPlayerSettings& settings_of(LauncherModel* model, int index) {
    return model->settings.player[index];
}

bool has_guid(const LauncherModel* model, int index) {
    return model->settings.player[index].pad_guid[0] != '\0';
}

bool gamepad_with_guid(const LauncherModel* model, int index) {
    return model->settings.player[index].source == LAUNCHER_SOURCE_GAMEPAD && has_guid(model, index);
}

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

int family_button(const LauncherModel* model, int input) {
    return is_profile(model, "gba") ? kGbaKbIndex[input] : kKbIndexSnes[input];
}

void set_code_name(char* out, int32_t code) {
    launcher_binding_code_name(code, out, kLauncherRowTextSize);
}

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
    if (index > 1) return;
    for (int i = 0; i < family_input_count(model); ++i) {
        set_code_name(model->player[index].key_row[i],
                      dorvikui_keybinds_get_button(index + 1, family_button(model, i)));
    }
}

void reload_all(LauncherModel* model) {
    for (int p = 0; p < kLauncherPlayers; ++p) reload_player_display(model, p);
}

void psx_pad_row(LauncherModel* model, int index, int input) {
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    dui_psx_pad_binds_label(pad_file, settings_of(model, index).pad_guid, input,
                            model->player[index].pad_row[input], kLauncherRowTextSize);
}

// The stored name of a pad when input.ini has one that is not missing.
bool stored_pad_name(const char* pad_file, const char* guid, char* out, size_t size) {
    char stored[kLauncherPadNameSize];
    dui_psx_pad_binds_name(pad_file, guid, stored, sizeof stored);
    if (pad_name_missing(stored)) return false;
    bf::copy_cut(out, size, stored);
    return true;
}

}  // namespace

bool is_profile(const LauncherModel* model, const char* id) {
    return model && model->profile_id && std::strcmp(model->profile_id, id) == 0;
}

void psx_pad_file(char* out, size_t size) {
    dui_pad_binds_sibling_path(keybinds_path(), "input.ini", out, static_cast<int>(size));
}

bool pad_name_missing(const char* name) {
    return !name || !*name || std::strcmp(name, "Gamepad") == 0;
}

void default_pad_name(const char* guid, char* out, size_t size) {
    const size_t len = guid ? std::strlen(guid) : 0;
    std::string name = "Controller";
    if (len > 0 && len < 8) {
        name += std::string(" ") + guid;
    } else if (len >= 8) {
        name += std::string(" \u2026") + (guid + len - 8);
    }
    bf::copy_cut(out, size, name);
}

void reload_player_display(LauncherModel* model, int index) {
    if (!model || index < 0 || index >= kLauncherPlayers) return;
    if (is_profile(model, "psx")) {
        reload_psx_rows(model, index);
    } else if (family_profile(model)) {
        reload_family_rows(model, index);
    }
}

}  // namespace psx::launcher_binds

using namespace psx::launcher_binds;

extern "C" {

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path_in) {
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = keybinds_path_in;
    if (is_profile(model, "psx")) {
        dui_psx_binds_init(keybinds_path());
        char pad_file[kPathSize];
        psx_pad_file(pad_file, sizeof pad_file);
        dui_psx_pad_binds_init(pad_file);
        launcher_binds_hydrate_psx_pad_names(model);
    } else {
        dorvikui_keybinds_init(nullptr);
    }
    if (!model) return;
    reload_all(model);
    reload_hotkey_display(model);
}

void launcher_binds_refresh(LauncherModel* model) {
    if (model) reload_all(model);
}

void launcher_binds_set_button_slot(LauncherModel* model, int player, int input, int slot, int32_t code) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return;
    if (input < 0 || input >= kPsxInputs || (slot != 0 && slot != 1)) return;
    dui_psx_binds_set_slot(keybinds_path(), player - 1, input, slot, code);
    reload_psx_rows(model, player - 1);
}

void launcher_binds_set_button(LauncherModel* model, int player, int input, int32_t code) {
    if (is_profile(model, "psx")) {
        launcher_binds_set_button_slot(model, player, input, 0, code);
        return;
    }
    if (!family_profile(model) || !valid_player(player, 2)) return;
    if (input < 0 || input >= family_input_count(model)) return;
    dorvikui_keybinds_set_button(player, family_button(model, input), code);
    dorvikui_keybinds_save();
    if (model) set_code_name(model->player[player - 1].key_row[input], code);
}

void launcher_binds_set_pad_button(LauncherModel* model, int player, int input, int kind, int code,
                                   int direction) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return;
    const int index = player - 1;
    if (input < 0 || input >= kPsxInputs || !has_guid(model, index)) return;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    const char* guid = settings_of(model, index).pad_guid;
    dui_psx_pad_binds_set(pad_file, guid, input, kind, code, direction);
    dui_psx_pad_binds_remember(pad_file, guid, model->player[index].pad_name, -1);
    psx_pad_row(model, index, input);
}

void launcher_binds_reset_player(LauncherModel* model, int player) {
    if (is_profile(model, "psx")) {
        if (!valid_player(player, kLauncherPlayers)) return;
        const int index = player - 1;
        if (has_guid(model, index)) {
            char pad_file[kPathSize];
            psx_pad_file(pad_file, sizeof pad_file);
            dui_psx_pad_binds_reset(pad_file, settings_of(model, index).pad_guid);
        } else {
            dui_psx_binds_reset(keybinds_path(), index);
        }
        reload_player_display(model, index);
        return;
    }
    if (!family_profile(model) || !valid_player(player, 2)) return;
    dorvikui_keybinds_reset_player(player);
    dorvikui_keybinds_save();
    reload_player_display(model, player - 1);
}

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
    const int index = player < 0 ? 0 : player >= kLauncherPlayers ? kLauncherPlayers - 1 : player;
    if (!gamepad_with_guid(model, index)) return;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    LauncherPlayerSettings& s = settings_of(model, index);
    stored_pad_name(pad_file, s.pad_guid, model->player[index].pad_name, sizeof model->player[index].pad_name);
    s.deadzone = dui_psx_pad_binds_deadzone(pad_file, s.pad_guid);
    reload_player_display(model, index);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers) || !name || !*name) return;
    const int index = player - 1;
    if (!has_guid(model, index)) return;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    dui_psx_pad_binds_rename(pad_file, settings_of(model, index).pad_guid, name);
    bf::copy_cut(model->player[index].pad_name, sizeof model->player[index].pad_name, name);
}

void launcher_binds_save_psx_gamepad(LauncherModel* model, int player) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return;
    const int index = player - 1;
    if (!gamepad_with_guid(model, index)) return;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    LauncherPlayerSettings& s = settings_of(model, index);
    LauncherPlayerView& view = model->player[index];
    char name[kLauncherPadNameSize];
    if (pad_name_missing(view.pad_name)) {
        default_pad_name(s.pad_guid, name, sizeof name);
    } else {
        bf::copy_cut(name, sizeof name, view.pad_name);
    }
    const int deadzone = s.deadzone < 0 ? 0 : s.deadzone > 100 ? 100 : s.deadzone;
    dui_psx_pad_binds_save_profile(pad_file, s.pad_guid, name, dui_psx_pad_binds_name_is_custom(pad_file, s.pad_guid),
                                   deadzone);
    bf::copy_cut(view.pad_name, sizeof view.pad_name, name);
    reload_player_display(model, index);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return;
    if (!has_guid(model, player - 1)) return;
    char guid[kLauncherPadGuidSize];
    bf::copy_cut(guid, sizeof guid, settings_of(model, player - 1).pad_guid);
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    dui_psx_pad_binds_delete(pad_file, guid);
    for (int p = 0; p < kLauncherPlayers; ++p) {
        const LauncherPlayerSettings& s = settings_of(model, p);
        if (s.source == LAUNCHER_SOURCE_GAMEPAD && std::strcmp(s.pad_guid, guid) == 0)
            launcher_model_set_source(model, p, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    }
    reload_all(model);
}

void launcher_binds_save_psx_keyboard(LauncherModel* model, int player) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return;
    dui_psx_binds_save(keybinds_path());
    reload_player_display(model, player - 1);
}

int launcher_binds_load_psx_keyboard(LauncherModel* model, int player, const char* file) {
    if (!is_profile(model, "psx") || !valid_player(player, kLauncherPlayers)) return 0;
    const int loaded = dui_psx_binds_load_profile(keybinds_path(), player - 1, file);
    reload_player_display(model, player - 1);
    return loaded;
}

int launcher_binds_psx_known_count(void) {
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    return dui_psx_pad_binds_known_count(pad_file);
}

int launcher_binds_psx_known_at(int n, char* guid, int guid_size, char* name, int name_size) {
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    return dui_psx_pad_binds_known_at(pad_file, n, guid, guid_size, name, name_size) ? 1 : 0;
}

int launcher_binds_psx_name_is_custom(const char* guid) {
    if (!guid || !*guid) return 0;
    char pad_file[kPathSize];
    psx_pad_file(pad_file, sizeof pad_file);
    return dui_psx_pad_binds_name_is_custom(pad_file, guid);
}

}  // extern "C"
