/*
 * Opens a CHD through libchdr, turns its track metadata into spans that map disc LBAs to stored
 * frames, and serves raw or user-data sectors through them. Opening checks the hunk size, then
 * builds spans and track list together. A read finds its span, derives hunk and position, and
 * decompresses only when that hunk is not the one already held. The held hunk lives in CHDState
 * and reads replace it without a lock, so callers must not read from one state concurrently.
 */
#include "runtime/devices/disc/chd_image.h"

#include <libchdr/chd.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/plat_file.h"
#include "runtime/devices/disc/cue_sheet.h"
#include "runtime/devices/disc/disc_image.h"

namespace PS1 {
namespace {

constexpr uint32_t kMetadataBufferBytes = 256;
constexpr uint32_t kCdFrameGroup = 4;  // tracks occupy whole groups of 4 frames in a CHD
// Mode 1 data follows 12 sync and 4 header bytes; Mode 2 XA sectors add an 8-byte subheader, hence
// 24.
constexpr uint32_t kMode1UserDataOffset = 16;
constexpr uint32_t kMode2UserDataOffset = 24;
constexpr uint64_t kMaxLba = std::numeric_limits<uint32_t>::max();

// The order must match CHDTrackMode, because chd_mode_from_type casts the index: "AUDIO" at 7 is
// Audio.
constexpr const char* kModeNames[] = {"MODE1",       "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                      "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};

// CHT2 first; a failed CHT2 query falls back to CHTR, whose "not found" ends the list.
enum class MetaResult { kTrack, kEnd, kFail };

MetaResult read_track_metadata(chd_file* handle, uint32_t index, CHDTrackMetadata* md) {
    char text[kMetadataBufferBytes] = {};
    uint32_t length = 0, tag = 0;
    uint8_t flags = 0;
    if (chd_get_metadata(handle, CDROM_TRACK_METADATA2_TAG, index, text, kMetadataBufferBytes - 1, &length,
                         &tag, &flags) == CHDERR_NONE)
        return chd_parse_track_metadata(text, true, md) ? MetaResult::kTrack : MetaResult::kFail;
    // Clears what the first query may have left, so the text stays zero-terminated; the size
    // passed is one less than the buffer for the same reason.
    std::memset(text, 0, sizeof(text));
    chd_error err = chd_get_metadata(handle, CDROM_TRACK_METADATA_TAG, index, text, kMetadataBufferBytes - 1,
                                     &length, &tag, &flags);
    if (err == CHDERR_METADATA_NOT_FOUND) return MetaResult::kEnd;
    if (err != CHDERR_NONE) return MetaResult::kFail;
    return chd_parse_track_metadata(text, false, md) ? MetaResult::kTrack : MetaResult::kFail;
}

// Appends the spans and track record of one track; false when the LBA space would wrap.
bool add_track(CHDState& st, const CHDTrackMetadata& md, CHDTrackMode mode, uint64_t* y, uint64_t frame,
               std::vector<CDTrack>* tracks) {
    const uint64_t frames = uint64_t(md.frames);
    const uint64_t pregap = md.pregap > 0 ? uint64_t(md.pregap) : 0;
    const bool audio = mode == CHDTrackMode::Audio;
    // A pgtype starting with V means that the pregap's frames are in the CHD and already counted
    // in md.frames.
    const bool stored_pregap = pregap > 0 && (md.pgtype[0] == 'V' || md.pgtype[0] == 'v');
    CDTrack track{uint32_t(md.track), audio, uint32_t(*y), uint32_t(*y)};
    // With y 1000, pregap 150 and 5000 frames, an unstored pregap gets a zero span at 1000, data
    // starts at 1150 and y ends at 6150. A stored one gets a single span at 1000, start_lba 1150,
    // and y ends at 6000.
    if (pregap > 0 && !stored_pregap) {
        st.spans.push_back(CHDSpan{uint32_t(*y), uint32_t(pregap), 0, mode, false});
        *y += pregap;
        track.start_lba = uint32_t(*y);
    } else if (stored_pregap) {
        track.start_lba = uint32_t(*y + std::min(pregap, frames));
    }
    // Spans may already have been added when this fails; chd_image_open then discards the whole
    // state.
    if (*y + frames > kMaxLba) return false;
    st.spans.push_back(CHDSpan{uint32_t(*y), uint32_t(frames), frame, mode, true});
    *y += frames;
    tracks->push_back(track);
    return true;
}

bool build_tracks(CHDState& st, std::vector<CDTrack>* tracks) {
    uint64_t y = 0, z = 0;
    for (int i = 0; i < kMaxChdTracks; ++i) {
        CHDTrackMetadata md;
        MetaResult result = read_track_metadata(st.handle, uint32_t(i), &md);
        if (result == MetaResult::kEnd) break;
        // Tracks must be numbered 1, 2, 3 in metadata order, each with at least one frame.
        if (result == MetaResult::kFail || md.track != i + 1 || md.frames < 1) return false;
        CHDTrackMode mode;
        if (!chd_mode_from_type(md.type, &mode)) return false;
        if (!add_track(st, md, mode, &y, z, tracks)) return false;
        // Rounds up to the next group, so 1001 frames move z from 0 to 1004. y is not rounded, so
        // LBA and frame number drift apart and each span records its own first_frame.
        z = (z + uint64_t(md.frames) + kCdFrameGroup - 1) & ~uint64_t(kCdFrameGroup - 1);
    }
    if (tracks->empty()) return false;
    st.total_frames = uint32_t(y);
    return true;
}

const CHDSpan* find_span(const CHDState& st, uint32_t lba) {
    // The sum is 64-bit so that a span ending near the top of the LBA range does not wrap.
    for (const CHDSpan& span : st.spans)
        if (lba >= span.first_lba && uint64_t(lba) < uint64_t(span.first_lba) + span.count) return &span;
    return nullptr;
}

}  // namespace

CHDState::~CHDState() {
    // The handle goes first, as the library reads through file until it is closed.
    if (handle) chd_close(handle);
    if (file) std::fclose(file);
}

bool chd_parse_track_metadata(const char* text, bool cht2, CHDTrackMetadata* out) {
    if (!text || !out) return false;
    char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
    int track = 0, frames = 0, pregap = 0, postgap = 0;
    if (cht2) {
        // All 8 items must convert. The 63-character limits leave room for the terminator.
        if (std::sscanf(
                text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) < 8)
            return false;
    } else if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type, subtype,
                           &frames) < 4) {
        return false;
    }
    out->track = track;
    out->type = type;
    out->frames = frames;
    out->pregap = cht2 ? pregap : 0;
    out->pgtype = cht2 ? pgtype : "";
    return true;
}

