// Functions of other subsystems that the disc and drive code calls.
#pragma once

#include <cstdint>

extern "C" {

// Mod runtime: disc extent behind the image, disc patches, CD audio layout.
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t count);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
// Its result is ignored: a patch can only change bytes in place.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
int mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int32_t track);
// 1: the layout copied the sector; 2: read image LBA *mapped instead; 0: not served.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buffer, uint32_t length, int32_t* mapped);

// Diagnostics host span ring: spans under 50 us are not recorded.
uint64_t host_span_begin(void);
int host_span_end(int32_t kind, uint64_t start, int32_t argument);

}  // extern "C"
