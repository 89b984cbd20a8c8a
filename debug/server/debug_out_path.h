// The one way debug commands open files for writing: relative paths only, no
// ".." component, under the current folder (or PSX_DEBUG_OUT_DIR), never
// through a symbolic link at the target.
#pragma once

#include <cstddef>
#include <cstdio>

extern "C" {

// One object with one address in every unit (callers compare the pointer;
// a pointer constant would fold to each unit's own copy of the text, which
// the sanitizer builds do not merge).
inline constexpr char kDebugPathRefused[] = "path not allowed";

// Opens `path` for writing (created or truncated, mode 0644). Returns the file
// descriptor, or -1 with `error` (may be null) set to kDebugPathRefused or
// the system's reason.
int debug_out_open(const char* path, const char** error);
// debug_out_open as a stream for writing; null with `error` set as there.
std::FILE* debug_out_fopen(const char* path, const char** error);
// The full name of a confined `path` under the output root (PSX_DEBUG_OUT_DIR
// or the current folder) in `out`; 0 when the path is refused or too long.
int debug_out_full_path(const char* path, char* out, size_t size);
// Creates the confined folder `dir` and its parents under the output root
// without a shell; 0 with `error` set (kDebugPathRefused or the reason).
int debug_out_mkdirs(const char* dir, const char** error);
// Creates the new file `name` (one plain component, no folder part) for
// writing in the folder `dir`, or under the output root when `dir` is null or
// empty: never over an existing file and never through a symbolic link.
// Null with `error` set (kDebugPathRefused, or the system's reason such as
// "File exists").
std::FILE* debug_out_create_new(const char* dir, const char* name, const char** error);
// 1 when `path` passes the rules debug_out_open checks before it opens
// (relative, no ".." component); nothing is created.
int debug_out_path_allowed(const char* path);

}  // extern "C"
