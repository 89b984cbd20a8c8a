#include "host/launcher_binds/pad_profiles.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"
#include "host/input/launcher_ini.h"
#include "host/launcher_binds/family_pad_stores.h"
#include "host/launcher_binds/launcher_binds.h"
#include "host/launcher_binds/snes_gamepad.h"

namespace bf = psx::binding_file;
using psx::launcher_binds::config_path;
using psx::launcher_binds::is_profile;
using psx::launcher_binds::n64_pad_file;

namespace {

constexpr const char* kBlank = " \t";
constexpr size_t kPathSize = 1024;

std::string section_of(const char* guid) {
    return std::string("Controller.") + guid;
}

std::string_view clean(std::string_view line) {
    return bf::trim_right(bf::trim_left(line, kBlank), "\t\r ");
}

// Player 1 or 2 of the SNES profile with a pad GUID: its index, else -1.
int snes_player(const LauncherModel* model, int player) {
    if (!is_profile(model, "snes") || (player != 1 && player != 2)) return -1;
    return model->settings.GuidP[player - 1][0] ? player - 1 : -1;
}

int n64_player(const LauncherModel* model, int player) {
    if (!is_profile(model, "n64") || player < 1 || player > kLauncherPlayers) return -1;
    return model->settings.GuidP[player - 1][0] ? player - 1 : -1;
}

int clamp_percent(int v) {
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

void write_profile(const char* guid, const char* key, const char* value) {
    launcher_ini_kv_write(config_path(), section_of(guid).c_str(), key, value);
}

bool gamepad(const LauncherModel* model, int index) {
    return model->settings.SourceP[index] == LAUNCHER_SOURCE_GAMEPAD;
}

// Player index p without a pad takes the first listed pad with a GUID that
// is not the other SNES player's pad.
void claim_snes(LauncherModel* model, int p, const LauncherConnectedPad* pads, int count) {
    LauncherSeat s = launcher_seat(model->settings, p);
    if (!gamepad(model, p) || s.pad_guid[0]) return;
    const int other = 1 - p;
    const char* other_guid = gamepad(model, other) ? model->settings.GuidP[other] : "";
    for (int i = 0; i < count; ++i) {
        if (!pads[i].guid[0] || (other_guid[0] && std::strcmp(pads[i].guid, other_guid) == 0)) continue;
        launcher_model_set_source(model, p, LAUNCHER_SOURCE_GAMEPAD, pads[i].instance_id, pads[i].name,
                                  pads[i].guid);
        launcher_binds_apply_snes_pad_profile(model, p + 1);
        return;
    }
}

}  // namespace

extern "C" {

int snes_profile_get(const char* guid, const char* key, char* value, int size) {
    if (value && size > 0) value[0] = '\0';
    if (!guid || !*guid || !key || !value || size <= 0) return 0;
    std::string text;
    if (bf::read_whole(config_path(), &text) != bf::ReadStatus::kOk) return 0;
    const std::string section = section_of(guid);
    bool inside = false;
    for (const std::string& raw : bf::split_lines(text)) {
        const std::string_view line = clean(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::string_view inner = line.substr(1);
            inside = bf::iequals(inner.substr(0, inner.find(']')), section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        if (!bf::iequals(bf::trim(line.substr(0, eq), kBlank), key)) continue;
        bf::copy_cut(value, static_cast<size_t>(size), clean(line.substr(eq + 1)));
        return value[0] ? 1 : 0;
    }
    return 0;
}

int launcher_binds_snes_profile_exists(LauncherModel* model, int player) {
    const int p = snes_player(model, player);
    if (p < 0) return 0;
    char value[64];
    const char* guid = model->settings.GuidP[p];
    return snes_profile_get(guid, "Controls", value, sizeof value) ||
                   snes_profile_get(guid, "Name", value, sizeof value)
               ? 1
               : 0;
}

void launcher_binds_save_snes_gamepad(LauncherModel* model, int player) {
    const int p = snes_player(model, player);
    if (p < 0) return;
    const char* guid = model->settings.GuidP[p];
    SnesGamepadOrder order;
    snes_gamepad_read_config_order(p, order);
    std::string controls;
    for (int i = 0; i < kSnesOrderEntries; ++i) controls += (i ? ", " : "") + std::string(order[i]);
    controls = controls.substr(0, 767);
    write_profile(guid, "Controls", controls.c_str());
    write_profile(guid, "Deadzone",
                  std::to_string(clamp_percent(model->settings.Deadzone[p])).c_str());
    if (model->player[p].pad_name[0]) write_profile(guid, "Name", model->player[p].pad_name);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name) {
    const int p = snes_player(model, player);
    if (p < 0 || !name || !*name) return;
    const char* guid = model->settings.GuidP[p];
    write_profile(guid, "Name", name);
    write_profile(guid, "NameCustom", "1");
    bf::copy_cut(model->player[p].pad_name, kLauncherPadNameSize, name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player) {
    const int p = snes_player(model, player);
    if (p < 0) return;
    const char* guid = model->settings.GuidP[p];
    write_profile(guid, "Controls", "");
    write_profile(guid, "Name", "");
    write_profile(guid, "NameCustom", "0");
    write_profile(guid, "Deadzone", "");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player) {
    const int p = snes_player(model, player);
    if (p < 0) return;
    const char* guid = model->settings.GuidP[p];
    char controls[768];
    if (snes_profile_get(guid, "Controls", controls, sizeof controls))
        launcher_ini_kv_write(config_path(), "GamepadMap", p == 1 ? "ControlsP2" : "Controls", controls);
    char deadzone[16];
    model->settings.Deadzone[p] =
        snes_profile_get(guid, "Deadzone", deadzone, sizeof deadzone)
            ? clamp_percent(static_cast<int>(std::strtol(deadzone, nullptr, 10)))
            : 10;
    char name[kLauncherPadNameSize];
    if (snes_profile_get(guid, "Name", name, sizeof name))
        bf::copy_cut(model->player[p].pad_name, sizeof name, name);
    psx::launcher_binds::reload_player_display(model, p);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherConnectedPad* pads,
                                           int count) {
    if (!is_profile(model, "snes")) return;
    if (!pads || count < 0) count = 0;
    if (count > 8) count = 8;
    if (count > 0) {
        claim_snes(model, 0, pads, count);
        claim_snes(model, 1, pads, count);
    }
    for (int p = 0; p < 2; ++p) {
        const char* guid = model->settings.GuidP[p];
        if (!gamepad(model, p) || !guid[0]) continue;
        char name[kLauncherPadNameSize];
        if (snes_profile_get(guid, "Name", name, sizeof name)) {
            bf::copy_cut(model->player[p].pad_name, sizeof name, name);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(pads[i].guid, guid) != 0) continue;
            bf::copy_cut(model->player[p].pad_name, kLauncherPadNameSize, pads[i].name);
            model->player[p].pad_device_id = pads[i].instance_id;
            break;
        }
    }
}

void launcher_binds_save_n64_gamepad(LauncherModel* model, int player) {
    const int p = n64_player(model, player);
    if (p < 0 || !gamepad(model, p)) return;
    char file[kPathSize];
    n64_pad_file(file, sizeof file);
    const char* guid = model->settings.GuidP[p];
    char name[kLauncherPadNameSize];
    if (psx::launcher_binds::pad_name_missing(model->player[p].pad_name)) {
        psx::launcher_binds::default_pad_name(guid, name, sizeof name);
    } else {
        bf::copy_cut(name, sizeof name, model->player[p].pad_name);
    }
    dui_n64_pad_binds_save_profile(file, guid, name, dui_n64_pad_binds_name_is_custom(file, guid),
                                   clamp_percent(model->settings.Deadzone[p]));
    bf::copy_cut(model->player[p].pad_name, sizeof name, name);
    launcher_binds_refresh(model);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name) {
    const int p = n64_player(model, player);
    if (p < 0 || !name || !*name) return;
    char file[kPathSize];
    n64_pad_file(file, sizeof file);
    dui_n64_pad_binds_rename(file, model->settings.GuidP[p], name);
    bf::copy_cut(model->player[p].pad_name, kLauncherPadNameSize, name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player) {
    const int p = n64_player(model, player);
    if (p < 0) return;
    char file[kPathSize];
    n64_pad_file(file, sizeof file);
    char guid[kLauncherPadGuidSize];
    bf::copy_cut(guid, sizeof guid, model->settings.GuidP[p]);
    dui_n64_pad_binds_delete(file, guid);
    psx::launcher_binds::switch_pad_players_to_keyboard(model, guid);
    launcher_binds_refresh(model);
}

}  // extern "C"
