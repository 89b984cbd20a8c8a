/*
 * Opens and creates the debug server's output files below one directory. PSX_DEBUG_OUT_DIR names
 * that directory and is read on each use; when it is unset or empty, paths are relative to the
 * current directory. Client paths are checked as text before the file system is touched. Failures
 * come back as a return value plus an optional reason string that the caller does not free.
 */
#include "debug/server/debug_out_path.h"

#include "platform/plat_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace {

// Accepts relative paths without a ".." component. Whole components are compared, so "a/../b" is
// refused while "a..b/c" passes.
bool path_is_confined(const char* path) {
    if (!path || !*path || path[0] == '/') return false;
    const char* p = path;
    while (*p) {
        const char* end = std::strchr(p, '/');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int debug_out_open(const char* path, const char** error) {
    if (!path_is_confined(path)) {
        if (error) *error = kDebugPathRefused;
        return -1;
    }
    const char* root = std::getenv("PSX_DEBUG_OUT_DIR");
    int dir = AT_FDCWD;
    if (root && *root) {
        dir = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            if (error) *error = std::strerror(errno);
            return -1;
        }
    }
    // Without blocking: a FIFO under the name is refused, not waited on.
    int fd = ::openat(dir, path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    // Kept because the close below may overwrite errno.
    int saved = errno;
    if (dir != AT_FDCWD) ::close(dir);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        saved = EINVAL;
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NOFOLLOW makes a symbolic link under the final name fail with ELOOP, which is reported as
    // a refused path.
    if (fd < 0 && error) *error = saved == ELOOP ? kDebugPathRefused : std::strerror(saved);
    return fd;
}

extern "C" int debug_out_path_allowed(const char* path) {
    return path_is_confined(path) ? 1 : 0;
}

extern "C" std::FILE* debug_out_fopen(const char* path, const char** error) {
    const int fd = debug_out_open(path, error);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor, and fclose closes both.
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

extern "C" int debug_out_full_path(const char* path, char* out, size_t size) {
    if (!path_is_confined(path)) return 0;
    const char* root = std::getenv("PSX_DEBUG_OUT_DIR");
    const int n = root && *root ? std::snprintf(out, size, "%s/%s", root, path) : std::snprintf(out, size, "%s", path);
    // Truncation counts as failure: an 8-character path needs a size of at least 9 for the
    // terminator.
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

extern "C" std::FILE* debug_out_create_new(const char* dir, const char* name, const char** error) {
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0) {
        if (error) *error = kDebugPathRefused;
        return nullptr;
    }
    const char* root = dir && *dir ? dir : std::getenv("PSX_DEBUG_OUT_DIR");
    const int folder = root && *root ? ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
    // AT_FDCWD is itself negative, so it must be told apart from a failed open.
    if (folder < 0 && folder != AT_FDCWD) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    // O_EXCL makes an existing name an error, so earlier output is not overwritten.
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int saved = errno;
    if (folder != AT_FDCWD) ::close(folder);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (error) *error = std::strerror(fd >= 0 ? errno : saved);
        if (fd >= 0) ::close(fd);
    }
    return file;
}

extern "C" int debug_out_mkdirs(const char* dir, const char** error) {
    // Outlives the call because *error points into it; a later call on the same thread may replace
    // the text.
    static thread_local std::string reason;
    char full[1024];
    if (!debug_out_full_path(dir, full, sizeof full)) {
        if (error) *error = kDebugPathRefused;
        return 0;
    }
    if (plat_mkdirs(full, &reason)) return 1;
    if (error) *error = reason.c_str();
    return 0;
}
