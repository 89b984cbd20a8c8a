// XA-ADPCM playback: decoding, history, resampling and the volume matrix against the reference
// model (xa_vectors.inc from xa_model.py), sector selection, and XA sectors in a real read.
#include "cdrom_test_support.h"
#include "support/allocation_counter.h"
#include "xa_vectors.inc"

namespace cdrom_test {
namespace {

// Expected frame counts and hashes of one sector, first as decoded at the XA rate and then after
// resampling to 44,100 Hz.
struct SectorVector {
    int32_t decoded;
    uint32_t decoded_fnv;
    int32_t output;
    uint32_t output_fnv;
};

// Two consecutive sectors of one stream: sector k takes its ADPCM bytes from seed + k. In coding,
// bit 0 selects stereo and bit 2 selects 18,900 Hz. The history is the state after the second
// sector, in the order left 0, left 1, right 0, right 1.
struct StreamVector {
    uint32_t seed;
    int tame;
    uint8_t coding;
    SectorVector sectors[2];
    int32_t history[4];
};
const StreamVector kStreams[] = {XA_STREAM_VECTORS};

// One stereo frame before and after the volume matrix. A value of 0x80 is unity, and entries 0 and
// 3 carry each side to itself.
struct VolumeVector {
    uint8_t vol[4];
    int16_t l, r, out_l, out_r;
};
const VolumeVector kVolumes[] = {XA_VOLUME_VECTORS};

// Bit 0 is stereo; the clear rate and sample-size fields mean 37,800 Hz and 4-bit samples.
constexpr uint8_t kStereo37800 = 0x01;

// Builds a raw sector of file 1. Tame data keeps to the valid shifts, so a test gets reserved ones
// only by asking for them.
std::vector<uint8_t> xa_sector(uint32_t seed, uint8_t coding, uint8_t channel = 0, uint32_t lba = 100,
                               bool tame = true) {
    return df::xa_form2_sector(lba, 1, channel, df::kXaAudioSubmode, coding, xa_test_adpcm(seed, tame));
}

// Offers a raw sector the way the read stream does.
int offer(const std::vector<uint8_t>& raw, int32_t lba = 100) {
    // The 12 sync bytes and 3 address bytes come first, so these five are the mode byte, then
    // file, channel, submode and coding from the subheader.
    const uint8_t header[5] = {raw[15], raw[16], raw[17], raw[18], raw[19]};
    return maybe_deliver_xa_audio(raw.data(), lba, header);
}

// Runs the XA path without a disc: sectors are offered directly to the drive code. XA playback is
// on and the matrix is at unity, so what the recorder receives can be compared with the
// resampler's reference hashes.
class CdromXa : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        cdrom_init(nullptr);
        g_cd.mode_reg = kModeXaAdpcm;
        const uint8_t unity[4] = {0x80, 0, 0, 0x80};
        std::memcpy(g_cd.cd_decode_vol, unity, 4);
    }

    // Hashes everything pushed from first_frame on. The argument counts stereo frames while the
    // vector holds single samples, hence the factor of 2.
    static uint32_t pushed_fnv(size_t first_frame = 0) {
        const std::vector<int16_t>& f = recorded().cd_frames;
        return fnv1a_frames(f.data() + 2 * first_frame, f.size() / 2 - first_frame);
    }
};

