/*
 * Checks the 12-byte Q records that ISOReader produces for a plain image and for cue sheets whose
 * second track has a pregap. The tests write small images into a temporary folder, open them and
 * compare records by sector number. A record holds a control byte, track, index, relative time, a
 * zero, absolute time and a two-byte check word, with times in BCD.
 */
#include "runtime/devices/disc/subq.h"

#include <gtest/gtest.h>

#include <array>

#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/disc/disc_image.h"

using namespace disc_fixtures;
using Record = std::array<uint8_t, 12>;

namespace {

// Both the return value and the valid flag must be true. The expectations do not stop the test, so
// a failed read still returns a record for later comparisons.
Record q_of(const PS1::ISOReader& r, uint32_t lba) {
    Record rec{};
    bool valid = false;
    EXPECT_TRUE(r.ReadSubChannelQ(lba, rec.data(), &valid));
    EXPECT_TRUE(valid);
    return rec;
}

class SubqTest : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(SubqTest, WorkedRecordsByteForByte) {
    write_file(dir / "one.iso", patterned_cooked(20));
    PS1::ISOReader one;
    ASSERT_TRUE(one.Open((dir / "one.iso").string()));
    // The absolute time is the sector number plus 150, so sector 0 reads 00:02:00.
    EXPECT_EQ(q_of(one, 0), (Record{0x41, 0x01, 0x01, 0, 0, 0, 0, 0, 0x02, 0, 0x28, 0x32}));

    // Audio track 2: pregap from 850 (INDEX 00), start 1000 (INDEX 01).
    write_file(dir / "d.bin", raw_from_cooked(patterned_cooked(850), 0));
    write_file(dir / "a.bin", audio_sectors(0, 300));
    write_text(dir / "two.cue",
               "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"a.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n");
    PS1::ISOReader two;
    ASSERT_TRUE(two.Open((dir / "two.cue").string()));
    // In the pregap the relative time counts down: 1000 - 900 = 100 sectors = 00:01:25. Absolute
    // time still counts up: 900 + 150 = 1050 = 00:14:00.
    EXPECT_EQ(q_of(two, 900), (Record{0x01, 0x02, 0x00, 0x00, 0x01, 0x25, 0, 0x00, 0x14, 0x00, 0xF7, 0x29}));
    // Just before the start: index 0, one sector to go; at the start: index 1, 00:00:00.
    Record before = q_of(two, 999), at = q_of(two, 1000);
    EXPECT_EQ(before[1], 0x02);
    EXPECT_EQ(before[2], 0x00);
    EXPECT_EQ((std::array<uint8_t, 3>{before[3], before[4], before[5]}), (std::array<uint8_t, 3>{0, 0, 1}));
    EXPECT_EQ(at[2], 0x01);
    EXPECT_EQ((std::array<uint8_t, 3>{at[3], at[4], at[5]}), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(q_of(two, 849)[1], 0x01);
}

TEST_F(SubqTest, InsertedPregapCountsDownToTheFollowingTrack) {
    write_file(dir / "d.bin", raw_from_cooked(patterned_cooked(100), 0));
    write_file(dir / "a.bin", audio_sectors(0, 10));
    write_text(dir / "gap.cue",
               "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"a.bin\" BINARY\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "gap.cue").string()));
    // The 150 sectors of PREGAP are in neither file, yet they take up disc addresses from 100 on
    // and belong to track 2.
    Record first = q_of(r, 100);
    EXPECT_EQ(first[0], 0x01);
    EXPECT_EQ(first[1], 0x02);
    EXPECT_EQ(first[2], 0x00);
    EXPECT_EQ((std::array<uint8_t, 3>{first[3], first[4], first[5]}), (std::array<uint8_t, 3>{0, 0x02, 0}));
}

TEST_F(SubqTest, AbsoluteMinutesKeepCountingPast99) {
    write_file(dir / "one.iso", patterned_cooked(20));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "one.iso").string()));
    // 449849 + 150 = 449999 sectors = 99:59:74, far past the 20 sectors in the file. One sector
    // later the minute is 100, whose tens digit of 10 needs a high nibble of 0xA.
    Record last = q_of(r, 449849);
    EXPECT_EQ((std::array<uint8_t, 3>{last[7], last[8], last[9]}),
              (std::array<uint8_t, 3>{0x99, 0x59, 0x74}));
    EXPECT_GE(q_of(r, 449850)[7], 0xA0);
    const uint16_t check = PS1::subq_check_word(last.data());
    EXPECT_EQ(last[10], check >> 8);
    EXPECT_EQ(last[11], check & 0xFF);
}

TEST_F(SubqTest, RefusedWithoutARecordOrAnOpenImage) {
    PS1::ISOReader closed;
    Record rec{};
    bool valid = false;
    EXPECT_FALSE(closed.ReadSubChannelQ(0, rec.data(), &valid));
    EXPECT_FALSE(valid);
    write_file(dir / "one.iso", patterned_cooked(20));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "one.iso").string()));
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
    EXPECT_FALSE(r.ReadSubChannelQ(0, rec.data(), nullptr));
    Record src{};
    // With a plain image the source record equals the one from ReadSubChannelQ.
    ASSERT_TRUE(r.ReadSourceSubChannelQ(5, src.data(), &valid));
    EXPECT_EQ(src, q_of(r, 5));
}

}  // namespace
