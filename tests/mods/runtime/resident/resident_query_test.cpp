// Reading a prepared pack: files, derived blobs, the data behind a sector,
// and the guest-memory range check.
#include "mods/runtime/resident/resident_query.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "fakes/mods/fake_guest_memory.h"
#include "platform/plat_crypto.h"
#include "resident_fixture.h"

namespace {

using namespace resident_test;

TEST(ResidentQuery, FindingTheSectorOfAFile) {
    // File 0 at 100 with three sectors; file 1 at 10 with ten; file 2 at 12
    // with one, nearer below 14 than file 1, which would cover it.
    const PSXResidentPack pack =
        build_pack({{100, pattern(6144, 1)}, {10, pattern(20480, 2)}, {12, pattern(100, 3)}});
    const uint8_t* data0 = psx_resident_file(&pack, 0, nullptr, nullptr);
    struct Case {
        uint32_t sector;
        uint32_t bytes;
        const uint8_t* expected;
    };
    const Case cases[] = {
        {102, 2048, data0 + 4096}, {102, 2049, nullptr}, {103, 0, data0 + 6144}, {104, 0, nullptr},
        {100, 6144, data0},        {9, 0, nullptr},      {14, 1, nullptr},
    };
    for (const Case& c : cases) {
        uint32_t index = 77;
        EXPECT_EQ(psx_resident_find_lba(&pack, c.sector, c.bytes, &index), c.expected) << c.sector << " " << c.bytes;
        EXPECT_EQ(index, c.expected ? 0u : 77u);
    }
    uint32_t index = 0;
    EXPECT_EQ(psx_resident_find_lba(&pack, 11, 2048, &index), psx_resident_file(&pack, 1, nullptr, nullptr) + 2048);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(psx_resident_find_lba(nullptr, 100, 0, nullptr), nullptr);
    EXPECT_EQ(psx_resident_find_lba(&pack, 0xFFFFFFFFu, 0, nullptr), nullptr);
    const PSXResidentPack empty;
    EXPECT_EQ(psx_resident_find_lba(&empty, 100, 0, nullptr), nullptr);
}

TEST(ResidentQuery, RecordsAndTheirBounds) {
    const PSXResidentPack pack = build_pack({{5, pattern(3000, 1)}, {6, pattern(3000, 1)}}, {pattern(5, 4)});
    EXPECT_EQ(psx_resident_file_count(&pack), 2u);
    EXPECT_EQ(psx_resident_file(&pack, 0, nullptr, nullptr), psx_resident_file(&pack, 1, nullptr, nullptr));
    uint32_t size = 1, stored = 2;
    EXPECT_EQ(psx_resident_file(&pack, 2, &size, &stored), nullptr);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(stored, 2u);
    EXPECT_EQ(psx_resident_file_lba(&pack, 1), 6u);
    EXPECT_EQ(psx_resident_file_lba(&pack, 2), 0u);
    EXPECT_EQ(psx_resident_file_stock(&pack, 0), 1u);  // the fixture's stock: odd sectors
    EXPECT_EQ(psx_resident_file_stock(&pack, 1), 0u);
    EXPECT_EQ(psx_resident_modified_files(&pack), 1u);
    EXPECT_EQ(psx_resident_derived_count(&pack), 1u);
    uint32_t file = 9, kind = 9;
    uint8_t param[16];
    std::memset(param, 0xEE, sizeof param);
    EXPECT_EQ(psx_resident_derived(&pack, 1, &file, &kind, param, &size), nullptr);
    EXPECT_EQ(file, 9u);
    EXPECT_EQ(param[0], 0xEE);
    const uint8_t* data = psx_resident_derived(&pack, 0, &file, &kind, param, &size);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), pattern(5, 4));
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(param[0], 1u);
    for (uint32_t (*count)(const PSXResidentPack*) :
         {psx_resident_file_count, psx_resident_derived_count, psx_resident_modified_files}) {
        EXPECT_EQ(count(nullptr), 0u);
    }
    EXPECT_EQ(psx_resident_file(nullptr, 0, &size, &stored), nullptr);
    EXPECT_EQ(psx_resident_derived(nullptr, 0, &file, &kind, param, &size), nullptr);
}

TEST(ResidentQuery, GuestRangesAgainstADigest) {
    fake_guest_memory::reset();
    std::vector<uint8_t>& ram = fake_guest_memory::ram();
    for (uint32_t i = 0; i < 1000; ++i) ram[0x1000 + i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> expected(ram.begin() + 0x1000, ram.begin() + 0x1000 + 700);
    expected.insert(expected.end(), ram.begin() + 0x1100, ram.begin() + 0x1101);
    const plat_sha256_digest d = plat_sha256(expected.data(), expected.size());
    const std::string hex = plat_hex(d.bytes, sizeof d.bytes);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));

    const PSXResidentGuestRange ranges[] = {{0x80001000u, 0x800012BCu}, {0x80001100u, 0x80001101u},
                                            {0x80002000u, 0x80002000u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(ranges, 3, hex.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(ranges, 3, upper.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(ranges, 2, (hex + "0").c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(ranges, 1, hex.c_str()), 0);
    const PSXResidentGuestRange backwards[] = {{0x80001000u, 0x80001001u}, {0x80001001u, 0x80001000u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 2, hex.c_str()), 0);
    const PSXResidentGuestRange nothing[] = {{0x80001000u, 0x80001000u}};
    const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(psx_resident_guest_ranges_match(nothing, 1, empty.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(nothing, 0, empty.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 1, empty.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nothing, 1, nullptr), 0);
}

}  // namespace
