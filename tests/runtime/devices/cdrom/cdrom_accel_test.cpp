// Load acceleration: the instant budget, warm routes, bursts, the post-load boost and resident
// reads.
#include <cstdlib>

#include "cdrom_test_support.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/cdrom/cdrom_discs.h"

namespace cdrom_test {
namespace {

// The bytes the patterned disc holds in one sector. Passing another sector's data is how the tests
// below present data that differs from the disc.
std::vector<uint8_t> user_data(uint32_t lba) {
    std::vector<uint8_t> out(df::kCooked);
    for (uint32_t i = 0; i < df::kCooked; ++i) out[i] = df::cooked_pattern_byte(lba, i);
    return out;
}

class CdromAccel : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        // Form 1 data sectors with real subheaders: resident reads check them.
        auto raw = df::raw_from_cooked(df::patterned_cooked(64), 0);
        df::stamp_data_subheaders(raw);
        // Bytes 18 and 22 are the submode in the two subheader copies. Both are changed here so
        // that the copies still agree and only the form is wrong; the next line changes one copy
        // alone.
        raw[40 * df::kRaw + 18] = raw[40 * df::kRaw + 22] = 0x28;  // Form 2
        raw[41 * df::kRaw + 22] = 0x09;                            // copies disagree
        df::write_file(dir_ / "form1.bin", raw);
        boot(dir_ / "form1.bin");
    }

    // Puts the rate back to 32 and clears the probe variable even when a test stopped early at a
    // failed assertion, so neither carries over into the next test.
    void TearDown() override {
        cdrom_set_instant_rate(32);
        unsetenv("PSX_POST_LOAD_PROBE");
        CdromTest::TearDown();
    }

    // Setloc takes an absolute minute, second and frame in BCD, which run 150 frames ahead of the
    // LBA. LBA 10 becomes frame 160, sent as 00:02:10.
    static void setloc(int32_t lba) {
        const int32_t a = lba + 150;
        exchange(0x02, {to_bcd(a / 4500), to_bcd((a / 75) % 60), to_bcd(a % 75)});
    }

    // Cycles between the next two data-ready interrupts of the running read.
    static uint64_t sector_gap() {
        // Each interrupt is acknowledged before going on, so the second one is not held back and
        // the difference is one sector period.
        const uint64_t a = run_to_irq();
        ack();
        const uint64_t b = run_to_irq();
        ack();
        return b - a;
    }

    df::TempDir dir_;
};

