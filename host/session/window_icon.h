// The program's icon ("quelvaron.png" shipped beside the executable) on the
// game window.
#pragma once

#include <filesystem>
#include <string>

struct SDL_Window;

// The icon file for an installation rooted at `base`: "assets/quelvaron.png",
// then "quelvaron.png", then "../assets/quelvaron.png"; "" when none is a
// regular file.
std::string window_icon_find(const std::filesystem::path& base);

extern "C" {
// The icon path, searched once per process and cached; "" when none.
const char* psx_window_icon_path(const char* argv0);
// Sets the window's icon; silently nothing when there is no window or no
// readable, decodable icon.
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
}
