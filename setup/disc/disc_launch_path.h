// Which file a session mounts for a chosen disc image: the .cue that owns a chosen .bin, a
// saved path resolved against its folder, and the mod plan's private disc in place of the
// stock one.
#pragma once

#include <filesystem>
#include <string>

// A chosen .bin becomes the .cue that owns it; an unusable .cue its usable sibling image.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
// Empty when nothing was saved; else resolved against `base` and normalised.
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& saved,
                                                  const std::filesystem::path& base);
// The image the session actually mounts: the mod plan's private disc when there is one.
std::string session_disc_path(const std::filesystem::path& stock);
// The sentence that tells the player how the chosen file is mounted: its
// cue sheet's instead, or a fall-back from an unusable cue sheet (the disc
// path resolution's message), or, for a raw .bin or .img that no cue sheet
// lists, that its audio tracks are unknown. Empty when there is nothing to
// say.
std::string disc_launch_note(const std::filesystem::path& chosen);
