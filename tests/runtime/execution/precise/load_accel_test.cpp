#include "runtime/execution/precise/load_accel.h"

#include <filesystem>
#include <string>

#include "config/game_config.h"
#include "runtime/execution/irq_test_support.h"
#include "runtime/machine/vblank.h"
#include "support/test_paths.h"

namespace {

// The library variables of the fixture (guest RAM).
constexpr uint32_t kFunc = 0x80100000u;
// Four consecutive words, so a single put at kCounter fills them all in this order.
constexpr uint32_t kCounter = 0x80090100u, kGpuStatPtr = 0x80090104u, kTimer1Ptr = 0x80090108u,
                   kTimer1Cache = 0x8009010Cu;
constexpr uint32_t kReturn = 0x80020010u, kStack = 0x801FF000u;

class LoadAccelTest : public irq_test::IrqTest {
  protected:
    // EventHorizonWindow also calls this between its cases, so it must rebuild all the state a
    // call depends on, not just what a new process lacks.
    void SetUp() override {
        IrqTest::SetUp();
        psx_vsync_query_hle_reset();
        psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache);
        put(kCounter, {77, kVsyncQueryGpuStatus, kVsyncQueryTimer1Count, 0x1234});
        cpu.cop0[kCop0Sr] = 0;  // no delivery at the function's check points
        raise(0, 0);
        // a0 is the query argument. With -1 the call is handled, while
        // FallbacksRunTheGuestFunction shows 0 being declined.
        cpu.gpr[4] = 0xFFFFFFFFu;
        // Distinct marks in s0 and s1 show both that the registers survive the call and that s0
        // lands in the stack frame.
        cpu.gpr[16] = 0x1616;
        cpu.gpr[17] = 0x1717;
        cpu.gpr[29] = kStack;
        cpu.gpr[31] = kReturn;
        // Without a disc load in progress no time is skipped, so tests that expect a skip rely on
        // this.
        machine_fakes::state().cdrom_loading = 1;
    }

    // The text is a bare list of fields without enclosing braces, and its length comes from the
    // return value.
    std::string stats() {
        char buf[512];
        return std::string(buf, psx_vsync_query_hle_stats_json(buf, sizeof(buf)));
    }

    // Makes the next interrupt-relevant event a CD-ROM interrupt `cycles` away.
    void cdrom_event_in(uint32_t cycles) {
        // Nothing is pending and only the CD-ROM bit is unmasked, so a VBlank that comes sooner
        // does not count as the next event.
        raise(0, 1u << 2);
        // The event time is absolute, so it has to be set again once guest time has moved on.
        machine_fakes::state().cdrom_event_at = psx_get_cycle_count() + cycles;
    }
};

TEST_F(LoadAccelTest, HandledCallLeavesTheRegistersOfTheGuestFunction) {
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    EXPECT_EQ(cpu.pc, kReturn);
    EXPECT_EQ(cpu.gpr[2], 77u) << "v0: the VBlank counter";
    EXPECT_EQ(cpu.gpr[3], 0x1234u) << "v1: the cached timer-1 word";
    EXPECT_EQ(cpu.gpr[29], kStack);
    EXPECT_EQ(cpu.gpr[16], 0x1616u);
    EXPECT_EQ(cpu.gpr[17], 0x1717u);
    EXPECT_EQ(cpu.gpr[31], kReturn);
    // The guest function's frame is 32 bytes, with ra at offset 24 and s0 at 16, so these words
    // lie at 0x801FEFF8 and 0x801FEFF0.
    EXPECT_EQ(word(kStack - 32 + 24), kReturn) << "the frame the guest function saves";
    EXPECT_EQ(word(kStack - 32 + 16), 0x1616u);
    EXPECT_EQ(g_debug_last_store_pc, kFunc + 0x1C);
    EXPECT_GT(psx_get_cycle_count(), 0u) << "the body costs guest time";
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc + 4), 0) << "only the configured function";
}

TEST_F(LoadAccelTest, FallbacksRunTheGuestFunction) {
    // Each attempt breaks one condition and restores it before the next, so every refusal has a
    // single cause: the argument, the GPU status pointer, then the switch.
    cpu.gpr[4] = 0;
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0);
    cpu.gpr[4] = 0xFFFFFFFFu;
    put(kGpuStatPtr, {0x1F801810u});
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0);
    put(kGpuStatPtr, {kVsyncQueryGpuStatus});
    psx_vsync_query_hle_set_enabled(0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0);
    EXPECT_EQ(cpu.gpr[2], 0u) << "nothing touched";
    // The argument and the switch both count as fallback_mode, the pointer as fallback_layout.
    EXPECT_NE(stats().find("\"calls\":3,\"handled\":0,\"fallback_mode\":2,\"fallback_diagnostic\":0,"
                           "\"fallback_layout\":1,"),
              std::string::npos)
        << stats();
}

