// Play: commits the player's mod choices (synchronously, or on the shell's
// commit job for a provider that prepares in the background), applies a
// ROM patch and rechecks the BIOS before the window closes for the game.
// Every provider failure, and any exception a provider throws, ends on the
// model's mod_status line. Launcher main thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

extern "C" {
// The provider's last error, else "The mod operation failed.", on mod_status.
void mod_note_error(LauncherModel* model);
}
