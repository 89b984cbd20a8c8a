// Turns the user's chosen disc file into the image to mount and the file holding the data track.
#pragma once

#include <filesystem>
#include <string>

namespace QuelvaronV4 {

struct CueSheet;

struct DiscPathResolution {
    std::filesystem::path requested;
    std::filesystem::path mount_path;
    std::filesystem::path data_path;
    bool via_cue = false;
    bool redirected_to_cue = false;
    bool cue_fallback = false;
    std::string message;  // one sentence for the user, empty when there is nothing to say
};

// Never fails: problems show as an unchanged mount_path with a message.
DiscPathResolution resolve_disc_path(const std::filesystem::path& path);
// The same; when the image mounts through a cue sheet (via_cue), `*mount_sheet` receives that
// sheet as it was parsed, so the mount need not read it again.
DiscPathResolution resolve_disc_path(const std::filesystem::path& path, CueSheet* mount_sheet);

// One text per disc image whatever way its path is written: absolute, lexically normal ("\\"
// counts as "/"), without the extension, upper-cased (ASCII letters only). A .cue and the .bin
// beside it with the same name share a key. Empty for an empty path.
std::string disc_path_key(const std::filesystem::path& path);

}  // namespace QuelvaronV4