TEST_F(CdromXa, DecodesHandComputedGroups) {
    // A group is 128 bytes with its unit headers at offsets 4 to 11 and samples from offset 16,
    // one low and one high nibble per byte. In stereo, even units feed the left side and odd units
    // the right.
    std::vector<uint8_t> adpcm(df::kXaAdpcmBytes, 0);
    // Unit headers: 0 = shift 0 filter 0, 1 = shift 0 filter 1, 2 = reserved shift 13,
    // 3 = shift 12; bits 6-7 are not part of the filter.
    adpcm[4] = 0x00;
    adpcm[5] = 0x10;
    adpcm[6] = 0x0D;
    adpcm[7] = 0xCC;
    adpcm[16] = 0x87;  // sample 0: unit 0 nibble 7, unit 1 nibble -8
    adpcm[17] = 0xF1;  // sample 0: unit 2 nibble 1, unit 3 nibble -1
    const auto raw = df::xa_form2_sector(0, 0, 0, df::kXaAudioSubmode, kStereo37800, adpcm);
    int16_t out[kXaDecodedFrames * 2];

    xa_stream_reset();
    // 18 groups of 8 units with 28 samples each give 4,032 samples, which is 2,016 stereo frames
    // or, in the second pass, 4,032 mono frames.
    ASSERT_EQ(xa_decode_sector(raw.data(), true, out), 2016);
    EXPECT_EQ(out[0], 28672);   // 7 << 12
    EXPECT_EQ(out[1], -32768);  // -8 << 12
    EXPECT_EQ(out[2], 0);       // filter 0 predicts nothing
    EXPECT_EQ(out[3], -30720);  // (-32768 * 60 + 32) >> 6 floors -30719.5
    EXPECT_EQ(out[5], -28800);  // (-30720 * 60 - 32768 * 0 + 32) >> 6
    // Index 56 is the left sample of frame 28, where the second unit of each side begins.
    EXPECT_EQ(out[56], 1);      // unit 2, a reserved shift shifts by 0
    EXPECT_EQ(out[57], -1);     // unit 3, shift 12, filter 0 (0xCC masked)

    xa_stream_reset();
    ASSERT_EQ(xa_decode_sector(raw.data(), false, out), 4032);
    EXPECT_EQ(out[0], 28672);
    EXPECT_EQ(out[1], 28672) << "mono plays each sample on both sides";
    // Unit 0 ends in zeros, so the shared history is 0 when unit 1 starts and its first values
    // equal those of the stereo pass.
    EXPECT_EQ(out[2 * 28], -32768) << "unit 1 follows unit 0 through one history";
    EXPECT_EQ(out[2 * 29], -30720);
    // Mono mirrors its single history into both sides.
    EXPECT_EQ(g_cd.xa_hist_r[0], g_cd.xa_hist_l[0]);
    EXPECT_EQ(g_cd.xa_hist_r[1], g_cd.xa_hist_l[1]);
}

TEST_F(CdromXa, DecodeAndResampleMatchTheReferenceModel) {
    int16_t decoded[kXaDecodedFrames * 2];
    int16_t output[kXaOutputFrames * 2];
    for (const StreamVector& v : kStreams) {
        SCOPED_TRACE(testing::Message() << "seed " << v.seed << " coding " << int(v.coding));
        // The reset is per stream, not per sector: the second sector's hash only matches if it
        // continues from the first one's history.
        xa_stream_reset();
        for (int k = 0; k < 2; ++k) {
            const auto raw = xa_sector(v.seed + uint32_t(k), v.coding, 0, 100, v.tame != 0);
            const int32_t n = xa_decode_sector(raw.data(), (v.coding & 1) != 0, decoded);
            ASSERT_EQ(n, v.sectors[k].decoded);
            EXPECT_EQ(fnv1a_frames(decoded, size_t(n)), v.sectors[k].decoded_fnv) << "sector " << k;
            // At 37,800 Hz the output grows by 7/6, so 2,016 frames become 2,352; at 18,900 Hz it
            // grows by 7/3.
            const int32_t m = xa_resample(decoded, n, (v.coding & 4) ? 18900 : 37800, output);
            ASSERT_EQ(m, v.sectors[k].output);
            EXPECT_EQ(fnv1a_frames(output, size_t(m)), v.sectors[k].output_fnv) << "sector " << k;
        }
        EXPECT_EQ(g_cd.xa_hist_l[0], v.history[0]);
        EXPECT_EQ(g_cd.xa_hist_l[1], v.history[1]);
        EXPECT_EQ(g_cd.xa_hist_r[0], v.history[2]);
        EXPECT_EQ(g_cd.xa_hist_r[1], v.history[3]);
    }
}

TEST_F(CdromXa, ResamplesLinearlyWithTruncationAndAFrameCap) {
    // Output frames fall at input positions 0, 6/7 and 12/7. All three lie before the end at 2, so
    // two input frames yield three.
    const int16_t in[] = {0, 0, 1, -1};
    int16_t out[kXaOutputFrames * 2];
    ASSERT_EQ(xa_resample(in, 2, 37800, out), 3);
    // Frame 1 sits 37,800/44,100 of the way: 6/7 of +-1 truncates to 0; the last input frame
    // is held.
    EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{0, 0, 0, 0, 1, -1}));

    // 6/7 of 7,000 is exactly 6,000, which shows the interpolation weight without any rounding.
    const int16_t ramp[] = {0, 0, 7000, -7000};
    ASSERT_EQ(xa_resample(ramp, 2, 37800, out), 3);
    EXPECT_EQ(out[2], 6000);
    EXPECT_EQ(out[3], -6000);

    // More frames than the 4,032 a sector can decode to, so the cap must stop the resampler before
    // it runs past the end of out.
    std::vector<int16_t> many(2 * 5000, 1);
    EXPECT_EQ(xa_resample(many.data(), 5000, 18900, out), kXaOutputFrames) << "11,666 frames capped";
}

