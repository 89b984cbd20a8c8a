// Native dispatch: miss reasons, the native call protocol, nesting, tier
// holds, the block list and the interrupt gate of native code.
#include "runtime/execution/overlay/overlay_dispatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "fakes/overlay/l2_fakes.h"
#include "overlay_case_support.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/machine/memory.h"

namespace {

using namespace translation_test;

// Both lie in KSEG0 outside the kernel window, so their misses count in row 0. The fake native
// functions leave the PC at kNextPc, which shows that they ran.
constexpr uint32_t kPc = 0x80120000u;
constexpr uint32_t kNextPc = 0x80120100u;

// Switches that change what dispatch does. They are unset before each test, so neither the shell
// nor an earlier test's setenv decides the result; a switch newly read by dispatch belongs here
// too.
const char* const kDispatchEnv[] = {
    "PSX_OVERLAY_NATIVE_OFF",      "PSX_NATIVE_BLOCK",          "PSX_OVERLAY_IRQ_SUPPRESS",
    "PSX_OVERLAY_IRQ_RATELIMIT",   "PSX_OVERLAY_IRQ_BUDGET",    "PSX_OVERLAY_IRQ_NO_CDROM",
    "PSX_OVERLAY_IRQ_DEFER_CDROM", "PSX_OVERLAY_IRQ_POST_PUMP", "PSX_OVERLAY_UNIT_DEFER",
    "PSX_OVERLAY_UNIT_IRQ_DEFER",  "PSX_RUNTIME_PERF_DIAG",     "PSX_OVERLAY_DIFF",
    "PSX_OVERLAY_DIFF_ADDR",       "PSX_OVERLAY_FP_LOG",        "PSX_TIER_WITNESS_ID"};

// The increment of gpr[2] lets a test count runs or show that there was none.
void goes_next(CPUState* cpu) {
    cpu->gpr[2]++;
    cpu->pc = kNextPc;
}

// What a native function finds while it runs, for comparison after it has returned. The fixture
// does not clear it, so a test assigns Observed{} before relying on it.
struct Observed {
    void (*flush)(void);
    int phase;
    uint32_t inprogress;
    int flushes;
} s_seen;

void flush_counter() {
    s_seen.flushes++;
}

void observes_protocol(CPUState* cpu) {
    s_seen.flush = g_overlay_flush_pending_cycles;
    s_seen.phase = g_exec_phase;
    s_seen.inprogress = overlay_loader_native_inprogress();
    cpu->pc = kNextPc;
}

// Leaves the PC and gpr[2] alone, so the dispatcher can hand the same entry to the interpreter.
void reports_bad_entry(CPUState* cpu) {
    psx_native_bad_entry(cpu, 0, cpu->pc);
}

class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to precede boot, which drops the cached environment answers; unset later, an old
        // value could already have been read again.
        for (const char* name : kDispatchEnv) unsetenv(name);
        boot(&cpu);  // also forgets cached environment answers
        l2_registry_reset();
        overlay_dispatch_reset();
        overlay_shadow_reset();
        i_stat = 0;
        i_mask = 0;
    }
    // Row 0 counts misses outside the kernel window and row 1 those inside it.
    uint64_t miss(int row, int reason) {
        uint64_t rows[2][kOverlayMissReasons];
        overlay_loader_get_miss_reasons(rows[0], rows[1]);
        return rows[row][reason];
    }
    CPUState cpu{};
};

