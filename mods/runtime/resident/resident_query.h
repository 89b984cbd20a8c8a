// Read-only queries of a prepared resident pack for title code: its files
// and derived blobs, their data in place, the data behind a disc sector
// (what the resident CD reads complete the game's reads with), and whether
// ranges of guest memory still hash to a known SHA-256. A null pack or an
// index out of range gives 0 or null and writes no output. Data pointers
// live as long as the pack. The pack queries allocate nothing and may run
// on any thread; the range check belongs on the guest's thread.
#pragma once

#include <stdint.h>

#include "mods/runtime/resident/resident_pack.h"

extern "C" {

typedef struct PSXResidentGuestRange {
    uint32_t start;  // first guest address
    uint32_t end;    // the address after the last byte
} PSXResidentGuestRange;

uint32_t psx_resident_file_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* stored_bytes);
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
// The data of `sector` in the file starting nearest at or below it, when
// `bytes` stored bytes follow; null otherwise.
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t sector, uint32_t bytes,
                                     uint32_t* file_index);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    uint8_t* param, uint32_t* size);
// 1 when the guest bytes of the ranges, in order, hash to `sha256` (64
// lowercase hex digits, compared exactly).
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* sha256);

}  // extern "C"
