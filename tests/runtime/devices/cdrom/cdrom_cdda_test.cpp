// CD-DA playback: sector pacing, reports, mute, track and disc ends, stalls and failed reads.
#include "cdrom_test_support.h"
#include "fakes/devices/fake_mod_runtime.h"

namespace cdrom_test {
namespace {

// Cycles per sector at single speed: 33,868,800 cycles a second over 75 sectors.
constexpr uint32_t kPeriod = 451584;
constexpr int32_t kTrack2 = 30;  // first LBA of each track on the test disc
constexpr int32_t kTrack3 = 50;
// One past the last sector, so track 3 is sectors 50 to 52.
constexpr int32_t kDiscEnd = 53;

// Ordinary sectors get a value that depends on both sector and frame, so a wrong sector or offset
// shows up. Sector 30 holds one -32,768, whose magnitude does not fit in 16 bits, and sector 40
// has a lone peak of -1,234 among values from 0 to 2.
int16_t left_sample(int32_t lba, int32_t i) {
    if (lba == kTrack2 && i == 100) return -32768;
    if (lba == 40) return int16_t(i == 7 ? -1234 : i % 3);
    return int16_t(lba * 100 + i % 50);
}

// Sector 40 is much louder here than on the left, so a report peak that took in the right channel
// would be noticed.
int16_t right_sample(int32_t lba, int32_t i) {
    return lba == 40 ? 30000 : int16_t(-lba * 10 - i % 7);
}

std::vector<uint8_t> audio_track(int32_t first, int32_t count) {
    std::vector<uint8_t> raw;
    for (int32_t lba = first; lba < first + count; ++lba) {
        for (int32_t i = 0; i < kCddaSectorFrames; ++i) {
            // CD audio stores the left sample first, each with its low byte before its high byte.
            for (int16_t s : {left_sample(lba, i), right_sample(lba, i)}) {
                raw.push_back(uint8_t(uint16_t(s) & 0xFF));
                raw.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    }
    return raw;
}

class CdromCdda : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        fake_mod_runtime_reset();
        // One data track followed by two audio tracks, laid out as sectors 0 to 29, 30 to 49 and
        // 50 to 52.
        std::vector<df::TrackImage> tracks(3);
        tracks[0].raw = df::raw_from_cooked(df::patterned_cooked(kTrack2), 0);
        tracks[1] = {true, audio_track(kTrack2, kTrack3 - kTrack2)};
        tracks[2] = {true, audio_track(kTrack3, kDiscEnd - kTrack3)};
        boot(df::write_multi_file_cue(dir_.path(), "audio", tracks).cue);
    }

    void TearDown() override {
        fake_mod_runtime_reset();
        CdromTest::TearDown();
    }

    static void play(uint8_t track) { exchange(0x03, {track}); }

    static size_t pushes() { return recorded().cd_pushes.size(); }

    // Left and right of frame `i` of hand-over number `push`.
    static std::pair<int16_t, int16_t> pushed(size_t push, int32_t i) {
        // Hand-overs are recorded end to end as left and right pairs, so this holds only while
        // each earlier one was a full sector.
        const size_t at = (push * kCddaSectorFrames + size_t(i)) * 2;
        return {recorded().cd_frames[at], recorded().cd_frames[at + 1]};
    }

    df::TempDir dir_;
};

TEST_F(CdromCdda, PlaysASectorEverySingleSpeedPeriodWhateverTheSpeedBit) {
    for (uint8_t mode : {uint8_t(0x00), uint8_t(0x80)}) {
        SCOPED_TRACE(int(mode));
        recorded() = Recorded{};
        set_mode(mode);
        play(0x02);
        // The counter is not reset between the two passes, so the check below compares against its
        // value at the start of this one.
        const uint64_t played = g_cd.cdda_sectors_played;
        // Stopping one cycle short and then running that cycle pins the first sector to the exact
        // end of the period, with the double-speed bit set or clear.
        run(kPeriod - 1);
        EXPECT_EQ(pushes(), 0u);
        run(1);
        ASSERT_EQ(recorded().cd_pushes, std::vector<int32_t>{kCddaSectorFrames});
        EXPECT_EQ(pushed(0, 3), std::make_pair(left_sample(kTrack2, 3), right_sample(kTrack2, 3)));
        run(kPeriod);
        ASSERT_EQ(pushes(), 2u);
        EXPECT_EQ(pushed(1, 0), std::make_pair(left_sample(kTrack2 + 1, 0), right_sample(kTrack2 + 1, 0)));
        EXPECT_EQ(g_cd.cdda_sectors_played, played + 2);
        EXPECT_EQ(traced('d').back().b, uint32_t(kTrack2 + 1));
        EXPECT_EQ(traced('d').back().c, 2);
        exchange(0x09);
    }
}

TEST_F(CdromCdda, ReportsEveryTenthFrameAlternatingAbsoluteAndRelative) {
    set_mode(0x04);
    play(0x02);
    // LBA 30 is absolute frame 30 (00:02:30): an odd tens digit, so track-relative time.
    ASSERT_NE(run_to_irq(), 0u);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x82, 0x02, 0x01, 0x00, 0x80, 0x00, 0xFF, 0x7F}))
        << "relative 00:00:00 with 0x80 on the second; a -32,768 left sample peaks at 32,767";
    ack();
    // LBA 40, frame 40: absolute 00:02:40; the peak is the left channel's only.
    ASSERT_NE(run_to_irq(), 0u);
    // The last two bytes are the peak, low byte first: 0xD2, 0x04 is 0x04D2, or 1,234, the size of
    // the left channel's negative peak.
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x82, 0x02, 0x01, 0x00, 0x02, 0x40, 0xD2, 0x04}));
    // Left unacknowledged: the report at LBA 50 is skipped, the one at 60 never comes (the
    // disc ends at 53).
    const int before = device_harness::irq_count(2);
    // Ten periods take playback from sector 40 to sector 50, where the next report would fall due.
    run(10 * kPeriod);
    EXPECT_EQ(device_harness::irq_count(2), before);
    EXPECT_GE(pushes(), 20u);
}

