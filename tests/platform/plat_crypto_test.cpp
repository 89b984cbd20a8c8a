/*
 * Checks the SHA-256, HMAC, hex and random-byte helpers against known answers and against each
 * other. Digests and MACs are compared as hex text made by plat_hex, so a mismatch prints both
 * sides in readable form, and that formatting has a test of its own. The file digest is checked
 * against the in-memory digest of the same bytes, and the random source is checked only for how
 * varied its output is.
 */
#include "platform/plat_crypto.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

std::string sha256_hex(const std::string& text) {
    const plat_sha256_digest d = plat_sha256(text.data(), text.size());
    return plat_hex(d.bytes, sizeof d.bytes);
}

TEST(PlatCrypto, Sha256MatchesPublishedVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The 56-byte message is the awkward length: with the padding byte and the 8-byte length it
    // needs 65 bytes, one more than a 64-byte block, so the padding spills into a second block.
    // The million-byte one runs through many blocks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Only the first 16 characters label a failure, or the million-byte case would flood the log.
    for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.substr(0, 16);
}

// Published HMAC-SHA256 vectors: a short key, a text key, and a key longer
// than one block (hashed first).
TEST(PlatCrypto, HmacSha256MatchesPublishedVectors) {
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        uint8_t mac[PLAT_HMAC_SHA256_BYTES];
        plat_hmac_sha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
        EXPECT_EQ(plat_hex(mac, sizeof mac), c.mac) << c.data;
        EXPECT_TRUE(plat_equal_const_time(mac, mac, sizeof mac));
        uint8_t other[PLAT_HMAC_SHA256_BYTES];
        std::memcpy(other, mac, sizeof mac);
        // Flipping one bit of the last byte catches a comparison that stops short of the full 32
        // bytes.
        other[31] ^= 1;
        EXPECT_FALSE(plat_equal_const_time(mac, other, sizeof mac));
    }
}

TEST(PlatCrypto, FileDigestEqualsBufferDigestAcrossReadChunks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Not a multiple of any power-of-two chunk size, and not uniform, so a
    // dropped or repeated chunk changes the digest.
    std::vector<uint8_t> data(3 * 1024 * 1024 + 12345);
    // A fixed start value gives the same data on each run. The byte is taken from the top of x
    // because the low byte of such a generator repeats every 256 steps.
    uint32_t x = 1;
    for (uint8_t& b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    const std::string path = dir.file("image.bin");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is hashed below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

    const plat_sha256_digest from_buffer = plat_sha256(data.data(), data.size());
    plat_sha256_digest from_file{};
    std::string err;
    ASSERT_TRUE(plat_sha256_file(path, &from_file, &err)) << err;
    EXPECT_EQ(plat_hex(from_file.bytes, PLAT_SHA256_BYTES), plat_hex(from_buffer.bytes, PLAT_SHA256_BYTES));

    EXPECT_FALSE(plat_sha256_file(dir.file("absent.bin"), &from_file, &err));
    EXPECT_NE(err.find("absent.bin"), std::string::npos) << err;
    err.clear();
    // A folder must be refused with a message too; err was cleared so that the text can only come
    // from this call.
    EXPECT_FALSE(plat_sha256_file(dir.path(), &from_file, &err));
    EXPECT_FALSE(err.empty());
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    err.clear();
    EXPECT_FALSE(plat_sha256_file(fifo, &from_file, &err));  // no writer: would block without the check
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

TEST(PlatCrypto, HexIsLowercaseTwoDigitsPerByte) {
    // 0x00 and 0x0f lose a digit if leading zeros are dropped, and the bytes with letters show the
    // case.
    const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(plat_hex(bytes, sizeof bytes), "000fa0ff5c");
    EXPECT_EQ(plat_hex(bytes, 0), "");
}

TEST(PlatCrypto, RandomBytesFillTheWholeRequest) {
    // Larger than one getrandom call returns at once.
    std::vector<uint8_t> big(64 * 1024 * 1024, 0);
    ASSERT_TRUE(plat_random_bytes(big.data(), big.size()));
    // A short fill would leave the zeroed tail; check the last kilobyte too.
    EXPECT_GT(std::set<uint8_t>(big.end() - 1024, big.end()).size(), 100u);
    // 1024 random bytes hit about 251 of the 256 values on average, so 100 leaves a wide margin,
    // while an unfilled stretch of zeros gives just 1.
    EXPECT_GT(std::set<uint8_t>(big.begin(), big.begin() + 1024).size(), 100u);

    uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(plat_random_bytes(a, sizeof a));
    ASSERT_TRUE(plat_random_bytes(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    // Asking for nothing succeeds, even with a null buffer.
    EXPECT_TRUE(plat_random_bytes(nullptr, 0));
}

}  // namespace
