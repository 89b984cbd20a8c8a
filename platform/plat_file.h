#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Writes `size` bytes as the new content of `path` such that a reader, or a
// crash or power loss, only ever sees the old file or the complete new one.
// The file gets exactly `mode` (the umask does not apply): a 0600 file holds
// something private and a 0755 one must run. On failure before the swap the
// old file is untouched and no temporary is left. The one failure after the
// swap is a failed sync of the folder: the new content is in place but may
// not survive a power loss; err says so.
bool plat_atomic_replace(const std::string& path, const void* data, size_t size, uint32_t mode,
                         std::string* err);

// A new temporary beside `path` for a writer that renames it into place:
// ".<name>.tmp-<pid>-<n>" in the same folder, created exclusively with
// exactly `mode`, opened for writing. Temporaries of the same name that a
// writer killed in the middle left behind (their process no longer runs)
// are removed first. Returns the descriptor and the name, or -1 with errno.
int plat_create_temp_beside(const std::string& path, uint32_t mode, std::string* tmp_path);

// Syncs the folder holding `path`, so a rename into it survives a crash.
bool plat_sync_folder_of(const std::string& path);

// Removes the temporaries of `path` that writers killed in the middle left
// beside it (both ".<name>.tmp-<pid>-<n>" and "<name>.<pid>.tmp", whose
// process no longer runs), for a reader at start-up: the writers remove
// them too, but a file may be read for many runs before it is written.
void plat_remove_stale_temps_of(const std::string& path);
// The same for every file of `dir` whose name ends in `suffix` (".psxrpl"),
// for files whose names change with each write: ".<any><suffix>.tmp-<pid>-<n>".
void plat_remove_stale_temps_ending(const std::string& dir, const std::string& suffix);

enum plat_move_status : int32_t {
    PLAT_MOVE_OK = 0,
    PLAT_MOVE_EXISTS = 1,  // `to` already exists; nothing was changed
    PLAT_MOVE_ERROR = 2,
};
// Renames `from` to `to` only if `to` does not exist, with no window in which
// another writer's file could be overwritten. Same filesystem only. Folders
// move too. `sys_error`, when given, receives the errno of a failure (0 on
// success) for callers whose message depends on why the move was refused.
int32_t plat_move_noreplace(const std::string& from, const std::string& to, std::string* err,
                            int32_t* sys_error = nullptr);

// Renames `from` over `to` (replacing it), then syncs the folder holding
// `to` so the rename survives a crash. The caller syncs the file's content
// first. Same filesystem only.
bool plat_move_replace_synced(const std::string& from, const std::string& to, std::string* err);
// Names (not paths) of the entries of `dir` whose names match the shell
// pattern (fnmatch), sorted; false when the folder cannot be read.
bool plat_list_dir(const std::string& dir, const std::string& pattern, std::vector<std::string>* names);
// Absolute path of the running executable, and the folder holding it (where
// the runtime looks for the files it ships with).
bool plat_executable_path(std::string* out, std::string* err);
bool plat_executable_dir(std::string* out, std::string* err);
// The running executable's build id (the linker's note, as lower-case hex),
// which tells two builds of the same size apart; false when it has none.
bool plat_executable_build_id(std::string* out);

bool plat_path_is_absolute(const std::string& path);

// Why a write of `path` fails, as the file system answers it: the folder is
// missing, not a folder, or refuses writes (a read-only file system, another
// user's folder), or the file refuses them; `fallback` when nothing of that
// holds (the write failed on its way, e.g. a full disk).
std::string plat_write_refusal(const std::string& path, const std::string& fallback);

namespace QuelvaronV4 {

// Absolute on this host: a leading "/".
bool host_path_is_absolute(const std::filesystem::path& path);
// The path itself when absolute, else made absolute against the current
// folder; failure is reported through `ec`.
std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& ec);
// `path` when absolute, else `base` / `path`, made absolute. When the current
// folder cannot be determined the joined path is returned as it is.
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace QuelvaronV4

// Creates the folder and any missing parents (no shell); true when it exists
// afterwards.
bool plat_mkdirs(const std::string& path, std::string* err);

// Creates `path` for writing (binary, owner read and write) only when no
// file of that name exists yet; null with errno EEXIST when one does.
std::FILE* plat_fopen_exclusive(const std::string& path);

