/*
 * Keeps the disc work of one start in memory, so that while a session is active a path is resolved
 * once and an image is opened once. Resolving stores the parsed cue sheet, opening a reader picks
 * that sheet up, and the drive can then borrow the reader and give it back. This state sits in
 * s_start behind s_lock, and the helpers that use it expect the lock to be held. Outside a session
 * nothing is held and callers fall back to direct work.
 */
#include "runtime/devices/disc/disc_session.h"

#include <fcntl.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/devices/disc/cue_sheet.h"
#include "runtime/devices/disc/disc_image.h"

namespace QuelvaronV4 {
namespace {

namespace fs = std::filesystem;

struct HeldResolution {
    DiscPathResolution resolution;
    std::optional<CueSheet> mount_sheet;  // the sheet of resolution.mount_path, when it mounts via one
};

struct HeldReader {
    std::unique_ptr<PS1::ISOReader> reader;  // null: the open failed, and is not tried again
    bool lent = false;                       // the drive holds it
};

struct StartDisc {
    bool active = false;
    std::map<std::string, HeldResolution> resolutions;
    std::map<std::string, CueSheet> sheets;  // parsed sheets by cue path
    std::map<std::string, HeldReader> readers;
};

std::mutex s_lock;
StartDisc s_start;

std::string key_of(const fs::path& path) {
    return disc_session_path_key(path);
}

// The reference stays good as more entries are added, since std::map never moves its nodes, but
// not past forget_start.
const HeldResolution& resolve_held(const fs::path& path) {
    const std::string key = key_of(path);
    auto found = s_start.resolutions.find(key);
    if (found != s_start.resolutions.end()) return found->second;
    HeldResolution held;
    CueSheet sheet;
    held.resolution = resolve_disc_path(path, &sheet);
    if (held.resolution.via_cue) {
        // Filed under the mounted sheet's path, where reader_held looks, since the request may
        // have been a .bin that led to it. This copy must come before the move below empties
        // sheet.
        s_start.sheets[key_of(held.resolution.mount_path)] = sheet;
        held.mount_sheet = std::move(sheet);
    }
    return s_start.resolutions.emplace(key, std::move(held)).first->second;
}

HeldReader& reader_held(const std::string& path) {
    const std::string key = key_of(path);
    auto found = s_start.readers.find(key);
    if (found != s_start.readers.end()) return found->second;
    HeldReader held;
    held.reader = std::make_unique<PS1::ISOReader>();
    const auto sheet = s_start.sheets.find(key);
    const CueSheet* parsed = sheet != s_start.sheets.end() ? &sheet->second : nullptr;
    if (!held.reader->Open(path, parsed)) held.reader.reset();
    return s_start.readers.emplace(key, std::move(held)).first->second;
}

// Readers a drive holds stay with it (it closes them); the rest close here.
void forget_start() {
    // release() comes before the reset below, which would otherwise destroy readers the drive
    // still uses. Their later iso_close finds no matching session entry and deletes them.
    for (auto& entry : s_start.readers)
        if (entry.second.lent) (void)entry.second.reader.release();
    s_start = StartDisc{};
}

}  // namespace

// Unlike disc_path_key, this keeps the extension and letter case, so a .cue and its .bin stay
// separate entries.
std::string disc_session_path_key(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal().string();
}

std::vector<DiscFileCopy> disc_session_file_copies() {
    std::lock_guard<std::mutex> guard(s_lock);
    std::vector<DiscFileCopy> copies;
    if (!s_start.active) return copies;
    for (const auto& entry : s_start.sheets) {
        if (entry.second.text.empty()) continue;
        DiscFileCopy copy;
        copy.key = entry.first;
        copy.has_text = true;
        copy.text = entry.second.text;
        copies.push_back(std::move(copy));
    }
    for (const auto& entry : s_start.readers) {
        if (!entry.second.reader) continue;
        for (const std::string& path : entry.second.reader->FilePaths()) {
            const int fd = entry.second.reader->FileDescriptor(path, nullptr);
            // The duplicate has its own lifetime: it outlives the reader, and the caller must
            // close it. It shares its file offset with the reader's descriptor, so moving one
            // moves the other.
            const int copy_fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
            if (copy_fd < 0) continue;
            DiscFileCopy copy;
            copy.key = key_of(path);
            copy.fd = copy_fd;
            copies.push_back(std::move(copy));
        }
    }
    return copies;
}

void disc_session_begin() {
    std::lock_guard<std::mutex> guard(s_lock);
    forget_start();
    s_start.active = true;
}

void disc_session_end() {
    std::lock_guard<std::mutex> guard(s_lock);
    forget_start();
}

DiscPathResolution disc_session_resolve(const fs::path& path) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_start.active) return resolve_disc_path(path);
    return resolve_held(path).resolution;
}

// The session keeps ownership. disc_session_begin and disc_session_end destroy a reader that is
// not lent, so the pointer must not be used past either.
PS1::ISOReader* disc_session_reader(const std::string& path) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_start.active || path.empty()) return nullptr;
    return reader_held(path).reader.get();
}

// own is opened when no session is active and also when the held open failed; it must outlive the
// returned pointer.
PS1::ISOReader* disc_session_reader_or_open(const std::string& path, PS1::ISOReader& own) {
    if (PS1::ISOReader* held = disc_session_reader(path)) return held;
    return !path.empty() && own.Open(path) ? &own : nullptr;
}

// One loan at a time: null for a reader already lent makes iso_open open its own.
PS1::ISOReader* disc_session_lend(const std::string& path) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_start.active || path.empty()) return nullptr;
    HeldReader& held = reader_held(path);
    if (!held.reader || held.lent) return nullptr;
    held.lent = true;
    return held.reader.get();
}

bool disc_session_give_back(PS1::ISOReader* reader) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_start.active || !reader) return false;
    for (auto& entry : s_start.readers) {
        if (entry.second.reader.get() != reader || !entry.second.lent) continue;
        entry.second.lent = false;
        return true;
    }
    return false;
}

DiscIdentity disc_session_identify(const fs::path& image, const std::string& expected_serial,
                                   uint32_t expected_crc, bool check_crc, bool compute_crc,
                                   const NetplayDiscExpect* expect) {
    std::unique_lock<std::mutex> guard(s_lock);
    if (!s_start.active) {
        guard.unlock();
        return identify_disc(image, expected_serial, expected_crc, check_crc, compute_crc, expect);
    }
    // Copied out by value so it can be used after the lock is dropped; identifying then runs
    // without blocking other session calls.
    const DiscPathResolution resolution = resolve_held(image).resolution;
    PS1::ISOReader* reader = reader_held(resolution.mount_path.string()).reader.get();
    guard.unlock();
    return identify_resolved_disc(resolution, reader, expected_serial, expected_crc, check_crc, compute_crc,
                                  expect);
}

}  // namespace QuelvaronV4
