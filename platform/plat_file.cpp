/*
 * Gives the program its file operations on Linux: whole-file replacement, locks, opening of
 * regular files only, and lookup of the executable and its folders. The atomic writers fill a
 * temporary in the target's own folder, sync it, rename it over the target and sync the folder
 * last; that order is what makes the result survive a crash. Temporary names carry the writer's
 * process id, so a later call can tell a dead writer's leftovers from a file still being written.
 * Most readers go through plat_open_regular, which checks the type of what it opened. Failures
 * largely travel as errno, so many cleanup paths save it before calling close or unlink.
 */
#include "platform/plat_file.h"

#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <elf.h>
#include <fnmatch.h>
#include <link.h>
#include <stdio.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The error number arrives as a value, so building the text here cannot change which reason is
// reported. A null err drops the message.
void set_error(std::string* err, const std::string& what, int e) {
    if (err) *err = what + ": " + std::strerror(e);
}

// Only whole mebibytes are shortened: 67108864 gives "64 MiB", while 1500000 stays "1500000 bytes"
// and 0 gives "0 bytes".
std::string size_text(uint64_t bytes) {
    constexpr uint64_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The result can be opened as a folder even when the path names none: "a.sav" gives ".", "/a.sav"
// gives "/", and "saves/a.sav" gives "saves".
std::string parent_dir(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        // An interrupted call wrote nothing, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of zero sets no errno; EIO gives callers a reason to report instead of a
            // stale one.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The process id in the digits at `p` when they run to `end` (a text that
// must follow them), else 0.
pid_t pid_before(const char* p, const char* end) {
    long pid = 0;
    int digits = 0;
    // At most ten digits are taken. An eleventh stays at p and makes the comparison with end fail,
    // so "4711.tmp" gives 4711 for the end ".tmp", but "4711.tmp2" and ".tmp" give 0.
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || std::strcmp(p, end) != 0) return 0;
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// The writer's process id in a temporary's name ".<base>.tmp-<pid>-<n>", or
// 0 when the name is not one of `prefix` (".<base>.tmp-").
pid_t temp_owner(const char* name, const std::string& prefix) {
    // The match also proves that name is at least as long as the prefix, which keeps the pointer
    // formed next inside the string.
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* p = name + prefix.size();
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    // A dash and at least one counter digit must follow the process id: with the prefix
    // ".a.sav.tmp-", the name ".a.sav.tmp-812-3" belongs to 812 and ".a.sav.tmp-812-" to nobody.
    if (digits == 0 || *p != '-' || p[1] < '0' || p[1] > '9') return 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) {
    }
    // The counter must run to the end of the name, so ".a.sav.tmp-812-3x" is not taken for a
    // temporary and will not be removed.
    return *p == 0 && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// The writer of "<base>.<pid>.tmp" (psx::atomic_write_file's temporary), or 0.
pid_t pid_temp_owner(const char* name, const std::string& base) {
    // The order of the two tests matters: name may be indexed at base.size() only after the
    // comparison has shown that it is that long. For the base "a.sav", "a.sav.812.tmp" gives 812.
    if (std::strncmp(name, base.c_str(), base.size()) != 0 || name[base.size()] != '.') return 0;
    return pid_before(name + base.size() + 1, ".tmp");
}

// The writer of ".<any>.tmp-<pid>-<n>" whose <any> ends in `suffix`, or 0.
pid_t suffix_temp_owner(const char* name, const std::string& suffix) {
    if (name[0] != '.') return 0;
    const char* mark = std::strstr(name, ".tmp-");
    // Moves on to the last ".tmp-", because the file's own name may contain that text too.
    for (const char* next = mark; next; next = std::strstr(next + 1, ".tmp-")) mark = next;
    // The leading dot and the suffix must both fit before the mark, or the step back by
    // suffix.size() would leave the string. In ".run.psxrpl.tmp-812-0" the mark is at 11 and
    // ".psxrpl" needs at least 8.
    if (!mark || static_cast<size_t>(mark - name) < suffix.size() + 1) return 0;
    if (std::strncmp(mark - suffix.size(), suffix.c_str(), suffix.size()) != 0) return 0;
    // The 5 takes in ".tmp-" itself, so temp_owner starts reading right at the process id.
    const std::string prefix(name, static_cast<size_t>(mark - name) + 5);
    return temp_owner(name, prefix);
}

// Signal 0 delivers nothing and only asks whether the process exists. Just ESRCH counts as gone:
// EPERM means it runs under another user. Owner 0 has to be ruled out first, because kill would
// take it as the caller's process group. An id since reused by another process merely keeps the
// leftover for a later pass.
bool writer_gone(pid_t owner) {
    return owner != 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH;
}

// Temporaries in `dir` whose writer no longer runs (killed in the middle of
// a write): removed. Those of this process and of any process still running
// are left to their writers; only regular files are ever removed.
template <typename Owner>
void remove_dead_writers_temps(const std::string& dir, Owner owner_of) {
    // Cleaning is best effort: a folder that cannot be opened is passed over without a report.
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        if (!writer_gone(owner_of(e->d_name))) continue;
        struct stat st {};
        // The entry itself is examined, not what a link points to, so a symbolic link with a
        // fitting name stays.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // Working relative to the open folder keeps the check and the removal in the same folder
        // even if its path is renamed meanwhile. The result is ignored, since another process may
        // have removed the entry first.
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// "saves/a.sav" gives "a.sav"; a path ending in a slash gives an empty name.
std::string base_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void remove_stale_temps(const std::string& dir, const std::string& base) {
    const std::string prefix = "." + base + ".tmp-";
    remove_dead_writers_temps(dir, [&](const char* name) { return temp_owner(name, prefix); });
}

// Hidden, and unique per process and call, so concurrent writers of the same
// target never share a temporary; what killed writers left is removed first.
int create_temp_beside(const std::string& path, uint32_t mode, std::string* tmp_path) {
    // Shared by all threads and targets of the process, so two calls get different numbers even
    // for the same path.
    static std::atomic<uint32_t> counter{0};
    const std::string dir = parent_dir(path);
    const std::string base = base_name_of(path);
    remove_stale_temps(dir, base);
    // A name can already be taken when an earlier process with the same id left it behind, because
    // the cleanup spares files carrying the current id. The next number is then tried; other
    // errors return at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        *tmp_path = dir + "/." + base + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        // O_EXCL refuses any existing name, links included. The umask still trims the mode here,
        // which is why both callers follow with fchmod.
        int fd = open(tmp_path->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool sync_dir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some filesystems cannot sync a folder at all; that is not a failure of ours.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    // close may change errno, and callers read it to explain a false result.
    const int e = errno;
    close(fd);
    errno = e;
    return ok;
}

}  // namespace

int plat_create_temp_beside(const std::string& path, uint32_t mode, std::string* tmp_path) {
    const int fd = create_temp_beside(path, mode, tmp_path);
    // A file with the wrong mode is not handed out: it is closed and removed, and errno is put
    // back to the reason fchmod gave.
    if (fd >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int e = errno;
        close(fd);
        unlink(tmp_path->c_str());
        errno = e;
        return -1;
    }
    return fd;
}

bool plat_sync_folder_of(const std::string& path) {
    return sync_dir(parent_dir(path));
}

// Walks the folder twice, once for each naming scheme: the hidden one of create_temp_beside and
// the one of psx::atomic_write_temp_path.
void plat_remove_stale_temps_of(const std::string& path) {
    const std::string dir = parent_dir(path);
    const std::string base = base_name_of(path);
    remove_stale_temps(dir, base);
    remove_dead_writers_temps(dir, [&](const char* name) { return pid_temp_owner(name, base); });
}

// Recognises only the hidden form of temporary, not "<name>.<pid>.tmp". An empty dir means the
// current folder.
void plat_remove_stale_temps_ending(const std::string& dir, const std::string& suffix) {
    remove_dead_writers_temps(dir.empty() ? std::string(".") : dir,
                              [&](const char* name) { return suffix_temp_owner(name, suffix); });
}

bool plat_atomic_replace(const std::string& path, const void* data, size_t size, uint32_t mode,
                         std::string* err) {
    std::string tmp;
    int fd = create_temp_beside(path, mode, &tmp);
    if (fd < 0) {
        set_error(err, "create temporary for " + path, errno);
        return false;
    }
    // Names the first step that failed and doubles as the success flag: while it is null, the next
    // step may run. Joined with the path it gives messages such as "write saves/a.sav: No space
    // left on device".
    const char* step = nullptr;
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        step = "set mode of ";
    } else if (!write_all(fd, data, size)) {
        step = "write ";
    } else if (fsync(fd) != 0) {
        step = "sync ";
    }
    // Taken before close can overwrite it; the value has a meaning only when step is set.
    int e = errno;
    // close() is where some filesystems report a failed write-back.
    if (close(fd) != 0 && !step) {
        step = "close ";
        e = errno;
    }
    // The rename comes only after the content was written, synced and closed without error, so a
    // half-written temporary never takes the target's name.
    if (!step && rename(tmp.c_str(), path.c_str()) != 0) {
        step = "rename over ";
        e = errno;
    }
    if (step) {
        // Whichever step failed, the target still has its old content here and only the temporary
        // needs removing.
        unlink(tmp.c_str());
        set_error(err, step + path, e);
        return false;
    }
    if (!sync_dir(parent_dir(path))) {
        set_error(err, "replaced " + path + " but could not sync its folder", errno);
        return false;
    }
    return true;
}

int32_t plat_move_noreplace(const std::string& from, const std::string& to, std::string* err,
                            int32_t* sys_error) {
    int32_t ignored = 0;
    // Binding to a local when the caller passed null lets every path below set the number without
    // a test.
    int32_t& error_number = sys_error ? *sys_error : ignored;
    error_number = 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return PLAT_MOVE_OK;
    error_number = errno;
    if (error_number == EEXIST) {
        set_error(err, "move to " + to, EEXIST);
        return PLAT_MOVE_EXISTS;
    }
    // EINVAL and ENOSYS can mean that the filesystem or kernel does not know the flag, so only
    // these two go on to the fallback. Hard links to folders are refused, so a folder can move
    // only through the call above.
    if (error_number != EINVAL && error_number != ENOSYS) {
        set_error(err, "move " + from + " to " + to, error_number);
        return PLAT_MOVE_ERROR;
    }
    // The filesystem lacks RENAME_NOREPLACE. link() refuses an existing target
    // just as atomically; the cost is a moment where both names exist.
    if (link(from.c_str(), to.c_str()) != 0) {
        error_number = errno;
        set_error(err, "move " + from + " to " + to, error_number);
        return error_number == EEXIST ? PLAT_MOVE_EXISTS : PLAT_MOVE_ERROR;
    }
    // When this fails, both names refer to the file. The error result then does not mean that
    // nothing changed.
    if (unlink(from.c_str()) != 0) {
        error_number = errno;
        set_error(err, "moved " + from + " to " + to + " but could not remove the old name", error_number);
        return PLAT_MOVE_ERROR;
    }
    error_number = 0;
    return PLAT_MOVE_OK;
}

std::FILE* plat_fopen_exclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    // After a successful fdopen the stream owns the descriptor and fclose closes it; only a failed
    // one leaves it to be closed here.
    if (!f) ::close(fd);
    return f;
}

namespace {

// Callback for dl_iterate_phdr, where a nonzero return ends the walk. It appends to the string
// behind data, so that string must start empty.
int find_build_id(struct dl_phdr_info* info, size_t, void* data) {
    auto* out = static_cast<std::string*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        // Segment addresses are relative to where the program was loaded, so the load offset is
        // added.
        const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
        const uint8_t* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const uint8_t* name = p + sizeof(ElfW(Nhdr));
            // Name and content are each padded to four bytes: a size of 4 stays 4, and 5 becomes
            // 8. Without the rounding the next note would be read from the wrong place.
            const uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
            // A note that claims to reach past its segment ends the search there rather than being
            // read beyond the mapped data.
            if (desc + note->n_descsz > end) break;
            // The length 4 counts the terminating zero of "GNU", and the comparison includes it.
            // The note type alone is not enough, because other owners may use the same number.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                static const char kHex[] = "0123456789abcdef";
                for (uint32_t b = 0; b < note->n_descsz; ++b) {
                    // High half first, so the byte 0x3f becomes "3f".
                    out->push_back(kHex[desc[b] >> 4]);
                    out->push_back(kHex[desc[b] & 15]);
                }
                return 1;
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return 1;  // the first entry is the executable: no further look
}

}  // namespace

bool plat_executable_build_id(std::string* out) {
    out->clear();
    dl_iterate_phdr(find_build_id, out);
    // The walk's own return value says nothing about success; an empty string is the sign that no
    // id was found.
    return !out->empty();
}

bool plat_executable_path(std::string* out, std::string* err) {
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            set_error(err, "readlink /proc/self/exe", errno);
            return false;
        }
        // readlink truncates silently; a full buffer may be a cut path.
        if (static_cast<size_t>(n) < buf.size()) {
            // readlink adds no terminator, so the length it returned decides where the path ends.
            buf.resize(static_cast<size_t>(n));
            *out = std::move(buf);
            return true;
        }
        // Tries again with 512, then 1024 bytes and so on, until at least one byte is left over.
        buf.resize(buf.size() * 2);
    }
}

