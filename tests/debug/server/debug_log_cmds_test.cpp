/*
 * Checks the per-frame log commands: present and coherence rings, frame fingerprints, host timing
 * and the documents passed on from other modules. Tests fill the logs through debug_test_on_emu,
 * then compare replies using the fixture's ask and ok helpers. Replies holding a clock reading are
 * matched in pieces, since that value changes from run to run.
 */
#include "debug/server/debug_log_cmds.h"
#include "debug/server/debug_pad_input.h"
#include "tests/debug/server/debug_test_fixture.h"
#include "tests/fakes/debug/fake_debug_logs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FrameLogs : public DebugCommandTest {
protected:
    // The logs outlive a single test, so they are emptied on both sides; otherwise totals such as
    // 5000 would include earlier records.
    void SetUp() override {
        DebugCommandTest::SetUp();
        debug_test_on_emu([] { fake_logs_reset(); });
    }
    void TearDown() override {
        debug_test_on_emu([] { fake_logs_reset(); });
    }
};

TEST_F(FrameLogs, RingWindowsAreClampedAndSkipWhatIsNoLongerHeld) {
    debug_test_on_emu([] { fake_logs_add_presents(5000); });
    // A count of 0 is raised to 1, which yields the newest event, 4999.
    EXPECT_EQ(ask("\"cmd\":\"present_ring\",\"n\":0"),
              ok("\"total\":5000,\"events\":[[4999,4999,\"?\",426,320,240,0,0,0,2147483647,0,0,0,0]]"));
    const std::string all = ask("\"cmd\":\"present_ring\",\"n\":10000");
    // The text between two events occurs once less than there are events, so 4095 means 4096
    // listed. The oldest is then 5000 - 4096 = 904, and 903 is gone.
    EXPECT_EQ(debug_test_count(all, "],["), 4095);
    EXPECT_EQ(all.find("[903,"), std::string::npos);
    EXPECT_NE(all.find("[[904,904,\"?\",426,"), std::string::npos);
    EXPECT_NE(all.find("[905,905,\"blank\","), std::string::npos);
    EXPECT_NE(all.find("[906,906,\"native43\","), std::string::npos);
    EXPECT_NE(all.find("[908,908,\"canonical\","), std::string::npos);

    debug_test_on_emu([] { fake_logs_add_coherence(10, 3); });
    const std::string coh = ask("\"cmd\":\"gl_coh_ring\",\"n\":200");
    EXPECT_EQ(coh.rfind("{\"id\":1,\"ok\":true,\"total\":10,\"events\":[[0,0,\"?\",-1,0,1023,0],[1,3,\"flush\",", 0), 0u)
        << coh;
    EXPECT_EQ(debug_test_count(coh, "],["), 9);
    // Frames advance by 3 per record, so the last three records have frames 21, 24 and 27. The
    // frame limit is applied to those three, leaving one.
    EXPECT_EQ(ask("\"cmd\":\"gl_coh_ring\",\"n\":3,\"frame_min\":25"),
              ok("\"total\":10,\"events\":[[9,27,\"upload\",-1,0,1023,0]]"));
    // Offset 18 is the length of the leading id and ok fields, which makes total the first field
    // after them. The 5000 presents above do not count here.
    EXPECT_EQ(ask("\"cmd\":\"gl_present_ring\",\"n\":5").find("\"total\":0,\"now_ms\":"), 18u);
}

