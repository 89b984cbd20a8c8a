/*
 * Checks how settings from environment variables reach the debug server's overrides, probes and
 * watch ranges. Most tests put one variable through read_env_with and then look at the resulting
 * state through getters, server replies or captured output. Two tests call the text parsers
 * directly, and the last two set a variable before the server starts and look at the ranges that
 * are armed. What a setting changes stays in the process after its variable is gone, so the order
 * of calls inside a test matters.
 */
#include "debug/server/debug_start_env.h"
#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_pad_input.h"
#include "platform/plat_env.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

extern "C" uint64_t s_frame_count;

namespace {

// Applies one variable and takes it away again. The first cache reset makes the new value visible
// to the reader; the second keeps it from being remembered after unsetenv. Only the variable is
// undone: whatever the reader armed stays armed for the following calls.
void read_env_with(const char* name, const char* value) {
    setenv(name, value, 1);
    plat_env_reset_cache();
    debug_server_read_start_env();
    unsetenv(name);
    plat_env_reset_cache();
}

TEST(DebugStartEnv, InitialPadTypeTakesZeroToTwo) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Both refused values come before the good one, so the -1 fields below show that a refused
    // value sets no override at all. "1x" fails because of the text left after the digit.
    read_env_with("PSX_DEBUG_INITIAL_PAD_TYPE", "5");
    read_env_with("PSX_DEBUG_INITIAL_PAD_TYPE", "1x");
    DebugPadOverrides pad{};
    debug_pad_overrides_get(&pad);
    EXPECT_EQ(pad.pad_type, -1);
    EXPECT_EQ(pad.override_p1, -1);
    EXPECT_EQ(debug_server_get_axis_override(nullptr), 0);
    // The number may carry a hex prefix, so 0x2 is taken as type 2.
    read_env_with("PSX_DEBUG_INITIAL_PAD_TYPE", "0x2");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quelvaron: debug cold-boot pad type=2\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: invalid PSX_DEBUG_INITIAL_PAD_TYPE='5' (expected 0, 1, or 2)\n"
              "quelvaron: invalid PSX_DEBUG_INITIAL_PAD_TYPE='1x' (expected 0, 1, or 2)\n");
    // Port 1 becomes that type, no button pressed for good, sticks centred.
    debug_pad_overrides_get(&pad);
    EXPECT_EQ(pad.pad_type, 2);
    EXPECT_EQ(debug_server_get_pad_type_override(), 2);
    // Asking several times shows that the override is not used up by polls. Buttons are active
    // low, so 0xFFFF means none is pressed.
    for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(debug_server_get_input_override(), 0xFFFF);
    uint32_t axes = 0;
    EXPECT_EQ(debug_server_get_axis_override(&axes), 1);
    EXPECT_EQ(axes, 0x80808080u);
}

TEST(DebugStartEnv, RecordFrameAndReadWatch) {
    read_env_with("PSX_RECORD_FRAME", "0x10");
    EXPECT_EQ(frame_history_recorder(nullptr, nullptr, nullptr), 16);
    uint32_t lo = 0, hi = 0;
    read_env_with("PSX_READ_WATCH", "0x100");  // no comma: nothing
    EXPECT_EQ(frame_history_read_watch(&lo, &hi), 0);
    // A range whose end lies below its start is refused, and the watch stays off.
    read_env_with("PSX_READ_WATCH", "0x200,0x100");
    EXPECT_EQ(frame_history_read_watch(&lo, &hi), 0);
    // Each bound is read in its own base: 512 is decimal and equals the 0x200 expected below.
    read_env_with("PSX_READ_WATCH", "0x100,512");
    EXPECT_EQ(frame_history_read_watch(&lo, &hi), 1);
    EXPECT_EQ(lo, 0x100u);
    EXPECT_EQ(hi, 0x200u);
}

TEST(DebugStartEnv, ProbeAndCycleWatchSettings) {
    debug_test_start_server();
    testing::internal::CaptureStdout();
    read_env_with("PSX_VORN_INTRO_PROBE", "0");  // "0...": no preset, no list: nothing
    EXPECT_NE(debug_test_cmd(1, "pc_probe_dump").find("\"armed\":0,\"n_pcs\":0,\"sample_max\":32,"), std::string::npos);
    read_env_with("PSX_VORN_INTRO_PROBE", "3");
    // The explicit list replaces the preset armed just before, as the output shows: 8 pcs, then 2.
    // The reply prints 0x80010000 as 0x00010000, its physical address.
    read_env_with("PSX_PC_PROBE", "0x80010000,0x80010010 0");
    EXPECT_NE(debug_test_cmd(2, "pc_probe_dump")
                  .find("{\"id\":2,\"ok\":true,\"armed\":1,\"n_pcs\":2,\"sample_max\":48,\"samples_n\":0,\"slots\":[\n"
                        "{\"pc\":\"0x00010000\","),
              std::string::npos);

    // Set by hand because read_env_with handles a single variable. It must be in place before that
    // call, which resets the cache and reads both. The 5000 is cut to 1024, and once the variable
    // is gone the next watch falls back to 16 hits.
    setenv("PSX_CYC_WATCH_N", "5000", 1);
    read_env_with("PSX_CYC_WATCH", "0x80010000-0x80010100");
    unsetenv("PSX_CYC_WATCH_N");
    EXPECT_NE(debug_test_cmd(3, "cyc_watch_dump").find("\"region\":1,\"armed\":1,\"max_hits\":1024,"),
              std::string::npos);
    // A lone address arms an anchor without an end, so region is 0 and both end fields stay zero.
    read_env_with("PSX_CYC_WATCH", "0x80020000");
    EXPECT_EQ(debug_test_cmd(4, "cyc_watch_dump"),
              "{\"id\":4,\"ok\":true,\"anchor\":\"0x80020000\",\"anchor_phys\":\"0x00020000\",\"end\":\"0x00000000\","
              "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":1,\"max_hits\":16,\"hits\":0,\"entries\":[\n]}\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: pc_probe armed (8 pcs)\n"
              "quelvaron: pc_probe armed (2 pcs)\n"
              "quelvaron: cyc_watch armed from boot pc=0x80010000 end=0x80010100 n=1024\n"
              "quelvaron: cyc_watch armed from boot pc=0x80020000 end=0x00000000 n=16\n");
}