bool plat_executable_dir(std::string* out, std::string* err) {
    std::string exe;
    if (!plat_executable_path(&exe, err)) return false;
    *out = parent_dir(exe);
    return true;
}

bool plat_path_is_absolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

bool plat_read_file(const std::string& path, std::vector<uint8_t>* out, std::string* err) {
    out->clear();
    std::string why;
    int fd = plat_open_regular(path, O_RDONLY, 0, &why);
    if (fd < 0) {
        if (err) *err = "open " + path + ": " + why;
        return false;
    }
    // The size only reserves memory ahead. The loop below reads to the end whatever it says, so a
    // file that reports 0 is still read whole.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out->reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            // A failed read leaves no partial content for the caller to mistake for the file.
            out->clear();
            set_error(err, "read " + path, e);
            return false;
        }
        if (n == 0) break;
        out->insert(out->end(), buf, buf + n);
    }
    close(fd);
    return true;
}

int32_t plat_lock_file_for_process(const std::string& path) {
    // Neither O_EXCL nor O_TRUNC is given, so an existing lock file is reused with its content
    // intact.
    const int fd = plat_open_regular(path, O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return PLAT_LOCK_ERROR;
    // The lock belongs to this open descriptor, not to the process as such: a second call for the
    // same path opens the file anew and gets PLAT_LOCK_BUSY, even within one process.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return PLAT_LOCK_HELD;  // fd stays open for the process
    const int why = errno;
    close(fd);
    return why == EWOULDBLOCK ? PLAT_LOCK_BUSY : PLAT_LOCK_ERROR;
}

bool plat_move_replace_synced(const std::string& from, const std::string& to, std::string* err) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        set_error(err, "move " + from + " to " + to, errno);
        return false;
    }
    const int fd = open(parent_dir(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        // The function still returns true below, so callers who care about durability must look at
        // err as well as the result.
        set_error(err, "sync folder of " + to, errno);
        if (fd >= 0) close(fd);
        return true;  // the new file is in place; only its durability is unsure
    }
    close(fd);
    return true;
}

