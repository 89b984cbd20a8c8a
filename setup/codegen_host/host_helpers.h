// The setup host's toolbox for narrow UTF-8 paths in fixed buffers, one-line
// files and short-lived child processes. A result that does not fit its
// buffer is never cut: the operation fails and the value counts as absent.
// Splits and joins take both "/" and "\\" as separators; joins insert "/".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/plat_process.h"

// How long capture_cmd_first_line lets a child run once it has been asked.
inline constexpr int32_t kCaptureWaitMs = 8000;

// left, "/" unless left is empty or ends in a separator, then right.
// 1 when the result fits in capacity - 1 characters; out is emptied
// otherwise. out may be left itself.
int join_path(char* out, size_t capacity, const char* left, const char* right);
// The parent: trailing separators, the last name and the separators before
// it removed; "." when nothing is left. 0 when it does not fit.
int dirname_copy(char* out, size_t capacity, const char* path);
// Creates the folder and every missing parent; 1 when it is a folder
// afterwards. Paths of 1,400 characters or more fail at once.
int mkdir_p(const char* path);
// 1 when `path` is `dir` or lies inside it, both made absolute. Case and
// separators are compared as the file system sees them ("/" only), since
// this is a guard.
int path_is_under_dir(const char* path, const char* dir);
// 1 when both name the same path once made absolute.
int host_paths_same_file(const char* a, const char* b);
// One entry of a search-path list (`length` characters) against a folder:
// trailing separators ignored on both sides (a single character stays) and
// "/" equal to "\\".
int path_entry_is(const char* entry, size_t length, const char* dir);

// First line without trailing tab, line feed, carriage return and space.
// 0 when the file is missing or empty, the line is blank, or it is longer
// than size - 1 characters.
int read_line_file(const char* path, char* buf, size_t size);
// The same into a 256-byte buffer; out is emptied on failure.
int read_first_line(const char* path, char out[256]);
// `text` and "\n", replacing the file; the file is deleted when text is null
// or empty. Nothing for an empty path; a write that fails says why on
// standard error.
void write_line_file(const char* path, const char* text);
// The absolute path of the first regular file among `path`, the project
// root joined with it and the product's folder joined with it (the last two
// for a relative path only). out holds 1,100 bytes; empty on failure.
int absolutize_existing_file(char out[1100], const char* path);

// Runs argv to its end in a process group of its own, with `env` (the
// host's child environment when null); each output line goes to `on_line`
// when given; an empty cwd keeps ours. The exit code, or -1 when it did not
// start.
int32_t host_run(const std::vector<std::string>& argv, plat_spawn_options options,
                 const std::function<void(const std::string&)>& on_line,
                 const std::vector<std::string>* env = nullptr, const std::string& cwd = std::string());

// Starts argv with the host's child environment, forwards its output to ours
// and waits without a limit. 1 when it started, with its exit code.
int run_cmdline_wait(const std::vector<std::string>& argv, int32_t* exit_code);
// The child's first output line without carriage returns (out holds 1,100
// bytes). The child gets at most kCaptureWaitMs in all; one still running
// then is killed with its process group. 1 when the line is not empty and
// fits.
int capture_cmd_first_line(const std::vector<std::string>& argv, char out[1100]);

// Ends `text` before a UTF-8 character that a cut left incomplete.
extern "C" void psx_text_drop_cut_character(char* text);

// Small shared pieces.
int host_copy_fit(char* out, size_t size, const std::string& text);  // 0 and out emptied when it does not fit
bool host_is_file(const std::string& path);                          // regular file (links followed)
bool host_is_dir(const std::string& path);                           // folder (links followed)
bool host_exists(const std::string& path);                           // anything, a dangling link included
bool host_is_link(const std::string& path);                          // a symbolic link itself
bool host_is_separator(char c);
std::string host_join(const std::string& left, const std::string& right);
std::string host_parent(const std::string& path);  // dirname_copy's rule without a limit
std::string host_last_name(const std::string& path);