bool chd_mode_from_type(const std::string& type, CHDTrackMode* mode) {
    for (uint32_t i = 0; i < sizeof(kModeNames) / sizeof(kModeNames[0]); ++i)
        if (type == kModeNames[i]) {
            *mode = CHDTrackMode(i);
            return true;
        }
    return false;
}

std::unique_ptr<CHDState> chd_image_open(const std::string& path, std::vector<CDTrack>* tracks) {
    auto st = std::make_unique<CHDState>();
    // The library's own open by name would block on a FIFO: it reads a
    // stream opened here, which it does not close.
    st->file = plat_fopen_regular(path);
    if (!st->file) return nullptr;
    chd_file* handle = nullptr;
    if (chd_open_file(st->file, CHD_OPEN_READ, nullptr, &handle) != CHDERR_NONE) return nullptr;
    // Stored at once, so each early return below closes it through the destructor.
    st->handle = handle;
    const chd_header* header = chd_get_header(handle);
    if (!header) return nullptr;
    const uint32_t hunk_bytes = header->hunkbytes;
    // Hunks must hold whole frames: 19584 bytes gives 8 frames per hunk.
    if (hunk_bytes == 0 || hunk_bytes % kChdFrameBytes != 0 || hunk_bytes > kMaxChdHunkBytes) return nullptr;
    st->hunk_bytes = hunk_bytes;
    st->frames_per_hunk = hunk_bytes / kChdFrameBytes;
    st->hunk_buffer.assign(hunk_bytes, 0);
    // Built aside so that tracks changes only when the open succeeds.
    std::vector<CDTrack> built;
    if (!build_tracks(*st, &built)) return nullptr;
    *tracks = std::move(built);
    return st;
}

bool read_chd_raw(CHDState& st, uint32_t lba, uint8_t* buffer, CHDTrackMode* out_mode) {
    const CHDSpan* span = find_span(st, lba);
    if (!span || !buffer) return false;
    if (out_mode) *out_mode = span->mode;
    if (!span->has_data) {
        std::memset(buffer, 0, kRawSectorBytes);
        return true;
    }
    // For a span with first_lba 1150 and first_frame 1004, LBA 1160 is frame 1014; at 8 frames per
    // hunk that is hunk 126, frame 6, byte offset 14688.
    const uint64_t frame = span->first_frame + (lba - span->first_lba);
    const uint64_t hunk = frame / st.frames_per_hunk;
    // The cache index is signed; hunks past its range cannot be cached, so they are refused.
    if (hunk > uint64_t(std::numeric_limits<int32_t>::max())) return false;
    const uint64_t in_hunk = frame % st.frames_per_hunk;
    if (st.hunk_buffer.size() < in_hunk * kChdFrameBytes + kRawSectorBytes) return false;
    if (int32_t(hunk) != st.cached_hunk) {
        if (chd_read(st.handle, uint32_t(hunk), st.hunk_buffer.data()) != CHDERR_NONE) {
            // A failed read may have overwritten part of the buffer, so the old hunk no longer
            // counts as cached.
            st.cached_hunk = -1;
            return false;
        }
        st.cached_hunk = int32_t(hunk);
    }
    // The byte swap below works on the caller's copy. Swapping in the cache would reverse the
    // samples again on the next read of this sector.
    std::memcpy(buffer, st.hunk_buffer.data() + in_hunk * kChdFrameBytes, kRawSectorBytes);
    // CHD keeps CD audio samples big-endian; callers get little-endian like a .bin.
    if (span->mode == CHDTrackMode::Audio)
        for (uint32_t i = 0; i + 1 < kRawSectorBytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
    return true;
}

bool read_chd_cooked(CHDState& st, uint32_t lba, uint8_t* buffer) {
    uint8_t raw[kRawSectorBytes];
    CHDTrackMode mode = CHDTrackMode::Mode1;
    // The raw read also supplies the mode that picks the data offset; an unstored pregap comes out
    // as zeros.
    if (!read_chd_raw(st, lba, raw, &mode)) return false;
    const bool mode1 = mode == CHDTrackMode::Mode1 || mode == CHDTrackMode::Mode1Raw;
    std::memcpy(buffer, raw + (mode1 ? kMode1UserDataOffset : kMode2UserDataOffset), kCookedSectorBytes);
    return true;
}

}  // namespace PS1
