#pragma once
// Regional pre-launcher: a package with one executable per regional release
// of the disc names them in "regional-launch.toml"; a start with another
// region's disc hands over to that region's executable.
#include <filesystem>
#include <string>

#include "host/host_neighbours.h"

namespace QuelvaronV4::regional {

// `startup` for a given running executable.
int startup_for(const std::filesystem::path& self_path, int argc, char** argv);
// Reads the catalogue found beside `self_path` or up to three folders above
// it; fills the module state. False with the message in `error` on a bad
// catalogue; true with no profiles when there is none.
bool load_for(const std::filesystem::path& self_path, std::string* error);
// The first profile the disc belongs to, or null.
const Profile* identify(const std::filesystem::path& disc, bool require_backend);
// 0: no catalogue or this executable's disc; 1: another executable takes
// over (see handoff); -1: no match or an error.
int picked(const std::filesystem::path& disc);
// Starts the profile's executable with the disc and the passed-on arguments.
int spawn(const Profile& profile, const std::string& disc);
// Writes "europe-selection.toml" in the package root.
bool remember(const Profile& profile, const std::string& disc, std::string* error);
// The other executable `handoff` starts, chosen by `picked`.
void set_pending(const Profile* profile, const std::string& disc);
// `disc` made absolute and lexically normal.
std::string normal_absolute_disc(const std::string& disc);
// Equal paths or the same file.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The package root; empty without a catalogue.
const std::filesystem::path& package_root();

}  // namespace QuelvaronV4::regional
