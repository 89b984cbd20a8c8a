/*
 * Presents the mounted disc as its image plus changes held in memory: sector extents appended
 * after the last image sector, byte patches laid over sectors as they are read, and extra CD audio
 * tracks. Plugins add extents, replacement files and tracks through the psx_mod_ functions while
 * plugins_activating is set, and the mod_runtime_ functions expose the result once disc patches
 * are enabled. Both sides share the RuntimeMods object returned by state(). File lookups read
 * through the same patcher, so a replaced file is found at its new place. A failed expected-byte
 * guard sets plan_rejected, and from then on no sector is patched.
 */
#include "mods/runtime/mod_disc_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_live_options.h"
#include "mods/runtime/mod_runtime_neighbours.h"
#include "mods/runtime/mod_session.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

constexpr uint32_t kRaw = kRawSectorBytes;
constexpr uint32_t kUser = kUserSectorBytes;
// 2352 raw bytes less 12 of sync and 4 of header. User data therefore starts at 8 in a record and
// at 16 + 8 = 24 in a raw sector, and the checksum follows it at 8 + 2048 = 2056.
constexpr uint32_t kRecord = 2336;  // a Mode 2 sector without sync and header
constexpr uint32_t kUserInRecord = 8;
constexpr uint32_t kEdcInRecord = 2056;
constexpr uint32_t kForm1UserInRaw = 24;
// Together with data track 1 this gives 99 tracks, the most a CD can number.
constexpr uint32_t kMaxTracks = 98;
constexpr uint64_t kAbsoluteLimit = 450000;
constexpr uint64_t kLeadIn = 150;
// The sector header stores LBA + 150 as BCD minutes, seconds and frames. An LBA of 449,850 would
// need minute 100, which two BCD digits cannot hold, so extents must end at or before this limit.
constexpr uint64_t kExtentLbaLimit = kAbsoluteLimit - kLeadIn;  // 449,850
constexpr uint64_t kMaxFileBytes = 737280000;
// Must stay a multiple of kUserSectorBytes, because the read loop tests for an exact multiple
// while advancing one sector at a time.
constexpr uint64_t kProgressStep = 0x200000;

PsxMountedDiscPathFn g_mounted_disc_path = nullptr;
PsxMountedDiscIndexFn g_mounted_disc_index = nullptr;
PsxModDiscRequestFn g_disc_request_provider = nullptr;
const ModResolution::Plugin* g_disc_request_owner = nullptr;

// Copies the part of a patch at `offset` that falls in the buffer covering [pos, end). A 10-byte
// patch at 4090 puts 6 bytes in the sector [2048, 4096), and the call for the next sector copies
// the other 4, starting at bytes + 6. Ranges that do not meet copy nothing.
void copy_overlap(uint8_t* data, uint64_t pos, uint64_t end, uint64_t offset, const uint8_t* bytes, uint64_t length) {
    const uint64_t from = std::max(pos, offset);
    const uint64_t to = std::min(end, offset + length);
    if (from < to) memcpy(data + (from - pos), bytes + (from - offset), size_t(to - from));
}

