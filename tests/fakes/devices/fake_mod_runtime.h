// Stand-in for the mod runtime's disc services: configurable extent, patches and CD audio layout.
#pragma once

#include <cstdint>
#include <vector>

struct FakeExtentSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
};

// Sets user-data byte `offset` of sector `lba` to `value` (raw sectors: offset + 24).
struct FakePatch {
    uint32_t lba = 0;
    uint32_t offset = 0;
    uint8_t value = 0;
};

struct FakeCddaTrack {
    uint32_t start = 0;
    uint32_t count = 0;
    int result = 1;          // 1: sector from memory; 2: mapped onto the image; 0: refused
    uint32_t image_lba = 0;  // for result 2: image LBA of the track's first sector
};

struct FakeModRuntime {
    std::vector<FakeExtentSpan> extent;
    std::vector<FakePatch> patches;
    std::vector<FakeCddaTrack> cdda;
    int patch_calls = 0;
    int extent_reads = 0;
};

FakeModRuntime& fake_mod_runtime();
void fake_mod_runtime_reset();
// The 2336-byte Mode 2 body the fake stores for an extent sector.
uint8_t fake_extent_body_byte(uint32_t lba, uint32_t index);
// The byte the fake's in-memory CD audio sector holds at `index`.
uint8_t fake_cdda_byte(uint32_t lba, uint32_t index);
