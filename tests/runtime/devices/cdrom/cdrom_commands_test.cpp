/*
 * Drives the emulated CD controller through its registers and checks what commands answer: the
 * interrupt flag, the response bytes, the status register and the delay until a second stage falls
 * due. The tests share the global controller state g_cd and a simulated clock that moves only when
 * a test runs it. A disc test writes an image into a temporary directory, boots it, then sends
 * commands with exchange, which hands back the flag and bytes of the first response. A later stage
 * needs time to pass and the earlier interrupt to be acknowledged, so the order of run, flag,
 * response and ack matters.
 */
#include "cdrom_test_support.h"
#include "runtime/devices/cdrom/cdrom_discs.h"

namespace cdrom_test {
namespace {

using CdromCommands = CdromTest;
using Bytes = std::vector<uint8_t>;

enum class Disc { None, Raw, Tracks25, AllAudio, TwoData };

// Writes the image for one kind of disc below dir and returns the path to mount. Disc::None gives
// an empty path, so callers start the drive with cdrom_init(nullptr) for it instead of booting.
// The image lives only as long as dir does.
df::fs::path make_disc(const df::TempDir& dir, Disc kind) {
    std::vector<df::TrackImage> tracks;
    const df::TrackImage data{false, df::raw_from_cooked(df::patterned_cooked(32), 0)};
    switch (kind) {
        case Disc::None:
            return {};
        case Disc::Raw:
            return write_raw_disc(dir, 64);
        case Disc::Tracks25:
            tracks.push_back(data);
            // With the data track this makes 25 tracks. Each audio track is four sectors long and
            // takes its content from i * 4, so no two tracks hold the same sectors: track 2 starts
            // its content at 0, track 3 at 4.
            for (uint32_t i = 0; i < 24; ++i) tracks.push_back({true, df::audio_sectors(i * 4, 4)});
            break;
        case Disc::AllAudio:
            tracks.push_back({true, df::audio_sectors(0, 8)});
            tracks.push_back({true, df::audio_sectors(8, 8)});
            break;
        case Disc::TwoData:
            tracks.push_back(data);
            // The second track's sectors are built from number 32, right behind the 32 sectors of
            // the first track.
            tracks.push_back({false, df::raw_from_cooked(df::patterned_cooked(8), 32)});
            break;
    }
    return df::write_multi_file_cue(dir.path(), "Game", tracks).cue;
}

struct CommandCase {
    const char* name;
    Disc disc;
    uint8_t cmd;
    std::vector<uint8_t> params;
    // The interrupt flag expected with the first response: 3 for an accepted command, 5 for an
    // error.
    uint8_t flag;
    Bytes bytes;  // the first byte is ORed onto the status at issue time
};

// Table of first responses. The bytes hold only what the command adds, because the status at issue
// time is merged in by the loop: GetTD without a disc lists {0x01, 0x80}, the empty drive's status
// is 0x10, so the answer must be {0x11, 0x80}.
TEST_F(CdromCommands, FirstResponses) {
    const CommandCase cases[] = {
        {"Sync", Disc::Raw, 0x00, {}, 5, {0x01}},
        {"Forward", Disc::Raw, 0x04, {}, 5, {0x01}},
        {"Backward", Disc::Raw, 0x05, {}, 5, {0x01}},
        {"SetSession", Disc::Raw, 0x12, {1}, 5, {0x01}},
        {"0x17", Disc::Raw, 0x17, {}, 5, {0x01}},
        {"0x18", Disc::Raw, 0x18, {}, 5, {0x01}},
        {"Reset", Disc::Raw, 0x1C, {}, 5, {0x01}},
        {"GetQ", Disc::Raw, 0x1D, {}, 5, {0x01}},
        {"0x1F", Disc::Raw, 0x1F, {}, 5, {0x01}},
        {"0xFF", Disc::Raw, 0xFF, {}, 5, {0x01}},
        {"Setloc bad frames", Disc::Raw, 0x02, {0x00, 0x02, 0x75}, 5, {0x01, 0x10}},
        {"Setloc bad minutes", Disc::Raw, 0x02, {0x1A, 0x02, 0x00}, 5, {0x01, 0x10}},
        {"Setloc short", Disc::Raw, 0x02, {0x00, 0x02}, 3, {0x00}},
        {"Test version", Disc::None, 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
        {"Test without sub-function", Disc::None, 0x19, {}, 3, {0x00}},
        {"GetTN 25 tracks", Disc::Tracks25, 0x13, {}, 3, {0x00, 0x01, 0x25}},
        {"GetTN no image", Disc::None, 0x13, {}, 3, {0x00, 0x01, 0x01}},
        {"GetTD no disc", Disc::None, 0x14, {0x00}, 5, {0x01, 0x80}},
        {"Play data track", Disc::TwoData, 0x03, {0x02}, 5, {0x01, 0x10}},
        {"Play no disc", Disc::None, 0x03, {}, 5, {0x01}},
        {"ReadN audio disc", Disc::AllAudio, 0x06, {}, 5, {0x01, 0x40}},
        {"ReadS no disc", Disc::None, 0x1B, {}, 5, {0x01}},
        {"SeekL no disc", Disc::None, 0x15, {}, 5, {0x05}},
        {"SeekP no disc", Disc::None, 0x16, {}, 5, {0x05}},
        {"Getparam", Disc::Raw, 0x0F, {}, 3, {0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh fixture inside one test. googletest also calls SetUp before the
        // body and TearDown after it, so both have to cope with running once more than the rows
        // need.
        SetUp();
        df::TempDir dir;
        if (c.disc == Disc::None) {
            cdrom_init(nullptr);
        } else {
            boot(make_disc(dir, c.disc));
        }
        // Taken before the command is sent, since the command itself may change the status
        // register.
        const uint8_t stat = g_cd.stat_reg;
        // Register 2 takes parameters and register 1 takes commands only while index 0 is
        // selected. The parameters must go in first, because the write to register 1 issues the
        // command with what is queued.
        index(0);
        for (uint8_t p : c.params) cdrom_write(kCdReg2, p);
        cdrom_write(kCdReg1, c.cmd);
        Bytes expected = c.bytes;
        // Test with a sub-function answers plain version bytes without a status in front, so
        // nothing may be merged into them. Without its parameter the same command answers a status
        // like the others.
        if (!(c.cmd == 0x19 && !c.params.empty())) expected[0] |= stat;
        EXPECT_EQ(flag(), c.flag);
        EXPECT_EQ(response(), expected);
        ack();
        TearDown();
    }
}

TEST_F(CdromCommands, SetlocDecodesBcdTarget) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Raw));
    // -1 stands for no target until the first Setloc arrives.
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    const uint64_t generation = cdrom_get_stream_generation();
    exchange(0x02, {0x00, 0x02, 0x00});
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    exchange(0x02, {0x01, 0x00, 0x10});
    // One minute is 60 * 75 = 4500 frames and BCD 0x10 is 10 frames; taking off the 150 frames
    // before LBA 0 gives 4360. Read as binary, 0x10 would give 4366 and fail here.
    EXPECT_EQ(cdrom_get_setloc_lba(), 4500 + 10 - 150);
    // Both Setlocs advance the generation, one step each.
    EXPECT_EQ(cdrom_get_stream_generation(), generation + 2);
    EXPECT_EQ(g_cd.setloc_pending, 1);
}

TEST_F(CdromCommands, GetTDAnswersLeadOutForZeroAndAA) {
    df::TempDir dir;
    boot(write_raw_disc(dir, 400));  // lead-out at 00:07:25
    // 400 sectors plus the 150 frame offset make 550 frames, or 7 seconds and 25 frames. The
    // answer holds minutes and seconds only, so the 25 is dropped.
    const Bytes lead_out{g_cd.stat_reg, 0x00, 0x07};
    EXPECT_EQ(exchange(0x14, {0x00}).second, lead_out);
    EXPECT_EQ(exchange(0x14, {0xAA}).second, lead_out);
    EXPECT_EQ(exchange(0x14, {0x01}).second, (Bytes{g_cd.stat_reg, 0x00, 0x02}));
}

TEST_F(CdromCommands, MotorOnTwiceIsAnError) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Raw));
    // Stops the motor first, since a booted disc already has it turning and MotorOn would fail at
    // once.
    exchange(0x08);
    run(40000);
    ack();
    EXPECT_EQ(g_cd.stat_reg & 0x02, 0);
    EXPECT_EQ(exchange(0x07).first, 3);
    // Longer than the 30,000 cycles MotorOn takes at normal speed, so its second stage has arrived
    // with flag 2.
    run(40000);
    EXPECT_EQ(flag(), 2);
    EXPECT_EQ(response(), Bytes{0x02});
    ack();
    auto [f, bytes] = exchange(0x07);
    EXPECT_EQ(f, 5);
    // 0x03 is the motor bit 0x02 with the error bit 0x01; 0x20 is the reason.
    EXPECT_EQ(bytes, (Bytes{0x03, 0x20}));
}