// One pass of the patcher over [pos, pos + len); false when a guard failed.
bool patch_pass(RuntimeMods& s, ModPatchTarget target, const ModSectorIndex& writes, const ModSectorIndex& overlays,
                bool record_patches, uint32_t lba, uint8_t* data, uint32_t len, uint64_t pos) {
    const uint64_t end = pos + len;
    // Directory record patches go in first, so the guards below compare against the already
    // redirected record. Later layers win where they overlap: record patches, then plan writes,
    // then overlays.
    if (record_patches)
        for (const RuntimeMods::FileRecordPatch& p : s.file_record_patches)
            copy_overlap(data, pos, end, p.offset, p.bytes.data(), p.bytes.size());
    const auto listed = writes.find(lba);
    if (listed != writes.end()) {
        // Takes only writes whose expected bytes lie wholly inside the buffer, which also keeps
        // data[at + k] in bounds in the guard loop.
        auto inside = [&](const ModResolution::Write& w) {
            return w.target == target && w.offset >= pos && w.offset + w.expected.size() <= end;
        };
        // Each write is checked before the first one is applied. A mismatch thus leaves the sector
        // without any plan write, and one write's replacement cannot upset the guard of a
        // neighbour.
        for (uint64_t i : listed->second) {
            const ModResolution::Write& w = s.plan.writes[i];
            if (!inside(w)) continue;
            const size_t at = size_t(w.offset - pos);
            for (size_t k = 0; k < w.expected.size(); ++k) {
                if (data[at + k] == w.expected[k]) continue;
                fprintf(stderr,
                        "quelvaron: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                        "overlay disabled)\n",
                        s.plan.fingerprint.c_str(), lba, at);
                s.plan_rejected = true;
                return false;
            }
        }
        for (uint64_t i : listed->second) {
            const ModResolution::Write& w = s.plan.writes[i];
            if (!inside(w)) continue;
            const uint64_t at = w.offset - pos;
            // A write without fields replaces its bytes as one block, cut off at the end of the
            // buffer. With fields, only the listed pieces change and the bytes between them keep
            // their disc contents.
            if (w.fields.empty()) {
                memcpy(data + at, w.replacement.data(), std::min(w.replacement.size(), size_t(end - w.offset)));
                continue;
            }
            for (const ModResolution::Write::Field& f : w.fields)
                copy_overlap(data, pos, end, w.offset + f.offset, f.bytes.data(), f.bytes.size());
        }
    }
    // Overlays carry no expected bytes, so they are applied without a guard and may span several
    // sectors, each taking its own share.
    const auto covering = overlays.find(lba);
    if (covering != overlays.end()) {
        for (uint64_t j : covering->second) {
            const ModResolution::Overlay& o = s.plan.overlays[j];
            if (o.target == target) copy_overlap(data, pos, end, o.offset, o.payload.data(), o.payload.size());
        }
    }
    return true;
}

// Byte 15 is the sector mode and byte 18 the submode, whose 0x20 bit marks Form 2. `raw` must hold
// at least 19 bytes.
bool is_form1(const uint8_t* raw) {
    return raw[15] == 2 && !(raw[18] & 0x20);
}

void patch_committed_disc_sector(uint32_t lba, int raw, uint8_t* data, uint32_t len) {
    RuntimeMods& s = state();
    if (!s.initialized || s.plan_rejected || !data || len == 0) return;
    if (!raw) {
        patch_pass(s, ModPatchTarget::disc_user, s.user_write_index, s.user_overlay_index, true, lba, data, len,
                   uint64_t(lba) * len);
        return;
    }
    // Raw-space patches use offsets of lba * len and user-space patches lba * 2048, so a raw
    // sector needs two passes. The user pass comes second and wins on bytes both touch; it is
    // skipped when the raw pass rejects the plan.
    if (!patch_pass(s, ModPatchTarget::disc_raw, s.raw_write_index, s.raw_overlay_index, false, lba, data, len,
                    uint64_t(lba) * len))
        return;
    // 2072 is 24 + 2048, the shortest buffer that holds the complete user data of a Form 1 sector.
    // The form is judged on the bytes as the raw pass left them.
    if (len >= 2072 && is_form1(data))
        patch_pass(s, ModPatchTarget::disc_user, s.user_write_index, s.user_overlay_index, true, lba,
                   data + kForm1UserInRaw, kUser, uint64_t(lba) * kUser);
}

void user_pass(uint32_t lba, uint8_t* data) {
    RuntimeMods& s = state();
    if (!s.initialized || s.plan_rejected) return;
    patch_pass(s, ModPatchTarget::disc_user, s.user_write_index, s.user_overlay_index, true, lba, data, kUser,
               uint64_t(lba) * kUser);
}

// Subtracting the start after the first test avoids computing start + count, which could wrap.
// Returns null for an LBA outside the extents.
const RuntimeMods::DiscExtent* extent_holding(const RuntimeMods& s, uint32_t lba) {
    for (const RuntimeMods::DiscExtent& e : s.disc_extents)
        if (lba >= e.start && lba - e.start < e.count) return &e;
    return nullptr;
}

