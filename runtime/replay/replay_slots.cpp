// Replay slot files beside the save-state slots, their names, rename and export, and the
// names of partial copies and boot recordings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/replay/replay_bytes.h"
#include "runtime/replay/replay_file.h"
#include "runtime/replay/replay_session.h"

namespace {

// Callers count slots from 0 to 11 while the file names show 01 to 12, so slot 0 is
// "<stem>_slot01.psxrpl".
constexpr int kSlots = 12;
// Counts characters without the terminating zero, which is why the path buffers below are at least
// one byte larger.
constexpr size_t kMaxPath = 1023;
constexpr uint32_t kTagName = 0x80000305;
constexpr uint32_t kMaxExtension = 16777216;
constexpr size_t kCopyBlock = 65536;

// Succeeds only when the host offers slot_base, that call accepts, and the stem is not empty.
// Callers must treat a failure as "no slots at present", since no path can be built without it.
bool slot_folder(std::string& folder, std::string& stem) {
    const ReplayHostServices* host = replay_session_host();
    if (!host || !host->slot_base) return false;
    char f[kMaxPath + 1] = {}, s[kMaxPath + 1] = {};
    if (!host->slot_base(f, sizeof f, s, sizeof s)) return false;
    folder = f;
    stem = s;
    return !stem.empty();
}

// The arrays are sized for the largest replay and so live on the heap. Allocation does not throw:
// a failure leaves a null pointer, so allocated() has to be true before anything here is used.
struct SlotReplay {
    std::unique_ptr<ReplayFileIdentity> id{new (std::nothrow) ReplayFileIdentity()};
    std::unique_ptr<ReplayHeader> header{new (std::nothrow) ReplayHeader()};
    std::unique_ptr<ReplayStep[]> steps{new (std::nothrow) ReplayStep[kReplayMaxSteps]};
    std::unique_ptr<ReplayMarker[]> markers{new (std::nothrow) ReplayMarker[kReplayMaxMarkers]};
    std::unique_ptr<ReplayCheckpoint[]> checkpoints{new (std::nothrow) ReplayCheckpoint[kReplayMaxCheckpoints]};
    bool allocated() const { return id && header && steps && markers && checkpoints; }
};

// Parses the whole file, so success means a readable replay and not merely a file that opens. The
// parser reports success as a null error text.
bool read_replay_file(const std::string& path, SlotReplay& r) {
    if (!r.allocated()) return false;
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    const char* error =
        input_route_v3_read_impl_capacity(f, r.id.get(), r.steps.get(), r.markers.get(), r.checkpoints.get(),
                                          r.header.get());
    std::fclose(f);
    return error == nullptr;
}

bool read_slot_replay(int slot, SlotReplay& r, std::string& path) {
    char p[kMaxPath + 1];
    if (!replay_session_slot_path(slot, p, sizeof p)) return false;
    // Set before the file is read, so a caller gets the path even when the replay is unreadable.
    // The export relies on this to copy such a file all the same.
    path = p;
    return read_replay_file(path, r);
}

// Copies exactly n bytes and treats an early end of input as a failure. For n = 70000 it moves
// 65536 bytes and then 4464.
bool copy_bytes(std::FILE* in, std::FILE* out, uint64_t n) {
    std::vector<uint8_t> block(kCopyBlock);
    while (n) {
        const size_t chunk = n < kCopyBlock ? (size_t)n : kCopyBlock;
        if (std::fread(block.data(), 1, chunk, in) != chunk || std::fwrite(block.data(), 1, chunk, out) != chunk)
            return false;
        n -= chunk;
    }
    return true;
}

bool copy_rest(std::FILE* in, std::FILE* out) {
    std::vector<uint8_t> block(kCopyBlock);
    size_t got;
    while ((got = std::fread(block.data(), 1, kCopyBlock, in)) > 0)
        if (std::fwrite(block.data(), 1, got, out) != got) return false;
    // fread returns 0 both at the end of the file and on an error; only ferror tells a finished
    // copy from a broken one.
    return !std::ferror(in);
}

// O_EXCL refuses a name that is already taken, a symbolic link included, so an existing file is
// never opened or cut short here. Once fdopen succeeds the stream owns the descriptor, and fclose
// closes both.
std::FILE* create_exclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

using replay_bytes::rd32;
using replay_bytes::wr32;

// Writes the slot file again with every name entry dropped and the new one last in the block.
bool write_renamed(std::FILE* in, std::FILE* out, const std::string& name) {
    // The fixed part of the header ends with the extension block's length, at offset 24; the
    // entries start right behind it.
    uint8_t h[28];
    if (std::fread(h, 1, 28, in) != 28) return false;
    const uint32_t old_ext = rd32(h + 24);
    const long body = std::ftell(in);
    uint64_t new_ext = old_ext;
    // The first pass only measures. The new block length goes into the header, which is written
    // before any entry, so it must be known first. Fewer than 8 bytes left cannot hold another
    // entry header.
    for (uint64_t left = old_ext; left >= 8;) {
        uint8_t e[8];
        if (std::fread(e, 1, 8, in) != 8) return false;
        // Payloads are padded to a multiple of 4, so a length of 5 takes 8 bytes. The sum is done
        // in 64 bits because a length near the 32-bit limit would wrap to a small number and pass
        // the check against left.
        const uint64_t padded = ((uint64_t)rd32(e + 4) + 3) & ~3ull;
        if (rd32(e) == kTagName) new_ext -= 8 + padded;
        if (8 + padded > left || std::fseek(in, (long)padded, SEEK_CUR) != 0) return false;
        left -= 8 + padded;
    }
    // With an old block of 40 bytes that holds one 16-byte name entry, 24 bytes remain; the new
    // name "Boss" adds 8 + 4, giving 36.
    new_ext += 8 + ((name.size() + 3) & ~size_t(3));
    if (new_ext > kMaxExtension) return false;
    wr32(h + 24, (uint32_t)new_ext);
    // Goes back to the first entry for the second pass, which copies what the first one only
    // counted.
    if (std::fwrite(h, 1, 28, out) != 28 || std::fseek(in, body, SEEK_SET) != 0) return false;
    for (uint64_t left = old_ext; left >= 8;) {
        uint8_t e[8];
        if (std::fread(e, 1, 8, in) != 8) return false;
        const uint64_t padded = ((uint64_t)rd32(e + 4) + 3) & ~3ull;
        if (rd32(e) == kTagName) {
            if (std::fseek(in, (long)padded, SEEK_CUR) != 0) return false;
        } else if (std::fwrite(e, 1, 8, out) != 8 || !copy_bytes(in, out, padded)) {
            return false;
        }
        left -= 8 + padded;
    }
    // The input now stands behind the old entries, so the new name lands at the end of the block
    // and everything after it is copied unchanged. The entry has to take up the same padded size
    // that was added to new_ext, or the header's length would be wrong.
    return input_route_v3_put_entry(out, kTagName, name.data(), (uint32_t)name.size()) && copy_rest(in, out);
}

// The limit counts bytes, not characters. Control characters and DEL are refused; bytes from 128
// up pass thanks to the unsigned cast, so UTF-8 names are allowed.
bool name_ok(const char* name) {
    if (!name || !*name || std::strlen(name) > kReplayMaxName) return false;
    for (const char* p = name; *p; ++p)
        if ((uint8_t)*p < 32 || (uint8_t)*p == 127) return false;
    return true;
}

// A display name as a file name: the middle dot becomes "-", other non-ASCII characters and
// the characters file systems refuse become "_".
std::string file_name_of(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size() && out.size() < kReplayMaxName;) {
        const uint8_t c = (uint8_t)name[i];
        // C2 B7 is the middle dot in UTF-8. "Stage 1 · 02:15" becomes "Stage 1 - 02_15".
        if (c == 0xC2 && i + 1 < name.size() && (uint8_t)name[i + 1] == 0xB7) {
            out += '-';
            i += 2;
        } else if (c >= 0x80) {
            out += '_';
            // Skips the continuation bytes, so a character of several bytes gives a single "_"
            // instead of one for each byte.
            for (++i; i < name.size() && ((uint8_t)name[i] & 0xC0) == 0x80; ++i) {
            }
        } else {
            // The test for c < 32 must come first: strchr also finds the terminating zero, so it
            // would match a zero byte by accident of the search string.
            out += c < 32 || std::strchr("<>:\"/\\|?*", (char)c) ? '_' : (char)c;
            ++i;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    // May be empty, as for a name made only of dots; the export then builds a name from the serial
    // and the time.
    return out;
}

// Creates each parent in turn, because mkdir makes one level only. For "./replays" the "." is
// skipped and "./replays" is made. The loop runs one step past the end so that the last part,
// which has no slash behind it, is created too.
bool make_dirs(const std::string& folder) {
    std::string part;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            if (!part.empty() && part != "." && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < folder.size()) part += folder[i];
    }
    return true;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

extern "C" {

int replay_session_slot_path(int slot, char* buffer, size_t size) {
    if (slot < 0 || slot >= kSlots) return 0;
    std::string folder, stem;
    if (!slot_folder(folder, stem)) return 0;
    char path[kMaxPath + 2];
    const int n = std::snprintf(path, sizeof path, "%s/%s_slot%02d.psxrpl", folder.c_str(), stem.c_str(), slot + 1);
    // snprintf returns the length the full text would have, so a cut-off path is refused rather
    // than used. The buffer is written only on success, and size must include room for the
    // terminating zero.
    if (n < 0 || (size_t)n > kMaxPath || (size_t)n >= size) return 0;
    std::memcpy(buffer, path, (size_t)n + 1);
    return 1;
}

// Looks at presence only: a damaged replay still occupies its slot.
int replay_session_slot_exists(int slot) {
    char path[kMaxPath + 1];
    if (!replay_session_slot_path(slot, path, sizeof path)) return 0;
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

// Takes the lowest free slot and returns -1 when all 12 are taken. Without a slot path each slot
// counts as absent and the answer is 0, so this does not show that slots are available.
int replay_session_next_free_slot(void) {
    for (int i = 0; i < kSlots; ++i)
        if (!replay_session_slot_exists(i)) return i;
    return -1;
}

int replay_session_delete_slot(int slot) {
    char path[kMaxPath + 1];
    return replay_session_slot_path(slot, path, sizeof path) && ::unlink(path) == 0 ? 1 : 0;
}

// Clears the name first, so it is an empty string after a failure. The thumbnail is optional:
// thumb must hold width times height pixels, and it stays untouched, with 1 still returned, when
// the stored size differs or its bytes cannot be read.
int replay_session_slot_info(int slot, char* name, size_t name_size, uint32_t* thumb) {
    if (name && name_size) name[0] = 0;
    SlotReplay r;
    std::string path;
    if (!read_slot_replay(slot, r, path)) return 0;
    if (name && name_size) std::snprintf(name, name_size, "%s", r.header->name);
    if (thumb && r.header->thumb_width == kReplayThumbWidth && r.header->thumb_height == kReplayThumbHeight) {
        std::FILE* f = plat_fopen_regular(path);
        std::vector<uint8_t> raw(4ull * kReplayThumbWidth * kReplayThumbHeight);
        const bool ok = f && fseeko(f, (off_t)r.header->thumb_pos, SEEK_SET) == 0 &&
                        std::fread(raw.data(), 1, raw.size(), f) == raw.size();
        if (f) std::fclose(f);
        // Pixels are converted only after all the bytes have arrived, so the caller never gets
        // half a picture.
        if (ok)
            for (size_t i = 0; i < raw.size() / 4; ++i) thumb[i] = rd32(raw.data() + 4 * i);
    }
    return 1;
}

// Works on a copy: the slot file is replaced only after the copy is written, synced, read back and
// found to carry the new name. Any earlier failure leaves the old file as it was. Refused unless
// the session is idle.
int replay_session_rename_slot(int slot, const char* name) {
    if (replay_session_state() != kReplayIdle || !name_ok(name)) return 0;
    SlotReplay r;
    std::string path;
    if (!read_slot_replay(slot, r, path)) return 0;
    const std::string tmp = path + ".rename";
    ::unlink(tmp.c_str());
    std::FILE* out = create_exclusive(tmp);
    if (!out) return 0;
    std::FILE* in = plat_fopen_regular(path);
    bool ok = in && write_renamed(in, out, name);
    if (in) std::fclose(in);
    // ok stands last so that the flush, and the close below, run even after a failed write;
    // otherwise the stream would leak.
    ok = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    SlotReplay check;
    // Reading the copy back makes sure that the file about to replace the only original parses and
    // has the wanted name.
    ok = ok && read_replay_file(tmp, check) && std::strcmp(check.header->name, name) == 0;
    std::string err;
    ok = ok && plat_move_replace_synced(tmp, path, &err);
    if (!ok) ::unlink(tmp.c_str());
    return ok ? 1 : 0;
}

int replay_session_export_slot(int slot, char* buffer, size_t size) {
    SlotReplay r;
    std::string path;
    const bool valid = read_slot_replay(slot, r, path);
    // An unreadable replay does not stop the export; only a missing slot path does. Such a file is
    // copied as it is and named after the serial and the time.
    if (path.empty()) return 0;
    const std::string name = valid ? file_name_of(r.header->name) : std::string();
    const ReplayHostServices* host = replay_session_host();
    const std::string folder = host && host->export_dir && host->export_dir() ? host->export_dir() : "./replays";
    if (!make_dirs(folder)) return 0;
    std::string serial = host && host->disc_serial && host->disc_serial() ? host->disc_serial() : "";
    if (serial.empty()) serial = "replay";
    char stamp[32] = {};
    const time_t now = (time_t)(host && host->now ? host->now() : (int64_t)std::time(nullptr));
    struct tm local;
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The copy is written under a temporary and moved to the first free name
    // only when complete, so no half-written export is ever left under one.
    const std::string base = folder + "/" + (name.empty() ? serial + "-" + stamp : name);
    std::string tmp;
    // Created in the export folder itself, so the later move stays within one file system and
    // needs no second copy.
    const int fd = plat_create_temp_beside(base + ".psxrpl", 0600, &tmp);
    std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
        return 0;
    }
    std::FILE* in = plat_fopen_regular(path);
    bool ok = in && copy_rest(in, out);
    if (in) std::fclose(in);
    ok = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    std::string target;
    // Tries "name.psxrpl", then "name-1.psxrpl" up to "name-99.psxrpl". The move itself refuses a
    // taken name, so no separate check is needed and an existing export is never overwritten.
    for (int i = 0; i < 100 && ok; ++i) {
        target = base + (i ? "-" + std::to_string(i) : "") + ".psxrpl";
        // Checked before the move, so a file is not left under a name that the caller's buffer
        // cannot report.
        if (target.size() >= size) break;
        const int32_t moved = plat_move_noreplace(tmp, target, nullptr);
        if (moved == PLAT_MOVE_OK) {
            plat_sync_folder_of(target);
            std::memcpy(buffer, target.c_str(), target.size() + 1);
            return 1;
        }
        if (moved != PLAT_MOVE_EXISTS) break;
    }
    ::unlink(tmp.c_str());
    return 0;
}

// Turns "saves/state_ABC_slot03.sav" into the folder "saves" and the stem "replay_ABC", the two
// parts that slot paths are built from. Both outputs stay unwritten on failure.
int replay_slot_base_from_state_path(const char* state_path, char* folder, size_t folder_size, char* stem,
                                     size_t stem_size) {
    if (!state_path || !*state_path) return 0;
    const std::string path = state_path;
    const size_t cut = path.find_last_of("/\\");
    // Without a separator the folder is ".". A file directly under the root gives an empty folder,
    // and joining it with "/" leads back to the root.
    const std::string dir = cut == std::string::npos ? "." : path.substr(0, cut);
    const std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
    // The last "_slot" counts, so a name that contains "_slot" itself stays whole. For
    // "state_slot01" it is found at 5, inside the prefix, and the test for slot < 6 refuses it.
    const size_t slot = file.rfind("_slot");
    if (file.compare(0, 6, "state_") != 0 || slot == std::string::npos || slot < 6) return 0;
    const std::string base = "replay_" + file.substr(6, slot - 6);
    if (dir.size() >= folder_size || base.size() >= stem_size) return 0;
    std::memcpy(folder, dir.c_str(), dir.size() + 1);
    std::memcpy(stem, base.c_str(), base.size() + 1);
    return 1;
}

int replay_session_partial_path(const char* path, char* buffer, size_t size) {
    if (!path || !*path) return 0;
    size_t len = std::strlen(path);
    // Cuts the ending so that "a.psxrpl" gives "a.partial.psxrpl" and not a doubled ending; a path
    // without it just gets the new one appended.
    if (len >= 7 && std::strcmp(path + len - 7, ".psxrpl") == 0) len -= 7;
    const int n = std::snprintf(buffer, size, "%.*s.partial.psxrpl", (int)len, path);
    // Formats straight into the caller's buffer, so a result of 0 can leave a shortened path there
    // that must not be used.
    return n > 0 && (size_t)n < size && (size_t)n <= kMaxPath ? 1 : 0;
}

// Only chooses a name and creates nothing. The buffer is written only on success; 0 means no
// folder, a path that does not fit, or 99 names already taken.
int replay_session_boot_path(const char* folder, const char* serial, int64_t time, char* buffer, size_t size) {
    if (!folder || !*folder) return 0;
    std::string stem;
    for (const char* p = serial ? serial : ""; *p && stem.size() < 48; ++p) {
        const char c = *p;
        // "SLUS_012.34;1" becomes "SLUS_012.34_1": any run of other characters turns into one "_".
        // Leading ones are dropped, as are leading dots, so the stem cannot begin with a dot.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            stem += c;
        } else if (c == '.' && !stem.empty()) {
            stem += c;
        } else if (!stem.empty() && stem.back() != '_') {
            stem += '_';
        }
    }
    while (!stem.empty() && (stem.back() == '_' || stem.back() == '.')) stem.pop_back();
    if (stem.empty()) stem = "replay";
    char stamp[32] = {};
    const time_t t = (time_t)time;
    struct tm utc;
    // Uses UTC, marked by the Z, whereas exports are stamped in local time.
    if (gmtime_r(&t, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The first try has no suffix and the next is "-2", so the number tells which try it was.
    for (int i = 1; i <= 99; ++i) {
        const std::string suffix = i == 1 ? "" : "-" + std::to_string(i);
        char path[kMaxPath + 2];
        const int n = std::snprintf(path, sizeof path, "%s/%s-boot-%s%s.psxrpl", folder, stem.c_str(), stamp,
                                    suffix.c_str());
        if (n < 0 || (size_t)n >= size || (size_t)n > kMaxPath) return 0;
        char partial[kMaxPath + 2];
        // A name is also skipped when its partial copy exists, so a new recording cannot share a
        // name with an older one's partial file.
        if (exists(path) || (replay_session_partial_path(path, partial, sizeof partial) && exists(partial))) continue;
        std::memcpy(buffer, path, (size_t)n + 1);
        return 1;
    }
    return 0;
}

}  // extern "C"