TEST_F(CdromXa, VolumeMatrixMatchesTheReferenceModel) {
    for (const VolumeVector& v : kVolumes) {
        std::memcpy(g_cd.cd_decode_vol, v.vol, 4);
        // The matrix works in place, and each output may need both inputs, so the expected values
        // are those computed from the untouched pair.
        int16_t frame[2] = {v.l, v.r};
        cd_apply_volume(frame, 1);
        EXPECT_EQ(frame[0], v.out_l) << int(v.vol[0]) << "," << int(v.vol[1]) << "," << int(v.vol[2]) << ","
                                     << int(v.vol[3]);
        EXPECT_EQ(frame[1], v.out_r);
    }
}

TEST_F(CdromXa, HandsTheSectorToTheSpuThroughTheMatrix) {
    const StreamVector& v = kStreams[0];
    ASSERT_EQ(offer(xa_sector(v.seed, v.coding)), 1);
    ASSERT_EQ(recorded().cd_pushes, std::vector<int32_t>{2352});
    EXPECT_EQ(pushed_fnv(), v.sectors[0].output_fnv) << "unity volume leaves the frames bit-exact";
    // The snapshot is 4 bytes plus 4 for each 16-bit stereo frame, here 4 + 9,408 = 9,412.
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u + 4u * 2352u) << "the frames reach the SPU's CD ring";
    const auto a = traced('A');
    ASSERT_EQ(a.size(), 1u);
    // The event packs file, channel, coding and the pushed frame count in units of 32: 2352 >> 5
    // is 73, which fits the low byte.
    EXPECT_EQ(a[0].b, 1u << 24 | 0u << 16 | uint32_t(v.coding) << 8 | (2352u >> 5));

    // The same sector goes through again with a real cross mix. Clearing the recorder and the
    // history makes the hash cover this push alone and start from the same decoder state.
    recorded() = Recorded{};
    xa_stream_reset();
    const uint8_t matrix[4] = {200, 30, 60, 100};
    std::memcpy(g_cd.cd_decode_vol, matrix, 4);
    ASSERT_EQ(offer(xa_sector(v.seed, v.coding)), 1);
    EXPECT_EQ(pushed_fnv(), uint32_t(XA_MATRIX_SECTOR_FNV));
}

