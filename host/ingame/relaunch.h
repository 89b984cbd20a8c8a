// Restarting the game process in place: the same executable with its own
// arguments plus a few extra ones (the in-game menu's quick restart), and the
// Windows command-line quoting a relaunch on that platform needs, kept as
// pure functions.
#pragma once

#include <cstddef>

extern "C" {

// The quoted form of one argument (null reads as empty) written into buf
// (cap bytes, always terminated when cap > 0); returns its full length
// without the terminator, whether or not it fitted. A null buf only measures.
size_t psx_win_cmdline_quote(const char* arg, char* buf, size_t cap);
// The quoted arguments joined by single spaces, newly allocated (free());
// argc <= 0 gives an empty text; null when allocation fails.
char* psx_win_cmdline_join(int argc, const char* const* argv);

// Replaces the process by a new run of its own executable with argv[0..argc)
// followed by the extra arguments (none when extra is null or extra_count
// negative) and the current environment. Returns only when nothing started
// (errno tells why).
void psx_relaunch_self_with(int argc, const char* const* argv, const char* const* extra, int extra_count);
void psx_relaunch_self(int argc, const char* const* argv);
// The same with the variables named in `cleared` (null-terminated list, may
// be null) set to empty in the new process's environment only.
void psx_relaunch_self_env(int argc, const char* const* argv, const char* const* extra, int extra_count,
                           const char* const* cleared);

}  // extern "C"
