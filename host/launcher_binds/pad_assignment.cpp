#include "host/launcher_binds/pad_assignment.h"

#include <cstring>

#include "host/input/binding_file.h"
#include "host/input/pad_binds.h"
#include "host/launcher_binds/launcher_binds.h"

namespace bf = psx::binding_file;
using psx::launcher_binds::default_pad_name;
using psx::launcher_binds::pad_name_missing;

namespace {

constexpr int kMaxPads = 8;
constexpr size_t kPathSize = 1024;

struct PadList {
    const LauncherConnectedPad* pads;
    int count;
};

PadList pad_list(const LauncherConnectedPad* pads, int count) {
    if (!pads || count <= 0) return {nullptr, 0};
    return {pads, count > kMaxPads ? kMaxPads : count};
}

bool gamepad(const LauncherModel* model, int p) {
    return model->settings.SourceP[p] == LAUNCHER_SOURCE_GAMEPAD;
}

bool held_by_other(const LauncherModel* model, int p, int32_t instance_id) {
    for (int q = 0; q < kLauncherPlayers; ++q) {
        if (q != p && gamepad(model, q) && model->settings.GamepadIndexP[q] == instance_id + 1) return true;
    }
    return false;
}

bool guid_taken_by_other(const LauncherModel* model, int p, const char* guid) {
    for (int q = 0; q < kLauncherPlayers; ++q) {
        const char* other = model->settings.GuidP[q];
        if (q != p && gamepad(model, q) && other[0] && std::strcmp(other, guid) == 0) return true;
    }
    return false;
}

void take_pad(LauncherModel* model, int p, const LauncherConnectedPad& pad) {
    launcher_model_set_source(model, p, LAUNCHER_SOURCE_GAMEPAD, pad.instance_id, pad.name, pad.guid);
}

// The first free pad (with a GUID when `need_guid`), else the list's first.
void claim_connected(LauncherModel* model, int p, PadList list, bool need_guid) {
    for (int i = 0; i < list.count; ++i) {
        const LauncherConnectedPad& pad = list.pads[i];
        if (need_guid && !pad.guid[0]) continue;
        if (held_by_other(model, p, pad.instance_id)) continue;
        take_pad(model, p, pad);
        return;
    }
    take_pad(model, p, list.pads[0]);
}

// With nothing connected, the first pad input.ini knows that no other
// player has taken.
void claim_known(LauncherModel* model, int p, const char* pad_file) {
    const int known = dui_psx_pad_binds_known_count(pad_file);
    for (int k = 0; k < known; ++k) {
        char guid[kLauncherPadGuidSize];
        char name[kLauncherPadNameSize];
        if (!dui_psx_pad_binds_known_at(pad_file, k, guid, sizeof guid, name, sizeof name)) continue;
        if (guid[0] && guid_taken_by_other(model, p, guid)) continue;
        launcher_model_set_source(model, p, LAUNCHER_SOURCE_GAMEPAD, 0, name, guid);
        return;
    }
}

bool pad_matches(const LauncherModel* model, int p, const LauncherConnectedPad& pad) {
    const char* guid = model->settings.GuidP[p];
    return pad.guid[0] && std::strcmp(pad.guid, guid) == 0 && !held_by_other(model, p, pad.instance_id);
}

// The live pad of player p: the one it held last frame when it is still
// there, else the first free pad with its GUID.
const LauncherConnectedPad* find_live(const LauncherModel* model, int p, PadList list) {
    const int32_t slot = model->settings.GamepadIndexP[p];
    if (slot != 0) {
        for (int i = 0; i < list.count; ++i) {
            if (list.pads[i].instance_id + 1 == slot && pad_matches(model, p, list.pads[i]))
                return &list.pads[i];
        }
    }
    for (int i = 0; i < list.count; ++i) {
        if (pad_matches(model, p, list.pads[i])) return &list.pads[i];
    }
    return nullptr;
}

void bind_live(LauncherModel* model, int p, const LauncherConnectedPad& pad) {
    model->player[p].pad_device_id = pad.instance_id;
    model->settings.GamepadIndexP[p] = pad.instance_id + 1;
}

void sync_found(LauncherModel* model, int p, const LauncherConnectedPad& pad, const char* pad_file) {
    bind_live(model, p, pad);
    const char* guid = model->settings.GuidP[p];
    char* pad_name = model->player[p].pad_name;
    if (dui_psx_pad_binds_name_is_custom(pad_file, guid)) {
        char stored[kLauncherPadNameSize];
        dui_psx_pad_binds_name(pad_file, guid, stored, sizeof stored);
        if (stored[0]) bf::copy_cut(pad_name, kLauncherPadNameSize, stored);
        return;
    }
    if (pad_name_missing(pad.name)) return;
    char live[kLauncherPadNameSize];
    bf::copy_cut(live, sizeof live, pad.name);
    if (std::strcmp(live, pad_name) == 0) return;
    bf::copy_cut(pad_name, kLauncherPadNameSize, live);
    dui_psx_pad_binds_remember(pad_file, guid, live, -1);
}

void sync_lost(LauncherModel* model, int p, const char* pad_file) {
    const char* guid = model->settings.GuidP[p];
    char* pad_name = model->player[p].pad_name;
    char stored[kLauncherPadNameSize];
    dui_psx_pad_binds_name(pad_file, guid, stored, sizeof stored);
    if (!pad_name_missing(stored)) {
        bf::copy_cut(pad_name, kLauncherPadNameSize, stored);
    } else if (pad_name_missing(pad_name)) {
        default_pad_name(guid, pad_name, kLauncherPadNameSize);
    }
    model->player[p].pad_device_id = 0;
    model->settings.GamepadIndexP[p] = 0;
}

void prepare_player(LauncherModel* model, int p, PadList list, const char* pad_file) {
    LauncherSeat s = launcher_seat(model->settings, p);
    char* pad_name = model->player[p].pad_name;
    char name[kLauncherPadNameSize];
    const int custom = dui_psx_pad_binds_name_is_custom(pad_file, s.pad_guid);
    if (custom) {
        dui_psx_pad_binds_name(pad_file, s.pad_guid, name, sizeof name);
        if (!name[0]) default_pad_name(s.pad_guid, name, sizeof name);
    } else {
        if (pad_name_missing(pad_name)) {
            default_pad_name(s.pad_guid, name, sizeof name);
        } else {
            bf::copy_cut(name, sizeof name, pad_name);
        }
        if (const LauncherConnectedPad* live = find_live(model, p, list)) {
            if (live->name[0]) bf::copy_cut(name, sizeof name, live->name);
            bf::copy_cut(pad_name, kLauncherPadNameSize, name);
            bind_live(model, p, *live);
        }
    }
    const int deadzone = s.deadzone < 0 ? 0 : s.deadzone > 100 ? 100 : s.deadzone;
    dui_psx_pad_binds_save_profile(pad_file, s.pad_guid, name, custom, deadzone);
}

}  // namespace

