// The launcher's C entry point (declared in launcher/dorvik_launcher.h) and
// the helpers of its window-size file "launcher-window.ini".
#pragma once

#include <cstddef>
#include <cstdint>

// The size in a "logical_" line's value: a decimal 200..16384 followed by
// nothing but blanks; 0 otherwise.
int32_t launcher_window_dimension(const char* text);
// "launcher-window.ini" in the folder of `settings_path` (up to its last "/"
// or "\"); false when folder and name do not fit `size` bytes.
bool launcher_window_size_path(const char* settings_path, char* out, size_t size);
// The sizes read from the file, or 1100 x 880 when either is missing or bad.
void launcher_window_size_read(const char* path, int32_t* width, int32_t* height);
// Writes the file when both sizes lie in 200..16384.
void launcher_window_size_write(const char* path, int32_t width, int32_t height);

// The folder the start-from list is anchored at: the executable's folder,
// or what tests put in its place (null restores the executable's).
void launcher_set_executable_dir(const char* dir);