TEST_F(CdromCdda, MutePlaysSilenceButKeepsCounting) {
    exchange(0x0B);
    play(0x02);
    run(3 * kPeriod);
    ASSERT_EQ(recorded().cd_pushes, (std::vector<int32_t>{588, 588, 588}));
    for (int16_t s : recorded().cd_frames) ASSERT_EQ(s, 0);
    EXPECT_EQ(g_cd.cdda_sectors_played, 3u);
    exchange(0x0C);
    // The fourth sector heard is track 2's fourth, so the position moved on while the sound was
    // muted.
    run(kPeriod);
    EXPECT_EQ(pushed(3, 0).first, left_sample(kTrack2 + 3, 0));
}

TEST_F(CdromCdda, TrackEnds) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint8_t track;
        size_t sectors;  // played before the data end
    };
    // Sector counts follow from the layout: 53 - 50 = 3, 53 - 30 = 23 and 50 - 30 = 20.
    const Case cases[] = {
        {"the last track ends the disc without auto-pause", 0x00, 0x03, 3},
        {"without auto-pause a track runs on into the next", 0x00, 0x02, 23},
        {"auto-pause stops at the track end", 0x02, 0x02, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorded() = Recorded{};
        set_mode(c.mode);
        play(c.track);
        // Reports are off in these modes, so the first interrupt to arrive is the data end, INT4.
        ASSERT_NE(run_to_irq(), 0u);
        EXPECT_EQ(flag(), 4);
        EXPECT_EQ(response(), std::vector<uint8_t>{0x02}) << "the Play bit is gone";
        ack();
        EXPECT_EQ(pushes(), c.sectors);
        EXPECT_EQ(g_cd.cdda_playing, 0);
        EXPECT_EQ(g_cd.cdda_track, 0);
        EXPECT_EQ(g_cd.cdda_delay, 0);
    }
}

TEST_F(CdromCdda, DataEndWaitsForThePendingInterrupt) {
    play(0x03);
    // Stops one cycle before the disc ends, so that the Getstat answer is already waiting when the
    // data end falls due.
    run(3 * kPeriod - 1);
    command(0x01);  // Getstat, left unacknowledged
    run(1);
    // Playback stops on time, but INT4 is kept back as pending so that it does not overwrite the
    // unacknowledged INT3.
    EXPECT_EQ(g_cd.cdda_playing, 0);
    EXPECT_EQ(g_cd.cdda_data_end_pending, 1);
    EXPECT_EQ(flag(), 3);
    ack();
    run(1);
    EXPECT_EQ(flag(), 4);
    EXPECT_EQ(g_cd.cdda_data_end_pending, 0);
}

TEST_F(CdromCdda, AStallPlaysAtMostSixteenSectors) {
    play(0x02);
    device_harness::advance_cycles(2 * kPeriod);
    cdrom_advance(2 * kPeriod);
    EXPECT_EQ(pushes(), 2u);
    EXPECT_EQ(g_cd.cdda_delay, int32_t(kPeriod)) << "exactly on time";
    // A hundred periods pass in one step, yet only 16 sectors are played: 2 + 16 = 18 in all. The
    // next sector is then due a full period later, with no catching up.
    device_harness::advance_cycles(100 * kPeriod);
    cdrom_advance(100 * kPeriod);
    EXPECT_EQ(pushes(), 18u);
    EXPECT_EQ(g_cd.cdda_delay, int32_t(kPeriod)) << "the backlog is dropped";
    // The position counts only the sectors played, 30 + 18 = 48, so the dropped time skips no
    // audio.
    EXPECT_EQ(g_cd.cdda_lba, kTrack2 + 18);
}

TEST_F(CdromCdda, AFailedReadPlaysSilenceAndStillReportsAndCounts) {
    // A mod layout appends an audio track at LBA 105 whose sectors cannot be served.
    fake_mod_runtime().cdda = {{105, 2, 0, 0}};
    set_mode(0x04);
    play(0x02);
    ASSERT_NE(run_to_irq(), 0u);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x82, 0x02, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00}))
        << "LBA 105 is frame 30";
    ack();
    // The track's second sector, 106, falls on frame 31 and gives no report, so the next interrupt
    // is the data end.
    ASSERT_NE(run_to_irq(), 0u);
    EXPECT_EQ(flag(), 4);
    ASSERT_EQ(pushes(), 2u);
    for (int16_t s : recorded().cd_frames) ASSERT_EQ(s, 0);
    EXPECT_EQ(g_cd.cdda_sectors_played, 2u);
}

}  // namespace
}  // namespace cdrom_test