extern "C" {

void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherConnectedPad* pads, int count) {
    if (!psx::launcher_binds::is_profile(model, "psx")) return;
    char pad_file[kPathSize];
    psx::launcher_binds::psx_pad_file(pad_file, sizeof pad_file);
    const PadList list = pad_list(pads, count);
    int visible = launcher_model_visible_player_count(model);
    if (visible > kLauncherPlayers) visible = kLauncherPlayers;
    for (int p = 0; p < visible; ++p) {
        if (!gamepad(model, p)) continue;
        if (!model->settings.GuidP[p][0]) {
            if (list.count > 0) {
                claim_connected(model, p, list, true);
            } else {
                claim_known(model, p, pad_file);
            }
        }
        if (!model->settings.GuidP[p][0]) continue;
        const LauncherConnectedPad* live = find_live(model, p, list);
        if (live) {
            sync_found(model, p, *live, pad_file);
        } else {
            sync_lost(model, p, pad_file);
        }
    }
}

void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherConnectedPad* pads, int count) {
    if (!psx::launcher_binds::is_profile(model, "psx")) return;
    char pad_file[kPathSize];
    psx::launcher_binds::psx_pad_file(pad_file, sizeof pad_file);
    const PadList list = pad_list(pads, count);
    for (int p = 0; p < kLauncherPlayers; ++p) {
        if (!gamepad(model, p)) continue;
        if (!model->settings.GuidP[p][0] && list.count > 0) claim_connected(model, p, list, false);
        if (model->settings.GuidP[p][0]) prepare_player(model, p, list, pad_file);
    }
}

}  // extern "C"
