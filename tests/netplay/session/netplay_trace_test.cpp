// The trace families: pad edge lines, the Start-gesture verdicts, the Start
// consumer timeline and the CD-ROM bisect window and arming, each read from
// what they print on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_trace.h"
#include "platform/plat_env.h"

namespace {

// Sets the variables given (null unsets), then forgets every switch read.
void set_env(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // The resets come after the variables have changed, because a switch that was already read
    // would otherwise keep its old value.
    plat_env_reset_cache();
    np_diag_reset_switches();
    np_trace_reset_for_tests();
}

// Only one capture of standard error can be open at a time in GoogleTest, so the callback must not
// call stderr_of itself.
template <typename Fn>
std::string stderr_of(Fn fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

// The search moves on by one character and not by the length of the match, so overlapping
// occurrences would each count.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class NetplayTrace : public testing::Test {
protected:
    // The expected lines say mode=offline, so no session from an earlier test may still be
    // running.
    void SetUp() override { psx_netplay_shutdown(); }
    void TearDown() override {
        // Switches left set would make later tests in the same process print trace lines.
        set_env({{"PSX_RB_PAD_LOG", nullptr},
                 {"PSX_RB_PAD_TRACE", nullptr},
                 {"PSX_START_CONSUMER", nullptr},
                 {"PSX_RB_CD_BISECT", nullptr},
                 {"PSX_RB_CD_BISECT_ARM", nullptr}});
    }
};

}  // namespace