TEST_F(CdromAccel, InstantRateIsClampedAndSetsTheInstantPeriod) {
    // Pairs of requested and stored rate: the range is 1 to 4,096, and the setter answers 1 even
    // when it had to clamp.
    const int cases[][2] = {{0, 1}, {-5, 1}, {1, 1}, {32, 32}, {4096, 4096}, {5000, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(cdrom_set_instant_rate(c[0]), 1);
        EXPECT_EQ(cdrom_get_instant_rate(), c[1]) << c[0];
    }
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    EXPECT_EQ(divided_delay(kSingleSpeedPeriod), 500) << "564,480 / 4,096 = 137 is below the floor";
    cdrom_set_instant_rate(64);
    // 564,480 / 64 = 8,820 lies above the floor of 500, so the quotient is used as it is.
    EXPECT_EQ(divided_delay(kSingleSpeedPeriod), 8820);
}

TEST_F(CdromAccel, RouteRegistrationRefusals) {
    // One entry more than a route can hold. The four calls below each break one rule: too many
    // entries, no entries, a null list and a negative arm block.
    std::vector<int32_t> entries(65, 7);
    cdrom_register_warm_route(10, entries.data(), 65, 32);
    cdrom_register_warm_route(10, entries.data(), 0, 32);
    cdrom_register_warm_route(10, nullptr, 3, 32);
    cdrom_register_warm_route(-1, entries.data(), 3, 32);
    EXPECT_EQ(g_cd_warm.count, 0);
    EXPECT_EQ(g_cd_warm.configured, 0);

    // Uses the full 64 entries, so the length limit itself is accepted. Route 0 asks for rate 0
    // and the others for 9,999, to reach both ends of the rate clamp.
    for (int i = 0; i < 17; ++i) cdrom_register_warm_route(i, entries.data(), 64, i == 0 ? 0 : 9999);
    EXPECT_EQ(g_cd_warm.count, 16) << "a 17th route is refused";
    EXPECT_EQ(g_cd_warm.routes[0].rate, 1);
    EXPECT_EQ(g_cd_warm.routes[1].rate, 4096);
    EXPECT_EQ(g_cd_warm.enabled, 1);

    cdrom_init(nullptr);
    EXPECT_EQ(g_cd_warm.count, 0) << "routes are registered after initialisation";
}

TEST_F(CdromAccel, SetlocsArmFollowAndDropARoute) {
    const int32_t entries[] = {20, 30, 40};
    cdrom_register_warm_route(10, entries, 3, 64);

    // Setloc to the arm block only arms the route. It becomes active when the next target is the
    // first entry, and each further entry in order moves `next` on, to 2 after sector 30.
    setloc(10);
    EXPECT_EQ(g_cd_warm.armed, 1);
    setloc(20);
    EXPECT_EQ(warm_route_active(), 1);
    EXPECT_EQ(g_cd_warm.matches, 1u);
    setloc(20);
    EXPECT_EQ(warm_route_active(), 1) << "repeating the last target keeps the route";
    setloc(30);
    EXPECT_EQ(g_cd_warm.next, 2);
    EXPECT_EQ(g_cd_warm.mismatches, 0u);

    // Sectors of an active route arrive at its own rate: 564,480 / 64.
    exchange(0x06);
    EXPECT_EQ(sector_gap(), 8820u);
    exchange(0x09);
    CdromBurstRecord newest{};
    // A burst read along a route records the route's own rate with divisor 0, while the ordinary
    // read in the burst test below records divisor 1.
    ASSERT_EQ(cdrom_get_bursts(&newest, 1), 1);
    EXPECT_EQ(newest.rate, 64u);
    EXPECT_EQ(newest.divisor, 0u);
    EXPECT_GE(g_cd_warm.sectors, 2u);

    // The route expects 40 after 30, so 35 is off the path and drops it.
    setloc(35);
    EXPECT_EQ(warm_route_active(), 0);
    EXPECT_EQ(g_cd_warm.mismatches, 1u);

    // Arms the route again from scratch; a wrong first target then counts as a mismatch too,
    // although the route never became active.
    setloc(10);
    setloc(15);  // neither an arm block nor the route's first entry
    EXPECT_EQ(g_cd_warm.armed, 0);
    EXPECT_EQ(g_cd_warm.mismatches, 2u);

    cdrom_warm_route_set_enabled(0);
    setloc(10);
    EXPECT_EQ(g_cd_warm.armed, 0) << "disabled routes ignore Setloc";
    // Asking for 5 is answered with 1, so the setting is a plain on or off.
    EXPECT_EQ(cdrom_warm_route_set_enabled(5), 1);
}

// A route is a list of sectors on one disc, so its progress means nothing after a swap. Both the
// active state and the remembered last sector, reset to -1, have to go.
TEST_F(CdromAccel, ADiscChangeDisarmsTheRoutes) {
    const int32_t entries[] = {20};
    cdrom_register_warm_route(10, entries, 1, 64);
    setloc(10);
    setloc(20);
    ASSERT_EQ(warm_route_active(), 1);
    const std::string path = write_raw_disc(dir_, 64, "other.bin").string();
    const char* roster[] = {path.c_str()};
    cdrom_disc_roster_set(roster, 1, 0);
    ASSERT_EQ(cdrom_disc_select(1), 1);
    EXPECT_EQ(warm_route_active(), 0);
    EXPECT_EQ(g_cd_warm.last_lba, -1);
    cdrom_disc_roster_set(nullptr, 0, 0);
}

TEST_F(CdromAccel, BurstsSplitAfterThirtyQuietFrames) {
    // Reads one sector with the frame counter set to a chosen value, then pauses, so each call
    // adds a single read at a known frame.
    const auto read_one_at_frame = [](uint64_t frame) {
        device_harness::set_frame_count(frame);
        setloc(5);
        exchange(0x06);
        run_to_irq();
        ack();
        exchange(0x09);
    };
    // Totals are compared with this starting count rather than with zero, so bursts recorded
    // earlier do not matter.
    const int base = cdrom_get_burst_total();
    read_one_at_frame(100);
    read_one_at_frame(130);
    EXPECT_EQ(cdrom_get_burst_total(), base + 1) << "30 frames apart: one burst";
    read_one_at_frame(161);
    EXPECT_EQ(cdrom_get_burst_total(), base + 2) << "31 frames apart: a new one";

    CdromBurstRecord out[4] = {};
    // The call returns no more than the buffer holds and no more than exist, hence the smaller of
    // 4 and the total.
    ASSERT_EQ(cdrom_get_bursts(out, 4), std::min(4, base + 2));
    EXPECT_EQ(out[0].first_frame, 161u) << "newest first";
    EXPECT_EQ(out[1].first_frame, 100u);
    EXPECT_EQ(out[1].last_frame, 130u);
    EXPECT_EQ(out[1].divisor, 1u);
    EXPECT_EQ(cdrom_get_bursts(out, 0), 0);
}

TEST_F(CdromAccel, PostLoadBoostCapsDelaysFor180Vblanks) {
    exchange(0x0A);  // Init: second stage pending
    // Pushes the second stage far beyond the 4,096-cycle cap, so that the clamp has something to
    // shorten.
    g_cd.pending.due = now() + 100000;
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStderr();
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cdrom: savestate clamped pending cmd=0x0A delay 100000 -> 4096\n"
              "cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n");
    EXPECT_EQ(g_cd.pending.due, now() + 4096);
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);

    setloc(5);
    exchange(0x06);
    // A read started during the boost still gets its full delay; the cap reaches it at the next
    // vblank call. This check makes sure the clamp below is not met by a delay that was short
    // already.
    ASSERT_GT(g_cd.read_delay, 4096);
    unsetenv("PSX_POST_LOAD_PROBE");
    testing::internal::CaptureStderr();
    cdrom_savestate_boost_vblank();
    // The messages depend on the probe variable, but the clamping does not.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_cd.read_delay, 4096);
    EXPECT_EQ(g_cd.s_cd_timing_next_due, now() + 4096);
    EXPECT_LE(g_cd.cdrom_irq_present_due, now() + 4096);
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);

    // More calls than the 179 that remain, to show that the counter stops at 0 instead of going
    // negative.
    for (int i = 0; i < 200; ++i) cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