TEST_F(FrameLogs, FingerprintsAreListedByFrameAndResetAtTheNextLoad) {
    debug_test_on_emu([] {
        for (uint32_t f = 1; f <= 8; ++f) debug_server_fingerprint_append(f, 1000ull * f);
    });
    const std::string head = "\"total\":8,\"available\":8,\"entries\":[";
    // This command ends its reply with a second newline, which ok does not add.
    EXPECT_EQ(ask("\"cmd\":\"frame_fingerprint\",\"frame_lo\":5,\"frame_hi\":3"), ok(head + "]") + "\n");
    const std::string some = ask("\"cmd\":\"frame_fingerprint\",\"frame_hi\":2");
    EXPECT_EQ(debug_test_count(some, "{\"frame\":"), 2);
    // The hash columns are compared exactly with their counters at 0. The cycle count is 2000
    // because frame f was appended with 1000 * f.
    EXPECT_NE(some.find("{\"frame\":2,\"wr\":\"0x14650fb0739d0383\",\"pc\":\"0x14650fb0739d0383\",\"wc\":0,\"ws\":"
                        "\"0x0000000000000000\",\"mmio\":\"0x14650fb0739d0383\",\"mc\":0,\"sp\":\"0x14650fb0739d0383\","
                        "\"sc\":0,\"qc\":0,\"cyc\":2000}]}\n\n"),
              std::string::npos)
        << some;
    // Frames 4 to 8 match, but count stops the list at three; the next request shows a count of 0
    // raised to 1.
    EXPECT_EQ(debug_test_count(ask("\"cmd\":\"frame_fingerprint\",\"frame_lo\":4,\"count\":3"), "{\"frame\":"), 3);
    EXPECT_EQ(debug_test_count(ask("\"cmd\":\"frame_fingerprint\",\"count\":0"), "{\"frame\":"), 1);

    int reset = -1;
    debug_test_on_emu([&reset] { reset = debug_server_note_savestate_loaded(); });
    // The variable is read straight after the call, so this relies on debug_test_on_emu returning
    // after the lambda has finished. A result of 0 means nothing was armed and the log was kept.
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(ask("\"cmd\":\"frame_fingerprint\",\"reset_on_load\":1"), ok("\"armed\":1"));
    debug_test_on_emu([] { debug_server_fingerprint_append(9, 9000); });
    debug_test_on_emu([&reset] { reset = debug_server_note_savestate_loaded(); });
    EXPECT_EQ(reset, 1);
    EXPECT_EQ(ask("\"cmd\":\"frame_fingerprint\""), ok("\"total\":0,\"available\":0,\"entries\":[]") + "\n");
    debug_test_on_emu([&reset] { reset = debug_server_note_savestate_loaded(); });
    // Arming lasts for one load: the load before this one cleared the log and used it up.
    EXPECT_EQ(reset, 0);
}

TEST_F(FrameLogs, HostTimingWithoutStampsOrSamples) {
    const std::string wall = ask("\"cmd\":\"frame_wall_ring\",\"from\":50");
    EXPECT_EQ(wall.rfind("{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"from\":50,\"now_us\":", 0), 0u) << wall;
    EXPECT_NE(wall.find(",\"stride\":6,\"f\":[]}"), std::string::npos);
    EXPECT_EQ(ask("\"cmd\":\"host_profile\",\"top\":0"),
              ok("\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,\"unbinned\":0,\"top\":[],\"modules\":[]"));
    EXPECT_EQ(ask("\"cmd\":\"frame_perf\""),
              "{\"id\":1,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL frames "
              "yet)\"}\n");
    // No presents yet: a consistent, empty cadence report.
    const std::string perf = ask("\"cmd\":\"perf\"");
    EXPECT_EQ(perf.rfind("{\"id\":1,\"ok\":true,\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":0,", 0),
              0u)
        << perf;
}

TEST_F(FrameLogs, FragmentsAndDocuments) {
    EXPECT_EQ(ask("\"cmd\":\"render_thread\""), ok("\"active\":0"));
    debug_test_on_emu([] { fake_logs_set_render_thread("\"active\":1,\"queued\":3"); });
    EXPECT_EQ(ask("\"cmd\":\"render_thread\""), ok("\"active\":1,\"queued\":3"));
    EXPECT_EQ(ask("\"cmd\":\"frame_gen\""), ok("\"enabled\":1,\"method\":2"));
    // A negative max becomes 0, while the unknown format in the next request falls back to json
    // with the default max of 240.
    EXPECT_EQ(ask("\"cmd\":\"frame_trace\",\"max\":-4,\"format\":\"chrome\""),
              ok("\"enabled\":0,\"capacity\":600,\"count\":0,\"dropped\":0,\"missing\":0,\"format\":\"chrome\",\"max\":0,"
                 "\"trace\":{\"traceEvents\":[]}"));
    EXPECT_NE(ask("\"cmd\":\"frame_trace\",\"format\":\"xml\"").find("\"format\":\"json\",\"max\":240,\"trace\":{\"records\""),
              std::string::npos);
    EXPECT_EQ(ask("\"cmd\":\"latency\""), ok("\"summary\":{\"frames\":240}"));
    EXPECT_EQ(ask("\"cmd\":\"latency\",\"raw\":1,\"count\":7"), ok("\"summary\":{\"frames\":240},\"frames\":[7]"));
    EXPECT_EQ(ask("\"cmd\":\"vk_perf\""), ok("\"vk_perf\":[]"));
}

}  // namespace
