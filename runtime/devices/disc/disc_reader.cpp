/*
 * Answers the drive's disc requests by laying the mod runtime's answers over those of an image
 * reader. Data reads try the disc extent first, then the image, and patch whichever bytes came
 * back; the extent also counts as one more track after the image's own. The cdda calls prefer the
 * runtime's CD audio layout when it has tracks. Extent and layout are asked for again on each
 * call, so nothing is cached here. Handles come from iso_open and go back through iso_close,
 * because some belong to the disc session.
 */
#include "runtime/devices/disc/disc_reader.h"

#include <cstring>
#include <new>

#include "runtime/devices/devices_neighbours.h"
#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/disc/disc_session.h"
#include "runtime/devices/disc/subq.h"

namespace {

struct ExtentView {
    uint32_t start = 0;  // E; 0 means no extent
    uint32_t end = 0;
};

// The end is the disc's sector count as the runtime gives it with the extent's start as base, so
// the extent runs to the end of the disc. Without an extent both stay 0.
ExtentView current_extent() {
    ExtentView v;
    v.start = mod_runtime_disc_extent_start();
    if (v.start != 0) v.end = mod_runtime_disc_sector_count(v.start);
    return v;
}

// The extent is numbered after the image's last track: an image with 3 tracks makes it track 4.
int32_t extent_track_number(PS1::ISOReader* handle) {
    return int32_t(handle->TrackCount()) + 1;
}

// Half-open range: for start 1000 and end 1100, sector 1099 is inside and 1100 is not.
bool in_extent(const ExtentView& e, uint32_t lba) {
    return e.start != 0 && lba >= e.start && lba < e.end;
}

void fill_extent_record(PS1::ISOReader* handle, const ExtentView& e, uint32_t lba, uint8_t* record) {
    PS1::subq_fill_record(record, PS1::kSubqControlData, uint32_t(extent_track_number(handle)), 1,
                          lba - e.start, lba);
}

// One data-sector read for the drive: extent first, then the image; patches apply to both.
int read_data_sector(PS1::ISOReader* handle, uint32_t lba, uint8_t* buffer, int32_t length, bool raw) {
    const int32_t minimum = raw ? int32_t(PS1::kRawSectorBytes) : int32_t(PS1::kCookedSectorBytes);
    if (!buffer || length < minimum || !handle) return 0;
    const uint64_t start = host_span_begin();
    bool ok = mod_runtime_read_disc_extent(lba, raw ? 1 : 0, buffer, uint32_t(length)) == 1;
    if (!ok) ok = raw ? handle->ReadRawSector(lba, buffer) : handle->ReadSector(lba, buffer);
    // The span closes before the failure check so that a failed read ends its span too.
    host_span_end(kHostSpanDiscRead, start, int32_t(lba));
    if (!ok) return 0;
    mod_runtime_patch_disc_sector(lba, raw ? 1 : 0, buffer, uint32_t(minimum));
    return 1;
}

bool subq_args_ok(PS1::ISOReader* handle, uint8_t* record, int32_t length, int32_t* valid) {
    return handle && record && valid && length >= int32_t(PS1::kSubqRecordBytes);
}

// Track 1 is pinned to sector 0 without asking the runtime, so the search in fill_layout_record
// finds a track for any lba.
uint32_t layout_start(int32_t track) {
    return track == 1 ? 0 : mod_runtime_cdda_track_start(track);
}

// Takes the last track that starts at or before lba, which needs ascending starts, as the loop
// stops at the first later one. With starts 0, 1000 and 5000, lba 1200 gives g = 2, audio, index 1
// and relative position 200.
void fill_layout_record(int32_t n_tracks, uint32_t lba, uint8_t* record) {
    int32_t g = 1;
    for (int32_t n = 1; n <= n_tracks; ++n) {
        if (layout_start(n) > lba) break;
        g = n;
    }
    const bool audio = g != 1 && g <= n_tracks;
    const uint32_t s = layout_start(g);
    const uint8_t index = lba >= s ? 1 : 0;
    PS1::subq_fill_record(record, audio ? PS1::kSubqControlAudio : PS1::kSubqControlData, uint32_t(g), index,
                          index ? lba - s : s - lba, lba);
}

}  // namespace

