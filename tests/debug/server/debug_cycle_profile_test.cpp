/*
 * Checks the sampler that charges guest cycles to code addresses, from installing its hook to
 * ranking and exporting its ring. Registering a CPU or calling the install function sets the
 * period and hook, gcp_record stores samples, and the gcp_ring command reads them. A sample takes
 * its frame, function and return address from shared state rather than from arguments, so the
 * tests set that state before recording and reset the globals afterwards. The ring outlives a
 * test, so later queries use frame bounds to leave out older samples.
 */
#include "debug/server/debug_cycle_profile.h"
#include "debug/server/debug_server.h"
#include "platform/plat_env.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" uint64_t s_frame_count;
extern "C" uint32_t g_debug_current_func_addr;

namespace {

TEST(GuestCycleProfile, RegisteringTheCpuInstallsTheSampler) {
    // Static, so that the pointer handed to debug_server_set_cpu stays valid after this test
    // returns.
    static CPUState cpu{};
    cpu.gpr[31] = 0x80012344;
    unsetenv("PSX_GCP_PERIOD");
    // Environment values are cached, so a change is seen only after this reset.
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
    // Asking for a sample not yet recorded returns 0.
    EXPECT_EQ(guest_cycle_profile_get(1, &s), 0);

    // The ring keeps the last kGcpCapacity samples.
    for (uint32_t i = 0; i < kGcpCapacity; ++i) gcp_record(i, 1, 0);
    // One sample came from the hook and kGcpCapacity from the loop, so sample 0 has been
    // overwritten and 1 is the oldest. The newest has index kGcpCapacity but cycle kGcpCapacity -
    // 1, because the loop counts from 0.
    EXPECT_EQ(guest_cycle_profile_total(), kGcpCapacity + 1u);
    EXPECT_EQ(guest_cycle_profile_oldest(), 1u);
    EXPECT_EQ(guest_cycle_profile_get(0, &s), 0);
    ASSERT_EQ(guest_cycle_profile_get(kGcpCapacity, &s), 1);
    EXPECT_EQ(s.cycle, kGcpCapacity - 1u);
    s_frame_count = 0;
    fake_set_exec_phase(0, 0);
}

TEST(GuestCycleProfile, PeriodFromTheEnvironment) {
    const struct {
        const char* value;
        uint32_t period;
    } cases[] = {{"0x2000", 8192}, {"", 4096}, {"0x0", 0}, {"0x100", 256}};
    for (const auto& c : cases) {
        setenv("PSX_GCP_PERIOD", c.value, 1);
        plat_env_reset_cache();
        EXPECT_EQ(guest_cycle_profile_install(), c.period) << c.value;
        EXPECT_EQ(psx_cycle_sample_period, c.period);
        EXPECT_EQ(psx_cycle_sample_hook != nullptr, c.period != 0) << c.value;
    }
    unsetenv("PSX_GCP_PERIOD");
    plat_env_reset_cache();
    // Installs again with the variable gone, so the last case's period of 256 does not carry over.
    guest_cycle_profile_install();
}

// Six dispatched functions over frames 1000 to 1002; weights 3, 3, 2, 1, 1, 1.
void record_profile() {
    debug_test_on_emu([] {
        const struct {
            uint32_t frame, disp, weight;
        } samples[] = {{1000, 0x80010000, 1}, {1000, 0x80010000, 2}, {1001, 0x80020000, 3},
                       {1001, 0x80030000, 2}, {1002, 0x80040000, 1}, {1002, 0x80050000, 1},
                       {1002, 0x80060000, 1}};
        for (const auto& s : samples) {
            // Both globals must be set before gcp_record, which reads the frame and function from
            // them.
            s_frame_count = s.frame;
            g_debug_current_func_addr = s.disp;
            gcp_record(5000 + s.frame, s.weight, 0);
        }
        s_frame_count = 0;
        g_debug_current_func_addr = 0;
    });
}

TEST(GuestCycleProfile, RingRanksWritesCsvAndRefusesBadPaths) {
    debug_test_start_server();
    record_profile();
    // Starting at frame 1000 leaves out samples of earlier tests. The seven rows weigh 1 + 2 + 3 +
    // 2 + 1 + 1 + 1 = 11, and a top of 5 drops one of the six functions.
    const std::string ranked =
        debug_test_ask("\"cmd\":\"gcp_ring\",\"id\":1,\"key\":\"d\",\"top\":5,\"frame_lo\":1000");
    EXPECT_NE(ranked.find("\"key\":\"d\",\"rows\":7,\"weight\":11,\"drops\":0,\"top\":[{\"addr\":"),
              std::string::npos)
        << ranked;
    EXPECT_EQ(debug_test_count(ranked, "\"addr\""), 5);
    double shares = 0;
    for (size_t at = ranked.find("\"share\":"); at != std::string::npos;
         at = ranked.find("\"share\":", at + 1))
        shares += std::strtod(ranked.c_str() + at + 8, nullptr);
    // Shares are fractions of the whole weight, so the five listed make about 10 / 11. A weight of
    // 2 gives 2 / 11 = 0.1818.
    EXPECT_LE(shares, 1.0);
    EXPECT_NE(ranked.find("{\"addr\":\"0x80030000\",\"weight\":2,\"share\":0.1818}"), std::string::npos);

    // frame_hi includes its own frame.
    const std::string window =
        debug_test_ask("\"cmd\":\"gcp_ring\",\"id\":2,\"key\":\"disp\",\"frame_lo\":1000,\"frame_hi\":1001");
    EXPECT_NE(window.find("\"rows\":4,\"weight\":8,"), std::string::npos) << window;

    const std::string csv_reply =
        debug_test_ask("\"cmd\":\"gcp_ring\",\"id\":3,\"path\":\"gcp_test.csv\",\"frame_lo\":1002");
    EXPECT_NE(csv_reply.find(",\"rows\":3,\"weight\":3}"), std::string::npos) << csv_reply;
    std::ifstream in("gcp_test.csv");
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    EXPECT_NE(row.find(",6002,1002,1,0,0,00000000,"), std::string::npos) << row;
    // The last nine characters are a comma and eight hex digits; the file writes addresses without
    // 0x.
    EXPECT_EQ(row.substr(row.size() - 9), ",80040000");
    in.close();
    std::remove("gcp_test.csv");

    // A missing folder, an absolute path and a climb to the parent all get the same error.
    for (const char* bad : {"no_such_folder/gcp.csv", "/tmp/gcp.csv", "../gcp.csv"}) {
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"gcp_ring\",\"id\":4,\"path\":\"") + bad + "\""),
                  "{\"id\":4,\"ok\":false,\"error\":\"cannot open path\"}\n")
            << bad;
    }
    const std::string summary = debug_test_ask("\"cmd\":\"gcp_ring\",\"id\":5");
    EXPECT_NE(summary.find("\"newest_frame\":1002,\"oldest_cycle\":"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"newest_cycle\":6002}\n"), std::string::npos) << summary;
}

}  // namespace