// Skipping to the next event happens only inside the window 65..1,200,000
// cycles, at a listed site, while the disc is loading.
TEST_F(LoadAccelTest, EventHorizonWindow) {
    psx_vsync_query_hle_add_event_horizon_site(kReturn);
    struct Case {
        const char* name;
        uint32_t cdrom_in;  // 0: the VBlank 64 cycles away, no CD-ROM interrupt
        uint64_t skipped;
    } cases[] = {
        {"64 cycles, no CD-ROM interrupt", 0, 0},
        {"1,200,001 cycles", 1200001, 0},
        {"1,200,000 cycles", 1200000, 1200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // SetUp has reset the configuration, so the site is listed anew for each case.
        psx_vsync_query_hle_add_event_horizon_site(kReturn);
        if (c.cdrom_in) {
            cdrom_event_in(c.cdrom_in);
        } else {
            raise(0, 1);
            psx_devices_mmio_sync();
            // From position p in the frame this advances by frame length - p - 64. The syncs on
            // either side bring the devices up to date before the position is read and after it
            // changes.
            psx_advance_cycles(kPsxNtscFrameCycles - interrupts_get_cycles_since_vblank() - 64);
            psx_devices_mmio_sync();
            ASSERT_EQ(cycles_to_next_event(), 64u);
        }
        ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1) << "handled either way";
        uint64_t hits = 0, cycles = 0;
        psx_vsync_query_hle_horizon_totals(&hits, &cycles);
        // 64 and 1,200,001 lie just outside the window and 1,200,000 is its last value, so an
        // off-by-one at either end changes a count.
        EXPECT_EQ(hits, c.skipped ? 1u : 0u);
        EXPECT_EQ(cycles, c.skipped);
    }
}

TEST_F(LoadAccelTest, NoSkipAwayFromTheSitesOrWithoutADiscLoad) {
    psx_vsync_query_hle_add_extra_event_horizon_site(kReturn);
    // An event 1000 cycles away is well inside the window, so the switch alone prevents the first
    // skip and the missing disc load the second.
    psx_vsync_query_hle_set_extra_horizon_enabled(0);
    cdrom_event_in(1000);
    psx_vsync_query_hle_try(&cpu, kFunc);
    psx_vsync_query_hle_set_extra_horizon_enabled(1);
    machine_fakes::state().cdrom_loading = 0;
    cdrom_event_in(1000);
    psx_vsync_query_hle_try(&cpu, kFunc);
    uint64_t hits = 0;
    psx_vsync_query_hle_horizon_totals(&hits, nullptr);
    EXPECT_EQ(hits, 0u);

    // With both conditions met the same event is skipped, which shows that the zero above came
    // from the conditions and not from the set-up.
    machine_fakes::state().cdrom_loading = 1;
    cdrom_event_in(1000);
    psx_vsync_query_hle_try(&cpu, kFunc);
    EXPECT_NE(
        stats().find("\"extra_horizon_sites\":1,\"extra_horizon_hits\":1,\"extra_horizon_cycles\":1000"),
        std::string::npos)
        << stats();
}

TEST_F(LoadAccelTest, SiteListsIgnoreZeroRepeatsAndTheFortyNinthSite) {
    psx_vsync_query_hle_add_event_horizon_site(0);
    // The sites run from 0x80030000 to 0x800300C0. The list holds 48, so the last one is dropped.
    for (uint32_t i = 0; i < 49; i++) psx_vsync_query_hle_add_event_horizon_site(0x80030000u + 4 * i);
    psx_vsync_query_hle_add_event_horizon_site(0x80030000u);
    EXPECT_EQ(stats(),
              "\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,\"horizon_any\":0,\"calls\":0,"
              "\"handled\":0,\"fallback_mode\":0,\"fallback_diagnostic\":0,\"fallback_layout\":0,"
              "\"horizon_sites\":48,\"horizon_hits\":0,\"horizon_cycles\":0,\"extra_horizon_sites\":0,"
              "\"extra_horizon_hits\":0,\"extra_horizon_cycles\":0");
    cpu.gpr[31] = 0x80030000u + 4 * 48;
    cdrom_event_in(1000);
    psx_vsync_query_hle_try(&cpu, kFunc);
    EXPECT_NE(stats().find("\"horizon_hits\":0"), std::string::npos) << "the 49th site was not listed";
}

// The session start hands the [load_accel.vsync_query] table over as is.
TEST_F(LoadAccelTest, ConfiguredFromTheGameConfiguration) {
    const auto fixture = std::filesystem::path(test_paths::source_dir) / "tests/data/load_accel/game.toml";
    const QuelvaronV4::GameConfig cfg = QuelvaronV4::load_game_config(fixture);
    const auto& q = cfg.vsync_query;
    // Drops the values SetUp configured, so what the checks below see comes from the file.
    psx_vsync_query_hle_reset();
    EXPECT_EQ(psx_vsync_query_hle_configure(q.func, q.counter_addr, q.gpustat_ptr_addr, q.timer1_ptr_addr,
                                            q.timer1_cache_addr),
              kTimer1Cache);
    for (uint32_t site : cfg.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : cfg.event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);
    psx_vsync_query_hle_set_horizon_any(cfg.event_horizon_any ? 1 : 0);
    EXPECT_NE(stats().find("\"horizon_any\":0,"), std::string::npos);
    EXPECT_NE(stats().find("\"horizon_sites\":2,"), std::string::npos);
    EXPECT_NE(stats().find("\"extra_horizon_sites\":1,"), std::string::npos);

    cpu.gpr[31] = 0x80020010u;  // the fixture's second horizon site
    cdrom_event_in(5000);
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    EXPECT_NE(stats().find("\"horizon_hits\":1,\"horizon_cycles\":5000"), std::string::npos) << stats();
}

}  // namespace
