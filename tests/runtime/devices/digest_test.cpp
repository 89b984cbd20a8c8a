/*
 * Tests CRC-32 and SHA-256 on known vectors and against zlib and OpenSSL, in one call and in
 * random pieces, and then SHA-256 over files. The file tests use a fake system hash provider that
 * can be told to refuse or fail, and expect the portable code's digest in every mode. The
 * provider's mode and call count are shared by all tests, so the fixture clears the mode and the
 * tests compare counts by difference.
 */
#include "runtime/devices/digest.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <random>
#include <string>

#include "fakes/devices/fake_hash_provider.h"
#include "tools/disckit/disc_fixtures.h"

using namespace disc_fixtures;

namespace {

// The high half of each byte comes first, so 0xE3 gives "e3". Comparing text makes a failed check
// print both digests.
std::string hex(const uint8_t* d, size_t n = 32) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {k[d[i] >> 4], k[d[i] & 15]};
    return s;
}

// The length is passed explicitly, so messages with zero bytes, such as the random ones below, are
// hashed whole.
std::string sha_hex(const std::string& m) {
    uint8_t d[32];
    psx_sha256_compute(m.data(), m.size(), d);
    return hex(d);
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Crc32, StandardCheckValueAndEmptyInput) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
}

TEST(Crc32, ChainedPiecesAtAnySplitAndAlignmentEqualOneCall) {
    const auto data = random_bytes(4096 + 13, 7);
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const size_t offset = rng() % 8;  // misaligned starts
        // The length is always less than what remains after the offset, so reads stay inside the
        // data. It can be 0: the loop is then skipped, and the inverted starting register must
        // equal the one-call result, 0.
        const size_t length = rng() % (data.size() - offset);
        const uint8_t* p = data.data() + offset;
        const uint32_t whole = crc32_compute(p, length);
        ASSERT_EQ(whole, uint32_t(::crc32(0, p, uInt(length))));
        uint32_t reg = 0xFFFFFFFFu;
        size_t done = 0;
        while (done < length) {
            // Pieces of 0 to 39 bytes include ones too short for an eight-byte step, so the
            // register must carry correctly between the bulk and bytewise parts.
            const size_t piece = std::min<size_t>(length - done, rng() % 40);
            reg = crc32_update(reg, p + done, piece);
            done += piece;
        }
        ASSERT_EQ(~reg, whole) << "offset " << offset << " length " << length;
    }
}

TEST(Sha256, FipsExamplesAndBlockBoundaries) {
    EXPECT_EQ(sha_hex(""), kEmptyDigest);
    EXPECT_EQ(sha_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks of 64, so the padding takes a block of its own.
    EXPECT_EQ(sha_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // One final block up to 55 waiting bytes, two from 56 on.
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
        // Padding adds a 0x80 byte and an 8-byte length: 55 + 1 + 8 fills one block exactly, while
        // 56 spills into a second. 119 and 120 repeat this after one full block.
        const auto m = random_bytes(n, uint32_t(n));
        uint8_t ref[32];
        SHA256(m.data(), m.size(), ref);
        EXPECT_EQ(sha_hex(std::string(m.begin(), m.end())), hex(ref)) << n;
    }
}

TEST(Sha256, PiecewiseUpdatesGiveTheOneCallDigest) {
    const auto m = random_bytes(3000, 3);
    uint8_t whole[32];
    psx_sha256_compute(m.data(), m.size(), whole);
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        // Each round needs a newly initialised context, since the previous one has been finalised.
        PsxSha256Context ctx;
        psx_sha256_init(&ctx);
        size_t done = 0;
        while (done < m.size()) {
            // Pieces of 0 to 149 bytes can leave a block partly filled, complete it or run over
            // several, so the context must keep the waiting bytes between calls.
            const size_t piece = std::min<size_t>(m.size() - done, rng() % 150);
            psx_sha256_update(&ctx, m.data() + done, piece);
            done += piece;
        }
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        ASSERT_EQ(hex(d), hex(whole));
    }
}

class Sha256File : public ::testing::Test {
  protected:
    // Without this, a failure mode set by one test would still be active in the next.
    void TearDown() override { fake_hash_provider_fail(FakeHashFailure::kNone); }
    TempDir dir;
};

TEST_F(Sha256File, EmptyFileAndMissingFile) {
    write_file(dir / "empty", {});
    uint8_t out[32];
    ASSERT_EQ(psx_sha256_file(dir / "empty", out), PsxFileHashOk);
    EXPECT_EQ(hex(out), kEmptyDigest);
    uint8_t untouched[32];
    // The pattern makes any write to the output visible: a failed open must leave the caller's
    // buffer alone. A directory counts as an open failure too.
    std::fill(std::begin(untouched), std::end(untouched), 0x5A);
    EXPECT_EQ(psx_sha256_file(dir / "missing", untouched), PsxFileHashOpenFailed);
    EXPECT_EQ(psx_sha256_file(dir.path(), untouched), PsxFileHashOpenFailed);
    for (uint8_t b : untouched) EXPECT_EQ(b, 0x5A);
}

TEST_F(Sha256File, SameDigestWhetherTheSystemProviderWorksOrFails) {
    // Larger than one 1 MiB chunk so the streaming path is exercised.
    const auto data = random_bytes((5u << 19) + 77, 9);
    write_file(dir / "big", data);
    uint8_t expected[32];
    psx_sha256_compute(data.data(), data.size(), expected);
    for (FakeHashFailure mode :
         {FakeHashFailure::kNone, FakeHashFailure::kRefuseAlgorithm, FakeHashFailure::kFailUpdate}) {
        SCOPED_TRACE(int(mode));
        // A failure in update comes after hashing has begun, so the digest is right only if the
        // fallback covers the file from its first byte.
        fake_hash_provider_fail(mode);
        const int calls = fake_hash_provider_calls();
        uint8_t out[32] = {};
        ASSERT_EQ(psx_sha256_file(dir / "big", out), PsxFileHashOk);
        EXPECT_EQ(hex(out), hex(expected));
        EXPECT_EQ(fake_hash_provider_calls(), calls + 1);  // the provider was tried first
    }
}

}  // namespace