TEST_F(NetplayTrace, EdgeLineNamesPressesAndReleases) {
    set_env({{"PSX_RB_PAD_LOG", "1"}});
    // Pad bits are active low: a clear bit is a held button. Press is therefore prev & ~now and
    // release is ~prev & now. Going from 0xBFFF to 0xFFF7 clears bit 0x0008 and sets 0x4000, which
    // gives press=0008 and release=4000. Only 0x0008 gets a START arrow; the last row changes
    // another bit and ends without one.
    const struct {
        uint16_t prev, now;
        const char* line;
    } cases[] = {
        {0xFFFF, 0xFFF7, "quelvaron: rb pad-edge sio slot=1 sim=40 buttons=ffff→fff7 press=0008 release=0000 START↓\n"},
        {0xFFF7, 0xFFFF, "quelvaron: rb pad-edge sio slot=1 sim=40 buttons=fff7→ffff press=0000 release=0008 START↑\n"},
        {0xBFFF, 0xFFF7,
         "quelvaron: rb pad-edge sio slot=1 sim=40 buttons=bfff→fff7 press=0008 release=4000 START↓\n"},
        {0xFFFF, 0xBFFF, "quelvaron: rb pad-edge sio slot=1 sim=40 buttons=ffff→bfff press=4000 release=0000\n"},
    };
    for (const auto& c : cases) {
        const std::string err = stderr_of([&] { np_pad_log_edge("sio", 1, 40, c.prev, c.now); });
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
    set_env({{"PSX_RB_PAD_LOG", nullptr}});
    EXPECT_EQ(stderr_of([] { np_pad_log_edge("sio", 1, 40, 0xFFFF, 0xFFF7); }), "");
}

// Start released at tick 100 and pressed again: within 2 ticks a pulse, up to
// 60 a multipress, later nothing; a press with no release before it says
// nothing either.
TEST_F(NetplayTrace, StartPressAfterAReleaseGetsAVerdictByGap) {
    const struct {
        uint32_t press;
        const char* verdict;
    } cases[] = {{102, "VERDICT pulse src=local sim=102 gap_after_up=2 "},
                 {103, "VERDICT multipress src=local sim=103 gap_after_up=3 "},
                 {160, "VERDICT multipress src=local sim=160 gap_after_up=60 "},
                 {161, nullptr}};
    for (const auto& c : cases) {
        // Set again for each row, so that every gesture begins after the trace reset and not with
        // the previous row's release.
        set_env({{"PSX_RB_PAD_TRACE", "1"}});
        const std::string err = stderr_of([&] {
            np_pad_log_edge("local", 0, 100, 0xFFF7, 0xFFFF);
            np_pad_log_edge("local", 0, c.press, 0xFFFF, 0xFFF7);
            // Announces the same press again one tick later. The count of 1 below shows that it
            // adds no second verdict.
            np_pad_trace_start_down("local", c.press + 1);
        });
        EXPECT_EQ(count(err, "pad-trace VERDICT"), c.verdict ? 1 : 0) << err;
        if (c.verdict) {
            EXPECT_NE(err.find(c.verdict), std::string::npos) << err;
        }
    }
    // Another slot's Start does not feed the local gesture.
    set_env({{"PSX_RB_PAD_TRACE", "1"}});
    // A gap of one tick would be a pulse for slot 0; here it must stay silent.
    const std::string err = stderr_of([] {
        np_pad_log_edge("local", 1, 100, 0xFFF7, 0xFFFF);
        np_pad_log_edge("local", 1, 101, 0xFFFF, 0xFFF7);
    });
    EXPECT_EQ(count(err, "pad-trace VERDICT"), 0) << err;
}

TEST_F(NetplayTrace, StartConsumerPrintsOneLinePerSlotAndTick) {
    set_env({{"PSX_START_CONSUMER", "1"}});
    // Six notes give four lines. The repeat of slot 0 at tick 10 is dropped and slot 3 is not
    // printed. n counts printed lines, not calls, so tick 11 is n=2 although it is the third note.
    const std::string err = stderr_of([] {
        psx_start_consumer_note(0, 10, 0xFFF7);
        psx_start_consumer_note(0, 10, 0xFFF7);
        psx_start_consumer_note(0, 11, 0xFFF7);
        psx_start_consumer_note(0, 12, 0xFFFF);
        psx_start_consumer_note(1, 12, 0xFFFF);
        psx_start_consumer_note(3, 12, 0xFFF7);
    });
    EXPECT_EQ(count(err, "quelvaron: start-consumer n="), 4) << err;
    // Start is already down in the first note, but with no earlier value to compare against the
    // edge stays "-".
    EXPECT_NE(err.find("n=1 mode=offline sim=10 slot=0 start=1 edge=- buttons=fff7 "), std::string::npos) << err;
    EXPECT_NE(err.find("n=2 mode=offline sim=11 slot=0 start=1 edge=- "), std::string::npos) << err;
    EXPECT_NE(err.find("n=3 mode=offline sim=12 slot=0 start=0 edge=↑ "), std::string::npos) << err;
    EXPECT_NE(err.find("n=4 mode=offline sim=12 slot=1 start=0 edge=- "), std::string::npos) << err;
    EXPECT_EQ(err.find("slot=3"), std::string::npos);
    // The offline frame counter begins at 1 and goes up with each call.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
}

TEST_F(NetplayTrace, CdBisectWindowAndArmLengthFromTheSwitches) {
    // A plain "1" turns the trace on with the window 150..250 and an arm length of 48. A reversed
    // or malformed window falls back to that default, and so does an arm length of 0, 5000 or one
    // with trailing letters. Both window ends are inclusive, so "7-7" is one tick, and 4095 is
    // still accepted as a length.
    const struct {
        const char* window;
        const char* arm;
        const char* banner;
    } cases[] = {
        {"1", nullptr, "sim=150..250 +arm=48 "},   {"300-200", nullptr, "sim=150..250 +arm=48 "},
        {"-5", nullptr, "sim=150..250 +arm=48 "},  {"10-20", nullptr, "sim=10..20 +arm=48 "},
        {"1", "5000", "sim=150..250 +arm=48 "},    {"1", "0", "sim=150..250 +arm=48 "},
        {"1", "12x", "sim=150..250 +arm=48 "},     {"7-7", "4095", "sim=7..7 +arm=4095 "},
    };
    for (const auto& c : cases) {
        set_env({{"PSX_RB_CD_BISECT", c.window}, {"PSX_RB_CD_BISECT_ARM", c.arm}});
        const std::string err = stderr_of([] { np_cd_bisect_init(); });
        EXPECT_NE(err.find(std::string("quelvaron: rb CD bisect ON ") + c.banner), std::string::npos)
            << c.window << " " << (c.arm ? c.arm : "") << ": " << err;
    }
    // A value that begins with the character 0 leaves the switch off, even when it has the form of
    // a range.
    set_env({{"PSX_RB_CD_BISECT", "0-20"}});
    EXPECT_EQ(stderr_of([] { EXPECT_EQ(psx_netplay_cd_bisect_active(), 0); }), "");
}

TEST_F(NetplayTrace, CdBisectArmingSaturatesAndOpensTheOfflineLog) {
    set_env({{"PSX_RB_CD_BISECT", "1"}});
    std::string err = stderr_of([] {
        // The default window starts at 150, so the offline log stays closed until something arms
        // it.
        EXPECT_EQ(psx_netplay_cd_bisect_active(), 0);
        // The end is start + length - 1, which would pass the 32-bit range here, so it is held at
        // 4294967294, one below the largest value.
        psx_netplay_cd_bisect_arm(4294967290u, 48);
        EXPECT_EQ(psx_netplay_cd_bisect_active(), 1);
        // A length of 0 means the configured one: 500 + 48 - 1 gives 547.
        psx_netplay_cd_bisect_arm(500, 0);
    });
    EXPECT_NE(err.find("quelvaron: rb CD bisect arm sim=4294967290..4294967294 (media flush_resume)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("quelvaron: rb CD bisect arm sim=500..547 (media flush_resume)\n"), std::string::npos) << err;

    // A window that starts at 0 logs offline from the start.
    set_env({{"PSX_RB_CD_BISECT", " 0-9"}});
    // The first query also reads the switches, which is why the banner appears in this capture.
    err = stderr_of([] { EXPECT_EQ(psx_netplay_cd_bisect_active(), 1); });
    EXPECT_NE(err.find("sim=0..9 "), std::string::npos) << err;
}

// The step trace points print on a change (or a repeated application in the
// same tick), so a held button does not flood the log.
TEST_F(NetplayTrace, StepTracePointsPrintOnChangeOrRepeatOnly) {
    set_env({{"PSX_RB_PAD_TRACE", "1"}});
    // Tick 5 only sets the starting value. Tick 6 prints an edge and a trace line, its repeat
    // prints a trace line with apply_n=2 but no edge, and the held button at tick 7 prints
    // nothing.
    const std::string sio = stderr_of([] {
        np_trace_sio(1, 5, 0xFFFF);
        np_trace_sio(1, 6, 0xFFF7);
        np_trace_sio(1, 6, 0xFFF7);
        np_trace_sio(1, 7, 0xFFF7);
    });
    EXPECT_EQ(count(sio, "rb pad-edge sio "), 1) << sio;
    EXPECT_EQ(count(sio, "rb pad-trace sio "), 2) << sio;
    EXPECT_NE(sio.find("rb pad-trace sio sim=6 slot=1 buttons=ffff→fff7 apply_n=1 START↓ tip_hold=0 resim=0 "
                       "episode=0 D=0\n"),
              std::string::npos)
        << sio;
    EXPECT_NE(sio.find("rb pad-trace sio sim=6 slot=1 buttons=fff7→fff7 apply_n=2 "), std::string::npos) << sio;

    // The live-only point compares with the value staged for the tick: the same 0xFFF7 is silent,
    // 0xFFFF prints. The release shows up in both the live-only line and the stage line of tick
    // 11, while the edge lines total two, one press and one release.
    const std::string local = stderr_of([] {
        np_trace_stage(10, 0xFFF7);
        np_trace_live_only(10, 0xFFF7);
        np_trace_live_only(10, 0xFFFF);
        np_trace_stage(11, 0xFFFF);
        np_trace_stage(12, 0xFFFF);
    });
    EXPECT_EQ(count(local, "rb pad-edge local "), 2) << local;
    EXPECT_EQ(count(local, "rb pad-trace stage "), 2) << local;
    EXPECT_EQ(count(local, "rb pad-trace live-only "), 1) << local;
    EXPECT_NE(local.find("rb pad-trace live-only sim=10 (latched) buttons=fff7→ffff START↑ "), std::string::npos)
        << local;
}