TEST_F(CdromCommands, GetIdWithoutDiscFailsInItsSecondStage) {
    cdrom_init(nullptr);
    EXPECT_EQ(exchange(0x1A).first, 3);
    // The second stage falls due 33,868 cycles after the command. The extra cycle gives the
    // controller a step past that moment.
    run(33868);
    run(1);
    EXPECT_EQ(flag(), 5);
    // 0x18 joins the empty drive's status 0x10 with the GetID error bit 0x08.
    EXPECT_EQ(response(), (Bytes{0x18, 0x80}));
}

TEST_F(CdromCommands, GetIdWithDiscAnswersEightBytesEndingInTheLicence) {
    df::TempDir dir;
    const std::string disc = make_disc(dir, Disc::Raw);
    boot(disc);
    auto licence = [this] {
        exchange(0x1A);
        run(33869);
        EXPECT_EQ(flag(), 2);
        const Bytes id = response();
        ack();
        EXPECT_EQ(id.size(), 8u);
        EXPECT_EQ(id[0], 0x02);
        // EXPECT_EQ does not leave the lambda, so the size is tested again before the last four
        // bytes are taken; a short answer gives an empty string, not an iterator past the end.
        return id.size() == 8u ? std::string(id.begin() + 4, id.end()) : std::string();
    };
    EXPECT_EQ(licence(), "SCEA");
    // A swap for a state load names the state's disc's licence; a rolled-back one puts the
    // old back, one that names none keeps it; a new start reports the default again.
    struct Swap {
        const char* licence;
        int commit;
        const char* reported;
    } swaps[] = {{"SCEE", 1, "SCEE"}, {"SCEI", 0, "SCEE"}, {nullptr, 1, "SCEE"}, {"SCEI", 1, "SCEI"}};
    for (const Swap& swap : swaps) {
        // The same image is mounted in each swap, so a changed licence can only come from the
        // argument. A successful begin is always closed by an end, whose argument commits or rolls
        // back.
        ASSERT_EQ(cdrom_restore_mount_begin(disc.c_str(), swap.licence), 1);
        cdrom_restore_mount_end(swap.commit);
        EXPECT_EQ(licence(), swap.reported) << (swap.licence ? swap.licence : "none") << " " << swap.commit;
    }
    boot(disc);
    EXPECT_EQ(licence(), "SCEA");
}