TEST_F(Dispatch, RunsTheCandidateWithTheFlushProtocolAndRecordsTheCall) {
    l2_registry().flush = &flush_counter;
    l2_add_candidate(kPc, &observes_protocol);
    s_seen = Observed{};
    // A value other than the 2 expected during the call, so the test can tell that the phase is
    // switched and then put back.
    g_exec_phase = 1;
    ASSERT_EQ(overlay_loader_dispatch(&cpu, kPc), 1);
    EXPECT_EQ(cpu.pc, kNextPc);
    EXPECT_EQ(s_seen.flush, &flush_counter);
    EXPECT_EQ(s_seen.phase, 2);
    EXPECT_EQ(s_seen.inprogress, kPc & 0x1FFFFFFFu);
    // The native function does not call the hook itself, so this one flush comes from the
    // dispatcher after the return.
    EXPECT_EQ(s_seen.flushes, 1) << "cycles left pending at return are flushed";
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
    EXPECT_EQ(g_exec_phase, 1);
    EXPECT_EQ(overlay_loader_native_inprogress(), 0u);
    char json[512];
    ASSERT_GT(overlay_loader_dump_native_ring(json, sizeof(json)), 0u);
    EXPECT_NE(std::string(json).find("\"calls_total\":1,"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("{\"addr\":\"0x80120000\",\"crc\":\"0xC0DE0000\",\"frame\":"),
              std::string::npos);
    EXPECT_NE(std::string(json).find("\"seq\":1,\"returned\":1}]}"), std::string::npos) << json;
}

// A setup runs inside the test body, after the fixture has reset the registry; the table itself is
// built before any test starts and must not touch the registry.
struct MissRow {
    const char* name;
    uint32_t pc;
    std::function<void()> setup;
    int reason;
    int dispatches;  // the reason is expected on the last one
};

// Rows that add goes_next offer a candidate that would run if its obstacle were ignored. The
// repeated miss needs two dispatches because the first one is what the second finds remembered.
const MissRow kMissRows[] = {
    {"no_candidate_outside_lazy_windows", kPc, [] {}, kMissNotEligible, 1},
    {"no_candidate_in_a_lazy_window", kPc, [] { l2_registry().window_all = true; }, kMissNoCandidate, 1},
    {"repeated_miss_in_a_lazy_window", kPc, [] { l2_registry().window_all = true; }, kMissLazyNegative, 2},
    {"stale_candidate_in_a_lazy_window", kPc,
     [] {
         l2_registry().window_all = true;
         l2_add_candidate(kPc, &goes_next);
         // Index 0 is the candidate just added, since the fixture emptied the registry.
         l2_registry().stale[0] = 1;
     },
     kMissStale, 1},
    {"diverged_candidate", kPc,
     [] {
         int c = l2_add_candidate(kPc, &goes_next);
         overlay_loader_candidate(c)->diverged = 1;
     },
     kMissDiverged, 1},
    {"native_execution_off", kPc,
     [] {
         l2_add_candidate(kPc, &goes_next);
         overlay_loader_set_native_exec(0);
     },
     kMissDisabled, 1},
    {"entry_on_the_block_list", kPc,
     [] {
         l2_add_candidate(kPc, &goes_next);
         overlay_loader_native_block_add(kPc);
     },
     kMissDisabled, 1},
    {"tier_held", kPc,
     [] {
         l2_add_candidate(kPc, &goes_next);
         overlay_loader_tier_hold(kOverlayTierHolderNetplay);
     },
     kMissDisabled, 1},
    {"segment_alias_bits_outside_kseg1", 0x20120000u, [] { l2_add_candidate(0x20120000u, &goes_next); },
     kMissNotEligible, 1},
    {"candidate_of_another_segment", 0xA0120000u, [] { l2_add_candidate(kPc, &goes_next); }, kMissNotEligible,
     1},
    {"bad_entry_reported_by_native_code", kPc, [] { l2_add_candidate(kPc, &reports_bad_entry); },
     kMissBadEntry, 1},
    {"page_taken_out_too_often", 0x80020000u,
     [] {
         l2_add_candidate(0x80020000u, &goes_next);
         // Pages are numbered by physical address: 0x80020000 is offset 0x20000, which shifted
         // right by 12 is 0x20.
         l2_registry().backed_off_pages.insert(0x20);
     },
     kMissTakenOutOften, 1},
};

class MissReason : public Dispatch, public ::testing::WithParamInterface<MissRow> {};

TEST_P(MissReason, IsCountedAndTheInterpreterRuns) {
    const MissRow& row = GetParam();
    row.setup();
    const uint32_t before = cpu.gpr[2];
    // A return of 0 leaves the entry to the caller's interpreter. With two dispatches the first
    // miss falls under another reason, so the expected count is 1 for every row.
    for (int i = 0; i < row.dispatches; i++) EXPECT_EQ(overlay_loader_dispatch(&cpu, row.pc), 0);
    EXPECT_EQ(miss(0, row.reason), 1u);
    EXPECT_EQ(cpu.gpr[2], before) << "no native code ran";
    uint64_t native = 0;
    overlay_loader_get_kernel_window_dispatch(&native, nullptr);
    EXPECT_EQ(native, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, MissReason, ::testing::ValuesIn(kMissRows),
                         [](const ::testing::TestParamInfo<MissRow>& info) {
                             // Test names come from the rows, so a row's name must be unique and
                             // made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST_F(Dispatch, KernelWindowMissesAndRunsCountInTheirOwnRow) {
    l2_add_candidate(0x80001000u, &goes_next);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80001000u), 1);
    // No candidate is registered here, so this is the miss; the call before it is the native run.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80002000u), 0);
    EXPECT_EQ(miss(1, kMissNotEligible), 1u);
    EXPECT_EQ(miss(0, kMissNotEligible), 0u);
    uint64_t native = 0, kernel_misses = 0;
    overlay_loader_get_kernel_window_dispatch(&native, &kernel_misses);
    EXPECT_EQ(native, 1u);
    EXPECT_EQ(kernel_misses, 1u);
    uint64_t dispatches = 0, misses = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &dispatches, &misses, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    EXPECT_EQ(dispatches, 1u);
    EXPECT_EQ(misses, 1u) << "both rows summed";
}

TEST_F(Dispatch, LazyLoadOnFirstReachRunsWhatItRegistered) {
    l2_registry().window_all = true;
    // The registry holds no candidate yet. The load during the dispatch registers one, and the
    // same call has to find and run it, without waiting for a second dispatch.
    l2_registry().lazy_entry = kPc;
    l2_registry().lazy_fn = &goes_next;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kPc), 1);
    EXPECT_EQ(cpu.pc, kNextPc);
    EXPECT_EQ(l2_registry().lazy_loads, 1u);
}