// Fills `dst` with the 2048 user bytes as patched. Appended extents are tried first, then the raw
// sector so that raw-space patches count too, and last the plain user read, which can take
// user-space patches only. It does not look at disc_patches_enabled, so lookups see the changes
// before that flag is set. Once the plan is rejected it returns false for every sector.
bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* dst) {
    RuntimeMods& s = state();
    if (const RuntimeMods::DiscExtent* e = extent_holding(s, lba)) {
        memcpy(dst, e->data + size_t(lba - e->start) * kRecord + kUserInRecord, kUser);
        user_pass(lba, dst);
        return !s.plan_rejected;
    }
    uint8_t raw[kRaw];
    if (reader.ReadRawSector(lba, raw)) {
        const bool mode1 = raw[15] == 1;
        // Form 2 and other sectors have no 2048-byte user area to hand out.
        if (!mode1 && !is_form1(raw)) return false;
        patch_committed_disc_sector(lba, 1, raw, kRaw);
        // The raw patcher applies user-space patches to Form 1 sectors only, so a Mode 1 sector
        // gets its user pass here. A Form 1 sector must not get a second one: its expected bytes
        // have been replaced by then, and the guard would reject the plan.
        if (mode1) {
            memcpy(dst, raw + 16, kUser);
            user_pass(lba, dst);
        } else {
            memcpy(dst, raw + kForm1UserInRaw, kUser);
        }
        return !s.plan_rejected;
    }
    if (!reader.ReadSector(lba, dst)) return false;
    user_pass(lba, dst);
    return !s.plan_rejected;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct FoundFile {
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
    // Byte offset of the directory record in user space (LBA * 2048 + position).
    // psx_mod_replace_disc_file patches the record there; it stays 0 for the root directory.
    uint64_t record_offset = 0;
};

// Walks the ISO 9660 tree from the volume descriptor in sector 16, one path component per
// directory. Components are split at either slash, empty ones are dropped and case is ignored. An
// empty path yields the root directory, which the callers turn down as not being a file.
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, FoundFile& out) {
    uint8_t sector[kUser];
    if (!read_effective_user_sector(reader, 16, sector)) return false;
    if (sector[0] != 1 || memcmp(sector + 1, "CD001", 5) != 0) return false;
    // The root directory record is embedded at byte 156 of the descriptor; its LBA is at +2 and
    // its size at +10, little-endian half first.
    FoundFile current{le32(sector + 156 + 2), le32(sector + 156 + 10), true, 0};
    std::vector<std::string> parts;
    std::string part;
    // The added slash ends the last component, which would otherwise never be stored.
    for (char c : path + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(upper(part));
            part.clear();
        } else {
            part += c;
        }
    }
    for (const std::string& want : parts) {
        if (!current.is_directory) return false;
        const uint32_t sectors = uint32_t((uint64_t(current.size) + kUser - 1) / kUser);
        if (sectors == 0) return false;
        bool found = false;
        for (uint32_t k = 0; k < sectors && !found; ++k) {
            if (!read_effective_user_sector(reader, current.lba + k, sector)) return false;
            for (uint32_t at = 0; at < kUser;) {
                const uint32_t length = sector[at];
                // Directory records do not cross sectors. A zero length means the rest of this
                // sector is padding, and the search goes on in the next.
                if (length == 0) break;
                // A record is 33 fixed bytes plus the name. The tests run in this order so that
                // the name length is read only once the record is known to fit, and the name then
                // stays inside the sector.
                if (length < 34 || at + length > kUser || sector[at + 32] > length - 33) return false;
                const uint32_t name_length = sector[at + 32];
                const char* name = reinterpret_cast<const char*>(sector + at + 33);
                // The entries for the directory itself and its parent are named by a single byte 0
                // or 1.
                const bool dot = name_length == 1 && (name[0] == 0 || name[0] == 1);
                std::string text(name, name_length);
                // The version suffix is cut from the disc's name but not from the wanted one, so
                // "FOO.BIN" matches "FOO.BIN;1" while a path that includes ";1" finds nothing.
                text = upper(text.substr(0, text.find(';')));
                if (!dot && text == want) {
                    // The new value is built in full before the assignment, so current.lba here is
                    // still the directory's. A record at byte 100 of LBA 22 gets offset 22 * 2048
                    // + 100 = 45,156.
                    current = {le32(sector + at + 2), le32(sector + at + 10), (sector[at + 25] & 2) != 0,
                               (uint64_t(current.lba) + k) * kUser + at};
                    found = true;
                    break;
                }
                at += length;
            }
        }
        if (!found) return false;
    }
    out = current;
    return true;
}

// Unlike mounted_disc_path, this does not ask the registered resolver: plugins extend the private
// image, or the stock one when there is none.
fs::path image_to_extend(const RuntimeMods& s) {
    return s.private_disc_path.empty() ? s.stock_disc_path : s.private_disc_path;
}