TEST_F(CdromCommands, SecondStageDelays) {
    struct DelayCase {
        const char* name;
        int divisor;
        uint8_t lba;  // Setloc target frames (from 00:02:00) before SeekL
        uint32_t expected;
    };
    // The delay depends on distance and divisor. 20 frames counts as far and 16 still as near.
    // Divisor 2 halves the far seek, 1806336 / 2 = 903168, and divisor 4 turns 2048 into 512.
    // Divisor 8 would give 256, but the result is held at 500. Divisor 0 selects the fixed 17640.
    const DelayCase seeks[] = {
        {"far single", 1, 20, 1806336}, {"far divisor 2", 2, 20, 903168}, {"far instant", 0, 20, 17640},
        {"near single", 1, 16, 2048},   {"near divisor 4", 4, 16, 512},   {"near divisor 8", 8, 16, 500},
    };
    for (const DelayCase& c : seeks) {
        SCOPED_TRACE(c.name);
        SetUp();
        df::TempDir dir;
        boot(make_disc(dir, Disc::Raw));
        exchange(0x02, {0x00, 0x02, 0x00});  // reference 0
        cdrom_set_speed(c.divisor);
        exchange(0x02, {0x00, 0x02, to_bcd(c.lba)});
        const uint64_t issued = now();
        exchange(0x15);
        // pending.due is an absolute cycle, so the clock at issue time is subtracted to get the
        // delay.
        EXPECT_EQ(g_cd.pending.due - issued, c.expected);
        TearDown();
    }
}

TEST_F(CdromCommands, MotorAndFixedDelays) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Raw));
    exchange(0x08);
    run(40000);
    ack();
    // The motor delay scales like a seek: 30000 / 4 = 7500, while divisor 0 again gives 17640.
    const struct {
        int divisor;
        uint32_t expected;
    } motor[] = {{4, 7500}, {0, 17640}, {1, 30000}};
    for (const auto& m : motor) {
        cdrom_set_speed(m.divisor);
        const uint64_t issued = now();
        exchange(0x07);
        EXPECT_EQ(g_cd.pending.due - issued, m.expected) << m.divisor;
        exchange(0x08);  // cancels MotorOn's second stage, motor off again later
        run(40000);
        ack();
    }
    // The divisor stays at 4 to show that the following commands ignore it: GetID still takes the
    // 33,868 cycles it takes at normal speed.
    cdrom_set_speed(4);
    const struct {
        uint8_t cmd;
        uint32_t expected;
    } fixed[] = {{0x0A, 131072}, {0x1A, 33868}, {0x1E, 30000000}};
    for (const auto& f : fixed) {
        const uint64_t issued = now();
        // No second stage is waited for; the next command's stage takes the place of the previous
        // one in g_cd.pending.
        exchange(f.cmd);
        EXPECT_EQ(g_cd.pending.due - issued, f.expected) << int(f.cmd);
    }
}

