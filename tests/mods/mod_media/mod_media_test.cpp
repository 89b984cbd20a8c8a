/*
 * Checks that disc images, cartridge images and plain files load into exactly the declared bytes,
 * and that refusals give the expected error text. The file-based tests build an image in a
 * temporary directory, hash the expected bytes with sha256_of and go through load, which calls
 * load_mod_media. Sector faults come from FakeReader, which is passed straight to the
 * mod_media_detail loaders. The last tests look up files by path with ModMode2Disc in an image
 * held in memory, including one whose directory record points outside it.
 */
#include "mods/mod_media/mod_media.h"

#include <gtest/gtest.h>

#include "runtime/devices/digest.h"
#include "runtime/devices/disc/chd_writer.h"
#include "tools/disckit/disc_fixtures.h"

namespace df = disc_fixtures;
namespace fs = std::filesystem;
using namespace QuelvaronV4;

namespace mod_media_test {

namespace {

// Gives lower-case hex, the form the loader accepts; DeclarationsAreCheckedBeforeAnyOpen shows 64
// upper-case letters refused.
std::string sha256_of(const std::vector<uint8_t>& bytes) {
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    std::string text;
    char hex[3];
    for (uint8_t b : digest) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

// Bytes 16..2351 of every raw sector.
std::vector<uint8_t> mode2_bodies(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < raw.size(); at += df::kRaw) out.insert(out.end(), &raw[at + 16], &raw[at + df::kRaw]);
    return out;
}

struct Loaded {
    bool ok = false;
    ModMediaBytes bytes;
    std::string error;
};

Loaded load(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha256) {
    Loaded out;
    out.ok = load_mod_media(path, format, size, sha256, out.bytes, &out.error);
    // Holds in both directions: a failed load must leave no bytes behind, and a successful one
    // must set them.
    EXPECT_EQ(out.ok, out.bytes != nullptr);
    return out;
}

const std::string kZeroDigest(64, '0');

// The standard disc with the logical block size its volume descriptor
// records on real discs, cooked and as raw Mode 2 Form 1 sectors.
struct DonorDisc {
    std::vector<uint8_t> cooked;
    std::vector<uint8_t> raw;
};

DonorDisc donor_disc() {
    DonorDisc disc;
    disc.cooked = df::build_iso_user_data(df::standard_iso_layout());
    // Bytes 128 to 131 hold the block size twice, little-endian then big-endian; 0x08 in the two
    // middle bytes, with zeros around them, reads as 0x0800, 2048, either way.
    disc.cooked[16 * df::kCooked + 129] = 0x08;
    disc.cooked[16 * df::kCooked + 130] = 0x08;
    disc.raw = df::raw_from_cooked(disc.cooked, 0);
    df::stamp_data_subheaders(disc.raw);
    return disc;
}

}  // namespace

TEST(ModMediaTest, OneDiscInEveryContainerLoadsTheSameBytes) {
    df::TempDir dir;
    const DonorDisc donor = donor_disc();
    const std::vector<uint8_t>& cooked = donor.cooked;
    const std::vector<uint8_t>& raw = donor.raw;
    const fs::path cue = df::write_multi_file_cue(dir.path(), "game", {{false, raw}}).cue;
    df::write_file(dir / "single.bin", raw);
    df::write_file(dir / "cooked.iso", cooked);
    df::write_chd(dir / "game.chd", {{"MODE2_RAW", raw}});
    // One digest serves the four containers, because psx-disc gives 2048 user bytes a sector
    // whatever the file stores around them.
    const std::string digest = sha256_of(cooked);

    for (const fs::path& path : {cue, dir / "single.bin", dir / "cooked.iso", dir / "game.chd"}) {
        const Loaded disc = load(path, "psx-disc", cooked.size(), digest);
        ASSERT_TRUE(disc.ok) << path << ": " << disc.error;
        EXPECT_EQ(*disc.bytes, cooked) << path;
    }

    const std::vector<uint8_t> bodies = mode2_bodies(raw);
    const Loaded mode2 = load(cue, "psx-mode2", bodies.size(), sha256_of(bodies));
    ASSERT_TRUE(mode2.ok) << mode2.error;
    EXPECT_EQ(*mode2.bytes, bodies);
    EXPECT_EQ(load(dir / "cooked.iso", "psx-mode2", bodies.size(), sha256_of(bodies)).error,
              "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
    EXPECT_EQ(load(cue, "psx-disc", cooked.size(), kZeroDigest).error, "donor SHA-256 does not match");
    EXPECT_EQ(load(cue, "psx-disc", cooked.size() + 2048, digest).error, "donor data-track size does not match");
    EXPECT_EQ(load(dir / "none.cue", "psx-disc", cooked.size(), digest).error, "cannot open donor disc");
}

TEST(ModMediaTest, OnlyTheDataTrackCounts) {
    df::TempDir dir;
    const DonorDisc donor = donor_disc();
    const std::vector<uint8_t>& cooked = donor.cooked;
    const uint32_t sectors = uint32_t(cooked.size() / df::kCooked);
    std::vector<df::TrackImage> tracks = {{false, donor.raw}, {true, df::audio_sectors(sectors, 30)}};
    const fs::path cue = df::write_multi_file_cue(dir.path(), "mixed", tracks).cue;
    const Loaded disc = load(cue, "psx-disc", cooked.size(), sha256_of(cooked));
    ASSERT_TRUE(disc.ok) << disc.error;
    EXPECT_EQ(*disc.bytes, cooked);
    const std::vector<uint8_t> bodies = mode2_bodies(donor.raw);
    EXPECT_TRUE(load(cue, "psx-mode2", bodies.size(), sha256_of(bodies)).ok);

    std::swap(tracks[0], tracks[1]);
    const df::MultiFileDisc audio_first = df::write_multi_file_cue(dir.path(), "audio-first", tracks);
    EXPECT_FALSE(load(audio_first.cue, "psx-disc", cooked.size(), sha256_of(cooked)).ok);
    EXPECT_EQ(load(audio_first.cue, "psx-mode2", 64 * 2336, kZeroDigest).error,
              "Mode-2 donor data-track size does not match");
}

TEST(ModMediaTest, DeclarationsAreCheckedBeforeAnyOpen) {
    // The path does not exist, so an open error proves the declaration was accepted, and the other
    // errors show it was refused before the file was touched.
    const fs::path missing = "/nonexistent/donor.bin";
    struct Case {
        const char* format;
        uint64_t size;
        std::string sha256;
        const char* error;
    };
    // 1,051,200,000 is 450,000 sectors of 2336 bytes and still passes the size check; one byte
    // more is refused. 536,870,913 is 512 MiB plus one byte. The digest must be 64 characters, and
    // 64 capital letters are refused as well.
    const Case cases[] = {
        {"psx-mode2", 1051200000, kZeroDigest, "cannot open Mode-2 donor disc"},
        {"psx-mode2", 1051200001, kZeroDigest, "invalid donor size or SHA-256"},
        {"file", 536870913, kZeroDigest, "invalid donor size or SHA-256"},
        {"file", 0, kZeroDigest, "invalid donor size or SHA-256"},
        {"file", 64, std::string(64, 'A'), "invalid donor size or SHA-256"},
        {"file", 64, std::string(63, '0'), "invalid donor size or SHA-256"},
        {"folder", 64, kZeroDigest, "unsupported donor media format"},
    };
    for (const Case& c : cases) EXPECT_EQ(load(missing, c.format, c.size, c.sha256).error, c.error) << c.size;
}

TEST(ModMediaTest, CartridgeImagesLoadBigEndianFromEveryByteOrder) {
    df::TempDir dir;
    std::vector<uint8_t> big(128);
    // Before the header is written the 128 values are all different, since 7 is odd, so a byte
    // left in the wrong place changes the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 3);
    big[0] = 0x80, big[1] = 0x37, big[2] = 0x12, big[3] = 0x40;
    std::vector<uint8_t> swapped = big, little = big;
    // The header 80 37 12 40 becomes 37 80 40 12 when pairs are swapped and 40 12 37 80 when each
    // group of four is reversed.
    for (size_t i = 0; i < big.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    for (size_t i = 0; i < big.size(); i += 4) {
        std::swap(little[i], little[i + 3]);
        std::swap(little[i + 1], little[i + 2]);
    }
    ASSERT_EQ(little[0], 0x40);
    const std::string digest = sha256_of(big);
    for (const auto& image : {big, swapped, little}) {
        df::write_file(dir / "rom.z64", image);
        const Loaded rom = load(dir / "rom.z64", "n64-rom", image.size(), digest);
        ASSERT_TRUE(rom.ok) << rom.error;
        EXPECT_EQ(*rom.bytes, big);
    }

    // 62 is even but no multiple of four, and 65 is odd. Declared at their true length they fail
    // as ROM sizes; declared as 64 they fail on the file size.
    for (size_t odd : {62u, 65u}) {
        df::write_file(dir / "odd.z64", std::vector<uint8_t>(big.begin(), big.begin() + odd));
        EXPECT_EQ(load(dir / "odd.z64", "n64-rom", odd, digest).error, "invalid N64 ROM size");
        EXPECT_EQ(load(dir / "odd.z64", "n64-rom", 64, digest).error, "donor file size does not match");
    }
    std::vector<uint8_t> unknown = big;
    unknown[0] = 0;
    df::write_file(dir / "unknown.z64", unknown);
    EXPECT_EQ(load(dir / "unknown.z64", "n64-rom", unknown.size(), digest).error, "unrecognized N64 ROM byte order");
    const Loaded file = load(dir / "unknown.z64", "file", unknown.size(), sha256_of(unknown));
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(*file.bytes, unknown);
}

namespace {

// A raw Mode 2 image of `count` data sectors with one fault.
struct FakeReader {
    enum class Fault { none, raw_fails, mode1, subheader_differs, cooked_only, mode0 };
    // Must stay the first field: the tests set it with FakeReader{fault} and leave the rest at
    // their defaults.
    Fault fault = Fault::none;
    // The faulty sector lies after the descriptor at 16 and before count, so the descriptor stays
    // intact and the fault falls inside the volume.
    uint32_t at = 20;
    uint32_t count = 40;

    bool ReadRawSector(uint32_t lba, uint8_t* out) const {
        if (fault == Fault::cooked_only || (fault == Fault::raw_fails && lba == at)) return false;
        std::memset(out, 0, 2352);
        // Byte 15 is the sector's mode. At sector 20 it is 1 or 0 for the two mode faults;
        // otherwise it is 2.
        out[15] = fault == Fault::mode1 && lba == at ? 1 : fault == Fault::mode0 && lba == at ? 0 : 2;
        out[18] = 0x08;
        // Bytes 16 to 19 and 20 to 23 are two copies of the subheader; 0x09 against 0x08 makes
        // them disagree at one sector.
        out[22] = fault == Fault::subheader_differs && lba == at ? 0x09 : 0x08;
        if (lba == 16) fill_descriptor(out + 24);
        return true;
    }
    bool ReadSector(uint32_t lba, uint8_t* out) const {
        std::memset(out, 0, 2048);
        if (lba == 16) fill_descriptor(out);
        return lba < count;
    }
    void fill_descriptor(uint8_t* d) const {
        d[0] = 1;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        // One byte in each order is enough for a count below 256; 40 goes to the low end of both
        // fields.
        d[80] = uint8_t(count);
        d[87] = uint8_t(count);
        d[129] = 8;
        d[130] = 8;
    }
    uint32_t GetSectorCount() const { return count; }
    unsigned TrackCount() const { return 1; }
    uint32_t TrackStartLBA(int32_t) const { return 0; }
    uint32_t TrackPregapLBA(int32_t) const { return 0; }
    bool TrackIsAudio(int32_t) const { return false; }
};

}  // namespace

TEST(ModMediaTest, SectorFaultsEndTheLoad) {
    using Fault = FakeReader::Fault;
    const std::string mode2_refusal =
        "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media";
    for (Fault fault : {Fault::raw_fails, Fault::mode1, Fault::subheader_differs, Fault::cooked_only}) {
        FakeReader reader{fault};
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(mod_media_detail::load_psx_mode2(reader, 40 * 2336, bytes, error));
        EXPECT_EQ(error, mode2_refusal) << int(fault);
    }
    FakeReader clean;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(mod_media_detail::load_psx_mode2(clean, 40 * 2336, bytes, error)) << error;
    EXPECT_EQ(bytes.size(), 40u * 2336);

    // psx-disc needs no raw sectors, so the cooked reads suffice here. With mode0 the cooked reads
    // would succeed too, so the refusal must come from the raw header.
    FakeReader cooked{Fault::cooked_only};
    EXPECT_TRUE(mod_media_detail::load_psx_disc(cooked, 40 * 2048, bytes, error)) << error;
    FakeReader mode0{Fault::mode0};
    EXPECT_FALSE(mod_media_detail::load_psx_disc(mode0, 40 * 2048, bytes, error));
    EXPECT_EQ(error, "donor volume contains a non-data sector");
}

namespace {

struct Mode2Image {
    std::vector<uint8_t> bodies;
    // Made from the current pointer and size, so call it again after bodies is changed or resized.
    ModMode2Disc disc() const { return {bodies.data(), bodies.size()}; }
};

Mode2Image mode2_image() {
    df::IsoLayout layout;
    // 3000 bytes span two sectors, 2048 and 952, so a read must skip the subheader and trailing
    // bytes between them.
    layout.files.push_back({"DIR", "FILE.BIN", std::vector<uint8_t>(3000, 0x5A)});
    layout.files.push_back({"", "EMPTY.DAT", {}});
    layout.files.push_back({"", "DOT.", std::vector<uint8_t>(10, 1)});
    df::IsoFile xa{"", "MUSIC.XA", std::vector<uint8_t>(df::kForm2Body, 0)};
    xa.form2 = true;
    // The submode is byte 2 of each 4-byte subheader copy, so the loop sets bytes 2 and 6 of the
    // body.
    for (int copy = 0; copy < 2; ++copy) xa.data[copy * 4 + 2] = df::kXaAudioSubmode;
    layout.files.push_back(xa);
    layout.min_sectors = 40;
    return {mode2_bodies(df::build_raw_image(layout))};
}

}  // namespace

TEST(ModMediaTest, Mode2DiscFindsFilesByPath) {
    const Mode2Image image = mode2_image();
    const ModMode2Disc disc = image.disc();
    uint32_t lba = 0, length = 0;
    ASSERT_TRUE(disc.find("dir/file.bin", lba, length));
    EXPECT_EQ(length, 3000u);
    uint32_t again = 0;
    EXPECT_TRUE(disc.find("\\DIR\\File.Bin", again, length));
    EXPECT_EQ(again, lba);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(disc.read("/dir/file.bin", bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>(3000, 0x5A));

    // Refused are dot components, directories, the empty path, the zero-length file, a path that
    // goes on below a file, a missing name, and dot without the final full stop the disc records.
    for (const char* refused : {"./dir/file.bin", "dir/../dir/file.bin", "dir", "/", "", "empty.dat", "dot",
                                "dir/file.bin/x", "missing"})
        EXPECT_FALSE(disc.find(refused, lba, length)) << refused;
    EXPECT_TRUE(disc.find("dot.", lba, length));
    // The file is there, but its Form 2 sector makes the read fail; the 3000 bytes from the
    // earlier read must be cleared too.
    EXPECT_FALSE(disc.read("music.xa", bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(ModMediaTest, Mode2DiscNeverReadsPastTheImage) {
    Mode2Image image = mode2_image();
    uint32_t lba = 0, length = 0;
    ASSERT_TRUE(image.disc().find("dir/file.bin", lba, length));
    // Point the file's record past the end: find the record by its extent.
    const uint32_t sectors = uint32_t(image.bodies.size() / 2336);
    bool patched = false;
    for (size_t at = 0; at + 14 < image.bodies.size() && !patched; ++at) {
        uint8_t* r = &image.bodies[at];
        // In an ISO 9660 directory record byte 32 is the name length and the name starts at 33;
        // FILE.BIN;1 has 10 characters.
        if (r[0] >= 33 && r[32] == 10 && std::memcmp(r + 33, "FILE.BIN;1", 10) == 0) {
            // Sectors count from 0, so this number is the first one past the end. It is written
            // little-endian at 2 and big-endian at 6, with the upper two bytes zero.
            const uint32_t beyond = sectors;
            r[2] = uint8_t(beyond), r[3] = uint8_t(beyond >> 8), r[4] = 0, r[5] = 0;
            r[6] = 0, r[7] = 0, r[8] = uint8_t(beyond >> 8), r[9] = uint8_t(beyond);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(image.disc().find("dir/file.bin", lba, length));
    EXPECT_FALSE(image.disc().read("dir/file.bin", bytes));

    Mode2Image short_image = mode2_image();
    short_image.bodies.resize(20 * 2336);  // directories lie past the end now or soon
    EXPECT_FALSE(short_image.disc().find("dir/file.bin", lba, length));
    EXPECT_FALSE(ModMode2Disc{}.find("dir/file.bin", lba, length));
}

}  // namespace mod_media_test
