// Discs in the drive: the roster, disc select with its lid cycle, reinsert and replace, tray
// route events with the drive-model variants, and the restore mount.
#include "cdrom_test_support.h"

namespace cdrom_test {
namespace {

// Twice the 33868800 cycles that the tray-close check below calls one second, so the lid stays
// open for two seconds of drive time.
constexpr uint64_t kLidCycles = 67737600;

class CdromDiscs : public CdromTwoDiscs {
  protected:
    // The model switches are globals that outlive a test. An ASSERT that fails inside the
    // drive-model loop returns with its switch still on, so they are cleared here, where a failed
    // test passes too.
    void TearDown() override {
        s_cd_242_lid_model = s_cd_262_lid_status = s_cd_27_lid_model = s_cd_210_lid_model = 0;
        CdromTwoDiscs::TearDown();
    }

    // Disc 1 mounted, roster {disc1, second}, a read running from sector 0.
    void boot_reading(const std::string& second) {
        boot(disc1_);
        roster(second);
        // Setloc 00:02:00 is LBA 0, because disc time starts two seconds (150 sectors) before the
        // first data sector. ReadN follows, and the first sector's interrupt is acknowledged so
        // that a later lid interrupt finds the flag free.
        exchange(0x02, {0x00, 0x02, 0x00});
        exchange(0x06);
        run_to_irq();
        ack();
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_EQ(g_cd.reading, 1);
    }

    // Expects the event to be refused and answers the message. The buffer starts as "untouched",
    // so a call that writes nothing can be told from one that writes an empty text.
    static std::string route_failure(uint8_t kind, const char* path, int capacity = 64) {
        char message[64] = "untouched";
        EXPECT_EQ(cdrom_route_apply_event(kind, path, nullptr, message, capacity), 0);
        return message;
    }
};

TEST_F(CdromDiscs, RosterKeepsEightPathsAndPacksOverLeftOutOnes) {
    const std::vector<std::string> nine = {"d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9"};
    std::vector<const char*> paths;
    for (const auto& p : nine) paths.push_back(p.c_str());
    // Nine paths are offered and eight kept. Disc numbers count from 1, so 8 is the last valid one
    // and both 0 and 9 answer null.
    cdrom_disc_roster_set(paths.data(), 9, 8);
    EXPECT_EQ(cdrom_disc_roster_count(), 8);
    EXPECT_STREQ(cdrom_disc_roster_path(8), "d8");
    EXPECT_EQ(cdrom_disc_roster_path(9), nullptr);
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    EXPECT_EQ(cdrom_disc_selected(), 8);

    // The two lengths sit on either side of the limit: 1023 characters are accepted, 1024 are not.
    const std::string longest(1023, 'a');
    const std::string too_long(1024, 'b');
    const char* packed[] = {"first", nullptr, too_long.c_str(), "third", longest.c_str()};
    testing::internal::CaptureStderr();
    // The five entries pack to three: "first" becomes 1, the null and the overlong path are
    // skipped, "third" becomes 2 and the 1023-character path 3. Selection 4 is checked against the
    // packed numbers, so it falls back to 0.
    cdrom_disc_roster_set(packed, 5, 4);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cdrom_disc_roster_count(), 3);
    EXPECT_STREQ(cdrom_disc_roster_path(2), "third") << "an absent entry does not take a number";
    EXPECT_EQ(cdrom_disc_roster_path(3), longest);
    EXPECT_EQ(cdrom_disc_selected(), 0) << "selection 4 names no accepted path";
    // The log names the entry by its place in the input, counted from 1, so the overlong path is 3
    // although it never gets a disc number.
    EXPECT_NE(log.find("[CDROM] disc roster entry 3 left out"), std::string::npos) << log;

