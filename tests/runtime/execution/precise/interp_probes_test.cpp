/*
 * Drives the interpreter's probes through their setters, environment variables and globals, then
 * reads back their rings, JSON reports and stderr lines. Call notes are matched against a watch
 * list, logged one by one and summed up per frame, with s_frame_count as the frame number. Too
 * many in a frame can end the process. The probe state is global, so the fixture resets it before
 * each test. A test that changes a variable must drop the environment cache and reset the probes
 * before the new value counts.
 */
#include "runtime/execution/precise/interp_probes.h"

#include <string>

#include "runtime/execution/execution_test_support.h"

namespace {

using exec_test::addiu;
using exec_test::jr;
using exec_test::kNop;
using exec_test::r_type;

class ProbeTest : public exec_test::ExecTest {
  protected:
    void SetUp() override {
        for (const char* v : {"PSX_XPROBE_WATCH", "PSX_XPROBE_FRAME_TRIP", "PSX_XPROBE_STK_KB",
                              "PSX_XPROBE_WARMUP", "SD_WATCH_PC"})
            unsetenv(v);
        ExecTest::SetUp();
        interp_probes_reset();
        s_frame_count = 0;
    }
};

// Each set call replaces the whole list: the count goes from 2 to 2 to 0 and does not add up.
TEST_F(ProbeTest, WatchListTakesAnyBaseAndStopsAtText) {
    dirty_ram_xprobe_watch_set("0x80010000, 123");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &b), 1);
    // 0x80010000 & 0x1FFFFFFF = 0x00010000, which lets one entry match the same address through
    // any segment.
    EXPECT_EQ(a, 0x00010000u) << "kept as its low 29 bits";
    EXPECT_EQ(b, 123u) << "no prefix: decimal";
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &a), 0);

    // Semicolon, tab and space all separate. 0x10 and 0x20 are kept, the lone x ends the parse and
    // 0x30 is not reached.
    dirty_ram_xprobe_watch_set("0x10;\t0x20 x 0x30");
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 2) << "parsing stops at the first word that is no number";
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

TEST_F(ProbeTest, CallNotesRecordOnlyWatchedTargets) {
    dirty_ram_xprobe_call_note(&cpu, 0x80010000u, 0x80020000u, 0);
    EXPECT_EQ(g_xdet_seq, 0u) << "no watch list: nothing recorded";

    setenv("PSX_XPROBE_WATCH", "0x80010000", 1);
    plat_env_reset_cache();
    interp_probes_reset();
    cpu.gpr[2] = 0x22;
    cpu.gpr[4] = 0x44;
    // 0xA0010000 and 0x80010000 both reduce to 0x00010000 and match the entry; 0x80030000 reduces
    // to 0x00030000 and is dropped.
    dirty_ram_xprobe_call_note(&cpu, 0xA0010000u, 0x80020000u, 0);  // the same physical target
    dirty_ram_xprobe_call_note(&cpu, 0x80010000u, 0x80020000u, 1);
    dirty_ram_xprobe_call_note(&cpu, 0x80030000u, 0x80020000u, 0);
    ASSERT_EQ(g_xdet_seq, 2u);
    EXPECT_EQ(g_xdet[0].site, kXprobeSiteBase);
    // The last argument selects the register and the site: 0 records r4 at the base site, 1
    // records r2 at the site after it.
    EXPECT_EQ(g_xdet[0].r2_or_r4, 0x44u);
    EXPECT_EQ(g_xdet[1].site, kXprobeSiteBase + 1);
    EXPECT_EQ(g_xdet[1].r2_or_r4, 0x22u);
    EXPECT_EQ(g_xdet[1].op, kXprobeOpCallNote);

    // A frame change closes the frame's summary with its two crossings.
    s_frame_count = 1;
    dirty_ram_xprobe_call_note(&cpu, 0x80010000u, 0x80020000u, 0);
    ASSERT_EQ(g_xsum_seq, 1u);
    EXPECT_EQ(g_xsum[0].frame, 0u);
    // Three notes were made in frame 0, but the unwatched target does not count as a crossing. The
    // note that closed the frame belongs to frame 1.
    EXPECT_EQ(g_xsum[0].crossings, 2u);

    char json[8192];
    int n = dirty_ram_xprobe_json(json, sizeof(json));
    std::string text(json, n);
    EXPECT_EQ(text.rfind("{\n    \"tripped\": 0, \"trip_frame\": 1, \"mixed_depth_now\": 0,\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\"watched\": [{\"f\":0,"), std::string::npos);
    EXPECT_NE(text.find("\"op\":\"RES\""), std::string::npos) << "the watched list names operation 6";
    EXPECT_NE(text.find("\"op\":\"?\""), std::string::npos) << "the detail list does not";
    EXPECT_EQ(text.substr(text.size() - 5), "]\n  }");
    EXPECT_EQ(g_xsum_seq, 2u) << "every report adds the running frame's summary";
}