// The first LBA of a new extent (and the new extent base); 0 on failure.
uint32_t next_extent_start(const RuntimeMods& s, bool check_tracks) {
    // Extents lie back to back. With an image of 200,000 sectors, a first extent of 10 starts at
    // 200,000 and the next at 200,010, without opening the image again or repeating the track
    // check.
    if (!s.disc_extents.empty()) return s.disc_extents.back().start + s.disc_extents.back().count;
    const fs::path image = image_to_extend(s);
    if (image.empty()) return 0;
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) return 0;
    if (check_tracks && reader.TrackCount() > kMaxTracks) return 0;
    return reader.GetSectorCount();
}

// 59 becomes 0x59. Values must be below 100.
uint8_t bcd(uint32_t v) {
    return uint8_t((v / 10) << 4 | (v % 10));
}

// Table-driven reflected CRC that starts at 0 and has no final inversion, as CD sectors use it.
// The table is filled on the first call.
uint32_t edc(const uint8_t* data, size_t length) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int b = 0; b < 8; ++b) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            table[i] = e;
        }
        ready = true;
    }
    uint32_t e = 0;
    for (size_t i = 0; i < length; ++i) e = (e >> 8) ^ table[(e ^ data[i]) & 0xFF];
    return e;
}

// Writes the ISO 9660 both-endian form: 0x12345678 becomes 78 56 34 12 12 34 56 78.
void put_both_endian(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(v >> (8 * i));
        out[7 - i] = uint8_t(v >> (8 * i));
    }
}

// Audio tracks have their own LBA space that begins at 150, each starting where the previous one
// ends. With `pcm` null the samples come from the disc at source_lba; otherwise the pointer is
// kept and not copied, so the samples must outlive the track.
bool append_audio_track(RuntimeMods& s, uint32_t count, uint32_t source_lba, const uint8_t* pcm, uint32_t* start) {
    if (!s.plugins_activating || count < 1 || s.audio_tracks.size() > kMaxTracks - 1) return false;
    const uint32_t first =
        s.audio_tracks.empty() ? uint32_t(kLeadIn) : s.audio_tracks.back().start + s.audio_tracks.back().count;
    if (uint64_t(first) + count > kExtentLbaLimit - 1) return false;
    s.audio_tracks.push_back({first, count, source_lba, pcm});
    *start = first;
    return true;
}

bool append_disc_audio_track(RuntimeMods& s, uint32_t track, uint32_t* start, uint32_t* count) {
    const fs::path image = image_to_extend(s);
    if (image.empty()) return false;
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) return false;
    const uint32_t tracks = reader.TrackCount();
    if (track < 1 || track > tracks || !reader.TrackIsAudio(int32_t(track))) return false;
    const uint32_t from = reader.TrackStartLBA(int32_t(track));
    // A track runs up to the next track's pregap, and the last one to the end of the image.
    const uint32_t to = track == tracks ? reader.GetSectorCount() : reader.TrackPregapLBA(int32_t(track + 1));
    if (to <= from) return false;
    if (!append_audio_track(s, to - from, from, nullptr, start)) return false;
    *count = to - from;
    return true;
}

// Callers keep the returned pointer itself in extents and audio tracks, so the bytes must stay in
// place as long as those are in use.
bool plugin_resource(const char* resource, const uint8_t** data, uint64_t* size) {
    if (!resource || !resource[0]) return false;
    return psx_mod_current_resource_bytes(resource, data, size) == 1 && *data;
}

// Reads whole sectors, so `sectors` is a multiple of 2048 bytes and may hold bytes beyond the
// file's end; `size` gives the real length. A max_bytes of 0 sets no extra limit. On failure
// `reason` is set and `lba` and `size` stay untouched.
bool read_file_sectors(const std::string& path, uint32_t max_bytes, std::vector<uint8_t>& sectors, uint32_t* lba,
                       uint32_t* size, std::string& reason) {
    const fs::path image = mounted_disc_path();
    if (image.empty()) {
        reason = "no disc mounted";
        return false;
    }
    PS1::ISOReader local;
    PS1::ISOReader* reader = mod_disc_read_reader(image.string(), local);
    if (!reader) {
        reason = "cannot open disc";
        return false;
    }
    FoundFile file;
    if (!find_effective_file(*reader, path, file) || file.is_directory) {
        reason = "not found on the disc";
        return false;
    }
    if (file.size == 0 || file.size > kMaxFileBytes || (max_bytes != 0 && file.size > max_bytes)) {
        reason = "unsupported size " + std::to_string(file.size);
        return false;
    }
    const uint32_t count = uint32_t((uint64_t(file.size) + kUser - 1) / kUser);
    sectors.resize(size_t(count) * kUser);
    for (uint32_t k = 0; k < count; ++k) {
        if (!read_effective_user_sector(*reader, file.lba + k, sectors.data() + size_t(k) * kUser)) {
            reason = "unreadable sector " + std::to_string(file.lba + k);
            return false;
        }
    }
    *lba = file.lba;
    *size = file.size;
    return true;
}

}  // namespace