TEST_F(Dispatch, InactiveLoaderDeclinesWithoutCounting) {
    l2_add_candidate(kPc, &goes_next);
    l2_registry().active = false;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kPc), 0);
    // Both ways into native code are tried, because each must decline before it reaches the miss
    // counters.
    EXPECT_EQ(overlay_loader_call_native(&cpu, kPc), 0);
    for (int r = 0; r < kOverlayMissReasons; r++) EXPECT_EQ(miss(0, r), 0u);
}

TEST_F(Dispatch, GccCandidateWinsUntilItTurnsStale) {
    int tcc = l2_add_candidate(kPc, &observes_protocol, 0x40, 1);
    // Added second, so its preference over the first candidate does not follow from the order of
    // registration.
    int gcc = l2_add_candidate(kPc, &goes_next, 0x40, 2);
    EXPECT_EQ(overlay_loader_exact_first(kPc & 0x1FFFFFFFu), gcc);
    const uint32_t v0 = cpu.gpr[2];
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kPc), 1);
    EXPECT_EQ(cpu.gpr[2], v0 + 1) << "the gcc candidate ran";
    l2_registry().stale[(size_t)gcc] = 1;
    // Cleared so that the in-progress entry checked below can only come from this dispatch.
    s_seen = Observed{};
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kPc), 1);
    EXPECT_EQ(s_seen.inprogress, kPc & 0x1FFFFFFFu) << "the tcc candidate " << tcc << " ran";
}

// ---- nesting ----

constexpr int kDeepCalls = 70;
// These outlive a single test, so the test using them sets both to 0 first.
int s_levels = 0;
int s_max_depth = 0;

// Calls itself through the dispatcher until 70 calls are open, and compares the nesting depth
// before and after the inner call. Past kOverlayActiveStackMax the reported depth stops growing
// while the calls go on.
void recurses(CPUState* cpu) {
    int depth = 0;
    overlay_loader_native_nesting(&depth, nullptr);
    if (depth > s_max_depth) s_max_depth = depth;
    if (++s_levels < kDeepCalls) {
        EXPECT_EQ(overlay_loader_dispatch(cpu, kPc), 1);
    }
    int after = 0;
    overlay_loader_native_nesting(&after, nullptr);
    EXPECT_EQ(after, depth) << "a nested return leaves this level's depth alone";
    cpu->pc = kNextPc;
}