TEST(DebugStartEnv, BootRangeTextIsValidated) {
    // Digits are hex with or without 0x. The result is the number of ranges, or -1 with a message
    // that counts ranges from 1; a trailing comma therefore complains about range 2. Eight ranges
    // are the most accepted.
    const struct {
        const char* text;
        int want;
        const char* error;
    } cases[] = {
        {"100-200", 1, ""},
        {" 0x100 - 0x200 ,\t80000300-80000400", 2, ""},
        {"100-200,x", -1, "range 2: expected hex lo-hi"},
        {"100", -1, "range 1: expected hex lo-hi"},
        {"100-200,", -1, "range 2: expected hex lo-hi"},
        {"200-100", -1, "range 1: hi must exceed lo (physical)"},
        {"80000100-100", -1, "range 1: hi must exceed lo (physical)"},  // the same physical address
        {"1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2", 8, ""},
        {"1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2", -1, "more than 8 ranges"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a successful parse has to clear the text, not just leave it
        // alone.
        char err[96] = "unset";
        EXPECT_EQ(debug_wtrace_parse_boot_ranges(c.text, err, sizeof err), c.want) << c.text;
        EXPECT_STREQ(err, c.error) << c.text;
    }
}

TEST(DebugStartEnv, FunctionFilterText) {
    // Unlike the boot ranges, bare digits here are decimal and a leading 0 means octal: "16;32"
    // gives 16 and 32, while "010" gives 8. Blanks may surround the separator but cannot replace
    // it.
    const struct {
        const char* text;
        int ok;
        uint32_t lo, hi;
    } cases[] = {
        {"0x80010000:0x80020000", 1, 0x80010000, 0x80020000},
        {"0x100 \t-\t 0x200", 1, 0x100, 0x200},
        {"16;32", 1, 16, 32},
        {"010,0x10", 1, 8, 16},
        {"0x200-0x100", 0, 0, 0},
        {"0x100 0x200", 0, 0, 0},
        {"0x100-", 0, 0, 0},
        {"x-0x100", 0, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t lo = 0, hi = 0;
        EXPECT_EQ(debug_fn_filter_parse(c.text, &lo, &hi), c.ok) << c.text;
        EXPECT_EQ(lo, c.lo) << c.text;
        EXPECT_EQ(hi, c.hi) << c.text;
    }
}

TEST(DebugStartEnv, ServerStartArmsTheDefaultRanges) {
    // Has to be set before the server starts. debug_test_start_server acts once per process, so
    // this test needs a process where no earlier test has started it.
    setenv("PSX_WTRACE_BOOT_RANGES", "100-200,300-400", 1);
    plat_env_reset_cache();
    debug_test_start_server();
    const DebugWtraceRanges* w = debug_wtrace_ranges();
    // A fatal check, so the fixed indexes below are not read when the count differs.
    ASSERT_EQ(w->count, 22);
    EXPECT_EQ(w->ranges[0].lo, 0x79EB0u);
    EXPECT_EQ(w->ranges[0].hi, 0x79EC0u);
    EXPECT_EQ(w->ranges[21].lo, 0x7260u);
    EXPECT_EQ(w->ranges[21].hi, 0x7270u);
    EXPECT_EQ(w->env_count, 2);
    // Two of the three come from the variable: with a refused text, as in the next test, the count
    // is 1.
    EXPECT_EQ(w->boot_count, 3);
    EXPECT_EQ(w->transition_count, 3);
    const DebugRtraceRanges* r = debug_rtrace_ranges();
    ASSERT_EQ(r->count, 2);
    EXPECT_EQ(r->ranges[0].lo, 0x1F801800u);
    EXPECT_EQ(r->ranges[1].hi, 0x1F801078u);
    // The source is the 64-bit counter's own address seen as 32-bit words, so on a little-endian
    // host it points at the low half.
    EXPECT_EQ(fake_pgxp_frame_source(), reinterpret_cast<const uint32_t*>(&s_frame_count));
    EXPECT_EQ(frame_history_count(), 0u);
}

TEST(DebugStartEnv, RefusedBootRangesAddNothing) {
    setenv("PSX_WTRACE_BOOT_RANGES", "300-100", 1);
    plat_env_reset_cache();
    // Capture starts before the server does because the refusal is printed during startup. As
    // above, the start must be the first in this process.
    testing::internal::CaptureStdout();
    debug_test_start_server();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron: PSX_WTRACE_BOOT_RANGES refused (range 1: hi must exceed lo (physical)); no extra "
                       "write-ring ranges armed\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(debug_wtrace_ranges()->boot_count, 1);
    EXPECT_STREQ(debug_wtrace_ranges()->env_error, "range 1: hi must exceed lo (physical)");
}

}  // namespace
