#include "host/atomic_write.h"
#include "platform/plat_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

bool fail(std::string* error_text, const char* text) {
    if (error_text) *error_text = text;
    return false;
}

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The content must be on disk before the rename makes it the file, or a
// power loss could leave an empty file under the destination's name.
bool write_temporary(const std::string& tmp, std::string_view bytes) {
    // O_NOFOLLOW: a link planted under the temporary name must not redirect
    // the write to some other file.
    const int fd = plat_open_regular(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes) && fsync(fd) == 0;
    // close() is where some filesystems report a failed write-back.
    ok = close(fd) == 0 && ok;
    return ok;
}

// The rename itself lives in the folder: it survives a power loss only once
// the folder is flushed too.
bool sync_folder(const std::filesystem::path& destination) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

namespace psx {

std::filesystem::path atomic_write_temp_path(const std::filesystem::path& destination) {
    return std::filesystem::path(destination.string() + "." + std::to_string(getpid()) + ".tmp");
}

bool atomic_write_file(const std::filesystem::path& destination, std::string_view bytes,
                       std::string* error_text) {
    if (destination.empty() || !destination.has_filename())
        return fail(error_text, "destination has no filename");
    const std::string tmp = atomic_write_temp_path(destination).string();
    if (!write_temporary(tmp, bytes)) {
        unlink(tmp.c_str());
        return fail(error_text, "temporary write failed");
    }
    if (rename(tmp.c_str(), destination.c_str()) != 0) {
        unlink(tmp.c_str());
        return fail(error_text, "atomic replace failed");
    }
    // Not durable yet, so not reported as done.
    if (!sync_folder(destination)) return fail(error_text, "atomic replace failed");
    return true;
}

}  // namespace psx
