#include "debug/traces/fntrace.h"
#include "debug/traces/parity_trace.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"
#include "tests/fakes/debug/fake_trace_neighbours.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" uint32_t psx_read_word(uint32_t addr);

namespace {

CPUState make_cpu(uint32_t sp) {
    CPUState cpu{};
    cpu.gpr[29] = sp;
    cpu.gpr[31] = 0x80011110;
    cpu.gpr[4] = 0xA0;
    cpu.gpr[19] = 0x533;
    cpu.read_word = psx_read_word;
    return cpu;
}

class FnEntryTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        fntrace_arm_clear();
        fntrace_clear();
        g_insn_log_frozen = 0;
        fake_trace_calls().clear();
        fake_trace_record_calls(true);
        fake_trace_set_game_started(1);
    }
    void TearDown() override {
        fntrace_arm_clear();
        fake_trace_record_calls(false);
        fake_trace_arm_dispatch_calls(true);
        parity_trace_arm(0);
        g_insn_log_frozen = 0;
    }
};

// Each consumer sees the rings as the fixed order leaves them: the mod
// runtime before the dispatch tail, the translation after the tail and the
// stack region, the bail ledger after the parity trace, the latch before
// the function-entry ring.
TEST_F(FnEntryTrace, TheHookFeedsItsConsumersInTheFixedOrder) {
    fake_guest_put_word(0x108, 0x80000200);
    fake_guest_put_word(0x200, 0x80000300);
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
    parity_trace_reset();
    parity_trace_arm(1);
    fntrace_arm(-1);
    CPUState cpu = make_cpu(0x801FFF00);
    fntrace_record(&cpu, 0x80010000);  // the first sp only sets the region
    const uint64_t tail = g_disp_tail_seq, spdom = g_spdom_seq;

    fake_trace_calls().clear();
    fake_trace_set_game_started(0);
    g_psx_bail_flattened += 1;
    cpu.gpr[29] = 0x800F0000;  // another 64 KiB region
    fntrace_record(&cpu, 0x80020000);

    const auto& calls = fake_trace_calls();
    ASSERT_EQ(calls.size(), 4u);
    const char* names[] = {"mod", "xlate", "bail", "latch"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(calls[i].name, names[i]);
    EXPECT_EQ(calls[0].tail_seq, tail);
    EXPECT_EQ(calls[1].tail_seq, tail + 1);
    EXPECT_EQ(calls[1].spdom_seq, spdom + 1);
    EXPECT_EQ(calls[1].parity_total, 1u);
    EXPECT_EQ(calls[2].parity_total, 2u);
    EXPECT_EQ(calls[3].fntrace_seq, 1u);
    EXPECT_EQ(g_fntrace_seq, 2u);

    const SpDomRecord& r = g_spdom_ring[spdom % kSpDomEntries];
    EXPECT_EQ(r.prev_sp, 0x801FFF00u);
    EXPECT_EQ(r.new_sp, 0x800F0000u);
    EXPECT_EQ(r.word, 0x80000300u);  // the word at the address 0x108 holds
    const DispTailRecord& t = g_disp_tail[tail % kDispTailEntries];
    EXPECT_EQ(t.target, 0x80020000u);
    EXPECT_EQ(t.sp, 0x800F0000u);

    // Same region, no new bail, latch set: only the mod runtime and the
    // translation are called.
    fake_trace_calls().clear();
    fake_trace_set_game_started(1);
    cpu.gpr[29] = 0x800F1000;
    fntrace_record(&cpu, 0x80020000);
    EXPECT_EQ(fake_trace_calls().size(), 2u);
    EXPECT_EQ(g_spdom_seq, spdom + 1);
}

// Nothing armed, a dispatch takes the usual case (only the tail ring);
// arming any trace of this floor or leaving the game unstarted sends the
// next one through the full record, which records it, and disarming brings
// the usual case back.
TEST_F(FnEntryTrace, EachTraceArmedTakesTheFullRecord) {
    fake_guest_put_word(0x108, 0);
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
    parity_trace_reset();
    fake_trace_arm_dispatch_calls(false);
    CPUState cpu = make_cpu(0x801FFF00);
    fntrace_record(&cpu, 0x80010000);  // sets the region, reads the environment
    ASSERT_EQ(fntrace_dispatched(&cpu, 0x80010000), 1);

    const uint32_t target = 0x80010000;
    const struct {
        const char* name;
        void (*arm)(bool on);
        uint64_t (*records)();
    } cases[] = {
        {"parity", [](bool on) { parity_trace_arm(on); }, [] { return uint64_t{parity_trace_total()}; }},
        {"target", [](bool on) { on ? fntrace_arm(static_cast<int>(target)) : fntrace_arm_clear(); },
         [] { return g_fntrace_seq; }},
        {"all", [](bool on) { fntrace_arm(on ? -1 : 0); }, [] { return g_fntrace_seq; }},
        {"latch", [](bool on) { fake_trace_set_game_started(on ? 0 : 1); },
         [] { return uint64_t{fake_trace_calls().size()}; }},
    };
    for (const auto& c : cases) {
        c.arm(true);
        const uint64_t before = c.records();
        EXPECT_EQ(fntrace_dispatched(&cpu, target), 0) << c.name;
        EXPECT_EQ(c.records(), before + 1) << c.name;
        c.arm(false);
        EXPECT_EQ(fntrace_dispatched(&cpu, target), 1) << c.name;
        EXPECT_EQ(c.records(), before + 1) << c.name;
    }
}

// The environment is read once per process, so each value runs in a child.
TEST_F(FnEntryTrace, RecordAllFromTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* value;
        int recorded;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"", 0}, {"1", 3}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("PSX_FNTRACE_ALL", c.value, 1);
                else
                    unsetenv("PSX_FNTRACE_ALL");
                CPUState cpu = make_cpu(0x801FFF00);
                for (uint32_t t : {0x80010000u, 0x80020000u, 0x80030000u}) fntrace_record(&cpu, t);
                std::exit(static_cast<int>(g_fntrace_seq));
            },
            ::testing::ExitedWithCode(c.recorded), "")
            << (c.value ? c.value : "unset");
    }
}