TEST_F(ProbeTest, CrossingsOverTheArmedThresholdHaltTheRun) {
    dirty_ram_xprobe_watch_set("0x80010000");
    // At most one crossing per frame is allowed, so the first note passes and the second, 2 > 1,
    // trips.
    dirty_ram_xprobe_arm(1, 0, 0);
    dirty_ram_xprobe_call_note(&cpu, 0x80010000u, 0, 0);
    // The exit happens in a child process, so this process lives on with its own count still at
    // one.
    EXPECT_EXIT(dirty_ram_xprobe_call_note(&cpu, 0x80010000u, 0, 0), ::testing::ExitedWithCode(1),
                "xprobe: interp<->compiled boundary onset trip \\(per-frame crossings/host-stack over armed "
                "threshold");

    interp_probes_reset();
    dirty_ram_xprobe_watch_set("0x80010000");
    // Three crossings exceed the threshold of one again, but frame 0 lies below the warm-up of 5.
    // A trip here would end the test process itself.
    dirty_ram_xprobe_arm(1, 0, 5);
    for (int i = 0; i < 3; i++) dirty_ram_xprobe_call_note(&cpu, 0x80010000u, 0, 0);
    SUCCEED() << "frames below the warm-up never trip";
}

TEST_F(ProbeTest, SingleProgramCounterWatchPrintsAtMostEightLines) {
    // This variable is read as hexadecimal without a prefix, unlike the watch list, where bare
    // digits are decimal.
    setenv("SD_WATCH_PC", "80100000", 1);
    plat_env_reset_cache();
    interp_probes_reset();
    cpu.cop0[kCop0Sr] = 0x401;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 10; i++) sd_watch("exec_ctx", &cpu, 0x80100000u, 1);
    sd_watch("exec_ctx", &cpu, 0x80100004u, 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t p = err.find("[sd-watch] "); p != std::string::npos; p = err.find("[sd-watch] ", p + 1))
        lines++;
    EXPECT_EQ(lines, 8u);
    EXPECT_EQ(err.rfind("[sd-watch] exec_ctx pc=80100000 cycle=", 0), 0u) << err;
    EXPECT_NE(err.find(" precise=0 istat=00000000 imask=00000000 sr=00000401 inexc=0 cooldown=0 result=1\n"),
              std::string::npos)
        << err;

    unsetenv("SD_WATCH_PC");
    plat_env_reset_cache();
    interp_probes_reset();
    ::testing::internal::CaptureStderr();
    // PC 0 must print nothing either: an unset variable means no watch, not a watch on address 0.
    sd_watch("exec_ctx", &cpu, 0, -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "unset: off";
}

// An interpreted JALR inside the armed range is recorded with its outcome.
TEST_F(ProbeTest, CallReturnRingRecordsInterpretedJalr) {
    constexpr uint32_t kCall = 0x80100000u, kCallee = 0x80100100u;
    // The fields are rs 9, rt 0, rd 31, shift 0 and function 9, so the link goes to r31 as kCall +
    // 8, past the delay slot.
    put(kCall, {r_type(9, 0, 31, 0, 9), kNop});  // jalr t1
    put(kCallee, {addiu(2, 0, 7), jr(31), kNop});
    // The 0x200 bytes cover the call and the callee 0x100 further on. The callee has to be inside
    // for the outcome to be an interpreted local call.
    dirty_ram_mark_executable_range(kCall & 0x1FFFFFFFu, 0x200);
    cpu.gpr[9] = kCallee;
    cpu.gpr[29] = 0x801FF000u;
    EXPECT_EQ(callret_armed(), 0);
    // Setting the two bounds is all it takes to arm the ring; callret_armed follows them directly.
    g_callret_lo = kCall;
    g_callret_hi = kCall + 4;
    ASSERT_EQ(callret_armed(), 1);
    step_n(kCall, 1);
    ASSERT_EQ(g_callret_seq, 1u);
    const CallRetEntry& e = g_callret_ring[0];
    EXPECT_EQ(e.pc, kCall);
    EXPECT_EQ(e.target, kCallee);
    EXPECT_EQ(e.sp, 0x801FF000u);
    EXPECT_EQ(e.outcome, (uint32_t)kCallRetInterpretedLocally) << "a dirty local callee";
    EXPECT_EQ(e.pc_after, kCallee);
    EXPECT_EQ(e.ra_after, kCall + 8);

    step_n(kCall + 0x10, 1);
    EXPECT_EQ(g_callret_seq, 1u) << "outside the range nothing is recorded";
}

TEST_F(ProbeTest, LogMarkerAndSiteReport) {
    s_frame_count = 42;
    // The marker returns the frame it was logged in, here 42.
    EXPECT_EQ(dirty_ram_log_marker(1, 2, 60), 42u);
    ASSERT_EQ(g_insn_log_seq, 1u);
    EXPECT_EQ(g_insn_log[0].kind, 4);
    EXPECT_EQ(g_insn_log[0].a, 1u);
    g_insn_log_frozen = 1;
    dirty_ram_log_marker(3, 4, 60);
    EXPECT_EQ(g_insn_log_seq, 1u) << "a frozen log takes no marker";

    char json[2048];
    // The call fills json and returns the length before the string is built from them, as
    // arguments are evaluated first.
    std::string text(json, dirty_ram_re954_json(json, sizeof(json)));
    // All three sites are printed even with nothing counted, and the trailing comma makes this a
    // fragment for a larger object. cur_frame is 0 while s_frame_count is 42, so it is not simply
    // the running frame.
    EXPECT_EQ(
        text,
        "  \"reentry_interp_8001A954\": "
        "{\"max_per_frame\":0,\"cur_frame\":0,\"cur_count\":0,\"history\":[]},\n"
        "  \"dispatch_8001A954\": {\"max_per_frame\":0,\"cur_frame\":0,\"cur_count\":0,\"history\":[]},\n"
        "  \"dispatch_80046264\": {\"max_per_frame\":0,\"cur_frame\":0,\"cur_count\":0,\"history\":[]},\n");
}

}  // namespace