TEST_F(Dispatch, CallsNestedDeeperThan64StillRunAndUnwindCleanly) {
    l2_add_candidate(kPc, &recurses);
    s_levels = s_max_depth = 0;
    // 0x1234 is a marker for an entry already in progress; the outermost return has to bring it
    // back instead of leaving 0.
    overlay_loader_set_native_nesting(0, 0x1234u);
    ASSERT_EQ(overlay_loader_dispatch(&cpu, kPc), 1);
    EXPECT_EQ(s_levels, kDeepCalls);
    EXPECT_EQ(s_max_depth, kOverlayActiveStackMax);
    int depth = -1;
    uint32_t entry = 0;
    overlay_loader_native_nesting(&depth, &entry);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(entry, 0x1234u) << "the in-progress entry before the outermost call is back";
}

// ---- switches ----

TEST_F(Dispatch, TierHoldsNestAndTheLastReleaseRestoresNativeExecution) {
    l2_add_candidate(kPc, &goes_next);
    // Not one of the holder numbers, so the hold is refused and leaves no count behind.
    EXPECT_EQ(overlay_loader_tier_hold(2), 0);
    ASSERT_EQ(overlay_loader_tier_hold(kOverlayTierHolderReplay), 1);
    ASSERT_EQ(overlay_loader_tier_hold(kOverlayTierHolderNetplay), 1);
    EXPECT_EQ(overlay_loader_get_native_exec(), 0);
    // The request does not take effect under a hold; the witness counts it as a blocked flag
    // change.
    overlay_loader_set_native_exec(1);
    EXPECT_EQ(overlay_loader_get_native_exec(), 0) << "a hold keeps native execution off";
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kPc), 0);
    EXPECT_EQ(overlay_loader_load_frozen(), 1);
    overlay_loader_tier_release(kOverlayTierHolderReplay);
    // The other holder still has its hold, so one release is not enough to turn native execution
    // back on.
    EXPECT_EQ(overlay_loader_get_native_exec(), 0);
    overlay_loader_tier_release(kOverlayTierHolderNetplay);
    overlay_loader_tier_release(kOverlayTierHolderNetplay);  // ignored: not held
    EXPECT_EQ(overlay_loader_get_native_exec(), 1);
    EXPECT_EQ(overlay_loader_load_frozen(), 0);

    OverlayTierWitness w{};
    overlay_loader_tier_witness(&w);
    // The two overlapping holds make one interval, from the first hold to the last release.
    EXPECT_EQ(w.intervals, 1u);
    EXPECT_EQ(w.blocked_flag_changes, 1u);
    EXPECT_EQ(w.dispatch_checks, 1u);
    EXPECT_EQ(w.blocked_dispatches, 1u);
    EXPECT_EQ(w.violations, 0u);
    EXPECT_EQ(w.load_frozen, 0);
}