bool plat_list_dir(const std::string& dir, const std::string& pattern, std::vector<std::string>* names) {
    names->clear();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
        // With FNM_PERIOD a leading dot must be matched by a dot in the pattern, so "*" leaves out
        // ".", ".." and the hidden temporaries.
        if (fnmatch(pattern.c_str(), e->d_name, FNM_PERIOD) == 0) names->push_back(e->d_name);
    }
    closedir(d);
    // readdir gives entries in no particular order; sorting makes the result repeatable.
    std::sort(names->begin(), names->end());
    return true;
}

int plat_open_regular(const std::string& path, int flags, uint32_t mode, std::string* err) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end, and O_NOCTTY keeps a
    // terminal from becoming the process's controlling one before the type check can refuse it.
    const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, static_cast<mode_t>(mode));
    if (fd < 0) {
        const int e = errno;
        if (err) *err = std::strerror(e);
        errno = e;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // If fstat itself failed, st is still all zero, so the error reported is EINVAL.
        const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        if (err) *err = "not a regular file";
        errno = e;
        return -1;
    }
    // Regular files never block; clearing the flag keeps later reads ordinary.
    const int now = fcntl(fd, F_GETFL);
    if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return fd;
}

int plat_open_regular_file(const std::string& path, uint64_t* size, std::string* err) {
    const int fd = plat_open_regular(path, O_RDONLY, 0, err);
    if (fd < 0) return -1;
    struct stat st {};
    // A failed fstat yields size 0 and does not fail the open.
    if (size) *size = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return fd;
}