// Whole regular file, read until end of file (sizes reported for /proc files
// are not to be trusted); a FIFO or device is refused without blocking.
bool plat_read_file(const std::string& path, std::vector<uint8_t>* out, std::string* err);

enum plat_lock_status : int32_t {
    PLAT_LOCK_HELD = 1,   // this process now holds the lock
    PLAT_LOCK_BUSY = 0,   // another process holds it
    PLAT_LOCK_ERROR = -1, // the file could not be opened or locked
};
// Takes an exclusive lock on `path` (created empty when missing) that lasts
// until the process ends; the descriptor is kept open on purpose and never
// handed back. The file is never removed: removing and re-creating it would
// let two processes each lock their own copy. When the holder dies, even
// killed, the system releases the lock and the file stays behind, free.
int32_t plat_lock_file_for_process(const std::string& path);

// Opens `path` for reading only when it names a regular file. The open does
// not block, so a FIFO or a device node is refused instead of hanging, and the
// type is checked on the opened descriptor, so nothing can be swapped in
// between. Returns the descriptor (the caller closes it) and its size, or -1
// with a one-line reason in `err` ("not a regular file", "No such file ...")
// and errno set (EISDIR or EINVAL for what is not a regular file).
int plat_open_regular_file(const std::string& path, uint64_t* size, std::string* err);

// open(2) of a regular file only, for any access (`flags` as open takes them;
// O_CLOEXEC is added): the open does not block, so a FIFO, device or folder
// under the name is refused instead of hanging (errno EINVAL, EISDIR, or
// ENXIO for a FIFO opened for writing that nobody reads), and the type is
// checked on the opened descriptor. A file the call creates is regular.
// Returns the descriptor (the caller closes it), or -1 with a one-line
// reason in `err`.
int plat_open_regular(const std::string& path, int flags, uint32_t mode, std::string* err = nullptr);

// fopen(path, mode) through plat_open_regular: "r", "w" or "a", with "+",
// "b", "x" (exclusive creation) and "e" as fopen takes them. Null with errno
// set when the mode is unknown or the name is not a regular file.
std::FILE* plat_fopen_regular_mode(const std::string& path, const char* mode);
// The same for a C string; a null path gives null (errno EINVAL).
std::FILE* plat_fopen_regular_mode(const char* path, const char* mode);

// fopen(path, "rb") of a regular file only, for readers that stream: a FIFO,
// device or folder gives null with errno EINVAL or EISDIR instead of
// blocking. The caller closes the stream.
std::FILE* plat_fopen_regular(const std::string& path);
std::FILE* plat_fopen_regular(const char* path);

// Reads exactly `length` bytes at `offset` (retrying short reads and
// interruptions); false when the file ends first or a read fails.
bool plat_read_exact(int fd, uint64_t offset, void* out, size_t length);

// Whole content of a regular file no larger than `max_bytes`, read only as far
// as its size. A folder, FIFO or device, a larger file or a short read is
// refused with a one-line reason in `err`; `out` is then empty and errno says
// which: EISDIR or EINVAL (not a regular file), EFBIG (larger than
// `max_bytes`), EIO (came up short), else the open's own error.
bool plat_read_regular_file(const std::string& path, uint64_t max_bytes, std::string* out, std::string* err);

// The user's private runtime folder for this program: "$XDG_RUNTIME_DIR/quelvaron"
// (created 0700), or without XDG_RUNTIME_DIR "/tmp/quelvaron-<uid>" (created
// 0700). Either must end up a real folder owned by the user with mode 0700;
// false otherwise.
bool plat_runtime_dir(std::string* out);

namespace psx {

// Whole-file replacement that a crash or power loss can only leave as the old
// file or the complete new one. Writes `bytes` to "<destination>.<pid>.tmp"
// beside it, flushes it to disk and renames it over `destination`. On failure
// the old file is untouched, no temporary is left, and *error_text (when
// given) is "destination has no filename", or "temporary write failed" or
// "atomic replace failed" followed by ": " and the system's reason ("No
// space left on device"). The destination's folder must already exist.
// Temporaries of the destination that killed writers left are removed first.
bool atomic_write_file(const std::filesystem::path& destination, std::string_view bytes,
                       std::string* error_text);

// The temporary name atomic_write_file uses in this process.
std::filesystem::path atomic_write_temp_path(const std::filesystem::path& destination);

}  // namespace psx