// Kept per thread, so a session on one thread does not share its reader with another.
ModDiscReadSessionState& mod_disc_read_session_state() {
    thread_local ModDiscReadSessionState session;
    return session;
}

ModDiscReadSession::ModDiscReadSession() {
    ++mod_disc_read_session_state().depth;
}

// Sessions nest, and only the outermost one closes the shared reader. Pointers from
// mod_disc_read_reader must not be used after that.
ModDiscReadSession::~ModDiscReadSession() {
    ModDiscReadSessionState& s = mod_disc_read_session_state();
    if (--s.depth > 0) return;
    s.depth = 0;
    s.reader.reset();
    s.image.clear();
}

// Outside a session this opens the caller's `local`, which must outlive the returned pointer.
// Inside one, the cached reader is reused while the image stays the same, saving a reopen for each
// file.
PS1::ISOReader* mod_disc_read_reader(const std::string& image, PS1::ISOReader& local) {
    ModDiscReadSessionState& s = mod_disc_read_session_state();
    if (s.depth <= 0) return local.Open(image) ? &local : nullptr;
    if (s.reader && s.image == image) return s.reader.get();
    // A change of image destroys the old reader, so earlier pointers become invalid. If the new
    // open fails nothing stays cached, and the next call tries again.
    s.reader.reset();
    s.image.clear();
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(image)) return nullptr;
    s.reader = std::move(reader);
    s.image = image;
    return s.reader.get();
}

fs::path mounted_disc_path() {
    const RuntimeMods& s = state();
    if (!g_mounted_disc_path) return s.private_disc_path.empty() ? s.stock_disc_path : s.private_disc_path;
    const char* roster = g_mounted_disc_path();
    if (!roster || !roster[0]) return {};
    const fs::path path(roster);
    if (!s.private_disc_path.empty() && !s.stock_disc_path.empty()) {
        std::error_code ec;
        // Compares the files themselves and not the path text. A resolver naming the stock image
        // gets the private one instead; any other disc, or a failed comparison, leaves the path as
        // given.
        if (fs::equivalent(path, s.stock_disc_path, ec) && !ec) return s.private_disc_path;
    }
    return path;
}

void clear_disc_request_provider() {
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
}

bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_bytes, std::vector<uint8_t>& sectors,
                                        uint32_t* lba, uint32_t* size, std::string* error) {
    sectors.clear();
    if (lba) *lba = 0;
    if (size) *size = 0;
    std::string reason;
    uint32_t first = 0;
    uint32_t bytes = 0;
    bool ok = false;
    try {
        ok = read_file_sectors(path, max_bytes, sectors, &first, &bytes, reason);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (!ok) {
        if (error) *error = path + ": " + reason;
        // A read that failed part way may have filled some sectors; the caller gets none of them.
        sectors.clear();
        return false;
    }
    if (lba) *lba = first;
    if (size) *size = bytes;
    return true;
}

namespace {

// A regular file of 1 to 737,280,000 bytes on the mounted effective disc:
// the reader it was found with, or null.
PS1::ISOReader* find_mounted_file(const char* path, PS1::ISOReader& local, FoundFile& file) {
    const fs::path image = mounted_disc_path();
    if (image.empty()) return nullptr;
    // The result may be `&local`, so the caller has to keep that object alive while it reads.
    PS1::ISOReader* reader = mod_disc_read_reader(image.string(), local);
    if (!reader) return nullptr;
    if (!find_effective_file(*reader, path, file) || file.is_directory || file.size == 0 || file.size > kMaxFileBytes)
        return nullptr;
    return reader;
}

}  // namespace

}  // namespace QuelvaronV4

using namespace QuelvaronV4;