TEST_F(Dispatch, TierWitnessRecordsTheFirstViolationAndWritesItsJson) {
    // Added before the hold, so the count frozen with it is 1 and the next addition makes a
    // difference.
    l2_add_candidate(kNextPc, &goes_next);
    ASSERT_EQ(overlay_loader_tier_hold(kOverlayTierHolderReplay), 1);
    l2_add_candidate(kPc, &goes_next);  // the candidate count changes under the hold
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kPc), 0);
    OverlayTierWitness w{};
    overlay_loader_tier_witness(&w);
    EXPECT_EQ(w.violations, 2u);
    // The PC recorded is that of the dispatch made after the count had changed, not of the
    // candidate added first.
    EXPECT_EQ(w.first_violation_pc, kPc);
    EXPECT_EQ(w.load_frozen, 1);

    setenv("PSX_TIER_WITNESS_ID", "run-7:a.b_c", 1);
    // Environment answers are cached, so a changed variable is not seen until the cache is
    // dropped.
    plat_env_reset_cache();
    char json[2048];
    size_t n = overlay_loader_tier_witness_json(json, sizeof(json));
    ASSERT_GT(n, 0u);
    const std::string s(json, n);
    EXPECT_EQ(s.rfind("{\"schema\":\"overlay-tier-witness-v1\",\"source\":\"\",\"tree\":\"\",\"measurement\":"
                      "\"run-7:a.b_c\"",
                      0),
              0u)
        << s;
    EXPECT_NE(s.find("\"violations\":2,\"first_violation\":{"), std::string::npos) << s;
    // Letters, digits, hyphen, colon, dot and underscore passed above; with a space in it the
    // whole value is replaced by an empty one.
    setenv("PSX_TIER_WITNESS_ID", "has space", 1);
    plat_env_reset_cache();
    overlay_loader_tier_witness_json(json, sizeof(json));
    EXPECT_NE(std::string(json).find("\"measurement\":\"\""), std::string::npos);
    // Starts as "x", so the empty string checked below must have been written by the call: a
    // buffer too small for the JSON yields 0 and no partial text.
    char tiny[16] = "x";
    EXPECT_EQ(overlay_loader_tier_witness_json(tiny, sizeof(tiny)), 0u);
    EXPECT_EQ(tiny[0], '\0');
    // The hold belongs to the process and not to the fixture, so the test gives it back itself.
    overlay_loader_tier_release(kOverlayTierHolderReplay);
}

TEST_F(Dispatch, BlockListHoldsSixtyFourDistinctPhysicalEntries) {
    for (uint32_t i = 0; i < 64; i++)
        EXPECT_EQ(overlay_loader_native_block_add(0x80100000u + i * 4), (int)i + 1);
    // The list is full at 64, and a further distinct address is refused with -1.
    EXPECT_EQ(overlay_loader_native_block_add(0x80100000u + 64 * 4), -1);
    // Entries are compared by physical address: 0xA0100008 is 0x00100008, listed as the third one.
    // A repeat returns the count even when the list is full.
    EXPECT_EQ(overlay_loader_native_block_add(0xA0100008u), 64) << "listed already in another segment";
    uint32_t first[2] = {};
    // Returns the length of the list, not the 2 entries that fit the array.
    EXPECT_EQ(overlay_loader_native_block_list(first, 2), 64);
    EXPECT_EQ(first[0], 0x00100000u);
    EXPECT_EQ(first[1], 0x00100004u);
    overlay_loader_native_block_clear();
    EXPECT_EQ(overlay_loader_native_block_list(nullptr, 0), 0);
}

TEST_F(Dispatch, BlockListIsSeededFromTheEnvironment) {
    // Commas, spaces and tabs separate the entries. The first two are one physical address, 0 and
    // junk are passed over, and 0200 and 16 are read as 128 and 16, which leaves three entries.
    setenv("PSX_NATIVE_BLOCK", "0x80120000, 0xA0120000\t0  0200,junk 16", 1);
    plat_env_reset_cache();
    overlay_dispatch_reset();
    uint32_t listed[4] = {};
    l2_add_candidate(kPc, &goes_next);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kPc), 0);
    ASSERT_EQ(overlay_loader_native_block_list(listed, 4), 3);
    EXPECT_EQ(listed[0], 0x00120000u);
    EXPECT_EQ(listed[1], 0x80u) << "leading 0 is octal";
    EXPECT_EQ(listed[2], 16u);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
}

// ---- interrupt gate ----

struct GateCounts {
    // The reasons for which a check ended without delivering an interrupt, with the deliveries
    // last, in the order the getter takes them.
    uint64_t unit, suppress, none, sr, not_needed, delivered;
};

GateCounts gate_counts() {
    GateCounts c{};
    overlay_loader_get_ci_skip_diag(&c.unit, &c.suppress, &c.none, &c.sr, &c.not_needed, &c.delivered);
    return c;
}

