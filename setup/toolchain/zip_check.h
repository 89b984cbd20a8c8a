// Checks that keep an unpacked toolchain archive inside its staging folder.
#pragma once

#include <string>

// Reads the archive's central directory: true when no member name is
// absolute, carries a drive prefix or a ".." part. false with the first
// offending name, or the reason the directory could not be read, in *bad.
bool zip_members_stay_inside(const std::string& zip, std::string* bad);
// After unpacking: true when every link under `root` leads to a place
// inside it; false with the first that does not in *bad.
bool tree_links_stay_inside(const std::string& root, std::string* bad);
