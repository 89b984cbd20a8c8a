/*
 * Compares a 512 KiB image with the separately built reset code and payload it should contain,
 * then with the digests declared for it. The three binaries are loaded once for the suite and
 * shared, so tests must only read them. Size assertions come first in each test because the later
 * indexing and iterator arithmetic depend on them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest_programs.h"
#include "platform/plat_crypto.h"
#include "runtime/devices/digest.h"
#include "testbios.h"

// The test BIOS image is identified by size and CRC-32 and labelled by its
// word sum and SHA-256, all taken from testbios.h by its back-end descriptor.
// These tests tie the header to the bytes the build actually produced, and
// pin the layout the reset code relies on.
namespace {

constexpr size_t kImageSize = 524288;
constexpr size_t kPayloadOffset = 0x40000;
constexpr size_t kExeHeaderSize = 0x800;

class GuestTestBiosImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_image = testing_guest::load_program("testbios_b0");
        s_reset = testing_guest::load_program("testbios_reset");
        s_payload = testing_guest::load_program("testbios_payload");
    }
    static std::vector<uint8_t> s_image;
    static std::vector<uint8_t> s_reset;
    static std::vector<uint8_t> s_payload;
};

std::vector<uint8_t> GuestTestBiosImage::s_image;
std::vector<uint8_t> GuestTestBiosImage::s_reset;
std::vector<uint8_t> GuestTestBiosImage::s_payload;

// The offset must be a multiple of 4, since the division drops any remainder: 0x40010 reads word
// 0x10004.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t offset) { return testing_guest::word_at(bytes, offset / 4); }

TEST_F(GuestTestBiosImage, LayoutIsResetCodePayloadExeAndErasedPadding) {
    ASSERT_EQ(s_image.size(), kImageSize);
    ASSERT_EQ(TESTBIOS_IMAGE_SIZE, kImageSize);
    ASSERT_FALSE(s_reset.empty());
    // Reset code may fill the space up to the EXE but not run into it; the erased check below
    // starts where this code ends.
    ASSERT_LE(s_reset.size(), kPayloadOffset);
    // lui t8, 0x801F: the first instruction loads the progress marker address.
    EXPECT_EQ(le32(s_image, 0), 0x3C18801Fu);
    EXPECT_TRUE(std::equal(s_reset.begin(), s_reset.end(), s_image.begin()));

    ASSERT_EQ(std::memcmp(&s_image[kPayloadOffset], "PS-X EXE", 8), 0);
    const uint32_t pc0 = le32(s_image, kPayloadOffset + 0x10);
    const uint32_t t_addr = le32(s_image, kPayloadOffset + 0x18);
    const uint32_t t_size = le32(s_image, kPayloadOffset + 0x1C);
    EXPECT_EQ(pc0, 0x80010000u);
    EXPECT_EQ(t_addr, 0x80010000u);
    // The declared size is a multiple of 2048, so it may exceed the raw payload: 5000 bytes need
    // at least 6144. Only the payload's own bytes are compared.
    ASSERT_GE(t_size, s_payload.size());
    EXPECT_EQ(t_size % 2048, 0u);
    const size_t text = kPayloadOffset + kExeHeaderSize;
    EXPECT_TRUE(std::equal(s_payload.begin(), s_payload.end(), s_image.begin() + text));

    // Covers the half-open range [from, to) and reports the first byte that isn't 0xFF; an empty
    // range passes.
    const auto erased = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (s_image[i] != 0xFF) return testing::AssertionFailure() << "byte 0x" << std::hex << i;
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(erased(s_reset.size(), kPayloadOffset));
    EXPECT_TRUE(erased(text + t_size, kImageSize));
}

TEST_F(GuestTestBiosImage, HeaderDigestsMatchTheImageBytes) {
    ASSERT_EQ(s_image.size(), kImageSize);
    EXPECT_EQ(crc32_compute(s_image.data(), s_image.size()), TESTBIOS_IMAGE_CRC32);
    uint32_t sum = 0;
    // The sum wraps modulo 2^32, which is well defined for unsigned arithmetic.
    for (size_t i = 0; i < s_image.size() / 4; ++i) sum += testing_guest::word_at(s_image, i);
    EXPECT_EQ(sum, TESTBIOS_IMAGE_WORDSUM);
    const plat_sha256_digest digest = plat_sha256(s_image.data(), s_image.size());
    EXPECT_EQ(plat_hex(digest.bytes, sizeof digest.bytes), std::string(TESTBIOS_IMAGE_SHA256));
    EXPECT_STREQ(TESTBIOS_IMAGE_ID, "TESTBIOS");
}

TEST_F(GuestTestBiosImage, ForgedVariantCarriesTheRetailCrcAndDiffersOnlyInItsLastWord) {
    const std::vector<uint8_t> forged = testing_guest::load_program("testbios_b0_crcforged");
    ASSERT_EQ(forged.size(), kImageSize);
    EXPECT_EQ(crc32_compute(forged.data(), forged.size()), 0x37157331u);
    // Four freely chosen bytes are enough to reach any CRC-32, so the last word is left out and
    // the first 524284 bytes must match.
    EXPECT_TRUE(std::equal(forged.begin(), forged.end() - 4, s_image.begin()));
}

}  // namespace