TEST_F(FnEntryTrace, ACallIntoASegmentHeadIsRecordedThenFreezesTheRing) {
    fntrace_arm(-1);
    CPUState cpu = make_cpu(0x801FFF00);
    fntrace_record(&cpu, 0x00000000);
    EXPECT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    fntrace_record(&cpu, 0x80010000);
    EXPECT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_disp_tail[(g_disp_tail_seq - 1) % kDispTailEntries].target,
              0x80010000u);  // the tail still runs
    g_insn_log_frozen = 0;   // what insn_freeze does
    fntrace_record(&cpu, 0x80010000);
    EXPECT_EQ(g_fntrace_seq, 2u);
}

TEST_F(FnEntryTrace, ArmingKeepsAtMost32DistinctTargets) {
    for (uint32_t i = 0; i < 40; ++i) fntrace_arm(static_cast<int>(0x80010000u + 4 * (i % 33)));
    EXPECT_EQ(fntrace_arm_count(), 32);
    EXPECT_EQ(fntrace_arm_get(31), 0x8001007Cu);
    EXPECT_EQ(fntrace_arm_get(32), 0u);

    CPUState cpu = make_cpu(0x801FFF00);
    fntrace_record(&cpu, 0x80010004);  // armed
    fntrace_record(&cpu, 0x80010080);  // the ignored 33rd
    EXPECT_EQ(g_fntrace_seq, 1u);

    const struct {
        const char* text;
        int count;
        bool all;
    } cases[] = {
        {"ALL;0x80010000,0x80020000", 2, true},
        {"0x80010000 0 0x80030000", 1, false},  // the 0 clears what came before
        {"all\t0x80010000,0x80010000", 1, true},
        {"junk,010;ALLOW 0x80040000", 2, false},  // octal 8, then "ALLOW" skipped
    };
    for (const auto& c : cases) {
        fntrace_arm_clear();
        fntrace_clear();
        setenv("QV_TEST_ARM", c.text, 1);
        fntrace_arm_from_env("QV_TEST_ARM");
        EXPECT_EQ(fntrace_arm_count(), c.count) << c.text;
        fntrace_record(&cpu, 0x80050000);  // never a target
        EXPECT_EQ(g_fntrace_seq, c.all ? 1u : 0u) << c.text;
    }
    unsetenv("QV_TEST_ARM");
}

TEST_F(FnEntryTrace, CommandsArmListAndDump) {
    debug_test_start_server();
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_arm\",\"id\":1"),
              "{\"id\":1,\"ok\":false,\"error\":\"missing target\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_arm\",\"id\":2,\"target\":\"80010000\""),
              "{\"id\":2,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_arm\",\"id\":3,\"target\":2147614720"),  // 0x80020000
              "{\"id\":3,\"ok\":true,\"target\":\"0x80020000\",\"armed\":2}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_armed\",\"id\":4"),
              "{\"id\":4,\"ok\":true,\"count\":2,\"targets\":[\"0x80010000\",\"0x80020000\"]}\n");

    debug_test_on_emu([] {
        CPUState cpu = make_cpu(0x801FFF00);
        for (uint32_t t : {0x80010000u, 0x80020000u, 0x80010000u, 0x80030000u}) fntrace_record(&cpu, t);
    });
    auto entry = [](int seq, const char* target) {
        return std::string("{\"seq\":") + std::to_string(seq) + ",\"target\":\"" + target +
               "\",\"ra\":\"0x80011110\",\"a0\":\"0x000000A0\",\"a1\":\"0x00000000\",\"a2\":\"0x00000000\","
               "\"a3\":\"0x00000000\",\"s3\":\"0x00000533\",\"sp\":\"0x801FFF00\",\"frame\":0}";
    };
    // Newest first; the upper bound of the target range is excluded.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_dump\",\"id\":5,\"target_hi\":\"0x80020000\""),
              "{\"id\":5,\"ok\":true,\"total\":3,\"available\":3,\"seq_lo\":0,\"seq_hi\":0,"
              "\"target_lo\":\"0x00000000\",\"target_hi\":\"0x80020000\",\"armed\":2,\"entries\":[" +
                  entry(2, "0x80010000") + "," + entry(0, "0x80010000") + "],\"emitted\":2}\n");
    // A sequence window lists oldest first, the count after filtering.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_dump\",\"id\":6,\"seq_lo\":1,\"count\":1"),
              "{\"id\":6,\"ok\":true,\"total\":3,\"available\":3,\"seq_lo\":1,\"seq_hi\":3,"
              "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"armed\":2,\"entries\":[" +
                  entry(1, "0x80020000") + "],\"emitted\":1}\n");

    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_clear\",\"id\":7"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_arm\",\"id\":8,\"target\":\"0\""),
              "{\"id\":8,\"ok\":true}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fntrace_dump\",\"id\":9"),
              "{\"id\":9,\"ok\":true,\"total\":0,\"available\":0,\"seq_lo\":0,\"seq_hi\":0,"
              "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"armed\":0,\"entries\":[],"
              "\"emitted\":0}\n");
}

}  // namespace