// ---- Resident reads ------------------------------------------------------------------

struct CopyProbe {
    int calls = 0;
    int answer = 1;
};

// Stands in for the caller's copy step. `context` must point to a CopyProbe, which counts the
// calls and chooses whether the copy is accepted.
int copy_probe(void* context) {
    CopyProbe* p = static_cast<CopyProbe*>(context);
    p->calls += 1;
    return p->answer;
}

class CdromResident : public CdromAccel {
  protected:
    // A double-speed ReadN from sector 10, its first sector not yet due.
    void pending_read(uint8_t mode = 0x80) {
        set_mode(mode);
        setloc(10);
        exchange(0x06);
        ASSERT_EQ(g_cd.reading, 1);
    }
};

TEST_F(CdromResident, CompletionRefusals) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint32_t first, count, data_lba;
        int copy_answer;
        bool null_copy;
    };
    // The combination that would be accepted is mode 0x80, first sector 10, count 5 and the data
    // of sector 14, the last one read. Each row departs from it to meet one refusal. A count of 31
    // ends on sector 40 and 32 on sector 41, the two altered in SetUp, while 55 would run to
    // sector 64 on a disc that ends at 63.
    const Case cases[] = {
        {"auto-pause in the mode", 0x82, 10, 5, 14, 1, false},
        {"XA in the mode", 0xC0, 10, 5, 14, 1, false},
        {"single speed", 0x00, 10, 5, 14, 1, false},
        {"data differs from the disc", 0x80, 10, 5, 13, 1, false},
        {"copy refused", 0x80, 10, 5, 14, 0, false},
        {"no copy", 0x80, 10, 5, 14, 1, true},
        {"not where the drive stands", 0x80, 11, 4, 14, 1, false},
        {"no sectors", 0x80, 10, 0, 14, 1, false},
        {"past the disc end", 0x80, 10, 55, 63, 1, false},
        {"last sector is Form 2", 0x80, 10, 31, 40, 1, false},
        {"subheader copies disagree", 0x80, 10, 32, 41, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pending_read(c.mode);
        CopyProbe probe{0, c.copy_answer};
        const int32_t delay = g_cd.read_delay;
        EXPECT_EQ(cdrom_resident_complete_read(c.first, c.count, user_data(c.data_lba).data(),
                                               c.null_copy ? nullptr : copy_probe, &probe),
                  0);
        // A refusal must change nothing: the read goes on with the same delay and position, so the
        // normal sector path can still deliver the data.
        EXPECT_EQ(g_cd.reading, 1);
        EXPECT_EQ(g_cd.read_delay, delay);
        EXPECT_EQ(read_position_lba(), 10);
        exchange(0x09);
    }
    pending_read();
    // With a response outstanding the request is refused before the copy is made, as the call
    // count of 0 shows.
    command(0x01);  // an answer the guest has not taken yet
    CopyProbe probe;
    EXPECT_EQ(cdrom_resident_complete_read(10, 5, user_data(14).data(), copy_probe, &probe), 0);
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(CdromResident, CompletionLeavesTheDriveAfterTheLastSector) {
    // Mode 0x80 delivers the 2,048 data bytes alone; bit 0x20 asks for the whole sector after its
    // sync bytes.
    for (uint8_t mode : {uint8_t(0x80), uint8_t(0xA0)}) {
        SCOPED_TRACE(int(mode));
        pending_read(mode);
        const int irqs = device_harness::irq_count(2);
        CopyProbe probe;
        ASSERT_EQ(cdrom_resident_complete_read(10, 13, user_data(22).data(), copy_probe, &probe), 1);
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(g_cd.reading, 0);
        EXPECT_EQ(g_cd.stat_reg & 0xE0, 0);
        // Thirteen sectors take the eight-slot ring once round and on to slot 5. Read and write
        // positions are equal, so no sector is left waiting.
        EXPECT_EQ(g_cd.s_ring_read, 13 % 8);
        EXPECT_EQ(g_cd.s_ring_write, 13 % 8);
        EXPECT_EQ(g_cd.request_reg & 0x80, 0x80);
        EXPECT_EQ(g_cd.irq_flag, 0);
        EXPECT_EQ(device_harness::irq_count(2), irqs) << "no interrupt";
        EXPECT_EQ(read_position_lba(), 23);
        EXPECT_EQ(g_cd.last_sector_lba, 22);
        const CdSectorBuffer& slot = g_cd.s_sector_ring[13 % 8];
        if (mode & 0x20) {
            // A raw sector of 2,352 bytes less 12 of sync is 2,340. The position stands after 12
            // bytes of header and subheader and 2,048 of data, which makes 2,060, with the
            // trailing bytes unread.
            EXPECT_EQ(slot.size, 2340);
            EXPECT_EQ(slot.pos, 2060);
            EXPECT_EQ(slot.data[12], df::cooked_pattern_byte(22, 0));
        } else {
            EXPECT_EQ(slot.size, 2048);
            EXPECT_EQ(slot.pos, 2048);
            EXPECT_EQ(slot.data[0], df::cooked_pattern_byte(22, 0));
        }
        const auto h = traced('H');
        // An 'H' trace entry holds the first sector in `a` and the number of sectors in `b`.
        ASSERT_FALSE(h.empty());
        EXPECT_EQ(h.back().a, 10u);
        EXPECT_EQ(h.back().b, 13u);
    }
}

TEST_F(CdromResident, AFeedDeliversTheSectorAndRearmsOnePeriod) {
    pending_read();
    EXPECT_EQ(cdrom_resident_feed_sector(11, user_data(11).data()), 0) << "the drive stands at 10";
    EXPECT_EQ(cdrom_resident_feed_sector(10, user_data(11).data()), 0) << "not the disc's data";
    const int irqs = device_harness::irq_count(2);
    // Unlike a completion, a feed keeps the read running and raises INT1 as a normal sector would,
    // so the guest's own handler takes the data.
    ASSERT_EQ(cdrom_resident_feed_sector(10, user_data(10).data()), 1);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(device_harness::irq_count(2), irqs + 1);
    EXPECT_EQ(g_cd.read_delay, kDoubleSpeedPeriod);
    EXPECT_EQ(g_cd.s_cd_timing_next_due, now() + kDoubleSpeedPeriod);
    EXPECT_EQ(read_position_lba(), 11);
    EXPECT_EQ(g_cd.s_sector_ring[g_cd.s_ring_read].data[5], df::cooked_pattern_byte(10, 5));
    EXPECT_EQ(traced('H').back().a, 10u);
    EXPECT_EQ(traced('H').back().b, 1u);
    // The data and position are right this time, so the waiting interrupt alone causes the
    // refusal.
    EXPECT_EQ(cdrom_resident_feed_sector(11, user_data(11).data()), 0) << "INT1 not acknowledged";
    EXPECT_EQ(response(), std::vector<uint8_t>{g_cd.stat_reg});
    ack();
    EXPECT_EQ(cdrom_resident_feed_sector(11, user_data(11).data()), 1);
}

TEST_F(CdromResident, AWholeSectorFeedMayFollowAGuestThatReadHeaderAndData) {
    pending_read(0xA0);
    ASSERT_EQ(cdrom_resident_feed_sector(10, user_data(10).data()), 1);
    index(0);
    cdrom_write(kCdReg3, 0x80);
    // Each DMA read takes four bytes, so 515 of them stop at 2,060, just after the header and
    // data. The rest of the 2,340-byte sector stays in the FIFO, yet the next feed is accepted.
    for (int i = 0; i < 2060 / 4; ++i) cdrom_dma_read();
    response();
    ack();
    EXPECT_EQ(g_cd.s_data_fifo.pos, 2060);
    EXPECT_EQ(cdrom_resident_feed_sector(11, user_data(11).data()), 1);

    // One more word moves the FIFO to 2,064, which is no longer the end of the data, so the next
    // feed is refused.
    cdrom_dma_read();
    response();
    ack();
    EXPECT_EQ(cdrom_resident_feed_sector(12, user_data(12).data()), 0) << "a FIFO read elsewhere blocks";
}

}  // namespace
}  // namespace cdrom_test