std::FILE* plat_fopen_regular_mode(const std::string& path, const char* mode) {
    int flags = 0;
    // A null mode is turned into 0 and ends in the default case together with the empty string, so
    // mode + 1 below is valid to read.
    switch (mode ? mode[0] : 0) {
        case 'r': flags = O_RDONLY; break;
        case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
        case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return nullptr;
    }
    for (const char* m = mode + 1; *m; ++m) {
        // Only the access part is replaced; creation flags stay. "r+b" becomes O_RDWR, and "w+"
        // becomes O_RDWR with O_CREAT and O_TRUNC. The letters "b" and "e" need no flag here,
        // since plat_open_regular adds O_CLOEXEC anyway.
        if (*m == '+') flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
        if (*m == 'x') flags |= O_EXCL;
    }
    const int fd = plat_open_regular(path, flags, 0666, nullptr);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

std::FILE* plat_fopen_regular_mode(const char* path, const char* mode) {
    // Must come before the conversion below, because a std::string cannot be built from a null
    // pointer.
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    return plat_fopen_regular_mode(std::string(path), mode);
}

std::FILE* plat_fopen_regular(const std::string& path) {
    return plat_fopen_regular_mode(path, "rb");
}

std::FILE* plat_fopen_regular(const char* path) {
    return plat_fopen_regular_mode(path, "rb");
}

// Uses pread, so the descriptor's own position neither matters nor moves. If 60 of 100 bytes
// arrive, the next call asks for 40 at offset + 60. A length of 0 succeeds without reading.
bool plat_read_exact(int fd, uint64_t offset, void* out, size_t length) {
    uint8_t* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended and sets no errno, so callers cannot rely on errno after a
        // false result.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool plat_read_regular_file(const std::string& path, uint64_t max_bytes, std::string* out, std::string* err) {
    out->clear();
    uint64_t size = 0;
    const int fd = plat_open_regular_file(path, &size, err);
    if (fd < 0) return false;
    // Checked before the buffer is sized, so max_bytes also limits the memory taken.
    if (size > max_bytes) {
        close(fd);
        if (err) *err = "larger than " + size_text(max_bytes);
        errno = EFBIG;
        return false;
    }
    out->resize(static_cast<size_t>(size));
    // The size measured at opening is binding: a file that has shrunk since then fails, and one
    // that has grown is cut at that size. A file reporting 0 gives an empty success, unlike in
    // plat_read_file.
    const bool read = plat_read_exact(fd, 0, out->data(), out->size());
    close(fd);
    if (!read) {
        out->clear();
        if (err) *err = "came up short while reading";
        errno = EIO;
        return false;
    }
    return true;
}

bool plat_runtime_dir(std::string* out) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset. For user id 1000 the fallback is "/tmp/quelvaron-1000".
    std::string dir = xdg && *xdg ? std::string(xdg) + "/quelvaron" : "/tmp/quelvaron-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // Since an existing entry is accepted above, it has to be examined: /tmp is shared, and
    // another user may have made the name first. lstat looks at the entry itself, so a link to a
    // folder is refused too.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0777) != 0700)
        return false;
    *out = dir;
    return true;
}

