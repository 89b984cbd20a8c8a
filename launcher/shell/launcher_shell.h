// One frame of the launcher window: header, view buttons, the body of the
// current view, the footer with its Play part, and the shell's dialogs.
// Draws with ImGui inside a frame; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/netplay/automatch_status.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

LauncherAutomatch launcher_automatch_status(const LauncherModel* model);
// "⚡ Queued M:SS" while queued, else "⚡ Automatch" (through the emoji display).
void launcher_automatch_label(const LauncherAutomatch& a, char* out, size_t size);
const char* launcher_automatch_tip(const LauncherAutomatch& a);

// The lobby view's header: "Mods: %s" (the one enabled feature), "Mods: %s
// +%d more", "Mods: vanilla match" (none), or "LOBBY" without a provider.
void launcher_lobby_mods_label(const LauncherModel* model, char* out, size_t size);
// The header's brand mark and wordmark for this run (null: none).
struct LauncherTexture;
void launcher_shell_set_header_art(const LauncherTexture* brand, const LauncherTexture* wordmark);

// No dialog opens while a mod commit job runs (`commit_running`).
void draw_ui(LauncherModel* model, const LauncherTheme& theme, float width, bool commit_running = false);
void draw_footer(LauncherModel* model, const LauncherTheme& theme);
// Why Play is disabled: the first matching reason, "" when none applies.
// Sets *headline_out to 1 when the reason is the media's own message (the
// caller shows the headline above it).
void launcher_play_disabled_reason(const LauncherModel* model, char* out, size_t size, int32_t* media_message);
