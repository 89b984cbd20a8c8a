// The controller configuration page: the row of player buttons and, for
// the configured player, the source card (input source, the gamepad's name
// and profile, deadzone and the PlayStation controller options) beside the
// binding, assist and accessory cards; and the source list every source
// combo of the controller pages opens. Launcher main thread only, inside an
// ImGui frame.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// One gamepad of a source list.
struct CfgPadEntry {
    char guid[40];
    char name[64];
    int32_t instance;
    bool connected;
};

// Source list forms.
enum : int32_t {
    SOURCE_LIST_PLAYER = 0,   // the player's own list
    SOURCE_LIST_PRIMARY = 1,  // player 1 with keyboard-and-mouse pairing
    SOURCE_LIST_PAD_SEAT = 2, // the pad seat of a pairing (no pointer sources)
};

extern "C" {

void cfg_card_source(LauncherModel* model, const LauncherTheme& theme, int32_t player);
void draw_psx_pad_options(LauncherModel* model, int32_t player);
// The entries of an open source combo.
void draw_source_selectables(LauncherModel* model, int32_t player, int32_t mode);

}  // extern "C"

// The gamepads a player's list offers this frame (at most 32); the count.
int32_t cfg_pad_entries(const LauncherModel* model, int32_t player, CfgPadEntry out[32]);
// True when the two-column layout draws for this width.
bool cfg_two_columns(const LauncherModel* model, float width);
