// The package store: the catalogue of package versions below the mods root
// and the user's choices about them.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_packages/mod_package.h"

namespace QuelvaronV4 {

class ModPackageManager {
  public:
    // Reads one manifest.toml into `package` in one pass, after resetting it
    // to a fresh record. On failure `error` (when given) receives the
    // manifest path, ": " and the first failing check's message, and the
    // record is to be discarded; on success `error` is left alone.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& package, std::string* error);
};

}  // namespace QuelvaronV4