TEST_F(CdromCommands, PauseDelayDependsOnSpeed) {
    df::TempDir dir;
    const df::fs::path disc = make_disc(dir, Disc::Raw);
    // Mode bit 0x80 selects double speed, which halves the delay: 2249168 / 2 = 1124584.
    for (const auto& [mode, expected] : {std::pair<uint8_t, uint32_t>{0x00, 2249168}, {0x80, 1124584}}) {
        SetUp();
        boot(disc);
        set_mode(mode);
        exchange(0x02, {0x00, 0x02, 0x00});
        exchange(0x06);
        const uint64_t issued = now();
        exchange(0x09);
        EXPECT_EQ(g_cd.pending.due - issued, expected);
        // The interrupt line rises 5000 cycles after the second stage has set its response.
        EXPECT_EQ(run_to_irq() - issued, expected + 5000);
        EXPECT_EQ(flag(), 2);
        TearDown();
    }
}

TEST_F(CdromCommands, GetstatDuringSeekCancelsItsCompletion) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Raw));
    exchange(0x02, {0x00, 0x02, 0x20});
    exchange(0x15);
    EXPECT_EQ(g_cd.stat_reg & 0x40, 0x40);
    exchange(0x01);
    EXPECT_EQ(g_cd.pending.active, 0);
    // Well past the 1,806,336 cycles of a far seek, so a completion that was still scheduled would
    // have shown up. None does, and the seek bit 0x40 stays set.
    run(3000000);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(g_cd.stat_reg & 0x40, 0x40);
}

TEST_F(CdromCommands, GetlocLWhileSeekingIsAnError) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Raw));
    exchange(0x02, {0x00, 0x02, 0x20});
    exchange(0x15);
    auto [f, bytes] = exchange(0x10);
    EXPECT_EQ(f, 5);
    // 0x43 is motor 0x02, seeking 0x40 and error 0x01 together.
    EXPECT_EQ(bytes, (Bytes{0x43, 0x80}));
}

TEST_F(CdromCommands, GetlocPAfterSeekReportsTheTarget) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Raw));
    seek_to(0x00, 0x02, 0x20);
    // In order: track 1, index 1, the position inside the track 00:00:20, then the disc position
    // 00:02:20. The two differ by the two seconds before the track's start.
    EXPECT_EQ(exchange(0x11).second, (Bytes{0x01, 0x01, 0x00, 0x00, 0x20, 0x00, 0x02, 0x20}));
}

TEST_F(CdromCommands, GetlocLReportsTheLastSectorHeader) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Raw));
    exchange(0x02, {0x00, 0x02, 0x05});
    exchange(0x06);
    // Waits for the first sector to be delivered; before that there is no header to report. The
    // header then survives the Pause that follows.
    run_to_irq();
    ack();
    exchange(0x09);
    const Bytes loc = exchange(0x10).second;
    ASSERT_EQ(loc.size(), 8u);
    EXPECT_EQ(Bytes(loc.begin(), loc.begin() + 4), (Bytes{0x00, 0x02, 0x05, 0x02}));
}

// Play without a parameter answers the playing status 0x82 even on a data sector, yet no audio
// starts. This differs from naming a data track, which is refused with flag 5 in the table above.
TEST_F(CdromCommands, PlayWithoutTrackOnDataStillReportsPlaying) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Raw));
    auto [f, bytes] = exchange(0x03);
    EXPECT_EQ(f, 3);
    EXPECT_EQ(bytes, Bytes{0x82});
    EXPECT_EQ(g_cd.cdda_playing, 0);
}

TEST_F(CdromCommands, PlayAudioTrackStartsCdda) {
    df::TempDir dir;
    boot(make_disc(dir, Disc::Tracks25));
    auto [f, bytes] = exchange(0x03, {0x02});
    EXPECT_EQ(f, 3);
    EXPECT_EQ(bytes, Bytes{0x82});
    EXPECT_EQ(g_cd.cdda_playing, 1);
    EXPECT_EQ(g_cd.cdda_track, 2);
    // The start position must agree with the mounted image's own track table, not with a number
    // fixed here.
    EXPECT_EQ(g_cd.cdda_lba, int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, 2)));
}

}  // namespace
}  // namespace cdrom_test