bool plat_mkdirs(const std::string& path, std::string* err) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories also returns false when the folder already exists, so the error code and
    // a fresh look decide, not its result.
    if (!ec && std::filesystem::is_directory(path, ec)) return true;
    if (err) *err = ec ? ec.message() : "not a folder";
    return false;
}

// Looks at the state after the failure, from the outside in: folder present, a real folder,
// writable, then the file. The first refusal found is the answer.
std::string plat_write_refusal(const std::string& path, const std::string& fallback) {
    const std::string folder = parent_dir(path);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
    // A missing file is no obstacle, as the write would create it, so write access is asked about
    // only when the file exists.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return fallback;
}

namespace QuelvaronV4 {

bool host_path_is_absolute(const std::filesystem::path& path) {
    return plat_path_is_absolute(path.string());
}

std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& ec) {
    // An error left in ec from an earlier call would otherwise look like a failure of this one
    // when the path is returned unchanged.
    ec.clear();
    if (host_path_is_absolute(path)) return path;
    return std::filesystem::absolute(path, ec);
}

std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& path) {
    // With the base "/data", "a.bin" gives "/data/a.bin" and "/x/a.bin" stays as it is. A relative
    // base leaves the joined path relative, and it is then completed from the current folder.
    std::filesystem::path joined = host_path_is_absolute(path) ? path : base / path;
    if (host_path_is_absolute(joined)) return joined;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(joined, ec);
    return ec ? joined : abs;
}

}  // namespace QuelvaronV4

