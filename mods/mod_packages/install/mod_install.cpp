/*
 * Turns a ZIP archive into an installed package and its catalogue record. install_archive reads
 * the archive into memory, unpacks it into a staging folder, takes id and version from the
 * manifest found there, moves the folder into place and reads the manifest again. The helpers
 * report failure by throwing through refuse; install_archive turns that into false and a message,
 * and removes the staging folder it made. A lock on the staging root keeps clean-up away from
 * running installations.
 */
#include "mods/mod_packages/install/mod_install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "mods/mod_packages/install/mod_zip.h"
#include "mods/mod_packages/mod_files.h"
#include "mods/mod_packages/mod_package_manager.h"
#include "platform/plat_file.h"
#include "runtime/devices/checksum.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

bool real_close(int fd) {
    return ::close(fd) == 0;
}

// Shared by the whole process and not locked, so swap them only while no extraction is running.
ModInstallWriteFn s_write = mod_write_all;
ModInstallCloseFn s_close = real_close;

// Not derived from std::exception, so install_archive can pass its message on unchanged, while
// other exceptions get a prefix.
struct InstallFailure {
    std::string message;
};

[[noreturn]] void refuse(const std::string& message) {
    throw InstallFailure{message};
}

// The staging root locked for the length of one installation (shared, so
// that several may run) or for one clean-up (exclusive, never waiting).
class StagingLock {
  public:
    // flock belongs to the open file, not to the process, so two StagingLock objects conflict even
    // within one process. O_CLOEXEC keeps a program started meanwhile from holding the lock on.
    StagingLock(const fs::path& root, bool exclusive)
        : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        int rc;
        // Only an interrupted call is repeated. An exclusive request that meets another lock fails
        // at once and leaves held_ false; a shared one waits for the clean-up to finish.
        while ((rc = ::flock(fd_, exclusive ? LOCK_EX | LOCK_NB : LOCK_SH)) != 0 && errno == EINTR) {
        }
        held_ = rc == 0;
    }
    ~StagingLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

