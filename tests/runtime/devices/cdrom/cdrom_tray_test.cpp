// Run-time disc tray: result codes, save-state and rewind notifications, the host hook, the
// attempt log and the automatic poll.
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "cdrom_test_support.h"

namespace cdrom_test {
namespace {

// One call of the host hook. The path is held as a copy, so it stays valid after the hook returns,
// and a null path is kept as an empty string.
struct HookCall {
    void* context;
    int disc;
    std::string path;
};

// The list outlives each test, which is why SetUp clears it.
std::vector<HookCall>& hook_calls() {
    static std::vector<HookCall> calls;
    return calls;
}

void record_hook(void* context, int disc, const char* path) {
    hook_calls().push_back({context, disc, path ? path : ""});
}

// Starts each test with disc 1 mounted, no roster, a fresh tray session and the recording hook
// installed. Tests that need disc numbers call roster() themselves.
class CdromTray : public CdromTwoDiscs {
  protected:
    void SetUp() override {
        CdromTwoDiscs::SetUp();
        psx_disc_tray_reset_session();
        hook_calls().clear();
        psx_disc_tray_set_host_hook(record_hook, this);
        boot(disc1_);
    }

    void TearDown() override {
        // The hook's context is this fixture object, so it is removed before the object goes away.
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        CdromTwoDiscs::TearDown();
    }

    // Answers the record of the latest attempt. At least one attempt must have been logged: the
    // total is unsigned, so total - 1 would wrap at 0.
    static const PsxDiscTrayLogRecord& newest() {
        const PsxDiscTrayLogRecord* ring = nullptr;
        const uint64_t total = psx_disc_tray_log(&ring);
        return ring[(total - 1) % kDiscTrayLogSlots];
    }
};

// Request 0 means the disc that is already in, so it needs no roster, and the log shows 0 before
// and after. Request 1 names a roster entry and is refused. Netplay blocks even the reinsert.
TEST_F(CdromTray, WithoutARosterOnlyReinsertWorks) {
    EXPECT_EQ(psx_disc_tray_disc_count(), 0);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 0);
    EXPECT_EQ(psx_disc_tray_disc_path(1), nullptr);

    EXPECT_EQ(psx_disc_tray_cycle(0, kDiscTrayHotkeyReinsert), kDiscTrayOk);
    const PsxDiscTrayLogRecord& r = newest();
    EXPECT_EQ(r.origin, kDiscTrayHotkeyReinsert);
    EXPECT_EQ(r.requested, 0u);
    EXPECT_EQ(r.before, 0);
    EXPECT_EQ(r.after, 0);
    EXPECT_EQ(r.cycle, now());
    EXPECT_EQ(g_cd.s_lid.open, 1) << "the lid cycles on the same disc";