TEST_F(CdromXa, RefusedSectorsAreNotAudio) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint8_t muted;
        // Same layout as in offer(): mode, file, channel, submode, coding. It is passed beside the
        // raw sector, so one sector serves all cases.
        uint8_t header[5];
        // The trace event the refusal must leave, or 0 where none is checked: 'a' for a filter
        // mismatch, 'X' for a coding that is not supported.
        char trace;
    };
    // Submode 0x64 is real-time (0x40), Form 2 (0x20) and audio (0x04); 0x24 lacks the first and
    // 0x48 the last. Drive mode 0x48 adds the filter bit 0x08 to XA playback. Coding 0x11 sets the
    // sample-size field and 0x09 puts 2 in the rate field.
    const Case cases[] = {
        {"XA playback off", 0x00, 0, {2, 1, 0, 0x64, 0x01}, 0},
        {"muted", 0x40, 1, {2, 1, 0, 0x64, 0x01}, 0},
        {"mode 1 sector", 0x40, 0, {1, 1, 0, 0x64, 0x01}, 0},
        {"not real-time", 0x40, 0, {2, 1, 0, 0x24, 0x01}, 0},
        {"not audio", 0x40, 0, {2, 1, 0, 0x48, 0x01}, 0},
        {"filter: other channel", 0x48, 0, {2, 1, 3, 0x64, 0x01}, 'a'},
        {"filter: other file", 0x48, 0, {2, 2, 0, 0x64, 0x01}, 'a'},
        {"8-bit samples", 0x40, 0, {2, 1, 0, 0x64, 0x11}, 'X'},
        {"reserved rate", 0x40, 0, {2, 1, 0, 0x64, 0x09}, 'X'},
    };
    const auto raw = xa_sector(7, kStereo37800);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorded() = Recorded{};
        cdrom_debug_clear_trace();
        g_cd.mode_reg = c.mode;
        g_cd.cd_muted = c.muted;
        g_cd.filter_file = 1;
        g_cd.filter_channel = 0;
        // A stream in progress whose history must survive the refusal.
        g_cd.xa_stream_active = 1;
        // Several cases differ from this stream in file, channel or coding. If the drive restarted
        // the history on a change before deciding to refuse, the 11 and -22 planted below would be
        // lost.
        g_cd.xa_stream_file = 1;
        g_cd.xa_stream_channel = 0;
        g_cd.xa_stream_coding = 0x01;
        g_cd.xa_hist_l[0] = 11;
        g_cd.xa_hist_r[1] = -22;
        EXPECT_EQ(maybe_deliver_xa_audio(raw.data(), 100, c.header), 0);
        EXPECT_TRUE(recorded().cd_pushes.empty());
        EXPECT_EQ(g_cd.xa_hist_l[0], 11);
        EXPECT_EQ(g_cd.xa_hist_r[1], -22);
        EXPECT_EQ(g_cd.xa_stream_active, 1);
        if (c.trace) {
            const auto t = traced(c.trace);
            ASSERT_EQ(t.size(), 1u);
            // File, channel and coding identify the refused sector: the channel 3 case gives
            // 0x010301.
            EXPECT_EQ(t[0].b, uint32_t(c.header[1]) << 16 | uint32_t(c.header[2]) << 8 | c.header[4]);
        }
    }
    g_cd.cd_muted = 0;
    g_cd.mode_reg = 0x48;
    // 0x44 keeps the real-time and audio bits but drops Form 2. File 1 and channel 0 match the
    // filter set in the loop.
    const uint8_t matching[5] = {2, 1, 0, 0x44, 0x01};
    EXPECT_EQ(maybe_deliver_xa_audio(raw.data(), 100, matching), 1) << "Form 2 is not required";
}

TEST_F(CdromXa, HistoryCarriesWithinAStreamAndRestartsWhenItChanges) {
    const StreamVector& v = kStreams[0];
    ASSERT_EQ(offer(xa_sector(v.seed, v.coding)), 1);
    ASSERT_EQ(offer(xa_sector(v.seed + 1, v.coding)), 1);
    // The recorder appends pushes, so skipping the first 2,352 frames leaves only the second
    // sector.
    EXPECT_EQ(pushed_fnv(2352), v.sectors[1].output_fnv) << "the second sector continues the first";

    // Two channels interleaved without the filter: every switch restarts the history, so the
    // same sector on channel 0 sounds the same after a channel 1 sector as it did first.
    recorded() = Recorded{};
    xa_stream_reset();
    ASSERT_EQ(offer(xa_sector(v.seed, v.coding, 0)), 1);
    ASSERT_EQ(offer(xa_sector(v.seed + 9, v.coding, 1)), 1);
    ASSERT_EQ(offer(xa_sector(v.seed, v.coding, 0)), 1);
    // The pointer is taken after the three pushes, because a growing vector may move its storage.
    // The third sector starts after 2 sectors of 2,352 frames with 2 samples each.
    const int16_t* f = recorded().cd_frames.data();
    EXPECT_EQ(fnv1a_frames(f + 2 * 2 * 2352, 2352), v.sectors[0].output_fnv);
    EXPECT_EQ(g_cd.xa_stream_channel, 0);

    // A coding change on the same channel restarts it too.
    ASSERT_EQ(offer(xa_sector(v.seed, 0x00, 0)), 1);
    EXPECT_EQ(g_cd.xa_stream_coding, 0x00);
    // Coding 0x00 is mono at 37,800 Hz: 4,032 frames * 7/6 = 4,704.
    EXPECT_EQ(recorded().cd_pushes.back(), 4704);
}

TEST_F(CdromXa, ReportsSilentRunsBeforeAndAfterResampling) {
    std::vector<uint8_t> adpcm(df::kXaAdpcmBytes, 0);
    adpcm[16] = 0x07;  // one loud first left sample, then silence
    ASSERT_EQ(offer(df::xa_form2_sector(40, 1, 0, df::kXaAudioSubmode, kStereo37800, adpcm), 40), 1);
    const auto& e = recorded().audio_events;
    ASSERT_EQ(e.size(), 2u);
    // The event's first value is the sector's LBA, as passed to offer().
    EXPECT_EQ(e[0].a, 40u);
    // The low 14 bits hold the length of the silent run and the bits above them its first frame:
    // of 2,016 decoded frames only frame 0 is loud, so 2,015 are silent from frame 1. The event
    // for the resampled frames adds 0x10000000.
    EXPECT_EQ(e[0].b, 2015u | 1u << 14);
    // Output frame 1 still carries 28,672 - 24,576 = 4,096 of the step; silence from frame 2.
    EXPECT_EQ(e[1].b, (2350u | 2u << 14) + 0x10000000u);
}

