// The launcher's capture hook: the frame loop hands every SDL event to
// try_capture before Dear ImGui sees it, and a pending key, mouse button,
// gamepad, chord, hotkey or camera capture takes it. Values go to the
// binding stores (keybinds.ini, input.ini, config.ini [KeyMap]) or, for
// Assist Tools shortcuts and profiles whose bindings live in the settings
// record, into the model. Launcher main thread only.
#pragma once

#include <cstdint>

struct LauncherModel;
union SDL_Event;

extern "C" {

// Non-zero when a pending capture consumed `event` (the caller drops it); 0
// when no capture is pending or the event is not one a capture takes.
int32_t try_capture(LauncherModel* model, const SDL_Event* event);

}  // extern "C"

// The pad a binding capture of the configured player listens to: its live
// pad, else the connected pad with its GUID; 0 when none is known.
uint32_t capture_player_pad(const LauncherModel* model);
// Escape presses the hook has taken since the process started (pages that
// run a sequence of captures stop on a change).
uint32_t capture_escape_count(void);

// Stick and trigger motion within this distance of the centre is no answer.
inline constexpr int32_t kCaptureAxisThreshold = 19999;
