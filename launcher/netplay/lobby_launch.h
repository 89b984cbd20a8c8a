// What the netplay pages do every frame while the host offers netplay: the
// lobby's last error turned into page state and a readable line, a pending
// match start taken over (the mods for netplay applied, the launch record
// copied, the window ended with Play), and the player's block list kept on
// the lobby server. Launcher main thread.
#pragma once

#include <cstdint>

#include "launcher/dorvik_launcher.h"

struct LauncherModel;

extern "C" {
void np_ingest_last_error(LauncherModel* model, const DorvikLauncherCNetplayCallbacks* callbacks);
void np_try_launch(LauncherModel* model);
void np_push_blocks(LauncherModel* model);
}

// The readable line of a lobby error code other than the two that reopen a
// dialog; `out` holds the status line (160 bytes). Relay codes follow
// `via_ice`; "cooldown" uses the automatch text (may be null).
void np_lobby_error_text(const char* code, int32_t via_ice, const char* automatch_error, char* out, size_t size);

// Tests: the clock a refused mod commit waits on (seconds), null for the
// steady clock; and the push state forgotten.
void np_lobby_set_clock(double (*now)(void));
void np_lobby_reset_for_test(void);
