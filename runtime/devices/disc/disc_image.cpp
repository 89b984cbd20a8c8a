/*
 * Presents a CHD, a cue sheet with its files or a single image file as one run of sectors
 * addressed by LBA. Open sends a CHD to OpenChd; for anything else OpenFiles opens the files and
 * settles their sector size, and BuildSpans lays them out with the gaps between tracks. Reads go
 * to the CHD state if there is one, otherwise through FindSpan to a place in a file or to a gap
 * filled with zeros. The reader owns its file descriptors until Close, which each Open also calls
 * first.
 */
#include "runtime/devices/disc/disc_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/plat_file.h"
#include "runtime/devices/disc/chd_image.h"
#include "runtime/devices/disc/cue_sheet.h"

namespace PS1 {
namespace {

constexpr uint8_t kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// Raw sectors carry 12 sync + 4 header + 8 subheader bytes before Mode 2 Form 1 user data.
constexpr uint32_t kRawUserDataOffset = 24;
constexpr uint64_t kMaxLba = std::numeric_limits<uint32_t>::max();

// Without a declared sector size: sync pattern at byte 0 means raw; a file too short
// for the pattern is raw when it divides into whole 2352-byte sectors.
bool content_is_raw(int fd, uint64_t size) {
    uint8_t head[12] = {};
    ssize_t got = ::pread(fd, head, sizeof(head), 0);
    if (got == ssize_t(sizeof(head))) return std::memcmp(head, kSyncPattern, sizeof(head)) == 0;
    return size % kRawSectorBytes == 0;
}

// An empty file counts as a failure, so a descriptor that is returned belongs to a file of at
// least one byte.
int open_regular_file(const std::string& path, uint64_t* size) {
    int fd = plat_open_regular_file(path, size, nullptr);
    if (fd >= 0 && *size < 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// 0 none declared, -1 two different declarations, else the one declared size.
int32_t declared_size_for_file(const QuelvaronV4::CueSheet* cue, size_t file_index) {
    if (!cue) return 0;
    int32_t declared = 0;
    for (const auto& track : cue->tracks) {
        if (track.file_index != file_index || track.sector_size == 0) continue;
        if (declared == 0)
            declared = track.sector_size;
        else if (declared != track.sector_size)
            return -1;
    }
    return declared;
}

uint32_t nonnegative(int32_t v) {
    return v < 0 ? 0u : uint32_t(v);
}

// Where a track's part of the file begins: at INDEX 00 if the sheet has one, otherwise at INDEX
// 01.
uint32_t region_start(const QuelvaronV4::CueTrackRef& track) {
    return nonnegative(track.has_index0 ? track.index0 : track.index1);
}

}  // namespace

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() {
    Close();
}

void ISOReader::Close() {
    chd_.reset();
    for (BinSegment& f : files_)
        if (f.fd >= 0) ::close(f.fd);
    files_.clear();
    spans_.clear();
    tracks_.clear();
    volume_id_.clear();
    image_path_.clear();
    total_sectors_ = 0;
    root_directory_ = 0;
    open_ = false;
}

bool ISOReader::Open(const std::string& path) {
    return Open(path, nullptr);
}

// `parsed` saves reading the sheet a second time and is used only when the path ends in .cue. On
// failure the reader is left closed.
bool ISOReader::Open(const std::string& path, const QuelvaronV4::CueSheet* parsed) {
    Close();
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(std::filesystem::path(path), ec)) return false;
    if (QuelvaronV4::path_has_extension_ci(path, ".chd")) return OpenChd(path);

    QuelvaronV4::CueSheet cue;
    const bool is_cue = QuelvaronV4::path_has_extension_ci(path, ".cue");
    std::vector<std::string> files;
    if (is_cue) {
        cue = parsed ? *parsed : QuelvaronV4::parse_cue_sheet(path);
        if (!cue.readable || cue.files.empty() || cue.has_non_binary_file()) return false;
        for (const auto& f : cue.files) files.push_back(f.path.string());
    } else {
        files.push_back(path);
    }
    const QuelvaronV4::CueSheet* sheet = is_cue ? &cue : nullptr;
    if (!OpenFiles(files, sheet) || !BuildSpans(sheet)) {
        Close();
        return false;
    }
    // Gaps do not count here: a sheet with a pregap would have sectors to read even if its files
    // held none.
    if (!HasWholeSector()) {
        std::fprintf(stderr, "quelvaron: %s: the disc image holds no whole sector; not opened\n",
                     path.c_str());
        Close();
        return false;
    }
    // Without any track from a sheet, the whole image becomes data track 1 starting at LBA 0.
    if (tracks_.empty()) tracks_.push_back(CDTrack{1, false, 0, 0});
    image_path_ = files_.front().path;
    FinishOpen();
    return true;
}

bool ISOReader::OpenFiles(const std::vector<std::string>& files, const QuelvaronV4::CueSheet* cue) {
    for (size_t i = 0; i < files.size(); ++i) {
        uint64_t size = 0;
        int fd = open_regular_file(files[i], &size);
        if (fd < 0) return false;
        // The segment is stored before the checks below, so that Close finds the descriptor and
        // releases it when one of them fails.
        files_.push_back(BinSegment{files[i], fd, 0, 0, false, size});
        const int32_t declared = declared_size_for_file(cue, i);
        if (declared < 0 || declared == 2336) return false;
        const bool raw = declared == 2352 ? true : declared == 2048 ? false : content_is_raw(fd, size);
        const uint64_t count = size / (raw ? kRawSectorBytes : kCookedSectorBytes);
        files_.back().raw = raw;
        files_.back().sector_count = uint32_t(std::min<uint64_t>(count, kMaxLba));
    }
    return true;
}

// Compares `path` as plain text with the string the file was opened under. The descriptor stays
// owned by the reader and is valid only until Close.
int ISOReader::FileDescriptor(const std::string& path, uint64_t* size) const {
    for (const BinSegment& f : files_) {
        if (f.path != path || f.fd < 0) continue;
        if (size) *size = f.size;
        return f.fd;
    }
    return -1;
}

std::vector<std::string> ISOReader::FilePaths() const {
    std::vector<std::string> paths;
    for (const BinSegment& f : files_) paths.push_back(f.path);
    return paths;
}

bool ISOReader::HasWholeSector() const {
    for (const BinSegment& f : files_)
        if (f.sector_count > 0) return true;
    return false;
}

// `sum` is the next free disc sector and `t` the next unused sector of the file. Take a file of
// 1000 sectors with track 1 at 0 and track 2 with PREGAP 150 and INDEX 01 at 500. File sectors 0
// to 499 become LBA 0 to 499, a gap fills 500 to 649, and the rest follows from 650. Track 2 then
// has its pregap at 500 and its start at 650, and the disc has 1150 sectors.
bool ISOReader::BuildSpans(const QuelvaronV4::CueSheet* cue) {
    uint64_t sum = 0;
    auto add_span = [&](uint64_t count, int32_t file, uint32_t first) {
        spans_.push_back(BinSpan{uint32_t(sum), uint32_t(count), file, first});
        sum += count;
    };
    for (size_t i = 0; i < files_.size(); ++i) {
        const uint32_t n = files_[i].sector_count;
        files_[i].first_lba = uint32_t(sum);
        uint32_t t = 0;
        std::vector<const QuelvaronV4::CueTrackRef*> own;
        if (cue)
            for (const auto& track : cue->tracks)
                if (track.file_index == i) own.push_back(&track);
        for (size_t k = 0; k < own.size(); ++k) {
            const auto& track = *own[k];
            // Clamped between `t` and `n`, so tracks out of order or beyond the end of the file
            // never map a sector twice or one that does not exist.
            const uint32_t r = std::min(std::max(region_start(track), t), n);
            if (t < r) add_span(r - t, int32_t(i), t);
            CDTrack record{uint32_t(track.number), track.audio, 0, uint32_t(sum)};
            if (track.pregap > 0) add_span(uint32_t(track.pregap), -1, 0);
            const uint32_t index1 = nonnegative(track.index1);
            // With an INDEX 00 in the file the start lies past the region's beginning: index0 500
            // and index1 650 give sum + 150.
            const uint64_t start = index1 > r ? sum + (index1 - r) : sum;
            if (start > kMaxLba) return false;
            record.start_lba = uint32_t(start);
            tracks_.push_back(record);
            t = r;
            if (track.postgap > 0) {
                uint32_t e = n;
                // The postgap goes after the track's own data, so that data has to be mapped
                // first, up to where the next track's region begins.
                if (k + 1 < own.size()) e = std::min(std::max(region_start(*own[k + 1]), r), n);
                if (r < e) add_span(e - r, int32_t(i), r);
                add_span(uint32_t(track.postgap), -1, 0);
                t = e;
            }
            if (sum > kMaxLba) return false;
        }
        if (t < n) add_span(n - t, int32_t(i), t);
        // Absurd gaps in a cue sheet must not wrap the LBA space around.
        if (sum > kMaxLba) return false;
    }
    total_sectors_ = uint32_t(sum);
    return true;
}

bool ISOReader::OpenChd(const std::string& path) {
    std::vector<CDTrack> tracks;
    std::unique_ptr<CHDState> state = chd_image_open(path, &tracks);
    if (!state) return false;
    chd_ = std::move(state);
    tracks_ = std::move(tracks);
    image_path_ = path;
    FinishOpen();
    return true;
}

// An image without a readable volume descriptor still counts as open, with an empty label and no
// root directory. open_ is set first because ReadSector refuses to work without it.
void ISOReader::FinishOpen() {
    open_ = true;
    if (!ParseVolumeDescriptor()) {
        volume_id_.clear();
        root_directory_ = 0;
    }
}

const BinSpan* ISOReader::FindSpan(uint32_t lba) const {
    for (const BinSpan& span : spans_)
        if (lba >= span.first_lba && uint64_t(lba) < uint64_t(span.first_lba) + span.count) return &span;
    return nullptr;
}

std::optional<BinSpan> ISOReader::SpanForLBA(uint32_t lba) const {
    const BinSpan* span = FindSpan(lba);
    if (!span) return std::nullopt;
    return *span;
}

// A gap gives zeros for raw and cooked reads alike. A cooked file has no raw sectors to offer, so
// a raw read of it fails. In a raw file a cooked read of file sector 16 starts at 16 * 2352 + 24 =
// 37,656.
bool ISOReader::ReadSpanSector(uint32_t lba, uint8_t* buffer, bool raw_read) {
    const BinSpan* span = FindSpan(lba);
    if (!span) return false;
    const uint32_t length = raw_read ? kRawSectorBytes : kCookedSectorBytes;
    if (span->file_index < 0) {
        std::memset(buffer, 0, length);
        return true;
    }
    const BinSegment& file = files_[size_t(span->file_index)];
    const uint64_t sector = uint64_t(span->file_sector) + (lba - span->first_lba);
    if (raw_read && !file.raw) return false;
    uint64_t offset = sector * kCookedSectorBytes;
    if (file.raw) offset = sector * kRawSectorBytes + (raw_read ? 0 : kRawUserDataOffset);
    return plat_read_exact(file.fd, offset, buffer, length);
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* buffer) {
    if (!open_ || !buffer) return false;
    if (chd_) return read_chd_cooked(*chd_, lba, buffer);
    return ReadSpanSector(lba, buffer, false);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* buffer) {
    if (!open_ || !buffer) return false;
    if (chd_) return read_chd_raw(*chd_, lba, buffer, nullptr);
    return ReadSpanSector(lba, buffer, true);
}

uint32_t ISOReader::GetSectorCount() const {
    if (!open_) return 0;
    return chd_ ? chd_->total_frames : total_sectors_;
}

// The first entry wins if a sheet repeats a number. Comparing as 64-bit keeps a negative `track`
// from matching a large unsigned number.
const CDTrack* ISOReader::FindTrack(int32_t track) const {
    for (const CDTrack& t : tracks_)
        if (int64_t(t.number) == int64_t(track)) return &t;
    return nullptr;
}

uint32_t ISOReader::TrackStartLBA(int32_t track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int32_t track) const {
    const CDTrack* t = FindTrack(track);
    return t && t->audio;
}

// Applies the same rules as OpenFiles to the first file without opening the whole image. `raw` is
// written only when the result is true; conflicting declarations or 2336-byte sectors give false.
bool ISOReader::FirstFileIsRaw(const std::string& path, bool* raw) {
    if (!raw) return false;
    std::string file = path;
    int32_t declared = 0;
    if (QuelvaronV4::path_has_extension_ci(path, ".cue")) {
        QuelvaronV4::CueSheet cue = QuelvaronV4::parse_cue_sheet(path);
        if (!cue.readable || cue.files.empty()) return false;
        file = cue.files.front().path.string();
        declared = declared_size_for_file(&cue, 0);
    }
    uint64_t size = 0;
    int fd = open_regular_file(file, &size);
    if (fd < 0) return false;
    bool ok = declared >= 0 && declared != 2336;
    if (ok) *raw = declared != 0 ? declared == 2352 : content_is_raw(fd, size);
    ::close(fd);
    return ok;
}

}  // namespace PS1
