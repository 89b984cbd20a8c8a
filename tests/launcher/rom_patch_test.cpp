// Checksums against published vectors and the patch appliers on small
// hand-made patches, hostile ones included.
#include "launcher/model/rom_patch.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

// Takes a std::string because the ""s literals keep their embedded zero bytes. A plain C string
// would end at the first zero in a patch offset.
Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// 20 digest bytes make 40 hex digits, and the 41st character holds the terminator.
std::string sha1_hex(const Bytes& data) {
    uint8_t d[20];
    char hex[41];
    dorvikui_sha1_compute(data.data(), data.size(), d);
    dorvikui_sha1_hex(d, hex);
    return hex;
}

// Applies and returns {ok, result}; a refusal must leave `out` untouched.
struct Applied {
    int32_t ok;
    Bytes result;
};

// rom_patch_apply hands over a buffer that the caller must release with free. On refusal the
// pointer has to be null still, which makes the free below harmless. An empty source is passed as
// a null pointer with size 0, so that combination is covered too.
Applied apply_patch(const Bytes& source, const Bytes& patch) {
    uint8_t* out = nullptr;
    size_t size = 0;
    const int32_t ok = rom_patch_apply(source.empty() ? nullptr : source.data(), source.size(), patch.data(),
                                       patch.size(), &out, &size);
    Applied a{ok, {}};
    if (ok) a.result.assign(out, out + size);
    else EXPECT_EQ(out, nullptr);
    std::free(out);
    return a;
}

// Writes the BPS variable-length number: seven bits per byte, lowest first, with the high bit set
// on the last byte. The decrement after each continued byte gives every value a single encoding,
// and a decoder adds it back. So 127 becomes FF, and 128 becomes 00 80: the first byte carries 0,
// v drops from 1 to 0, and the second byte ends the number.
void put_number(Bytes& p, uint64_t v) {
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            p.push_back(0x80 | x);
            return;
        }
        p.push_back(x);
        --v;
    }
}

