// Media preparers: trusted host code that makes, from the user's own media,
// the files a package cannot ship. A package names its preparer in its
// `prepare` key; ModPackageManager::prepare_resources (declared with the
// store) calls it once for every enabled feature and records the paths it
// returns as the feature's resource selections.
//
// The registry is created on first use, so preparers may register from
// static initialisers in any order; entries are never removed. Nothing
// locks: registrations must not overlap a preparation run on another thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "mods/mod_packages/mod_package.h"
#include "mods/mod_packages/mod_package_manager.h"

namespace QuelvaronV4 {

// What one preparer call gets; built for the call and dropped after it.
struct ModPrepareContext {
    const ModPackage& package;  // the version in use
    std::string feature;
    std::filesystem::path disc_path;
    std::filesystem::path imports_dir;       // for imported and generated files
    std::filesystem::path mods_root_parent;  // the folder holding the mods root
    // The feature's active input-only resources; an optional input the user
    // left unset maps to an empty path.
    std::map<std::string, std::filesystem::path> inputs;
    ModPrepareProgress progress;  // the caller's; may be empty
};

// Fills `outputs` (resource id -> path of the file it made; empty on entry)
// and returns true, or returns false with a reason in `error` (empty on
// entry; may be left empty).
using ModMediaPreparer = std::function<bool(const ModPrepareContext& context,
                                            std::map<std::string, std::filesystem::path>& outputs,
                                            std::string& error)>;

// False for an invalid id, an empty `primary` or an id already registered
// (the first registration stays). `secondary` may be empty.
bool mod_register_media_preparer(const std::string& id, ModMediaPreparer primary, ModMediaPreparer secondary);

}  // namespace QuelvaronV4