extern "C" PS1::ISOReader* iso_open(const char* path) {
    if (!path) return nullptr;
    if (PS1::ISOReader* held = QuelvaronV4::disc_session_lend(path)) return held;  // the start's open image
    auto* reader = new (std::nothrow) PS1::ISOReader();
    if (!reader) return nullptr;
    if (!reader->Open(path)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

extern "C" void iso_close(PS1::ISOReader* handle) {
    // A lent reader returns to the session still open; one the session does not claim is closed
    // and deleted here. That includes a reader still out when its session ended.
    if (!handle || QuelvaronV4::disc_session_give_back(handle)) return;
    handle->Close();
    delete handle;
}

extern "C" int iso_source_bin_path(PS1::ISOReader* handle, char* buffer, uint32_t size) {
    if (!handle || !buffer || size == 0) return 0;
    const std::string path = handle->GetBinPath();
    // The terminator needs a byte too: a 10-character path needs size 11. A path that does not fit
    // is refused, not cut.
    if (path.empty() || path.size() >= size) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

extern "C" int iso_read_sector(PS1::ISOReader* handle, uint32_t lba, uint8_t* buffer, int32_t length) {
    return read_data_sector(handle, lba, buffer, length, false);
}

extern "C" int iso_read_raw_sector(PS1::ISOReader* handle, uint32_t lba, uint8_t* buffer, int32_t length) {
    return read_data_sector(handle, lba, buffer, length, true);
}

extern "C" int iso_read_subq(PS1::ISOReader* handle, uint32_t lba, uint8_t* record, int32_t length,
                             int32_t* valid) {
    if (!subq_args_ok(handle, record, length, valid)) return 0;
    const ExtentView extent = current_extent();
    if (in_extent(extent, lba)) {
        fill_extent_record(handle, extent, lba, record);
        *valid = 1;
        return 1;
    }
    bool ok = false;
    if (!handle->ReadSubChannelQ(lba, record, &ok)) return 0;
    *valid = 1;
    return 1;
}

extern "C" int iso_read_cdda_subq(PS1::ISOReader* handle, uint32_t lba, uint8_t* record, int32_t length,
                                  int32_t* valid) {
    if (!subq_args_ok(handle, record, length, valid)) return 0;
    bool ok = false;
    // The source record is read first and its failure ends the call; a layout or the extent then
    // overwrites the record.
    if (!handle->ReadSourceSubChannelQ(lba, record, &ok)) return 0;
    const int32_t n_tracks = mod_runtime_cdda_track_count();
    if (n_tracks > 0) {
        fill_layout_record(n_tracks, lba, record);
    } else {
        const ExtentView extent = current_extent();
        if (in_extent(extent, lba)) fill_extent_record(handle, extent, lba, record);
    }
    *valid = 1;
    return 1;
}

extern "C" uint32_t iso_sector_count(PS1::ISOReader* handle) {
    return handle ? mod_runtime_disc_sector_count(handle->GetSectorCount()) : 0;
}

extern "C" int iso_track_count(PS1::ISOReader* handle) {
    if (!handle) return 1;
    return int(handle->TrackCount()) + (mod_runtime_disc_extent_start() != 0 ? 1 : 0);
}

extern "C" uint32_t iso_track_start_lba(PS1::ISOReader* handle, int32_t track) {
    if (!handle) return 0;
    const uint32_t e = mod_runtime_disc_extent_start();
    if (e != 0 && track == extent_track_number(handle)) return e;
    return handle->TrackStartLBA(track);
}

extern "C" uint32_t iso_track_pregap_lba(PS1::ISOReader* handle, int32_t track) {
    if (!handle) return 0;
    const uint32_t e = mod_runtime_disc_extent_start();
    if (e != 0 && track == extent_track_number(handle)) return e;
    return handle->TrackPregapLBA(track);
}

extern "C" int iso_track_is_audio(PS1::ISOReader* handle, int32_t track) {
    return handle && handle->TrackIsAudio(track) ? 1 : 0;
}

extern "C" int iso_cdda_track_count(PS1::ISOReader* handle) {
    const int n = mod_runtime_cdda_track_count();
    return n > 0 ? n : iso_track_count(handle);
}

extern "C" uint32_t iso_cdda_track_start_lba(PS1::ISOReader* handle, int32_t track) {
    if (mod_runtime_cdda_track_count() > 0) return mod_runtime_cdda_track_start(track);
    return iso_track_start_lba(handle, track);
}

extern "C" uint32_t iso_cdda_track_pregap_lba(PS1::ISOReader* handle, int32_t track) {
    // The layout's tracks have no pregaps: the pregap is the start itself.
    if (mod_runtime_cdda_track_count() > 0) return mod_runtime_cdda_track_start(track);
    return iso_track_pregap_lba(handle, track);
}

extern "C" int iso_cdda_track_is_audio(PS1::ISOReader* handle, int32_t track) {
    const int n = mod_runtime_cdda_track_count();
    // Track 1 is the data track, so in a layout of 3 tracks, 2 and 3 are audio while 0, 1 and 4
    // are not.
    if (n > 0) return (track > 1 && track <= n) ? 1 : 0;
    return iso_track_is_audio(handle, track);
}

extern "C" uint32_t iso_cdda_sector_count(PS1::ISOReader* handle) {
    // Asking the layout for track 0 yields its total sector count, not a track's start.
    if (mod_runtime_cdda_track_count() > 0) return mod_runtime_cdda_track_start(0);
    return iso_sector_count(handle);
}

extern "C" int iso_read_cdda_sector(PS1::ISOReader* handle, uint32_t lba, uint8_t* buffer, int32_t length) {
    if (!buffer || length < int32_t(PS1::kRawSectorBytes) || !handle) return 0;
    if (mod_runtime_cdda_track_count() <= 0) return iso_read_raw_sector(handle, lba, buffer, length);
    int32_t mapped = 0;
    // Result 1 means the runtime served the sector itself; 2 means it put an image sector number
    // in mapped, which is read raw without the extent or patches. Anything else fails the read.
    const int result = mod_runtime_read_cdda_sector(lba, buffer, uint32_t(length), &mapped);
    if (result == 1) return 1;
    if (result == 2) return handle->ReadRawSector(uint32_t(mapped), buffer) ? 1 : 0;
    return 0;
}