    // A count of 0 empties the roster even though the array still holds paths, and the requested
    // selection 1 is dropped with it.
    cdrom_disc_roster_set(packed, 0, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
    EXPECT_EQ(cdrom_disc_selected(), 0);
}

TEST_F(CdromDiscs, SelectOpensTheLidAndClosesOnTheNewDisc) {
    boot_reading(disc2_);
    PS1::ISOReader* before = g_cd.iso_handle;
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_NE(g_cd.iso_handle, before);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_mounted_sector_count(), 80);
    // The change ends the running read and forgets both the Setloc target and the last sector, so
    // no position on the old disc carries over to the new one.
    EXPECT_EQ(g_cd.reading, 0);
    EXPECT_EQ(g_cd.s_setloc_lba, -1);
    EXPECT_EQ(g_cd.last_sector_lba, -1);
    // 0x11 is the shell-open bit 0x10 with the error bit 0x01. The same byte leads the INT5 answer
    // checked below.
    EXPECT_EQ(g_cd.stat_reg, 0x11);
    EXPECT_EQ(recorded().disc_scopes, std::vector<int>{2});
    ASSERT_EQ(traced('M').size(), 1u);
    EXPECT_EQ(traced('M')[0].a, 2u);
    EXPECT_EQ(traced('O').back().b, uint32_t(kLidCycles));

    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
    // Taken before the acknowledge. The exact difference further down holds only if the
    // acknowledge itself costs no cycles and the lid closes on the last cycle, not one earlier.
    const uint64_t opened = now();
    ack();
    run(kLidCycles - 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(1);
    EXPECT_EQ(now() - opened, kLidCycles);
    EXPECT_EQ(cdrom_has_disc(), 1);
    // 0x12 is motor on (0x02) with the shell bit 0x10 still set after the lid has closed.
    EXPECT_EQ(g_cd.stat_reg, 0x12);
}

TEST_F(CdromDiscs, SaveStateScopeFollowsTheRosterSize) {
    boot(disc1_);
    const char* one[] = {disc1_.c_str()};
    cdrom_disc_roster_set(one, 1, 1);
    EXPECT_EQ(cdrom_disc_select(1), 1) << "the mounted disc goes through the whole change too";
    EXPECT_EQ(g_cd.s_lid.open, 1);
    // A roster of one records scope 0, whereas picking disc 2 of two records scope 2.
    EXPECT_EQ(recorded().disc_scopes, std::vector<int>{0});
}

TEST_F(CdromDiscs, RefusedOrFailedSelectsChangeNothing) {
    boot_reading(missing_);
    PS1::ISOReader* mounted = g_cd.iso_handle;
    const uint8_t stat = g_cd.stat_reg;
    // 0 lies below the range, 3 lies past the two-entry roster, and 2 is a valid number whose file
    // does not exist.
    for (int number : {0, 3, 2}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(cdrom_disc_select(number), 0);
        EXPECT_EQ(g_cd.iso_handle, mounted);
        EXPECT_EQ(cdrom_disc_selected(), 1);
        EXPECT_EQ(g_cd.s_lid.open, 0);
        EXPECT_EQ(g_cd.stat_reg, stat);
        EXPECT_EQ(g_cd.reading, 1) << "the read goes on";
    }
    device_harness::set_netplay_active(true);
    // Both files exist now, so netplay is the only thing left that can refuse the select.
    const char* both[] = {disc1_.c_str(), disc2_.c_str()};
    cdrom_disc_roster_set(both, 2, 1);
    EXPECT_EQ(cdrom_disc_select(2), 0);
    EXPECT_EQ(g_cd.iso_handle, mounted);
    // These two cover the whole test: neither the three failed numbers nor the netplay refusal
    // left a scope or a mount trace.
    EXPECT_TRUE(recorded().disc_scopes.empty());
    EXPECT_TRUE(traced('M').empty());
}

TEST_F(CdromDiscs, ReinsertCyclesTheLidOnTheSameDisc) {
    boot_reading(disc2_);
    PS1::ISOReader* mounted = g_cd.iso_handle;
    debug_force_cd_reinsert();
    EXPECT_EQ(g_cd.iso_handle, mounted);
    EXPECT_EQ(g_cd.reading, 0);
    EXPECT_EQ(flag(), 5);
    // The lid interrupt is acknowledged first, then the full open time runs before the disc counts
    // as present again.
    ack();
    run(kLidCycles);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(cdrom_disc_selected(), 1);
}

TEST_F(CdromDiscs, ReplaceMountsAnyImageBehindALidCycle) {
    boot(disc1_);
    PS1::ISOReader* mounted = g_cd.iso_handle;
    EXPECT_EQ(cdrom_replace_disc(nullptr), 0);
    EXPECT_EQ(cdrom_replace_disc(""), 0);
    EXPECT_EQ(cdrom_replace_disc(missing_.c_str()), 0);
    device_harness::set_netplay_active(true);
    EXPECT_EQ(cdrom_replace_disc(disc2_.c_str()), 0);
    // Netplay has to be off again before the successful replace below. The handle and lid checks
    // that follow cover all four refusals at once.
    device_harness::set_netplay_active(false);
    EXPECT_EQ(g_cd.iso_handle, mounted);
    EXPECT_EQ(g_cd.s_lid.open, 0);

    ASSERT_EQ(cdrom_replace_disc(disc2_.c_str()), 1);
    EXPECT_NE(g_cd.iso_handle, mounted);
    EXPECT_EQ(g_cd.s_lid.open, 1);
    const auto w = traced('W');
    ASSERT_EQ(w.size(), 1u);
    // Field a is 0 for a replace and 1 for a committed restore mount, which keeps the two apart in
    // the trace.
    EXPECT_EQ(w[0].a, 0u);
    EXPECT_EQ(w[0].b, 80u);
    EXPECT_EQ(w[0].c, 1);
}

TEST_F(CdromDiscs, RouteEventsOpenSelectAndClose) {
    // Starts without a disc and with the lid closed, so observe answers 0 and both close and
    // select are refused. Select works only between an open and a close.
    cdrom_init(nullptr);
    CdromRouteObservation seen{};
    EXPECT_EQ(cdrom_route_observe(&seen), 0);
    EXPECT_EQ(seen.lid_open, 0);
    EXPECT_EQ(route_failure(3, nullptr), "tray close failed") << "the lid is closed";
    EXPECT_EQ(route_failure(4, disc2_.c_str()), "disc select failed") << "the lid is closed";

    EXPECT_EQ(cdrom_route_apply_event(2, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(g_cd.stat_reg, 0x11);
    // All ones is a cycle that is never reached, so only an explicit close event ends the open
    // state.
    EXPECT_EQ(g_cd.s_lid.close_due, ~uint64_t(0)) << "a route tray stays open";
    EXPECT_EQ(flag(), 5);
    ack();
    EXPECT_EQ(route_failure(2, nullptr), "tray open failed");
    EXPECT_EQ(route_failure(3, nullptr), "tray close failed") << "no disc in the tray";
    EXPECT_EQ(route_failure(4, missing_.c_str()), "disc select failed");
    // An empty path makes the event unsupported, while a path to a missing file gets as far as the
    // select and fails there.
    EXPECT_EQ(route_failure(4, ""), "unsupported route event");
    EXPECT_EQ(route_failure(5, disc2_.c_str()), "unsupported route event");
    // Capacity 5 leaves four characters and the terminator. Capacity 0 in the next check leaves
    // the buffer alone.
    EXPECT_EQ(route_failure(5, nullptr, 5), "unsu") << "cut to the capacity";
    EXPECT_EQ(route_failure(5, nullptr, 0), "untouched");

    ASSERT_EQ(cdrom_route_apply_event(4, disc2_.c_str(), "SCEE", nullptr, 0), 1);
    EXPECT_EQ(std::string(cdrom_licence(), 4), "SCEE") << "the selected disc's licence";
    EXPECT_EQ(cdrom_route_media_handle(), g_cd.iso_handle);
    EXPECT_EQ(cdrom_route_observe(&seen), 1);
    EXPECT_EQ(seen.lid_open, 1);
    // The disc is mounted and its sizes are known, but it is not readable until the tray closes.
    EXPECT_EQ(seen.disc_readable, 0);
    EXPECT_EQ(seen.sector_count, 80);
    EXPECT_EQ(seen.track_count, 1);

    ASSERT_EQ(cdrom_route_apply_event(3, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(g_cd.stat_reg, 0x12) << "motor on, the shell bit kept for the next status read";
    EXPECT_EQ(traced('C').back().b, 80u);
    cdrom_route_observe(&seen);
    EXPECT_EQ(seen.disc_readable, 1);

    device_harness::set_netplay_active(true);
    EXPECT_EQ(route_failure(2, nullptr), "tray open failed");
}

TEST_F(CdromDiscs, DriveModelsChangeTheTrayStatus) {
    struct Case {
        const char* model;
        uint8_t* flag;
        uint8_t open_status;
        bool drops_pending;
        bool lid_interrupt;
    };
    // 0x16 is the shell bit 0x10 plus 0x04 and 0x02; the first row leaves only the shell bit. The
    // last two columns vary separately: a model may drop the pending second stage, flag a lid
    // interrupt, or do both.
    const Case cases[] = {
        {"octoshock-2.7", &s_cd_27_lid_model, 0x10, true, false},
        {"octoshock-2.4.2", &s_cd_242_lid_model, 0x16, true, true},
        {"octoshock-2.6.2", &s_cd_262_lid_status, 0x16, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        boot(disc1_);
        *c.flag = 1;
        command(0x0A);  // Init: a second stage pending, its first answer left unacknowledged
        ASSERT_EQ(g_cd.pending.active, 1);
        ASSERT_EQ(cdrom_route_tray_open(), 1);
        EXPECT_EQ(g_cd.stat_reg, c.open_status);
        EXPECT_EQ(g_cd.pending.active, c.drops_pending ? 0 : 1);
        EXPECT_EQ(g_cd.s_lid_irq_pending, c.lid_interrupt ? 1 : 0);
        // With every bit set beforehand, what remains after the close shows exactly which bits it
        // keeps: 0x18.
        g_cd.stat_reg = 0xFF;
        ASSERT_EQ(cdrom_route_tray_close(), 1);
        EXPECT_EQ(g_cd.stat_reg, 0x18 | 0x10) << "bits 3 and 4 kept";
        EXPECT_EQ(g_cd.s_lid.close_due, now() + 33868800u) << "one second of spin-up";
        // The switch is put back before the next pass, so each row runs with only its own model
        // on.
        ack();
        *c.flag = 0;
    }
}

TEST_F(CdromDiscs, RestoreMountSwapsTheImageForOneLoad) {
    boot_reading(disc2_);
    PS1::ISOReader* original = g_cd.iso_handle;
    // The cast gives the list one element type; a bare nullptr beside the strings would not let
    // the compiler deduce it.
    for (const char* bad : {(const char*)nullptr, "", missing_.c_str()})
        EXPECT_EQ(cdrom_restore_mount_begin(bad, nullptr), 0);
    cdrom_restore_mount_end(1);
    EXPECT_EQ(g_cd.iso_handle, original) << "an end without a begin does nothing";

    ASSERT_EQ(cdrom_restore_mount_begin(disc2_.c_str(), nullptr), 1);
    EXPECT_NE(g_cd.iso_handle, original);
    EXPECT_EQ(cdrom_mounted_sector_count(), 80);
    EXPECT_EQ(g_cd.reading, 1) << "the drive's state is the loaded state's business";
    // Mounts do not nest: a second begin is refused until the first has been ended.
    EXPECT_EQ(cdrom_restore_mount_begin(disc2_.c_str(), nullptr), 0);
    cdrom_restore_mount_end(0);
    EXPECT_EQ(g_cd.iso_handle, original) << "a rollback puts the old reader back";
    EXPECT_TRUE(traced('W').empty());

    // The same begin, this time ended with 1: the new image stays mounted and a single trace is
    // written, where the rollback above wrote none.
    ASSERT_EQ(cdrom_restore_mount_begin(disc2_.c_str(), nullptr), 1);
    cdrom_restore_mount_end(1);
    EXPECT_EQ(cdrom_mounted_sector_count(), 80);
    const auto w = traced('W');
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].a, 1u);
    EXPECT_EQ(w[0].b, 80u);

    device_harness::set_netplay_active(true);
    EXPECT_EQ(cdrom_restore_mount_begin(disc1_.c_str(), nullptr), 0);
}

}  // namespace
}  // namespace cdrom_test
