/*
 * Checks how PS1::ISOReader gets from the volume descriptor to the root directory, its listings,
 * path lookups and file contents, and where it refuses sizes and records that do not fit. The
 * fixture opens a standard image built in a temporary folder, and some tests build a cut, crowded
 * or audio-only image of their own. The walk test passes handmade records straight to the parsing
 * functions, because an image from the builder would not contain false lengths.
 */
#include "runtime/devices/disc/iso9660.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/disc/disc_image.h"

using namespace disc_fixtures;

namespace {

// Builds a directory record by hand. The natural length is 33 bytes plus the identifier, padded to
// even: "A;1" gives 36 and "NAME;1" gives 40. A nonzero length overrides this and cuts the
// identifier to what fits; it has to be at least 26, since byte 25 is written unconditionally.
std::vector<uint8_t> record(const std::string& id, uint32_t lba, uint32_t size, bool dir, size_t length = 0) {
    const size_t natural = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
    std::vector<uint8_t> rec(length ? length : natural, 0);
    rec[0] = uint8_t(rec.size());
    std::memcpy(&rec[2], &lba, 4);
    std::memcpy(&rec[10], &size, 4);
    rec[25] = dir ? 2 : 0;
    if (rec.size() <= 32) return rec;  // too short to hold an identifier length
    rec[32] = uint8_t(id.size());
    if (rec.size() > 33) std::memcpy(&rec[33], id.data(), std::min(id.size(), rec.size() - 33));
    return rec;
}

class Iso9660Test : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "game.iso", build_iso_user_data(standard_iso_layout()));
        ASSERT_TRUE(reader.Open((dir / "game.iso").string()));
    }
    TempDir dir;
    PS1::ISOReader reader;
};

TEST_F(Iso9660Test, VolumeDescriptorGivesJoinedLabelAndRoot) {
    EXPECT_EQ(reader.GetVolumeID(), "MYVOL");
    // One 64-bit value carries both halves of the root extent: the LBA in the low 32 bits and the
    // size in bytes in the high 32.
    EXPECT_EQ(uint32_t(reader.GetRootDirectory()), 18u);
    EXPECT_EQ(uint32_t(reader.GetRootDirectory() >> 32), 2048u);
    // ISO 9660 stores such a number twice, little-endian and then big-endian; both halves here
    // spell 0x12345678.
    const uint8_t both[8] = {0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(PS1::ISOReader::Read733(both), 0x12345678u);
}

// Names are kept without their ;1 version, so a path that includes it finds nothing. Either slash
// separates, a leading one is ignored, and a folder can itself be the result.
TEST_F(Iso9660Test, FindFileMatchesNamesWithoutCaseInRootAndOneFolderDown) {
    struct Case {
        const char* path;
        bool found;
        const char* name;
    } cases[] = {
        {"system.cnf", true, "SYSTEM.CNF"},
        {"SYSTEM.CNF;1", false, ""},
        {"MOVIE\\INTRO.STR", true, "INTRO.STR"},
        {"movie/intro.str", true, "INTRO.STR"},
        {"/SYSTEM.CNF", true, "SYSTEM.CNF"},
        {"\\DATA.BIN", true, "DATA.BIN"},
        {"MOVIE/SUB/INTRO.STR", false, ""},
        {"INTRO.STR", false, ""},
        {"movie", true, "MOVIE"},
        {"NOPE/DATA.BIN", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PS1::ISOFileEntry e;
        ASSERT_EQ(reader.FindFile(c.path, &e), c.found);
        if (c.found) {
            EXPECT_EQ(e.name, c.name);
        }
    }
    PS1::ISOFileEntry e;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", &e));
    EXPECT_EQ(e.size, 5000u);
    EXPECT_FALSE(e.directory);
    EXPECT_EQ(reader.GetFileSize("data.bin"), 5000u);
    // An absent file reports 0, a size an empty file could have too; FindFile tells them apart.
    EXPECT_EQ(reader.GetFileSize("absent"), 0u);
}

TEST_F(Iso9660Test, ListsRootAndSubfoldersWithoutSpecialEntries) {
    auto root = reader.ListFiles("");
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(root[0].name, "MOVIE");
    EXPECT_TRUE(root[0].directory);
    EXPECT_EQ(root[1].name, "SYSTEM.CNF");
    auto movie = reader.ListFiles("Movie");
    ASSERT_EQ(movie.size(), 1u);
    EXPECT_EQ(movie[0].name, "INTRO.STR");
    EXPECT_TRUE(reader.ListFiles("SYSTEM.CNF").empty());
    EXPECT_TRUE(reader.ListFiles("MOVIE/X").empty());
}

TEST_F(Iso9660Test, ReadFileCopiesUpToTheMaximumOrTheFileSize) {
    std::vector<uint8_t> buf(10000, 0xEE);
    EXPECT_EQ(reader.ReadFile("DATA.BIN", buf.data(), 100), 100u);
    // The fixture fills DATA.BIN with i * 13 + 1 cut to 8 bits: byte 99 is 1288, which leaves 8.
    // The 0xEE just after shows that a partial sector is not copied whole.
    EXPECT_EQ(buf[99], uint8_t(99 * 13 + 1));
    EXPECT_EQ(buf[100], 0xEE);
    EXPECT_EQ(reader.ReadFile("DATA.BIN", buf.data(), 10000), 5000u);
    EXPECT_EQ(buf[4999], uint8_t(4999 * 13 + 1));
    EXPECT_EQ(buf[5000], 0xEE);
    EXPECT_EQ(reader.ReadFile("DATA.BIN", nullptr, 100), 0u);
    EXPECT_EQ(reader.ReadFile("ABSENT", buf.data(), 100), 0u);
}

TEST_F(Iso9660Test, ReadFileStopsAtTheFirstSectorBeyondTheImage) {
    PS1::ISOFileEntry e;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", &e));
    auto image = build_iso_user_data(standard_iso_layout());
    // Keeps the image up to and including the file's first sector. The directory still claims 5000
    // bytes, which need three sectors, so the read returns the 2048 it could get and not 0.
    image.resize(size_t(e.lba + 1) * kCooked);
    write_file(dir / "cut.iso", image);
    PS1::ISOReader cut;
    ASSERT_TRUE(cut.Open((dir / "cut.iso").string()));
    std::vector<uint8_t> buf(10000);
    EXPECT_EQ(cut.ReadFile("DATA.BIN", buf.data(), 10000), 2048u);
}

TEST_F(Iso9660Test, DirectorySpanningTwoSectorsIsListedWhole) {
    IsoLayout layout;
    // With ;1 added, ten names take 44 bytes and seventy take 46, so the records need 3660 bytes
    // and spill into a second sector. FILE79 sits at the far end of the list.
    for (int i = 0; i < 80; ++i)
        layout.files.push_back({"", "FILE" + std::to_string(i) + ".DAT", {uint8_t(i)}});
    write_file(dir / "many.iso", build_iso_user_data(layout));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "many.iso").string()));
    EXPECT_GT(uint32_t(r.GetRootDirectory() >> 32), 2048u);
    EXPECT_EQ(r.ListFiles("").size(), 80u);
    uint8_t b = 0;
    EXPECT_EQ(r.ReadFile("file79.dat", &b, 1), 1u);
    EXPECT_EQ(b, 79);
}

