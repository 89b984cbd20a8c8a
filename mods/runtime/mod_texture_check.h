// The HD texture folder check: every texture resource of a feature is
// validated and installed for its game by the texture-pack installer, and
// each folder's verdict is cached until the launcher clears the cache.
#pragma once

#include <cstddef>
#include <string>

#include "mods/mod_packages/mod_package.h"

namespace QuelvaronV4 {

// False with `error` = the first failing resource's message. Without
// `revalidate` a cached verdict stands.
bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& error,
                           bool revalidate);
// Forgets every verdict (the launcher, when a resource path changes).
void texture_install_status_clear();
// The cached verdict on one folder for one texture game id, checked first
// when there is none yet; `message` gets its text.
bool texture_install_verdict(const std::string& game_id, const std::string& folder, std::string& message);
// Checks one folder now (no cache): true with the pack folder to record in
// `target`, else false; `message` gets the outcome either way.
bool texture_folder_validate(const std::string& folder, const std::string& game_id, std::string& target,
                             std::string& message);

// Test seam: the installer called for each folder; null restores the real one.
using ModTextureInstallFn = int (*)(const char* folder, const char* game_id, char* target, size_t target_size,
                                    char* message, size_t message_size);
void texture_install_set_seam(ModTextureInstallFn installer);

}  // namespace QuelvaronV4