TEST_F(CdromXa, DecodingASectorAllocatesNothing) {
    const auto raw = xa_sector(5, 0x04);  // mono 18,900 Hz: the largest output
    // One sector goes through before counting starts, so that any set-up done on first use is not
    // counted.
    ASSERT_EQ(offer(raw), 1);
    // The recorder's own vectors would allocate as they grow, so it is switched off for the
    // counted part.
    recorded().recording = false;
    test_support::start_counting_allocations();
    for (int i = 0; i < 8; ++i) offer(raw);
    EXPECT_EQ(test_support::stop_counting_allocations(), 0u);
}

// ---- In a real read ------------------------------------------------------------------

class CdromXaRead : public CdromTest {
  protected:
    // Data sectors 0-63 with XA audio on channel 1 at sector 20.
    void boot_xa_disc(uint8_t submode = df::kXaAudioSubmode) {
        auto image = df::raw_from_cooked(df::patterned_cooked(64), 0);
        const auto xa = df::xa_form2_sector(20, 1, 1, submode, kStereo37800, xa_test_adpcm(3, true));
        // Overwrites the whole raw sector, headers included, so sector 20 no longer holds the
        // patterned data of its neighbours.
        std::memcpy(&image[20 * df::kRaw], xa.data(), xa.size());
        df::write_file(dir_ / "xa.bin", image);
        boot(dir_ / "xa.bin");
    }

    // Reads from sector 19 and answers the first user byte of each INT1 sector.
    std::vector<uint8_t> read_three_announcements() {
        // The position is BCD: 00:02:19 is LBA 19, one sector ahead of the XA sector.
        exchange(0x02, {0x00, 0x02, 0x19});
        exchange(0x06);
        std::vector<uint8_t> first_bytes;
        for (int i = 0; i < 3; ++i) {
            // A limit reached without an interrupt ends the loop, so a silent drive gives a short
            // list and a failed comparison, not a hang.
            if (!run_to_irq()) break;
            const uint8_t f = flag();
            // Looks at the sector in the ring slot the guest would read next, before the
            // acknowledge lets the drive go on. Interrupts other than INT1 use up a turn but add
            // no byte.
            if (f == 1) first_bytes.push_back(g_cd.s_sector_ring[g_cd.s_ring_read].data[0]);
            ack();
        }
        exchange(0x09);
        return first_bytes;
    }

    df::TempDir dir_;
};

TEST_F(CdromXaRead, AnXaSectorTakenAsAudioNeverReachesTheGuest) {
    // Runs once with the filter off and once with it on; Setfilter (0x0D) names file 1, channel 1,
    // so sector 20 is taken as audio both times.
    for (uint8_t mode : {uint8_t(0x40), uint8_t(0x48)}) {
        SCOPED_TRACE(int(mode));
        boot_xa_disc();
        recorded() = Recorded{};
        set_mode(mode);
        exchange(0x0D, {1, 1});
        const auto firsts = read_three_announcements();
        EXPECT_EQ(firsts,
                  (std::vector<uint8_t>{df::cooked_pattern_byte(19, 0), df::cooked_pattern_byte(21, 0),
                                        df::cooked_pattern_byte(22, 0)}))
            << "INT1 for sectors 19, 21 and 22 only";
        EXPECT_EQ(recorded().cd_pushes, std::vector<int32_t>{2352});
        // Booting empties the trace, so this single event belongs to the current pass.
        EXPECT_EQ(traced('s').size(), 1u);
    }
}

TEST_F(CdromXaRead, MuteDuringXaPushesNothing) {
    boot_xa_disc();
    set_mode(0x48);
    exchange(0x0D, {1, 1});
    // Mute (0x0B) comes before the read, so it is in force when sector 20 passes. Only the pushes
    // are checked, not which sectors were announced.
    exchange(0x0B);
    read_three_announcements();
    EXPECT_TRUE(recorded().cd_pushes.empty());
}

}  // namespace
}  // namespace cdrom_test
