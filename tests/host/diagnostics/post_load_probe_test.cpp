// The post-load probe over the real machine counters: GP0 traffic is the
// GPU's word count, the live PC is a registered CPU's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/diagnostics/post_load_probe.h"
#include "host/frame/present_step.h"
#include "host/test_support.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/neighbours.h"

// The suite records the routine's call of the probe; the probe itself is
// reached underneath.
extern "C" void __real_post_load_probe_on_vblank(int turbo, int reached);

namespace {

// Guest memory of the test CPU: gp = 0x80100000, the word at gp + 0x9F8 is
// -2, the one at gp + 0xA48 is 7, everything else (also the PCB pointer) 0.
uint32_t read_word(uint32_t address) {
    // As a signed word 0xFFFFFFFE is -2, so the expected gp9f8=-2 also checks that the probe
    // prints the value signed.
    if (address == 0x80100000u + 0x9F8u) return 0xFFFFFFFEu;
    if (address == 0x80100000u + 0xA48u) return 7u;
    return 0;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // Callers put ": " after a number so that #3 does not also match #31. Without a number, the
    // pattern counts all numbered lines.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PostLoadProbe : public testing::Test {
  protected:
    // Members are built before SetUp runs, so the switch is already on when the probe is reset
    // there.
    ScopedEnv env_{{"PSX_POST_LOAD_PROBE", "1"}};
    CPUState cpu_{};
    CPUState* saved_cpu_ = nullptr;
    void SetUp() override {
        post_load_probe_reset_for_tests();
        // The global pointer is put back in TearDown because cpu_ is destroyed with the fixture
        // and the pointer would otherwise dangle.
        saved_cpu_ = debug_cpu_ptr;
        cpu_.gpr[28] = 0x80100000u;
        cpu_.gpr[31] = 0x80012344u;
        cpu_.cop0[kCop0Sr] = 0x00000401u;
        cpu_.read_word = read_word;
        debug_cpu_ptr = &cpu_;
    }
    void TearDown() override {
        debug_cpu_ptr = saved_cpu_;
        post_load_probe_reset_for_tests();
    }
    // Each begin() needs its end() before the next one, since gtest permits a single standard
    // error capture at a time.
    static void begin() {
        std::fflush(stderr);
        testing::internal::CaptureStderr();
    }
    static std::string end() {
        std::fflush(stderr);
        return testing::internal::GetCapturedStderr();
    }
    // Probe VBlanks `first` .. `last`; those in [stall_from, stall_to] see
    // no GP0 word, each other one sees one. `live(i)` is the CPU's PC.
    void run(int first, int last, int stall_from = 0, int stall_to = -1, uint32_t (*live)(int) = nullptr) {
        for (int i = first; i <= last; ++i) {
            // The default range, 0 to -1, is empty, so a plain run has traffic on every VBlank.
            const bool stalled = i >= stall_from && i <= stall_to;
            // The counter moves before the probe is called, so the probe finds a difference of
            // one, printed as gp0=1. In a stall it stays put and the difference is zero.
            if (!stalled) ++gp0_write_count;
            cpu_.pc = live ? live(i) : 0x80010000u;
            // The __real_ name goes past the suite's recording wrapper straight to the probe.
            __real_post_load_probe_on_vblank(0, 1);
        }
    }
};

TEST_F(PostLoadProbe, TrafficEveryVblankPrintsTheFirst32ThenEvery15thAndDone) {
    begin();
    post_load_probe_on_state_loaded();
    // The diagnostic flag is up only while the probe is armed; it must be down again after the
    // DONE line.
    EXPECT_EQ(g_plp_cycle_diag, 1u);
    run(1, 300);
    const std::string out = end();
    EXPECT_EQ(out.rfind("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag "
                        "on)\n",
                        0),
              0u);
    for (int i : {1, 2, 31, 32, 45, 60, 285, 300}) {
        EXPECT_EQ(count_of(out, "post_load_probe #" + std::to_string(i) + ": "), 1) << i;
    }
    for (int i : {33, 44, 46, 299}) EXPECT_EQ(count_of(out, "post_load_probe #" + std::to_string(i) + ": "), 0) << i;
    // Up to 300 there are 20 multiples of 15; 15 and 30 already belong to the first 32, which
    // leaves 18.
    EXPECT_EQ(count_of(out, "post_load_probe #"), 32 + 18);
    EXPECT_NE(out.find("post_load_probe #1: live=0x80010000 ra=0x80012344 irq_pc=0x"), std::string::npos) << out;
    EXPECT_NE(out.find(" gp0=1 "), std::string::npos);
    EXPECT_NE(out.find(" tcb=0x00000000 gp9f8=-2 gpA48=7 "), std::string::npos);
    EXPECT_NE(out.find(" sr=0x00000401 iec=1 im2=1 "), std::string::npos);
    EXPECT_NE(out.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=300\n"),
              std::string::npos);
    EXPECT_EQ(g_plp_cycle_diag, 0u);

    begin();
    run(301, 310);
    EXPECT_EQ(end(), "") << "silent until the next load";
}

TEST_F(PostLoadProbe, StallEndReportsTheRunAndDumpsItsPcs) {
    begin();
    post_load_probe_on_state_loaded();
    // VBlanks 40 to 42 are past the first 32 and not multiples of 15, so their lines are printed
    // only because of the stall. Traffic returns at 43, which closes a run of three.
    run(1, 50, 40, 42, [](int i) { return i >= 40 && i <= 42 ? 0x80050000u : 0x80010000u; });
    const std::string out = end();
    for (int i : {40, 41, 42}) EXPECT_EQ(count_of(out, "post_load_probe #" + std::to_string(i) + ": "), 1) << i;
    EXPECT_NE(out.find("post_load_probe STALL_END at #43 after 3 vblanks (irq_pc=0x"), std::string::npos) << out;
    // The two escaped bytes are the UTF-8 multiplication sign. The literal is split after them
    // because a hex escape would otherwise swallow the digit 3.
    EXPECT_NE(out.find("post_load_probe live_pcs (end): 0x80050000\xC3\x97"
                       "3\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(count_of(out, "post_load_probe #43: "), 0) << "43 is neither early nor a multiple of 15";
    EXPECT_EQ(count_of(out, "post_load_probe #45: "), 1);
}

TEST_F(PostLoadProbe, StallThroughTheEndDumpsBeforeDone) {
    begin();
    post_load_probe_on_state_loaded();
    // The stall covers 300 - 290 + 1 = 11 VBlanks at the default PC, hence the count of 11. No
    // traffic follows, so the probe has to dump the PCs itself before it finishes.
    run(1, 300, 290, 300);
    const std::string out = end();
    const size_t dump = out.find("post_load_probe live_pcs (done-still-stalled): 0x80010000\xC3\x97"
                                 "11\n");
    const size_t done = out.find("post_load_probe DONE: n=300 ");
    ASSERT_NE(dump, std::string::npos) << out;
    ASSERT_NE(done, std::string::npos);
    EXPECT_LT(dump, done);
    EXPECT_EQ(out.find("STALL_END"), std::string::npos);
}

TEST_F(PostLoadProbe, NinePcsInOneStallKeepTheFirstEight) {
    begin();
    post_load_probe_on_state_loaded();
    // Each stalled VBlank has its own PC: the first is 0x80000004, the eighth 0x80000020 and the
    // ninth 0x80000024. VBlank 11 has traffic and ends the stall.
    run(1, 11, 1, 10, [](int i) { return 0x80000000u + static_cast<uint32_t>(i) * 4u; });
    const std::string out = end();
    EXPECT_NE(out.find("post_load_probe live_pcs (end): 0x80000004\xC3\x97"
                       "1 0x80000008\xC3\x97"
                       "1"),
              std::string::npos)
        << out;
    // The line break straight after the eighth entry shows that nothing follows it in the list.
    EXPECT_NE(out.find(" 0x80000020\xC3\x97"
                       "1\n"),
              std::string::npos)
        << "the eighth";
    EXPECT_EQ(out.find("0x80000024\xC3\x97"), std::string::npos) << "the ninth is dropped";
}

TEST_F(PostLoadProbe, SecondLoadRestartsNumberingAndOffLeavesItDisarmed) {
    begin();
    psx_frontend_on_savestate_loaded();  // what a completed state load calls
    // Only 40 of the 300 VBlanks have passed, so the second load arrives while the probe is still
    // running and must start again at #1.
    run(1, 40);
    post_load_probe_on_state_loaded();
    run(1, 1);
    std::string out = end();
    EXPECT_EQ(count_of(out, "post_load_probe armed"), 2);
    EXPECT_EQ(count_of(out, "post_load_probe #1: "), 2) << out.substr(out.size() > 400 ? out.size() - 400 : 0);

    post_load_probe_reset_for_tests();
    // This inner scope unsets the variable that the fixture set to 1.
    ScopedEnv off{{"PSX_POST_LOAD_PROBE", std::nullopt}};
    // Raising the flag by hand makes the last check meaningful: a load with the probe off has to
    // clear it, not merely leave it at zero.
    g_plp_cycle_diag = 1;
    begin();
    post_load_probe_on_state_loaded();
    run(1, 5);
    EXPECT_EQ(end(), "");
    EXPECT_EQ(g_plp_cycle_diag, 0u);
}

}  // namespace
