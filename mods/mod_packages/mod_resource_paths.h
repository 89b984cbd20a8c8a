// Which path stands for a feature resource: the user's choice, a default
// shipped in the package (only when it exists with the right kind and stays
// inside the package folder) or a default generated at run time. The store's
// own queries over them are declared with the store.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_packages/mod_package.h"
#include "mods/mod_packages/mod_selection.h"

namespace QuelvaronV4 {

// Empty for an unknown or legacy feature. File names are bytes here, so a
// user path that is not valid UTF-8 is used byte for byte.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature, const std::string& resource,
                                              const std::filesystem::path& generated_default);
// The package folder joined with `default` ("\" read as "/"), when it is a
// folder (formats "directory", "folder") or a regular file as required and
// stays inside the package folder after links; else empty.
std::filesystem::path package_default_path(const ModPackage& package, const ModResource& resource);

}  // namespace QuelvaronV4
