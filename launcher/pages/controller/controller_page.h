// The dashboard's controller panel: one card per player (picture, pad type,
// input source, Configure and a status line) under the player tab strip
// (tabbed profiles) or a row of player buttons; the pad-type choosers; the
// Settings view's input block (multitap and virtual stylus switches); and
// the two labels of a gamepad binding code that the binding pages share.
// Launcher main thread only, inside an ImGui frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/pages/controller/pad_labels.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// One pad-type choice: 1 Analog ("Auto" in the PlayStation table), 2 D-Pad,
// 3 NeGcon.
struct PadModeOpt {
    int32_t mode;
    const char* label;
};

// The shell's controller pictures (loaded and freed by the frame loop).
extern LauncherTexture g_pad, g_pad_analog, g_pad_digital;

extern "C" {

void draw_player_tabs(LauncherModel* model, const LauncherTheme& theme);
// Fills at most 8 options; returns how many (1..8).
int32_t pad_mode_options(const LauncherModel* model, PadModeOpt out[8]);
void pad_mode_combo(LauncherModel* model, int32_t player, float width, bool enabled, bool show_value);
void pad_mode_selector(LauncherModel* model, const LauncherTheme& theme, int32_t player, float width);

}  // extern "C"

// The picture a player's card shows.
const LauncherTexture& controller_picture(const LauncherModel* model, int32_t player);
// A player card's caption: "PLAYER 2", or "PLAYER 1 / NETPLAY" with the
// local netplay seat for player 1 when the host offers netplay.
void controller_card_caption(const LauncherModel* model, int32_t player, char* out, size_t size);
// The untabbed panel's selected player (0-based).
int32_t controller_untabbed_player(void);
// The pad type a player's choosers show: a keyboard player of a profile
// without a pad-type table reads a stored Analog as D-Pad.
int32_t controller_shown_pad_mode(const LauncherModel* model, int32_t player);
