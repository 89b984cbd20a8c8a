#include "debug/server/debug_cycle_profile.h"
#include "debug/server/debug_server.h"
#include "platform/plat_env.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <cstdlib>
#include <gtest/gtest.h>

extern "C" uint64_t s_frame_count;

namespace {

TEST(GuestCycleProfile, RegisteringTheCpuInstallsTheSampler) {
    static CPUState cpu{};
    cpu.gpr[31] = 0x80012344;
    unsetenv("PSX_GCP_PERIOD");
    plat_env_reset_cache();
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(guest_cycle_profile_period(), kGcpDefaultPeriod);
    EXPECT_EQ(psx_cycle_sample_period, kGcpDefaultPeriod);
    ASSERT_NE(psx_cycle_sample_hook, nullptr);

    s_frame_count = 7;
    fake_set_exec_phase(2, 0x801000);
    psx_cycle_sample_hook(123456, 3, 0);
    GcpSample s{};
    ASSERT_EQ(guest_cycle_profile_get(0, &s), 1);
    EXPECT_EQ(s.cycle, 123456u);
    EXPECT_EQ(s.frame, 7u);
    EXPECT_EQ(s.ra, 0x80012344u);
    EXPECT_EQ(s.native, 0x801000u);
    EXPECT_EQ(s.weight, 3u);
    EXPECT_EQ(s.phase, 2);
    EXPECT_EQ(guest_cycle_profile_get(1, &s), 0);

    // The ring keeps the last 524,288 samples.
    for (uint32_t i = 0; i < kGcpCapacity; ++i) gcp_record(i, 1, 0);
    EXPECT_EQ(guest_cycle_profile_total(), kGcpCapacity + 1u);
    EXPECT_EQ(guest_cycle_profile_oldest(), 1u);
    EXPECT_EQ(guest_cycle_profile_get(0, &s), 0);
    ASSERT_EQ(guest_cycle_profile_get(kGcpCapacity, &s), 1);
    EXPECT_EQ(s.cycle, kGcpCapacity - 1u);
    s_frame_count = 0;
    fake_set_exec_phase(0, 0);
}

TEST(GuestCycleProfile, PeriodZeroSwitchesSamplingOff) {
    setenv("PSX_GCP_PERIOD", "0x0", 1);
    plat_env_reset_cache();
    EXPECT_EQ(guest_cycle_profile_install(), 0u);
    EXPECT_EQ(psx_cycle_sample_hook, nullptr);
    setenv("PSX_GCP_PERIOD", "0x100", 1);
    plat_env_reset_cache();
    EXPECT_EQ(guest_cycle_profile_install(), 256u);
    EXPECT_EQ(psx_cycle_sample_period, 256u);
    unsetenv("PSX_GCP_PERIOD");
    plat_env_reset_cache();
}

}  // namespace