TEST_F(Dispatch, InterruptGateCountsWhyACheckDidNothing) {
    cpu.cop0[kCop0Sr] = 0;
    overlay_ci_wrapper(&cpu);
    EXPECT_EQ(gate_counts().none, 1u) << "nothing pending";
    i_stat = 1;
    i_mask = 1;
    overlay_ci_wrapper(&cpu);
    EXPECT_EQ(gate_counts().sr, 1u) << "SR keeps it masked";

    EXPECT_EQ(overlay_loader_set_irq_suppress(1, 3), 1);
    // With a rate of 3 the first two checks are suppressed and the third goes through, to be
    // stopped by SR; that raises sr from 1 to 2.
    for (int i = 0; i < 3; i++) overlay_ci_at_wrapper(&cpu, kPc);
    int on = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    EXPECT_EQ(rate, 3u);
    EXPECT_EQ(suppressed, 2u) << "every third check runs";
    EXPECT_EQ(gate_counts().sr, 2u);
    overlay_loader_set_irq_suppress(0, 0);

    setenv("PSX_OVERLAY_UNIT_IRQ_DEFER", "yes", 1);
    plat_env_reset_cache();
    overlay_dispatch_reset();
    // A depth above 0 stands for being inside a call unit. The interrupt is still pending, so the
    // unit count shows that the deferral comes before the SR test.
    g_call_unit_depth = 1;
    overlay_ci_wrapper(&cpu);
    EXPECT_EQ(gate_counts().unit, 1u);
    g_call_unit_depth = 0;
}

// Native code skips the gate while nothing is pending only when the gate
// would do nothing but count that check.
TEST_F(Dispatch, GateWordIsRaisedWhileTheGateKeepsStatePerCheck) {
    // Starting raised sends native code's first check to the gate, which reads the settings and
    // then lowers the word if none of them needs it.
    EXPECT_EQ(g_overlay_ci_gate, 1u) << "settings not read yet";
    overlay_ci_wrapper(&cpu);
    EXPECT_EQ(g_overlay_ci_gate, 0u);
    overlay_loader_set_irq_suppress(1, 0);
    EXPECT_EQ(g_overlay_ci_gate, 1u);
    overlay_loader_set_irq_suppress(0, 0);
    EXPECT_EQ(g_overlay_ci_gate, 0u);
    g_overlay_ci_inline_skips += 2;
    // One check went through the wrapper and two were added inline, so the reported total is 3.
    EXPECT_EQ(gate_counts().none, 3u) << "checks settled inline count as nothing pending";
    const uint64_t sr_before = gate_counts().sr;
    g_overlay_ci_masked_skips += 4;
    EXPECT_EQ(gate_counts().sr, sr_before + 4) << "checks settled inline by SR count as masked";

    // The CD-ROM-only suppression counts a pending CD-ROM line apart, so those
    // checks reach the gate too.
    for (const char* name : {"PSX_OVERLAY_IRQ_BUDGET", "PSX_OVERLAY_UNIT_IRQ_DEFER", "PSX_OVERLAY_IRQ_NO_CDROM"}) {
        setenv(name, "1", 1);
        plat_env_reset_cache();
        overlay_dispatch_reset();
        // The reset has to clear the inline skip counts as well, or the 2 added above would still
        // show in this total.
        EXPECT_EQ(gate_counts().none, 0u);
        overlay_ci_wrapper(&cpu);
        EXPECT_EQ(g_overlay_ci_gate, 1u) << name;
        unsetenv(name);
    }
}

// Checks native code settles count toward the interrupt check's host polls;
// once they are due the gate word sends the next check here, which runs them
// and lowers the word, whatever the gate's own settings do to it meanwhile.
TEST_F(Dispatch, DueHostPollsRaiseTheGateWordUntilACheckRunsThem) {
    overlay_ci_wrapper(&cpu);
    ASSERT_EQ(g_overlay_ci_gate, 0u);
    const uint64_t before = overlay_native_checks_settled();
    overlay_ci_at_wrapper(&cpu, kPc);
    g_overlay_ci_inline_skips += kIrqMaintenancePeriod;
    g_overlay_ci_masked_skips += 1;
    // The wrapper call above counts 1 and the inline masked skip another, on top of the full
    // period.
    EXPECT_EQ(overlay_native_checks_settled(), before + kIrqMaintenancePeriod + 2);
    interrupts_maintenance_tick();
    EXPECT_NE(g_overlay_ci_gate, 0u);
    // Switching suppression on and off raises and lowers its own bit of the word; clearing the
    // whole word would lose the polls that are due.
    overlay_loader_set_irq_suppress(1, 0);
    overlay_loader_set_irq_suppress(0, 0);
    EXPECT_NE(g_overlay_ci_gate, 0u) << "the gate's settings keep the polls' bit";
    overlay_ci_at_wrapper(&cpu, kPc);
    EXPECT_EQ(g_overlay_ci_gate, 0u);
    interrupts_maintenance_tick();
    EXPECT_EQ(g_overlay_ci_gate, 0u) << "not due again so soon";
}