extern "C" {

void mod_runtime_enable_disc_patches(void) {
    state().disc_patches_enabled = true;
}

uint32_t mod_runtime_disc_extent_start(void) {
    const RuntimeMods& s = state();
    return s.disc_patches_enabled && !s.disc_extents.empty() ? s.extent_base : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t n) {
    const RuntimeMods& s = state();
    if (!s.disc_patches_enabled || s.disc_extents.empty() || s.extent_base == 0) return n;
    // Taking the maximum means the reported count never falls below the image's own.
    return std::max(n, s.disc_extents.back().start + s.disc_extents.back().count);
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t capacity) {
    const RuntimeMods& s = state();
    if (!dst || capacity < (raw ? kRaw : kUser)) return 0;
    if (!s.disc_patches_enabled || s.disc_extents.empty() || s.extent_base == 0) return 0;
    const RuntimeMods::DiscExtent* e = extent_holding(s, lba);
    if (!e) return 0;
    const uint8_t* record = e->data + size_t(lba - e->start) * kRecord;
    if (!raw) {
        memcpy(dst, record + kUserInRecord, kUser);
        return 1;
    }
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    memcpy(dst, sync, sizeof sync);
    // For LBA 200,000 the absolute sector is 200,150, that is 44:28:50, stored as 0x44 0x28 0x50.
    // Sync, header and mode are made up here because extents store only the 2336 bytes after them.
    const uint32_t absolute = lba + uint32_t(kLeadIn);
    dst[12] = bcd(absolute / 4500);
    dst[13] = bcd((absolute / 75) % 60);
    dst[14] = bcd(absolute % 75);
    dst[15] = 2;
    memcpy(dst + 16, record, kRecord);
    return 1;
}

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, uint32_t len) {
    if (state().disc_patches_enabled) patch_committed_disc_sector(lba, raw, data, len);
}

int mod_runtime_cdda_track_count(void) {
    const RuntimeMods& s = state();
    if (!s.disc_patches_enabled || s.audio_tracks.empty()) return 0;
    // Track 1 is the data track, so three audio tracks report 4.
    return 1 + int(s.audio_tracks.size());
}

uint32_t mod_runtime_cdda_track_start(int32_t n) {
    const RuntimeMods& s = state();
    if (s.audio_tracks.empty()) return 0;
    // Track 0 asks for the lead-out, the end of the last track. Audio tracks begin at number 2, so
    // track 2 is entry 0; other numbers give 0.
    if (n == 0) return s.audio_tracks.back().start + s.audio_tracks.back().count;
    if (n >= 2 && size_t(n - 2) < s.audio_tracks.size()) return s.audio_tracks[size_t(n - 2)].start;
    return 0;
}

// Returns 1 when `dst` was filled from memory, 2 when the caller must read the disc sector put in
// `redirect`, and 0 when no track holds the LBA. With start 1150 and source 50,000, LBA 1160
// redirects to 50,010.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t capacity, int32_t* redirect) {
    const RuntimeMods& s = state();
    if (capacity < kRaw || !dst || !redirect || !s.disc_patches_enabled) return 0;
    for (const RuntimeMods::AudioTrack& t : s.audio_tracks) {
        if (lba < t.start || lba - t.start >= t.count) continue;
        if (t.pcm) {
            memcpy(dst, t.pcm + size_t(lba - t.start) * kRaw, kRaw);
            return 1;
        }
        *redirect = int32_t(lba - t.start + t.source);
        return 2;
    }
    return 0;
}

void mod_runtime_set_mounted_disc_resolver(PsxMountedDiscPathFn path, PsxMountedDiscIndexFn index) {
    g_mounted_disc_path = path;
    g_mounted_disc_index = index;
}

int psx_mod_mounted_disc(void) {
    return g_mounted_disc_index ? g_mounted_disc_index() : 0;
}

void psx_mod_set_disc_request_provider(PsxModDiscRequestFn provider) {
    // Null clears the provider at any time, while setting one is silently ignored outside plugin
    // activation or during netplay. A later provider replaces the earlier one.
    if (!provider) {
        clear_disc_request_provider();
        return;
    }
    const RuntimeMods& s = state();
    if (!s.initialized || !s.plan.ok || !s.plugins_activating || !s.current_plugin || s.netplay_view_mode ||
        psx_netplay_active())
        return;
    g_disc_request_provider = provider;
    g_disc_request_owner = s.current_plugin;
}

