// The drive's flat interface to a disc image reader, with the mod runtime's disc extent,
// disc patches and CD audio layout layered on top.
#pragma once

#include <cstdint>

namespace PS1 {
class ISOReader;
}

constexpr int32_t kHostSpanDiscRead = 16;

extern "C" {

// Null when the path is null, or the open or allocation fails. A non-null handle goes back through
// iso_close, not plain delete, because it may be on loan from the disc session.
PS1::ISOReader* iso_open(const char* path);
void iso_close(PS1::ISOReader* handle);
int iso_source_bin_path(PS1::ISOReader* handle, char* buffer, uint32_t size);

// length is the size of buffer in bytes: at least 2048 here and 2352 for raw reads. Returns 1 on
// success, 0 otherwise.
int iso_read_sector(PS1::ISOReader* handle, uint32_t lba, uint8_t* buffer, int32_t length);
int iso_read_raw_sector(PS1::ISOReader* handle, uint32_t lba, uint8_t* buffer, int32_t length);
int iso_read_subq(PS1::ISOReader* handle, uint32_t lba, uint8_t* record, int32_t length, int32_t* valid);
int iso_read_cdda_subq(PS1::ISOReader* handle, uint32_t lba, uint8_t* record, int32_t length, int32_t* valid);

uint32_t iso_sector_count(PS1::ISOReader* handle);
int iso_track_count(PS1::ISOReader* handle);
uint32_t iso_track_start_lba(PS1::ISOReader* handle, int32_t track);
uint32_t iso_track_pregap_lba(PS1::ISOReader* handle, int32_t track);
int iso_track_is_audio(PS1::ISOReader* handle, int32_t track);

// With a CD audio layout active, these calls answer from it; otherwise they answer as the plain
// iso_ calls do.
int iso_cdda_track_count(PS1::ISOReader* handle);
uint32_t iso_cdda_track_start_lba(PS1::ISOReader* handle, int32_t track);
uint32_t iso_cdda_track_pregap_lba(PS1::ISOReader* handle, int32_t track);
int iso_cdda_track_is_audio(PS1::ISOReader* handle, int32_t track);
uint32_t iso_cdda_sector_count(PS1::ISOReader* handle);
int iso_read_cdda_sector(PS1::ISOReader* handle, uint32_t lba, uint8_t* buffer, int32_t length);

}  // extern "C"