namespace {

// The step's text with the system's reason ("temporary write failed: No
// space left on device"), so a caller that shows it says why.
bool atomic_write_fail(std::string* error_text, const char* text, int why = 0) {
    // A why of 0 leaves out the system's reason, for refusals that no system call caused.
    if (error_text) *error_text = why ? std::string(text) + ": " + std::strerror(why) : std::string(text);
    return false;
}

// The content must be on disk before the rename makes it the file, or a
// power loss could leave an empty file under the destination's name. The
// errno of the step that failed, 0 on success.
int atomic_write_temporary(const std::string& tmp, std::string_view bytes) {
    // O_NOFOLLOW: a link planted under the temporary name must not redirect
    // the write to some other file.
    const int fd = plat_open_regular(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    // A return of 0 means success here, so a failure must never come back as 0.
    if (fd < 0) return errno ? errno : EIO;
    int why = 0;
    // The sync runs only after every byte was written, and the first failure sets the reason kept
    // to the end.
    if (!write_all(fd, bytes.data(), bytes.size()) || fsync(fd) != 0) why = errno ? errno : EIO;
    // close() is where some filesystems report a failed write-back.
    if (close(fd) != 0 && why == 0) why = errno ? errno : EIO;
    return why;
}

// The rename itself lives in the folder: it survives a power loss only once
// the folder is flushed too. Unlike sync_dir, a folder that cannot be synced
// fails the write: it is not reported as done before it is durable.
bool atomic_write_sync_folder(const std::filesystem::path& destination) {
    std::filesystem::path folder = destination.parent_path();
    // A bare file name such as "a.sav" has an empty parent, which open would refuse.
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
    // Process 812 writes "a.sav" through "a.sav.812.tmp". pid_temp_owner parses this form, so both
    // must change together. The name has no counter, so two writes of one destination in the same
    // process must not overlap.
    return std::filesystem::path(destination.string() + "." + std::to_string(getpid()) + ".tmp");
}

bool atomic_write_file(const std::filesystem::path& destination, std::string_view bytes,
                       std::string* error_text) {
    // Refuses an empty path and one ending in a slash, such as "saves/", before the disk is
    // touched.
    if (destination.empty() || !destination.has_filename())
        return atomic_write_fail(error_text, "destination has no filename");
    // What a writer killed in the middle left beside the file goes first.
    plat_remove_stale_temps_of(destination.string());
    const std::string tmp = atomic_write_temp_path(destination).string();
    if (const int why = atomic_write_temporary(tmp, bytes)) {
        unlink(tmp.c_str());
        return atomic_write_fail(error_text, "temporary write failed", why);
    }
    if (rename(tmp.c_str(), destination.c_str()) != 0) {
        // Saved first, because unlink may replace the reason the rename failed.
        const int why = errno;
        unlink(tmp.c_str());
        return atomic_write_fail(error_text, "atomic replace failed", why);
    }
    if (!atomic_write_sync_folder(destination))
        return atomic_write_fail(error_text, "atomic replace failed", errno ? errno : EIO);
    return true;
}

}  // namespace psx
