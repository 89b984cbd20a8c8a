/*
 * Checks the CRC-32 and Adler-32 routines against known values and zlib, with every case run at
 * three implementation levels. The fixture selects the level before a case and puts the former one
 * back afterwards, since the setting outlives the fixture object. crc32_compute returns a finished
 * value, while crc32_update carries a raw register that the caller starts at all ones and inverts
 * at the end.
 */
#include "runtime/devices/checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// A fixed seed gives the same bytes on every run and platform, as the standard specifies the
// output of std::mt19937, so a failing length can be reproduced.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Runs a case on the widest vector paths, the 128-bit ones and zlib's.
class Checksum : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { previous_ = checksum_set_level(GetParam()); }
    void TearDown() override { checksum_set_level(previous_); }

private:
    int32_t previous_ = 2;
};

TEST_P(Checksum, KnownValues) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
    EXPECT_EQ(adler32_update(1, "Wikipedia", 9), 0x11E60398u);
    EXPECT_EQ(adler32_update(1, "", 0), 1u);
    // 64 bytes of 'a' reach the folding path.
    const std::vector<uint8_t> a64(64, 'a');
    EXPECT_EQ(crc32_compute(a64.data(), a64.size()), uint32_t(crc32(0, a64.data(), 64)));
}

// Lengths around the 16-, 64- and 256-byte folds, the 32- and 64-byte Adler
// chunks and their reductions, at unaligned starts; all-0xFF bytes give the largest
// sums between reductions.
TEST_P(Checksum, MatchZlibAcrossLengthsAndAlignments) {
    // 5552 is the most bytes whose Adler-32 sums fit in 32 bits before a reduction modulo 65521,
    // hence the lengths on both sides of it.
    constexpr size_t kLengths[] = {0,    1,    15,   16,   17,    31,    32,    33,    63,
                                   64,   65,   127,  128,  129,   255,   256,   257,   319,
                                   320,  511,  512,  5503, 5504,  5535,  5536,  5551,  5552,
                                   5553, 5567, 5568, 11104, 65535, 65540, size_t{2} << 20};
    // The 16 spare bytes keep the longest length inside the buffer at the largest offset, 13.
    const std::vector<uint8_t> noise = random_bytes((size_t{2} << 20) + 16, 3);
    const std::vector<uint8_t> ones((size_t{2} << 20) + 16, 0xFF);
    for (const std::vector<uint8_t>* data : {&noise, &ones}) {
        for (size_t length : kLengths) {
            for (size_t offset : {0, 1, 7, 13}) {
                const uint8_t* p = data->data() + offset;
                SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset << " fill "
                                                << (data == &ones ? "0xFF" : "noise"));
                EXPECT_EQ(crc32_compute(p, length), uint32_t(crc32_z(0, p, length)));
                EXPECT_EQ(adler32_update(1, p, length), uint32_t(adler32_z(1, p, length)));
            }
        }
    }
}

// Running values carry across pieces of any size, also from sums near the
// modulus.
TEST_P(Checksum, ChainedPiecesEqualOneCall) {
    const std::vector<uint8_t> data = random_bytes(200000, 5);
    std::mt19937 rng(9);
    for (int round = 0; round < 40; ++round) {
        // Adler-32 packs two sums, each below 65521. Even rounds start with both at 65520, the
        // largest reduced value; odd rounds start from the usual 1.
        const uint32_t adler_start = round % 2 ? 1u : (65520u << 16) | 65520u;
        uint32_t crc = 0xFFFFFFFFu, adler = adler_start;
        size_t done = 0;
        while (done < data.size()) {
            // A piece may be 0 bytes, which must leave both running values alone, or up to 8999,
            // enough to need a reduction inside one call.
            const size_t piece = std::min<size_t>(data.size() - done, rng() % 9000);
            crc = crc32_update(crc, data.data() + done, piece);
            adler = adler32_update(adler, data.data() + done, piece);
            done += piece;
        }
        // zlib applies the starting and final inversion itself, so only the chained register is
        // inverted here.
        ASSERT_EQ(~crc, uint32_t(crc32_z(0, data.data(), data.size()))) << round;
        ASSERT_EQ(adler, uint32_t(adler32_z(adler_start, data.data(), data.size()))) << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Checksum, ::testing::Values(2, 1, 0),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 2 ? "Widest" : info.param == 1 ? "Vector128" : "Zlib";
                         });

}  // namespace
