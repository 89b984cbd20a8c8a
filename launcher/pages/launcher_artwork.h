// Local cover artwork and folder links: the images of one game in the
// artwork folder, front cover first, and "file:" addresses of folders for
// the desktop's opener, which only ever receives addresses built here or
// web addresses. No user interface; nothing here throws.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher_artwork {

// The images (.png .jpg .jpeg .tga, at most 32 MiB, plain files only) in
// folder/key, by rank and then by the bytes of their path; empty for a key
// that is not 1..64 of [A-Za-z0-9._-] or begins with ".".
std::vector<std::filesystem::path> scan(const std::filesystem::path& folder, const std::string& key);
// 0 "front", 1 "back", 2 "disc" in the lowered file name, else 3.
int rank(const std::filesystem::path& path);

}  // namespace launcher_artwork

// true with the "file:" address of an existing folder; false with the
// reason ("No folder selected.", "The selected folder does not exist.", the
// system's message, "Invalid folder path: ...").
bool launcher_directory_url(const char* folder, std::string& url, std::string& error);
// The "file:" address of a path, percent-encoded byte by byte; no disk access.
std::string launcher_directory_path_url(const std::filesystem::path& path);

// The one way the pages open a folder or web page: http(s) addresses and
// "file:" addresses this module built pass to the opener; anything else is
// refused. False with "Could not open folder: %s" / the refusal in `error`.
bool launcher_open_url(const std::string& url, std::string& error);
// Tests replace the opener (SDL_OpenURL); null restores it.
typedef bool (*LauncherUrlOpener)(const char* url);
void launcher_set_url_opener(LauncherUrlOpener opener);
