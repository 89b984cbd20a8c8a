// The launcher's mods pages read and change the mod catalogue only through
// this table: packages, versions, features, options, choices, resources and
// diagnostics into the launcher's fixed records, and the player's changes,
// each saved to state.toml and followed by a fresh offered plan.
#pragma once

#include "launcher/dorvik_launcher.h"

#include <filesystem>
#include <string>

namespace QuelvaronV4 {
// The process's table (slot 30 follows mod_runtime_set_hide_hidden_features).
const DorvikLauncherCModProvider* mod_runtime_launcher_provider();
// An installation's refusal as the player reads it: the archive's file name,
// the store's message with the installation's own folder taken out of it
// (below mods_root/.staging), and what to change in the archive.
std::string mod_install_refusal(const std::filesystem::path& archive, const std::filesystem::path& mods_root,
                                const std::string& message);
}  // namespace QuelvaronV4

extern "C" {
// The pause menu's changes: the same as the table's feature slots.
void psx_mod_feature_enable(const char* package, const char* feature, int on);
void psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
}
