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
