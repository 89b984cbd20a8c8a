// The files from the player's own copies of other games that the lobby's
// mods need: which of them this machine still lacks for the room's mod plan
// (the "Mod files needed" dialog of the lobby room), and the readable
// labels of the file codes other players report. Launcher main thread; the
// room calls these every frame.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// One required file of the plan that has no usable path here.
struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string mod_name;
    DorvikLauncherCModResource resource;
};

// In plan order, then feature and resource order; one entry per resource
// label. Empty without the mod provider's resource slots or the plan slots;
// mods not installed here contribute nothing.
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* model,
                                                        const DorvikLauncherCNetplayCallbacks* callbacks);
// The "Mod files needed" dialog: opens when the missing list grows, "Later"
// keeps it closed until it grows again.
void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme& theme,
                                const DorvikLauncherCNetplayCallbacks* callbacks, bool is_host);
// The labels of "package/feature" codes separated by ";" (a member's
// missing file codes, read up to kLobbyFileCodesBytes and never past a NUL):
// the feature's required resource labels, else the feature id; each once,
// joined by ", ", at most kLobbyFileCodesBytes - 1 bytes.
constexpr size_t kLobbyFileCodesBytes = 256;
std::string lobby_files_labels(const LauncherModel* model, const char* codes);

// Tests: the dialog's remembered list and open flag forgotten.
void lobby_files_reset_for_test(void);