TEST(Iso9660Walk, StopsAtZeroPaddingAndRecordsThatDoNotFit) {
    // Record A takes 36 bytes and the zero after it ends that sector's records, so the walk goes
    // on at byte 2048, where B starts.
    std::vector<uint8_t> buf(2 * kCooked, 0);
    auto a = record("A;1", 30, 10, false);
    std::memcpy(&buf[0], a.data(), a.size());
    auto b = record("B;1", 31, 10, false);
    std::memcpy(&buf[kCooked], b.data(), b.size());
    EXPECT_EQ(PS1::iso_walk_directory(buf.data(), buf.size(), 2 * kCooked).size(), 2u);
    // A second sector starting with 0 ends the listing at the first.
    buf[kCooked] = 0;
    EXPECT_EQ(PS1::iso_walk_directory(buf.data(), buf.size(), 2 * kCooked).size(), 1u);
    // The recorded size bounds the walk.
    buf[kCooked] = b[0];
    EXPECT_EQ(PS1::iso_walk_directory(buf.data(), buf.size(), kCooked).size(), 1u);

    // An identifier longer than its record and a record past the buffer are not read.
    std::vector<uint8_t> bad(kCooked, 0);
    auto liar = record("NAME;1", 30, 10, false, 36);
    // Byte 32 is the identifier length. The 36-byte record has room for 3 characters but claims
    // 200.
    liar[32] = 200;
    std::memcpy(&bad[0], liar.data(), liar.size());
    auto tail = record("C;1", 30, 10, false);
    tail[0] = 250;
    std::memcpy(&bad[kCooked - 40], tail.data(), tail.size());
    EXPECT_TRUE(PS1::iso_walk_directory(bad.data(), bad.size(), kCooked).empty());

    PS1::ISOFileEntry e;
    // A 32-byte record ends just before the identifier length at offset 32, so it must be refused
    // without reading that byte.
    EXPECT_FALSE(PS1::ISOReader::ParseDirectoryRecord(record("", 0, 0, false, 32).data(), &e));
    // A single zero byte is how ISO 9660 names a directory's own entry, which the parser turns
    // into a dot.
    auto dot = record(std::string(1, '\0'), 18, 2048, true);
    ASSERT_TRUE(PS1::ISOReader::ParseDirectoryRecord(dot.data(), &e));
    EXPECT_EQ(e.name, ".");
    auto noext = record("README.;1", 40, 5, false);
    ASSERT_TRUE(PS1::ISOReader::ParseDirectoryRecord(noext.data(), &e));
    EXPECT_EQ(e.name, "README.");
}

TEST_F(Iso9660Test, DirectoryExtentsAreBoundedBeforeReading) {
    // Sector 18 is the real root, as the last check shows, so this call and the next fail on their
    // size alone.
    EXPECT_TRUE(reader.ListFilesByLBA(18, 0xFFFFFFFFu).empty());
    EXPECT_TRUE(reader.ListFilesByLBA(18, 65 * kCooked).empty());  // more sectors than the disc
    EXPECT_TRUE(reader.ListFilesByLBA(0, 2048).empty());
    // Two sectors from the highest LBA would wrap a 32-bit sum round to 1 and could pass a simple
    // end check.
    EXPECT_TRUE(reader.ListFilesByLBA(0xFFFFFFFFu, 4096).empty());
    EXPECT_EQ(reader.ListFilesByLBA(18, 2048).size(), 4u);
}

TEST(Iso9660NonIso, AudioOnlyImageHasNoFileSystem) {
    TempDir dir;
    write_file(dir / "audio.bin", audio_sectors(0, 40));
    PS1::ISOReader r;
    // Opening succeeds without a file system, so success here does not promise one; the empty
    // label and the zero root tell the caller. The 40 sectors reach past sector 16, where the
    // volume descriptor would be.
    ASSERT_TRUE(r.Open((dir / "audio.bin").string()));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    EXPECT_TRUE(r.ListFiles("").empty());
    PS1::ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", &e));
}

}  // namespace
