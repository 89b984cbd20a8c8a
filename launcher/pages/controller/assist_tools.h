// Assist Tools: the launcher's Assist Tools view (the switch, the host's
// description, the fast-forward speed and the shortcut table), the assist
// card of the controller configuration page with the fast-forward settings,
// and the hints around the shortcut table. Each shortcut has a key and a
// pad code; the capture hook fills them. Launcher main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

extern "C" {

// The Assist Tools view (view 5).
void draw_assist_tools(LauncherModel* model, const LauncherTheme* theme);
// The configuration page's assist card for player index `player`; false
// when there is nothing to show (no shortcuts or no names).
bool cfg_card_assist(LauncherModel* model, const LauncherTheme* theme, int32_t player);
void draw_controller_assist_shortcuts(LauncherModel* model, const LauncherTheme* theme);
// Whether the shortcut table has its Controller column: always for other
// profiles; for the PlayStation profile only while player 1 plays on a
// connected gamepad.
bool assist_pad_column_available(const LauncherModel* model);
// The muted line telling single-button shortcuts need Select held, when a
// PlayStation shortcut is a single button or axis.
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme* theme);

}  // extern "C"

// The fast-forward units for a speed typed or slid as `value` (times normal
// speed), clamped to the host's range; -1 for a value that is not finite.
int32_t assist_speed_units(const LauncherModel* model, double value);
// The text of shortcut `index`'s pad button: the pad code's label, with
// "select + " before a single button or axis of the PlayStation profile.
void assist_pad_text(const LauncherModel* model, int32_t index, char* out, size_t size);