int mod_runtime_disc_request(int32_t* request) {
    if (!request) return 0;
    *request = 0;
    const RuntimeMods& s = state();
    if (!g_disc_request_provider || !s.initialized || !s.plan.ok || s.netplay_view_mode || psx_netplay_active() ||
        !fntrace_is_game_started())
        return 0;
    PsxModEntryContext saved;
    // The provider runs under the entry context of the plugin that registered it. The saved
    // context is restored on both ways out, and a throw leaves `request` at 0.
    mod_hook_enter(&saved, g_disc_request_owner, nullptr);
    int result = 0;
    uint32_t value = 0;
    try {
        result = g_disc_request_provider(&value);
    } catch (...) {
        mod_runtime_function_entry_context_restore(&saved);
        throw;
    }
    mod_runtime_function_entry_context_restore(&saved);
    *request = int32_t(value);
    return result;
}

int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t count, uint32_t* start) {
    if (!start) return 0;
    *start = 0;
    try {
        RuntimeMods& s = state();
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        if (!s.plugins_activating || count == 0 || !plugin_resource(resource, &data, &size)) return 0;
        // Dividing the remaining bytes avoids an overflowing product. With size 23,360 and offset
        // 2336, 21,024 bytes remain, so `count` may be at most 9.
        if (offset > size || count > (size - offset) / kRecord) return 0;
        const uint32_t first = next_extent_start(s, true);
        if (first == 0 || uint64_t(first) + count > kExtentLbaLimit) return 0;
        const uint8_t* records = data + offset;
        // A Mode 2 record begins with a 4-byte subheader stored twice. Differing copies mean the
        // data is not made of such records or the offset is off a record boundary.
        for (uint32_t k = 0; k < count; ++k)
            if (memcmp(records + size_t(k) * kRecord, records + size_t(k) * kRecord + 4, 4) != 0) return 0;
        if (s.disc_extents.empty()) s.extent_base = first;
        s.disc_extents.push_back({first, count, records});
        *start = first;
        return 1;
    } catch (...) {
        return 0;
    }
}

// The old file's sectors stay as they are: the new data becomes an extent after the image, and a
// 16-byte patch points the directory record at it. 5000 bytes take 3 sectors, the last holding 904
// bytes and zero padding. `data` is copied.
int psx_mod_replace_disc_file(const char* path, const void* data, uint32_t size, uint32_t* lba) {
    if (!lba) return 0;
    *lba = 0;
    try {
        RuntimeMods& s = state();
        if (!s.plugins_activating || !s.current_plugin || !path || !path[0] || !data || size < 1 ||
            size > kMaxFileBytes)
            return 0;
        const fs::path image = image_to_extend(s);
        if (image.empty()) return 0;
        PS1::ISOReader reader;
        if (!reader.Open(image.string())) return 0;
        FoundFile file;
        if (!find_effective_file(reader, path, file) || file.is_directory) return 0;
        const uint32_t first = s.disc_extents.empty() ? reader.GetSectorCount()
                                                      : s.disc_extents.back().start + s.disc_extents.back().count;
        if (first == 0) return 0;
        const uint32_t count = uint32_t((uint64_t(size) + kUser - 1) / kUser);
        if (uint64_t(first) + count > kExtentLbaLimit) return 0;
        // The record holds the LBA at +2 and the size at +10, each 8 bytes in both-endian form.
        const uint64_t at = file.record_offset + 2;
        size_t replaced = s.file_record_patches.size();
        for (size_t i = 0; i < s.file_record_patches.size(); ++i) {
            const RuntimeMods::FileRecordPatch& p = s.file_record_patches[i];
            const bool overlaps = p.offset < at + 16 && at < p.offset + p.bytes.size();
            if (!overlaps) continue;
            // Replacing the same file again reuses its patch, so the newest data wins. A patch
            // that overlaps in any other way is refused.
            if (p.offset != at || p.bytes.size() != 16) return 0;
            replaced = i;
        }
        std::vector<uint8_t> sectors(size_t(count) * kRecord, 0);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t k = 0; k < count; ++k) {
            uint8_t* record = sectors.data() + size_t(k) * kRecord;
            // Sets the data bit in both copies of the submode and leaves 0x20 clear, so the sector
            // reads as Form 1.
            record[2] = 0x08;
            record[6] = 0x08;
            const uint32_t from = k * kUser;
            memcpy(record + kUserInRecord, bytes + from, std::min<uint32_t>(kUser, size - from));
            // The checksum covers the subheader and the user data, so it has to come after both
            // are in place.
            const uint32_t e = edc(record, kEdcInRecord);
            for (int i = 0; i < 4; ++i) record[kEdcInRecord + i] = uint8_t(e >> (8 * i));
        }
        RuntimeMods::FileRecordPatch patch{at, std::vector<uint8_t>(16)};
        put_both_endian(patch.bytes.data(), first);
        put_both_endian(patch.bytes.data() + 8, size);
        // The extent holds a bare pointer, so extent_storage must own the sectors first, and the
        // pointer is taken from the stored vector.
        s.extent_storage.push_back(std::move(sectors));
        s.disc_extents.push_back({first, count, s.extent_storage.back().data()});
        if (replaced < s.file_record_patches.size())
            s.file_record_patches[replaced] = std::move(patch);
        else
            s.file_record_patches.push_back(std::move(patch));
        if (s.disc_extents.size() == 1) s.extent_base = first;
        *lba = first;
        return 1;
    } catch (...) {
        return 0;
    }
}