bool anything_at(const fs::path& path) {
    // The link itself is examined, so a dangling link also counts as something in the way.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A version becomes one folder name below the package's folder; a
// separator or a dot element would put it somewhere else.
bool usable_folder_name(const std::string& text) {
    if (text.empty() || text == "." || text == "..") return false;
    // Unsigned, because the bytes of non-ASCII UTF-8 text could otherwise be negative and be taken
    // for control characters.
    for (unsigned char c : text)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// Created as a plain file without the executable bit, never through a link:
// the archive's own mode and link attributes are not honoured.
void write_entry(const fs::path& target, const ZipEntryData& data, const std::string& name) {
    const int fd = plat_open_regular(target.string(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (fd < 0) refuse("cannot extract archive entry: " + name);
    const bool written = data.size == 0 || s_write(fd, data.bytes, data.size);
    // Closed even after a failed write, so the descriptor does not leak; both results are judged
    // afterwards.
    const bool closed = s_close(fd);
    if (!written || !closed) refuse("cannot extract archive entry: " + name);
}

void extract_entry(const std::vector<uint8_t>& archive, const ZipEntry& entry, const fs::path& staging) {
    // Joined in its normalised form, the form safe_archive_name judged.
    const fs::path target = (staging / fs::path(entry.name).lexically_normal()).lexically_normal();
    std::error_code ec;
    if (entry.directory) {
        fs::create_directories(target, ec);
        // create_directories accepts an existing link to a directory; checking the link's own
        // status refuses it.
        if (!ec && !fs::is_directory(fs::symlink_status(target, ec)))
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) refuse("cannot create archive directory: " + ec.message());
        return;
    }
    ZipEntryData data;
    std::string message;
    if (!zip_entry_data(archive, entry, data, &message)) refuse(message);
    // An archive may list a/b.txt without an entry for a, so the parent is made here as well.
    fs::create_directories(target.parent_path(), ec);
    if (!ec && !fs::is_directory(fs::symlink_status(target.parent_path(), ec)))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) refuse("cannot create archive parent directory: " + ec.message());
    write_entry(target, data, entry.name);
}

// Reads the staged or published manifest into the record the catalogue
// keeps, developer-channel features dropped unless the store keeps them.
ModPackage read_package(const fs::path& folder, bool developer_features) {
    ModPackage package;
    std::string message;
    if (!ModPackageManager::read_manifest(folder / "manifest.toml", package, &message)) refuse(message);
    if (!developer_features && !ModPackageManager::strip_developer_features(package))
        refuse("this package contains only developer-channel features, which are not available in this build");
    return package;
}

// Steps after the staging folder exists: every failure here removes it.
ModPackage stage_and_publish(const ModPackageManager& store, const std::vector<uint8_t>& archive,
                             const std::vector<ZipEntry>& entries, const fs::path& staging) {
    for (const ZipEntry& entry : entries) extract_entry(archive, entry, staging);
    const ModPackage staged = read_package(staging, store.developer_features);
    if (!usable_folder_name(staged.version)) refuse("package version cannot be used as a folder name");
    const fs::path destination = store.installed_root() / staged.id / staged.version;
    // Gives a clear message before any folder is made, but another installation may publish the
    // same version after this check. The move below, which does not replace, settles that case.
    if (anything_at(destination)) refuse("package version is already installed");
    std::error_code ec;
    // Only the package's folder is created: for id demo and version 1.2 that is installed/demo.
    // The last part, 1.2, must not exist yet, as the move creates it.
    fs::create_directories(destination.parent_path(), ec);
    if (!ec && !fs::is_directory(destination.parent_path(), ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) refuse("cannot create package directory: " + ec.message());
    int32_t sys_error = 0;
    const int32_t moved = plat_move_noreplace(staging.string(), destination.string(), nullptr, &sys_error);
    if (moved == PLAT_MOVE_EXISTS) refuse("package version is already installed");
    if (moved != PLAT_MOVE_OK) refuse("cannot publish installed package: " + std::string(std::strerror(sys_error)));
    // Read again where it now lives: every path the record holds was
    // resolved against the staging folder, which is gone.
    try {
        return read_package(destination, store.developer_features);
    } catch (const InstallFailure&) {
        // The staging path no longer exists after the move, so the caller's clean-up would miss
        // the published folder; it has to be undone here.
        fs::remove_all(destination, ec);
        throw;
    }
}

}  // namespace

void mod_clean_install_staging(const fs::path& staging_root) {
    const StagingLock lock(staging_root, true);
    // Also the way out when the staging root does not exist, since it then cannot be opened.
    if (!lock.held()) return;
    std::error_code ec;
    for (fs::directory_iterator it(staging_root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("install-", 0) != 0) continue;
        // Kept apart from ec, which the loop condition reads: one folder that cannot be removed
        // must not stop the others from being tried.
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

void mod_install_set_file_seams(ModInstallWriteFn write, ModInstallCloseFn close) {
    s_write = write ? write : mod_write_all;
    s_close = close ? close : real_close;
}

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* id, std::string* version,
                                        std::string* error) {
    // Stays empty until this call has created its folder, so a failure before that cannot delete
    // one belonging to another installation.
    fs::path staging;
    try {
        std::vector<uint8_t> archive;
        std::string message;
        if (!read_file(archive_path, archive, &message)) refuse(message);
        std::vector<ZipEntry> entries;
        size_t manifest = 0;
        if (!zip_read_directory(archive, entries, manifest, &message)) refuse(message);
        const fs::path staging_root = root / ".staging";
        std::error_code ec;
        fs::create_directories(staging_root, ec);
        if (!ec && !fs::is_directory(staging_root, ec)) ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) refuse("cannot create install staging root: " + ec.message());
        // Must come before the shared lock: with that held, the exclusive request would fail
        // against this very call and nothing would be cleaned.
        mod_clean_install_staging(staging_root);
        const StagingLock installing(staging_root, false);
        const fs::path folder =
            staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
        if (anything_at(folder)) refuse("install staging path already exists; remove " + folder.string());
        // False without an error means the folder appeared since the check above, for instance
        // from a parallel installation of the same archive, which gets the same name. Only the
        // call that created it may go on.
        if (!fs::create_directory(folder, ec) || ec)
            refuse("cannot create staging directory: " +
                   (ec ? ec.message() : std::make_error_code(std::errc::file_exists).message()));
        staging = folder;
        ModPackage package = stage_and_publish(*this, archive, entries, staging);
        package.origin = ModPackageOrigin::installed;
        package.has_bundled_version = false;
        // The flag is set if any known version of this package is a bundled one.
        const auto known = catalogue.find(package.id);
        if (known != catalogue.end())
            for (const auto& [other, entry] : known->second)
                package.has_bundled_version |= entry.origin == ModPackageOrigin::bundled;
        // Copied out before the record is moved from. In the catalogue line the id and version
        // still serve as keys, because the move takes place in the assignment itself, after both
        // lookups.
        if (id) *id = package.id;
        if (version) *version = package.version;
        catalogue[package.id][package.version] = std::move(package);
        return true;
    } catch (const InstallFailure& failure) {
        if (error) *error = failure.message;
    } catch (const std::exception& e) {
        if (error) *error = std::string("cannot install package: ") + e.what();
    }
    // Does nothing if the folder was already moved away. Errors are ignored so that the first
    // failure remains the one reported.
    if (!staging.empty()) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    }
    return false;
}

}  // namespace QuelvaronV4