// Lowest byte first, as the BPS footer stores its checksums: 0x11223344 is written as 44 33 22 11.
void put_le32(Bytes& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BPS patch with the given action bytes; footer CRCs computed unless
// overridden.
Bytes bps(const Bytes& source, uint64_t declared_source, const Bytes& target, uint64_t declared_target,
          const Bytes& actions) {
    Bytes p = bytes("BPS1"s);
    put_number(p, declared_source);
    put_number(p, declared_target);
    // Length of the optional metadata. Zero means that the actions follow at once.
    put_number(p, 0);
    p.insert(p.end(), actions.begin(), actions.end());
    put_le32(p, dorvikui_crc32_compute(source.data(), source.size()));
    put_le32(p, dorvikui_crc32_compute(target.data(), target.size()));
    // Covers everything written so far, the two checksums before it included, so it must be added
    // last.
    put_le32(p, dorvikui_crc32_compute(p.data(), p.size()));
    return p;
}

// The kind sits in the low two bits and length - 1 above them, so length must be at least 1. Kind
// 1 with length 2 gives (1 << 2) | 1 = 5, stored as the single byte 85.
void put_action(Bytes& p, int kind, uint64_t length) {
    put_number(p, ((length - 1) << 2) | static_cast<uint64_t>(kind));
}

TEST(Checksums, PublishedVectors) {
    EXPECT_EQ(dorvikui_crc32_compute("abc", 3), 0x352441C2u);
    EXPECT_EQ(dorvikui_crc32_compute("abc", 0), 0u);
    EXPECT_EQ(sha1_hex(bytes("abc"s)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"s)),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // The 56-byte message above leaves no room for the 9 bytes of minimum padding in its block.
    // This one is exactly 15625 blocks of 64 bytes, so its padding forms a block of its own.
    EXPECT_EQ(sha1_hex(Bytes(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    uint8_t d[32];
    dorvikui_sha256_compute("abc", 3, d);
    EXPECT_EQ(d[0], 0xBA);
    EXPECT_EQ(d[31], 0xAD);
}

// Every padding boundary (55, 56, 63, 64 bytes ...) against libcrypto.
TEST(Checksums, Sha1MatchesLibcryptoAcrossBlockBoundaries) {
    Bytes data;
    // data holds exactly n bytes when it is hashed, since one byte is added after each comparison.
    // Lengths 0 to 200 pass the block ends at 64, 128 and 192.
    for (size_t n = 0; n <= 200; ++n) {
        uint8_t mine[20], theirs[20];
        dorvikui_sha1_compute(data.data(), data.size(), mine);
        SHA1(data.data(), data.size(), theirs);
        ASSERT_EQ(0, std::memcmp(mine, theirs, 20)) << n;
        data.push_back(static_cast<uint8_t>(n * 37 + 11));
    }
}

// A record is a big-endian offset (three bytes, four in IPS32), a two-byte size and the data. Size
// 0 marks a run: a two-byte count and one fill byte follow. Offset 1, size 0, count 3 and 'z' turn
// ABCDEFGH into AzzzEFGH. Input may end after a whole record, but not inside one.
TEST(IpsPatch, Records) {
    const Bytes src = bytes("ABCDEFGH"s);
    struct Case {
        const char* name;
        Bytes source;
        // A hex escape swallows every hex digit after it, so a data byte such as 'a' needs its
        // literal split off from the escape, as in "\x05" "ab".
        Bytes patch;
        int32_t ok;
        Bytes result;
    } cases[] = {
        {"end marker only copies", src, bytes("PATCHEOF"s), 1, src},
        {"data record", src, bytes("PATCH\0\0\x02\0\x02xyEOF"s), 1, bytes("ABxyEFGH"s)},
        {"run record", src, bytes("PATCH\0\0\x01\0\0\0\x03zEOF"s), 1, bytes("AzzzEFGH"s)},
        {"beyond the end zero-extends", src, bytes("PATCH\0\0\x0A\0\x01!EOF"s), 1, bytes("ABCDEFGH\0\0!"s)},
        {"no end marker after a whole record", src, bytes("PATCH\0\0\0\0\x01q"s), 1, bytes("qBCDEFGH"s)},
        {"empty source starts empty", {}, bytes("PATCH\0\0\0\0\x02hiEOF"s), 1, bytes("hi"s)},
        {"IPS32 offsets", src, bytes("IPS32\0\0\0\x07\0\x01!EEOF"s), 1, bytes("ABCDEFG!"s)},
        {"missing data bytes", src, bytes("PATCH\0\0\0\0\x05" "ab"s), 0, {}},
        {"size cannot be read", src, bytes("PATCH\0\0\0\0"s), 0, {}},
        {"run without its fill byte", src, bytes("PATCH\0\0\0\0\0\0\x03"s), 0, {}},
        {"too short for an offset", src, bytes("PATCHEO"s), 0, {}},
        {"unknown magic", src, bytes("PATCX\0\0\0EOF"s), 0, {}},
        {"four bytes", src, bytes("PATC"s), 0, {}},
    };
    for (const Case& c : cases) {
        const Applied a = apply_patch(c.source, c.patch);
        EXPECT_EQ(a.ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(a.result, c.result) << c.name;
        }
    }
}

TEST(IpsPatch, ResultAboveTheCapIsRefused) {
    const Bytes src = bytes("ABCDEFGH"s);
    // IPS32 record at 0xFFFFFF00: a 16-byte patch asking for 4 GiB.
    EXPECT_EQ(apply_patch(src, bytes("IPS32\xFF\xFF\xFF\0\0\x01!EEOF"s)).ok, 0);
    // Just inside the floor for a small source still applies.
    const uint32_t at = kRomPatchIpsFloor - 1;
    Bytes p = bytes("IPS32"s);
    // The offset goes in big-endian and fills bytes 5 to 8, after the five-byte magic; the second
    // half of the test overwrites those same bytes. A one-byte record at floor - 1 makes a result
    // of exactly kRomPatchIpsFloor bytes.
    for (int i = 3; i >= 0; --i) p.push_back(static_cast<uint8_t>(at >> (8 * i)));
    for (uint8_t b : {uint8_t{0}, uint8_t{1}, uint8_t{'!'}}) p.push_back(b);
    const Applied a = apply_patch(src, p);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a.result.size(), kRomPatchIpsFloor);
    // One byte further.
    p[5] = static_cast<uint8_t>((at + 1) >> 24);
    p[6] = static_cast<uint8_t>((at + 1) >> 16);
    p[7] = static_cast<uint8_t>((at + 1) >> 8);
    p[8] = static_cast<uint8_t>(at + 1);
    EXPECT_EQ(apply_patch(src, p).ok, 0);
}

// Only the leading magic counts, so a bare "PATCH" is already recognised although it holds no
// record. Too few bytes for a magic gives 0, like an unknown one.
TEST(IpsPatch, DetectFormat) {
    struct Case {
        std::string patch;
        int32_t format;
    } cases[] = {{"PATCHEOF", 1}, {"IPS32EEOF", 2}, {"BPS1", 3}, {"PATCH", 1}, {"PATC", 0},
                 {"IPS3", 0},     {"BPS", 0},       {"XXXXXX", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(c.patch.data()), c.patch.size()), c.format)
            << c.patch;
}

TEST(BpsPatch, AllFourActions) {
    const Bytes src = bytes("HELLO WORLD"s);
    const Bytes target = bytes("HELLO WORLD-WORLDabababab"s);
    Bytes actions;
    put_action(actions, 0, 11);  // SourceRead "HELLO WORLD"
    put_action(actions, 1, 1);   // TargetRead "-"
    actions.push_back('-');
    put_action(actions, 2, 5);  // SourceCopy "WORLD" from source offset 6
    // Copy offsets are relative, with the sign in the lowest bit and the distance above it. The
    // position starts at 0, so 6 << 1 moves it forward to the W.
    put_number(actions, 6 << 1);
    put_action(actions, 1, 2);  // TargetRead "ab"
    actions.push_back('a');
    actions.push_back('b');
    put_action(actions, 3, 6);  // TargetCopy "ababab", overlapping what it writes
    // Source and target keep separate positions: this one still starts at 0, although the source
    // copy has moved the other. Writing begins at 19 and reading at 17, so from the third byte on
    // the copy reads what it has just written. It has to go byte by byte for that.
    put_number(actions, 17 << 1);
    const Applied a = apply_patch(src, bps(src, src.size(), target, target.size(), actions));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a.result, target);
}

TEST(BpsPatch, Refusals) {
    const Bytes src = bytes("HELLO"s);
    const Bytes target = bytes("HELLO!"s);
    Bytes good_actions;
    put_action(good_actions, 0, 5);
    put_action(good_actions, 1, 1);
    good_actions.push_back('!');
    // The unchanged patch must apply first. Otherwise a refusal below could come from the helper
    // and not from the single thing each case changes.
    ASSERT_EQ(apply_patch(src, bps(src, 5, target, 6, good_actions)).ok, 1);

    Bytes bad_footer = bps(src, 5, target, 6, good_actions);
    bad_footer.back() ^= 1;
    // Built for another target of the same length, so only the target checksum disagrees; the
    // footer is computed over the result and stays valid.
    Bytes bad_target_crc = bps(src, 5, bytes("HELLO?"s), 6, good_actions);
    Bytes short_target;
    // Produces five of the six declared bytes.
    put_action(short_target, 0, 5);
    Bytes past_written;
    put_action(past_written, 0, 5);
    put_action(past_written, 3, 1);
    put_number(past_written, 5 << 1);  // the byte about to be written
    Bytes past_source;
    // Asks for six bytes from a five-byte source.
    put_action(past_source, 0, 6);
    Bytes eighteen = bps(src, 5, target, 6, good_actions);
    // The smallest patch takes 19 bytes: 4 of magic, three one-byte numbers and 12 of checksums.
    // 18 is one short of that.
    eighteen.resize(18);
    struct Case {
        const char* name;
        Bytes patch;
    } cases[] = {
        {"footer CRC", bad_footer},
        {"target CRC", bad_target_crc},
        {"source size", bps(src, 4, target, 6, good_actions)},
        {"other source", bps(bytes("JELLO"s), 5, target, 6, good_actions)},
        {"target not full", bps(src, 5, target, 6, short_target)},
        {"copy of unwritten target", bps(src, 5, target, 6, past_written)},
        {"read beyond the source", bps(src, 5, target, 6, past_source)},
        {"target above the cap", bps(src, 5, target, kRomPatchMaxBytes + 1, good_actions)},
        {"18 bytes", eighteen},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_patch(src, c.patch).ok, 0) << c.name;
}

}  // namespace
