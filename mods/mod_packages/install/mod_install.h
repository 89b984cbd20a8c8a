// Installing a package from a ZIP archive into the store's "installed"
// folder (ModPackageManager::install_archive, declared with the store).
// Entries are extracted into a private staging folder below the mods root,
// ".staging/install-<CRC-32 of the archive, decimal>", which is published
// as installed/<id>/<version> by one rename that never replaces anything.
#pragma once

#include <cstddef>
#include <filesystem>

namespace QuelvaronV4 {

// Removes the staging folders an installation left when its process was
// killed, so that archive can be installed again. An installation in
// progress, in this process or another, holds the staging root locked and
// keeps its folder; then nothing is removed.
void mod_clean_install_staging(const std::filesystem::path& staging_root);

// Test seams for the extraction's file writes; null restores the real
// call. `write` returns false when the bytes were not all written, `close`
// false when the close reported an error (a full disk often shows only
// there).
using ModInstallWriteFn = bool (*)(int fd, const void* data, size_t size);
using ModInstallCloseFn = bool (*)(int fd);
void mod_install_set_file_seams(ModInstallWriteFn write, ModInstallCloseFn close);

}  // namespace QuelvaronV4