    EXPECT_EQ(psx_disc_tray_cycle(1, kDiscTrayMenu), kDiscTrayNoRoster);
    device_harness::set_netplay_active(true);
    EXPECT_EQ(psx_disc_tray_cycle(0, kDiscTrayHotkeyReinsert), kDiscTrayNetplay);
}

// Refused attempts are still logged, with the same disc before and after, but must not open the
// lid, drop rewind or call the hook.
TEST_F(CdromTray, RefusalsKeepTheMountedDisc) {
    roster(disc2_);
    EXPECT_EQ(psx_disc_tray_cycle(3, kDiscTrayMenu), kDiscTrayOutOfRange);
    EXPECT_EQ(newest().before, 1);
    EXPECT_EQ(newest().after, 1);
    device_harness::set_netplay_active(true);
    EXPECT_EQ(psx_disc_tray_cycle(2, kDiscTrayMenu), kDiscTrayNetplay);
    EXPECT_EQ(psx_disc_tray_cycle(0, kDiscTrayMenu), kDiscTrayNetplay);
    EXPECT_EQ(newest().after, 1);
    EXPECT_EQ(g_cd.s_lid.open, 0);
    EXPECT_EQ(recorded().rewind_discards, 0);
    EXPECT_TRUE(hook_calls().empty());
}

// Choosing the mounted disc by number cycles the lid and refreshes the save slots, yet the rewind
// history still matches the disc, so it is kept and the host hears nothing.
TEST_F(CdromTray, TheSameDiscReopensAndKeepsRewind) {
    roster(disc2_);
    EXPECT_EQ(psx_disc_tray_cycle(1, kDiscTrayMenu), kDiscTrayOk);
    EXPECT_EQ(g_cd.s_lid.open, 1);
    EXPECT_EQ(recorded().rewind_discards, 0);
    EXPECT_EQ(recorded().slots_changed, 1);
    EXPECT_TRUE(hook_calls().empty());
}

TEST_F(CdromTray, AnotherDiscDropsRewindAndTellsTheHost) {
    roster(disc2_);
    // This is what the recorder's discard function answers; the tray has to pass it on into the
    // log's rewind_dropped.
    recorded().rewind_snapshots = 7;
    EXPECT_EQ(psx_disc_tray_cycle(2, kDiscTrayDebugSelect), kDiscTrayOk);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
    EXPECT_EQ(recorded().rewind_discards, 1);
    EXPECT_EQ(recorded().slots_changed, 1);
    EXPECT_EQ(newest().rewind_dropped, 7);
    EXPECT_EQ(newest().after, 2);
    ASSERT_EQ(hook_calls().size(), 1u);
    EXPECT_EQ(hook_calls()[0].context, this);
    EXPECT_EQ(hook_calls()[0].disc, 2);
    EXPECT_EQ(hook_calls()[0].path, disc2_);
}

TEST_F(CdromTray, AnImageThatWillNotOpenLeavesDriveAndRewindAlone) {
    roster(missing_);
    // Comparing the reader pointer shows that the old image was never closed and reopened on the
    // way to the failure.
    PS1::ISOReader* mounted = g_cd.iso_handle;
    EXPECT_EQ(psx_disc_tray_cycle(2, kDiscTrayMenu), kDiscTrayOpenFailed);
    EXPECT_EQ(newest().result, kDiscTrayOpenFailed);
    EXPECT_EQ(newest().after, 1);
    EXPECT_EQ(g_cd.iso_handle, mounted);
    EXPECT_EQ(recorded().rewind_discards, 0);
    EXPECT_TRUE(hook_calls().empty());
}

TEST_F(CdromTray, TheLogKeepsTheLast32Attempts) {
    const PsxDiscTrayLogRecord* ring = nullptr;
    // Counting is relative to this total, so the test does not depend on the log starting empty.
    const uint64_t base = psx_disc_tray_log(nullptr);
    for (int i = 0; i < 33; ++i) psx_disc_tray_cycle(uint32_t(100 + i), kDiscTrayMenu);
    EXPECT_EQ(psx_disc_tray_log(&ring), base + 33);
    // The 33 attempts carry sequences base to base + 32. The first and the last share this slot,
    // so it must now hold the last one, whose request was 100 + 32 = 132.
    const PsxDiscTrayLogRecord& overwritten = ring[base % kDiscTrayLogSlots];
    EXPECT_EQ(overwritten.sequence, base + 32);
    EXPECT_EQ(overwritten.requested, 132u);
}

TEST_F(CdromTray, TheAutomaticPollTriesEachNewRequestOnce) {
    roster(missing_);
    // An answer of -1 means that no attempt was made: here because disc 0 asks for nothing, then
    // because the second argument is 0. The latter does not use up the request, since the next
    // poll for disc 2 does try.
    EXPECT_EQ(psx_disc_tray_auto_poll(0, 1), -1);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), kDiscTrayOpenFailed);
    EXPECT_EQ(newest().origin, kDiscTrayAuto);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1) << "a failed disc is not retried every frame";
    // Polling for disc 1 attempts nothing but replaces the remembered request, so disc 2 counts as
    // new on the next poll.
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), -1) << "disc 1 is in already";
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), kDiscTrayOpenFailed) << "asked for again";

    roster(disc2_);
    // Disc 2 was the last request tried; without the reset the poll would take it as a repeat and
    // answer -1.
    psx_disc_tray_reset_session();
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), kDiscTrayOk);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
}

TEST_F(CdromTray, Names) {
    const char* results[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(psx_disc_tray_result_name(i), results[i]);
    const char* origins[] = {"menu",           "hotkey_reinsert", "debug_select",
                             "debug_reinsert", "debug_menu",      "auto"};
    // Origins are numbered from 1, results from 0, so 0 is a valid result but an unknown origin.
    for (int i = 1; i <= 6; ++i) EXPECT_STREQ(psx_disc_tray_origin_name(i), origins[i - 1]);
    for (int bad : {-1, 9}) EXPECT_STREQ(psx_disc_tray_result_name(bad), "unknown");
    for (int bad : {-1, 0, 7}) EXPECT_STREQ(psx_disc_tray_origin_name(bad), "unknown");
}

}  // namespace
}  // namespace cdrom_test
