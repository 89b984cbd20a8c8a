// The mod files a lobby's mod plan needs from this machine, the "Mod files
// needed" dialog, and the labels of the file codes other players report.
// Launcher main thread.
#pragma once

#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// One required resource of the lobby's mods that this machine lacks.
struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string mod_name;
    DorvikLauncherCModResource resource;
};

std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* model,
                                                        const DorvikLauncherCNetplayCallbacks* callbacks);
void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme& theme,
                                const DorvikLauncherCNetplayCallbacks* callbacks, bool is_host);
// The labels of "package/feature" codes separated by ";", joined by ", ".
std::string lobby_files_labels(const LauncherModel* model, const char* codes);