TEST_F(Dispatch, CdromOnlySuppressionIgnoresAPendingCdromInterrupt) {
    setenv("PSX_OVERLAY_IRQ_NO_CDROM", "1", 1);
    plat_env_reset_cache();
    overlay_dispatch_reset();
    cpu.cop0[kCop0Sr] = 0;
    // Bit 2 is the CD-ROM line. The value 5 further down adds bit 0, the vertical blank, so that
    // something remains once the CD-ROM line is ignored.
    i_stat = 4;
    i_mask = 4;
    overlay_ci_wrapper(&cpu);
    EXPECT_EQ(gate_counts().suppress, 1u);
    i_stat = 5;
    i_mask = 5;
    overlay_ci_wrapper(&cpu);
    EXPECT_EQ(gate_counts().sr, 1u) << "another line pending: the check goes on";
}

// ---- the interpreter's call path ----

TEST_F(Dispatch, CallNativeNeedsAnExactEntryAndCountsSegmentAliases) {
    EXPECT_EQ(overlay_loader_call_native(&cpu, kPc), 0);
    EXPECT_EQ(miss(0, kMissNotEligible), 0u) << "declined before dispatch";
    // Registered under its KSEG1 address, because a candidate of another segment is not eligible
    // for this entry.
    l2_add_candidate(0xA0120000u, &goes_next);
    g_call_unit_depth = 0;
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0xA0120000u), 1);
    EXPECT_EQ(overlay_loader_segment_native(), 1u);
    // The call path must leave the unit depth as it found it, since deferral inside a unit depends
    // on it.
    EXPECT_EQ(g_call_unit_depth, 0u);
    // Blocking the entry makes the next call decline, which counts once as a segment alias left to
    // the interpreter and once as a disabled miss.
    overlay_loader_native_block_add(0xA0120000u);
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0xA0120000u), 0);
    EXPECT_EQ(overlay_loader_segment_alias_interp(), 1u);
    EXPECT_EQ(miss(0, kMissDisabled), 1u);
}

TEST_F(Dispatch, InterpreterDispatchReachesNativeCodeThroughTryRun) {
    l2_add_candidate(kPc, &goes_next);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kPc, 0), 1);
    EXPECT_EQ(cpu.pc, kNextPc);
}

TEST_F(Dispatch, InstructionFreezeFreezesTheLogAtTheNthCandidateDispatch) {
    l2_add_candidate(kPc, &goes_next);
    // Compared as a physical address, so the segment bits must be stripped before it is stored.
    g_insn_freeze_addr = kPc & 0x1FFFFFFFu;  // as the insn_freeze command stores it
    g_insn_freeze_nth = 2;
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    EXPECT_EQ(overlay_loader_try_run(&cpu, kNextPc), 0);  // not a candidate: not counted
    EXPECT_EQ(g_insn_freeze_count, 0u);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kPc, 0), 1);
    EXPECT_EQ(g_insn_freeze_count, 1u);
    EXPECT_EQ(g_insn_log_frozen, 0);
    // Read before the second dispatch, which is the one that freezes the log, so the comparison
    // below covers that dispatch as well as the marker.
    const uint64_t seq = g_insn_log_seq;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kPc, 0), 1);
    EXPECT_EQ(g_insn_freeze_count, 2u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    dirty_ram_log_marker(kPc, kNextPc, 56);
    EXPECT_EQ(g_insn_log_seq, seq) << "a frozen log records nothing";
    // These globals are not reset by the fixture's own lines, so the test disarms the freeze
    // before it ends.
    g_insn_freeze_addr = 0;
    g_insn_log_frozen = 0;
}

}  // namespace