// All or nothing: one bad entry drops the tracks added by this call and zeroes both output arrays.
int psx_mod_append_cdda_tracks(const PsxModCddaTrack* tracks, uint32_t count, uint32_t* starts, uint32_t* counts) {
    if (count < 1 || count > kMaxTracks || !starts || !counts) return 0;
    std::fill(starts, starts + count, 0u);
    std::fill(counts, counts + count, 0u);
    RuntimeMods& s = state();
    if (!s.plugins_activating || !tracks || s.audio_tracks.size() + count > kMaxTracks) return 0;
    const size_t before = s.audio_tracks.size();
    bool ok = true;
    try {
        for (uint32_t i = 0; i < count && ok; ++i) {
            const PsxModCddaTrack& t = tracks[i];
            // Without a resource the entry names an audio track of the disc, and offset and
            // sectors must be 0 because the length comes from the disc. With one, disc_track must
            // be 0 instead.
            if (!t.resource) {
                ok = t.offset == 0 && t.sectors == 0 && append_disc_audio_track(s, t.disc_track, &starts[i], &counts[i]);
                continue;
            }
            const uint8_t* data = nullptr;
            uint64_t size = 0;
            ok = t.disc_track == 0 && t.sectors != 0 && plugin_resource(t.resource, &data, &size) &&
                 t.offset <= size && t.sectors <= (size - t.offset) / kRaw &&
                 append_audio_track(s, t.sectors, 0, data + t.offset, &starts[i]);
            if (ok) counts[i] = t.sectors;
        }
    } catch (...) {
        ok = false;
    }
    if (ok) return 1;
    s.audio_tracks.resize(before);
    std::fill(starts, starts + count, 0u);
    std::fill(counts, counts + count, 0u);
    return 0;
}

int psx_mod_read_disc_file(const char* path, uint8_t* dst, uint32_t capacity, uint32_t* size) {
    if (!size) return 0;
    *size = 0;
    if (!path || !path[0] || (!dst && capacity != 0)) return 0;
    try {
        PS1::ISOReader local;
        FoundFile file;
        PS1::ISOReader* reader = find_mounted_file(path, local, file);
        if (!reader) return 0;
        // A null `dst` with capacity 0 asks for the size alone, so a caller can allocate and call
        // again.
        if (!dst) {
            *size = file.size;
            return 1;
        }
        if (capacity < file.size) return 0;
        const PsxModProgressHook progress = mod_runtime_progress_hook();
        uint8_t sector[kUser];
        for (uint32_t done = 0, k = 0; done < file.size; ++k) {
            if (done % kProgressStep == 0 && progress) progress();
            // A failure here leaves the sectors read so far in `dst`, but `size` stays 0.
            if (!read_effective_user_sector(*reader, file.lba + k, sector)) return 0;
            const uint32_t take = std::min<uint32_t>(kUser, file.size - done);
            memcpy(dst + done, sector, take);
            done += take;
        }
        if (progress) progress();
        *size = file.size;
        return 1;
    } catch (...) {
        *size = 0;
        return 0;
    }
}

// For a replaced file this gives the LBA of the appended extent, since the lookup reads the
// patched directory record.
int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size) {
    if (lba) *lba = 0;
    if (size) *size = 0;
    if (!path || !lba || !size) return 0;
    try {
        PS1::ISOReader local;
        FoundFile file;
        PS1::ISOReader* reader = find_mounted_file(path, local, file);
        if (!reader) return 0;
        *lba = file.lba;
        *size = file.size;
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
