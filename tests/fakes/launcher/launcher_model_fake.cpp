// The launcher model's source setter and tab count, as the binding tests
// need them until the launcher exists.
#include <cstring>

#include "host/input/launcher_stand_ins.h"

namespace {

// Null text counts as empty, and long text is cut to fit with its terminator: "Gamepad" into 4
// bytes gives "Gam". `size` must be at least 1, because size - 1 would wrap at 0.
void copy_text(char* out, size_t size, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    const size_t keep = n < size - 1 ? n : size - 1;
    if (keep) std::memcpy(out, text, keep);
    out[keep] = '\0';
}

}  // namespace

extern "C" {

int launcher_model_set_source(LauncherModel* model, int player, int kind, int32_t id, const char* name,
                              const char* guid) {
    if (!model) return 0;
    // Out-of-range players are clamped, not refused: -1 edits the first player and anything too
    // high edits the last.
    player = player < 0 ? 0 : player >= kLauncherPlayers ? kLauncherPlayers - 1 : player;
    LauncherPlayerSettings& s = model->settings.player[player];
    LauncherPlayerView& v = model->player[player];
    if (kind == LAUNCHER_SOURCE_GAMEPAD) {
        s.source = LAUNCHER_SOURCE_GAMEPAD;
        v.pad_device_id = id;
        // Slots count from 1, so device id 0 becomes slot 1 and 0 is left to mean no pad, as
        // written below for other sources.
        s.pad_slot = id + 1;
        copy_text(v.pad_name, sizeof v.pad_name, name ? name : "Gamepad");
        copy_text(s.pad_guid, sizeof s.pad_guid, guid);
        return 1;
    }
    s.source = kind < 0                        ? LAUNCHER_SOURCE_NONE
               : kind > LAUNCHER_SOURCE_GUNCON ? LAUNCHER_SOURCE_GUNCON
                                               : kind;
    v.pad_device_id = 0;
    s.pad_slot = 0;
    v.pad_name[0] = '\0';
    s.pad_guid[0] = '\0';
    return 1;
}

int launcher_model_visible_player_count(const LauncherModel* model) {
    if (!model) return 1;
    int n = model->player_count < 1                  ? 1
            : model->player_count > kLauncherPlayers ? kLauncherPlayers
                                                     : model->player_count;
    const bool psx = model->profile_id && std::strcmp(model->profile_id, "psx") == 0;
    // Without a multitap the "psx" profile shows at most two players: a count of 4 gives 2, or 4
    // with the multitap on. A null profile id is not limited.
    if (psx && n > 2 && !model->multitap) n = 2;
    return n;
}

}  // extern "C"
