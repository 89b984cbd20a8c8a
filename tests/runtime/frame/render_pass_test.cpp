// The render-pass transaction on the real machine (bus, clock, devices,
// GPU registers) with a renderer side that records its calls: refusals,
// rollback of everything a span touches, the device-read gate, the
// watchdog, the fault limit, netplay rules and the verification hash.
#include "runtime/frame/render_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/frame/render_pass_machine.h"
#include "runtime/frame/frame_neighbours.h"
#include "runtime/frame/frame_trace.h"
#include "runtime/machine/vblank.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/gte/gte_hooks.h"

namespace {

// Verification is read once per process: every pass in this suite runs
// with it, so every rollback is also checked against the state hash.
const int kVerifyOn = setenv("PSX_RENDER_PASS_VERIFY", "1", 1);

// Fields are positional: record size in bytes, phase, x, y, width, height. The size must stay 16,
// since a record that claims 12 bytes is refused as too short.
PSXModRenderPassRequest request(uint32_t phase) {
    return PSXModRenderPassRequest{16, phase, 0, 0, 320, 240};
}

// A span is a plain function; the test hands it what to do as `user`.
struct SpanPlan {
    // Handed back as the span's own answer: 1 keeps what was drawn, 0 says nothing was drawn. The
    // machine is rolled back either way.
    int32_t result = 1;
    bool scribble = false;       // RAM, scratchpad, registers, cycles
    bool read_cdrom = false;     // the CD-ROM status register
    uint64_t burn_cycles = 0;    // guest cycles charged in small steps
    bool nested = false;         // starts a second pass from inside
    uint64_t stray_writes = 0;   // VRAM writes the renderer refused
    // Starts at -1, which is neither 0 (refused) nor 1 (done), so a nested pass that was not
    // attempted can't be mistaken for a refused one.
    int32_t nested_result = -1;
    int32_t nested_status = -1;
    uint32_t phase_seen = 0;
    // Has to be copied while the span is still running, because the global bail flag reads 0 again
    // once the pass has returned.
    uint32_t bail_after_read = 0;  // guest code is told to leave
};

// The steps run in a fixed order, and with a default plan the span only notes its phase and
// returns 1. The plan lives in host memory, so what is noted there survives the rollback and the
// test can read it afterwards.
int32_t span(CPUState* cpu, void* user, uint32_t phase) {
    auto* p = static_cast<SpanPlan*>(user);
    p->phase_seen = phase;
    if (p->scribble) {
        // One word near the bottom of RAM and the last word of the 2 MB, so a checkpoint that
        // copies only part of RAM would show.
        psx_write_word(0x80001000u, 0xDEADBEEFu);
        psx_write_word(0x801FFFFCu, 0x12345678u);
        psx_write_byte(0x1F800010u, 0x5A);
        cpu->gpr[4] = 0x4444;
        cpu->pc = 0x80012340u;
        // Flipping bit 0 changes the register whatever it held before; writing a constant might
        // happen to match the old value.
        cpu->cop0[kCop0Sr] ^= 1;
        psx_advance_cycles(5000);
    }
    if (p->read_cdrom) {
        const uint8_t status = psx_read_byte(0x1F801800u);
        // Adding 0x1000 keeps the stored word non-zero even when the status byte is 0, so a store
        // that outlives the abort can be seen in RAM.
        psx_write_word(0x80002000u, 0x1000u + status);
        p->bail_after_read = g_psx_call_bail;
    }
    // Charged in steps of 1,000, so the total rounds up: a plan of 1,500 burns 2,000. The loop
    // doesn't look at the bail flag, so the whole amount is charged even after the limit is
    // crossed.
    for (uint64_t done = 0; done < p->burn_cycles; done += 1000) psx_advance_cycles(1000);
    // Adds to the renderer side's own leak counter, as if that many writes had landed outside the
    // pass rectangle during this span. The default of 0 leaves the counter alone.
    render_pass_fake::state().leaks += p->stray_writes;
    if (p->nested) {
        SpanPlan inner;
        // Phase 100 is valid for a plain pass, so a refusal here comes from the pass already
        // running and not from the arguments. The inner plan has nested off, so the recursion
        // would stop after one level even if the pass were let in.
        PSXModRenderPassRequest r = request(100);
        p->nested_status = psx_mod_render_pass_status();
        p->nested_result = psx_mod_render_pass(cpu, &r, span, &inner);
    }
    return p->result;
}

// Boots the machine again for each test and gives RAM, one register and the program counter known
// values. They differ from what the scribbling span writes, so anything left unrestored shows up
// in a comparison.
class RenderPassTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        // setenv returns 0 on success. It runs while the statics are initialised, before any test
        // body, so the variable is in place before the first pass reads it.
        ASSERT_EQ(kVerifyOn, 0);
        // Must come before the seed writes below, which go through the machine's own memory path.
        boot_render_pass_machine(&cpu);
        psx_write_word(0x80001000u, 0x11111111u);
        cpu.gpr[4] = 7;
        cpu.pc = 0x80010000u;
    }
    // cpu is a member and goes away with the fixture, so the interrupt code must not be left
    // holding a pointer into it.
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }

    // Returns a copy, so a saved result doesn't follow later passes; tests call it again after
    // each step they want to measure.
    RenderPassStats stats() {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }

    // The default phase, 32768, is the middle of the accepted range 1 to 65535.
    int32_t pass(SpanPlan* plan, uint32_t phase = 32768) {
        PSXModRenderPassRequest r = request(phase);
        return psx_mod_render_pass(&cpu, &r, span, plan);
    }
};

// Both ends of the phase range are tried from inside and outside: 0 and 65536 are refused, 1 and
// 65535 run. The other rows spoil one argument each and leave the phase valid.
TEST_F(RenderPassTest, RequestsOutsideTheContractAreRefusedAsArguments) {
    struct Case {
        const char* name;
        uint32_t size, phase;
        uint16_t width;
        bool null_span;
        int32_t expect;
    } cases[] = {
        {"phase 0", 16, 0, 320, false, 0},        {"phase 65536", 16, 65536, 320, false, 0},
        {"phase 1", 16, 1, 320, false, 1},        {"phase 65535", 16, 65535, 320, false, 1},
        {"short record", 12, 100, 320, false, 0}, {"no width", 16, 100, 0, false, 0},
        {"no span", 16, 100, 320, true, 0},
    };
    // Predicts the counter: it has to climb by exactly one at each refused row, reaching 5, and
    // stand still on the two accepted rows.
    uint64_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpanPlan plan;
        PSXModRenderPassRequest r{c.size, c.phase, 0, 0, c.width, 240};
        EXPECT_EQ(psx_mod_render_pass(&cpu, &r, c.null_span ? nullptr : span, &plan), c.expect);
        const RenderPassStats s = stats();
        if (c.expect) {
            EXPECT_EQ(plan.phase_seen, c.phase);
            // The renderer side gets the requested phase unchanged when a pass ends, and back() is
            // the entry of the pass just run.
            EXPECT_EQ(render_pass_fake::state().end_phases.back(), c.phase);
        } else {
            EXPECT_STREQ(s.last_refusal.stage, "arguments");
            EXPECT_EQ(s.refused_arguments, ++refused);
        }
    }
    // Null pointers for the CPU and the record must give a plain refusal. The two commits counted
    // next are phases 1 and 65535.
    EXPECT_EQ(psx_mod_render_pass(nullptr, nullptr, span, nullptr), 0);
    EXPECT_EQ(stats().committed, 2u);
}

TEST_F(RenderPassTest, EverySpanIsRolledBackExactlyWhetherItDrewOrNot) {
    // Runs a span that drew nothing first, then one that drew. The reference values are taken anew
    // in each round, so the second round also starts from what the first rollback left behind.
    for (int32_t result : {0, 1}) {
        SCOPED_TRACE(result);
        const CPUState before = cpu;
        const uint64_t cycles = psx_get_cycle_count();
        // The store counter is part of the guest-visible bookkeeping: the scribbled writes must
        // not stay counted once they are undone.
        const uint64_t stores = g_guest_store_count;
        const uint8_t pad = psx_read_byte(0x1F800010u);
        SpanPlan plan;
        plan.scribble = true;
        plan.result = result;
        EXPECT_EQ(pass(&plan), result);
        EXPECT_EQ(psx_read_word(0x80001000u), 0x11111111u);
        EXPECT_EQ(psx_read_word(0x801FFFFCu), 0u);
        EXPECT_EQ(psx_read_byte(0x1F800010u), pad);
        // Compares the whole CPU structure, so a register the span never touched but the rollback
        // damaged would fail as well.
        EXPECT_EQ(std::memcmp(&before, &cpu, sizeof(cpu)), 0);
        EXPECT_EQ(psx_get_cycle_count(), cycles);
        EXPECT_EQ(g_guest_store_count, stores);
        EXPECT_EQ(render_pass_fake::state().end_success.back(), result);
        // A span that returned 0 ends with phase 0 at the renderer instead of the requested 32768,
        // so no in-between phase is recorded for a picture that doesn't exist.
        EXPECT_EQ(render_pass_fake::state().end_phases.back(), result ? 32768u : 0u);
    }
    const RenderPassStats s = stats();
    EXPECT_EQ(s.span_zero, 1u);
    EXPECT_EQ(s.committed, 1u);
    EXPECT_EQ(s.faults, 0u);
    // Two verifications for two passes: the state hash is also checked when the span drew nothing.
    EXPECT_EQ(s.verifications, 2u);
    EXPECT_EQ(s.verify_mismatches, 0u);
    EXPECT_EQ(render_pass_fake::state().presents_serviced, 2);
}

// Each round is one fault. The passes keep being accepted until the count reaches the limit, and
// from then on they are refused by status before the span can run.
TEST_F(RenderPassTest, DeviceReadsAbortUntilTheFaultLimitDisablesPasses) {
    const uint32_t before = psx_read_word(0x80002000u);
    testing::internal::CaptureStderr();
    for (int i = 0; i < kRenderPassFaultLimit; ++i) {
        // A new plan each round, so the bail value checked below was written by this round's span.
        SpanPlan plan;
        plan.read_cdrom = true;
        EXPECT_EQ(pass(&plan), 0);
        // The flag is up right after the read, telling guest code to unwind, and must be down
        // after the pass, or the code that called the pass would unwind too.
        EXPECT_EQ(plan.bail_after_read, 1u);
        EXPECT_EQ(g_psx_call_bail, 0u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_read_word(0x80002000u), before);
    RenderPassStats s = stats();
    // Written as a literal 8, like the message checked below, so a change to kRenderPassFaultLimit
    // has to be matched in both places.
    EXPECT_EQ(s.device_read_faults, 8u);
    EXPECT_EQ(s.device_fault_address, 0x1F801800u);
    EXPECT_EQ(s.device_fault_size, 1u);
    EXPECT_STREQ(s.last_refusal.stage, "device_read");
    EXPECT_EQ(s.disabled, 1);
    EXPECT_NE(err.find("quelvaron: render pass device read=0x1F801800 pc="), std::string::npos);
    EXPECT_NE(err.find("quelvaron: render pass rolled back (read from an uncheckpointed device)"), std::string::npos);
    EXPECT_NE(err.find("quelvaron: render passes disabled for this session after 8 faults"), std::string::npos);

    // Status 3 means passes are disabled for the session. The next pass is turned away at the
    // "status" stage with the same number, and a session reset brings the status back to 0.
    EXPECT_EQ(psx_mod_render_pass_status(), 3);
    SpanPlan plain;
    EXPECT_EQ(pass(&plain), 0);
    EXPECT_STREQ(stats().last_refusal.stage, "status");
    EXPECT_EQ(stats().last_refusal.status, 3);
    render_pass_reset_session();
    EXPECT_EQ(psx_mod_render_pass_status(), 0);
    EXPECT_EQ(pass(&plain), 1);
    // Outside a pass every device may be read.
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801800u, 1), 1);
}

TEST_F(RenderPassTest, TheWatchdogEndsASpanThatRunsTooLong) {
    // A limit below 1,000 cycles is not taken: the default stays (each
    // test runs in its own process, so this is the first read).
    setenv("PSX_RENDER_PASS_WATCHDOG", "500", 1);
    const uint64_t cycles = psx_get_cycle_count();
    SpanPlan plan;
    // Goes 100,000 cycles past the limit, a hundred steps of the burn loop, so the overrun doesn't
    // hang on a single step.
    plan.burn_cycles = kRenderPassWatchdogCycles + 100000;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(&plan), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const RenderPassStats s = stats();
    EXPECT_EQ(s.watchdog_overruns, 1u);
    // The fired flag belongs to the running pass and is down again afterwards; the overrun counter
    // above is what remains.
    EXPECT_EQ(s.watchdog_fired, 0);
    EXPECT_EQ(s.faults, 1u);
    // The length of the span is kept in the statistics although the clock itself is wound back,
    // which the next line checks.
    EXPECT_GT(s.last_span_cycles, static_cast<uint64_t>(kRenderPassWatchdogCycles));
    EXPECT_EQ(psx_get_cycle_count(), cycles);
    EXPECT_NE(err.find("quelvaron: render pass rolled back (guest-cycle watchdog)"), std::string::npos);
    // Below the limit nothing fires.
    SpanPlan short_span;
    short_span.burn_cycles = 100000;
    EXPECT_EQ(pass(&short_span), 1);
    EXPECT_EQ(stats().watchdog_overruns, 1u);
}

// The refusal of the inner pass must not hurt the outer one: the outer pass still commits, which
// makes one commit and one status refusal. Status 6 is the busy answer.
TEST_F(RenderPassTest, APassInsideASpanIsRefusedAsBusy) {
    SpanPlan plan;
    plan.nested = true;
    EXPECT_EQ(pass(&plan), 1);
    EXPECT_EQ(plan.nested_status, 6);
    EXPECT_EQ(plan.nested_result, 0);
    EXPECT_EQ(stats().committed, 1u);
    EXPECT_EQ(stats().refused_status, 1u);
}

TEST_F(RenderPassTest, NetplayDecidesWhichKindsMayRun) {
    auto& fake = render_pass_fake::state();
    struct Case {
        // In the last four columns 0 means the kind may run and 4 is the netplay refusal. Without
        // netplay only the local view is refused; in netplay without permission only the local
        // view runs; with permission only the local pair is refused.
        int32_t netplay, allowed, plain, local_view, stereo, local_pair;
    } cases[] = {{0, 0, 0, 4, 0, 0}, {1, 0, 4, 0, 4, 4}, {1, 1, 0, 0, 0, 4}};
    for (const Case& c : cases) {
        // Packs the row into one number for the failure message: netplay 1 and allowed 1 print as
        // 11.
        SCOPED_TRACE(c.netplay * 10 + c.allowed);
        fake.netplay = c.netplay;
        psx_mod_set_render_pass_netplay(c.allowed);
        EXPECT_EQ(psx_mod_render_pass_status(), c.plain);
        EXPECT_EQ(psx_mod_render_local_view_status(), c.local_view);
        EXPECT_EQ(psx_mod_render_stereo_status(), c.stereo);
        // The local-pair status shows in a refused half.
        SpanPlan plan;
        PSXModRenderPassRequest half = request(0);
        // Codes 0 and 1 are the stereo eyes, 2 and 3 the halves of a local pair. An allowed half
        // really runs here and returns 1.
        EXPECT_EQ(render_pass_eye(&cpu, &half, span, &plan, 2), c.local_pair ? 0 : 1);
        if (c.local_pair) {
            EXPECT_EQ(stats().last_refusal.status, c.local_pair);
        }
    }
    // A local view commits during netplay and runs in the local scope.
    struct ScopeSeen {
        int32_t scope = -1;
    } seen;
    PSXModRenderPassRequest r = request(7);
    auto view = [](CPUState*, void* user, uint32_t phase) -> int32_t {
        // Adds scope and phase so that one number checks both. The expected 1 is scope 1 plus
        // phase 0, so the 7 in the request doesn't reach the callback; if it did, the sum would be
        // 8.
        static_cast<ScopeSeen*>(user)->scope = psx_mod_local_view_scope() + static_cast<int32_t>(phase);
        return 1;
    };
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &r, view, &seen), 1);
    EXPECT_EQ(seen.scope, 1);
    EXPECT_EQ(psx_mod_local_view_scope(), 0);
    EXPECT_EQ(stats().local_views_committed, 1u);
    // x 1000 plus width 100 ends at 1100, past the 1,024 pixel width of VRAM. The refused call
    // still counts as a request, hence 2 below.
    PSXModRenderPassRequest outside{16, 0, 1000, 0, 100, 10};
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &outside, view, &seen), 0);
    EXPECT_EQ(stats().local_view_requests, 2u);
    // A session reset withdraws the netplay permission that the last row of the table granted.
    render_pass_reset_session();
    EXPECT_EQ(render_pass_netplay_enabled(), 0);
}

// Walks through the points where the renderer can stop a pass, in the order they are reached:
// status before anything starts, then the begin call, then leaked writes after the span. Each
// fault is cleared before the next is set, because an earlier stage would hide a later one.
TEST_F(RenderPassTest, RendererRefusalsAndLeaksAreReportedWithTheirStage) {
    auto& fake = render_pass_fake::state();
    fake.unavailable = 2;
    SpanPlan plan;
    EXPECT_EQ(pass(&plan), 0);
    EXPECT_STREQ(stats().last_refusal.stage, "status");
    EXPECT_EQ(stats().last_refusal.status, 2);
    fake.unavailable = 0;
    fake.begin_result = 0;
    EXPECT_EQ(pass(&plan), 0);
    // The renderer said it was available but refused to begin, so this counts as a renderer
    // refusal under its own stage name.
    EXPECT_STREQ(stats().last_refusal.stage, "gl_pool");
    EXPECT_EQ(stats().refused_renderer, 1u);
    fake.begin_result = 1;
    plan.stray_writes = 3;
    testing::internal::CaptureStderr();
    // The span itself returned 1, but three writes outside the rectangle turn the pass into a
    // fault, and all three are added to the statistics.
    EXPECT_EQ(pass(&plan), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats().vram_leaks, 3u);
    EXPECT_NE(err.find("rolled back (VRAM write outside the pass rect)"), std::string::npos);
}

TEST_F(RenderPassTest, AStateTheRollbackMissesIsAVerifyMismatch) {
    // Makes the renderer side report that VRAM doesn't match after the rollback. For a plain pass
    // that is counted and logged but the picture is kept, so the result stays 1; an eye pass fails
    // on it.
    render_pass_fake::state().verify_vram = 0;
    SpanPlan plan;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(&plan), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats().verify_mismatches, 1u);
    EXPECT_NE(err.find("quelvaron: RENDER PASS VERIFY mismatch (state "), std::string::npos);
    // The hash sees one RAM byte.
    const uint64_t a = render_pass_state_hash(&cpu);
    // Flipping one bit guarantees a different byte whatever the RAM held.
    psx_write_byte(0x80003000u, psx_read_byte(0x80003000u) ^ 1);
    EXPECT_NE(render_pass_state_hash(&cpu), a);
}

TEST_F(RenderPassTest, PlansOpenAGenerationForTheNextPass) {
    auto& fake = render_pass_fake::state();
    uint32_t phases[16] = {};
    EXPECT_EQ(psx_mod_render_pass_plan(0, 0, phases, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(9, 0, phases, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(2, 9, phases, 16), 0u);
    fake.plan_count = 3;
    // The plan hands back three phases, and each of the passes below takes one of them.
    EXPECT_EQ(psx_mod_render_pass_plan(2, 0, phases, 16), 3u);
    SpanPlan plan;
    EXPECT_EQ(pass(&plan, phases[0]), 1);
    EXPECT_EQ(pass(&plan, phases[1]), 1);
    ASSERT_EQ(fake.begin_open_generation.size(), 2u);
    // The first pass after a plan is told to open a generation and the second one isn't, so the
    // request is used up once.
    EXPECT_EQ(fake.begin_open_generation[0], 1);
    EXPECT_EQ(fake.begin_open_generation[1], 0);
    const RenderPassStats s = stats();
    // The three refused calls above don't count as plans. Three phases were asked for and planned,
    // though only two are drawn here.
    EXPECT_EQ(s.plans, 1u);
    EXPECT_EQ(s.passes_planned, 3u);
    EXPECT_EQ(s.phases_requested, 3u);
    // The counters live in a global array that the statistics copy out, index for index.
    g_render_pass_dropped_writes[4] = 5;
    EXPECT_EQ(stats().dropped_stores[4], 5u);
}


// Eye passes: the pair's second eye starts from the first eye's rolled-back
// checkpoint without copying RAM, both eyes see the same start, and every
// way an eye can fail leaves the next eye a full checkpoint.
class EyePassTest : public RenderPassTest {
  protected:
    StereoPassStats stereo() {
        StereoPassStats s{};
        render_stereo_get_stats(&s);
        return s;
    }
    // Eyes take phase 0, which a plain pass refuses; the code argument selects which eye or half
    // runs.
    int32_t eye(SpanPlan* plan, int32_t code) {
        PSXModRenderPassRequest r = request(0);
        return render_pass_eye(&cpu, &r, span, plan, code);
    }
};

TEST_F(EyePassTest, TheSecondEyeReusesTheFirstEyesCheckpoint) {
    const CPUState before = cpu;
    const uint64_t cycles = psx_get_cycle_count();
    // The order matters: code 0 takes the full checkpoint and code 1 can reuse it only because
    // nothing has run in between.
    for (int32_t code : {0, 1}) {
        SpanPlan plan;
        plan.scribble = true;
        EXPECT_EQ(eye(&plan, code), 1) << code;
        EXPECT_EQ(psx_read_word(0x80001000u), 0x11111111u);
        EXPECT_EQ(std::memcmp(&before, &cpu, sizeof(cpu)), 0);
        EXPECT_EQ(psx_get_cycle_count(), cycles);
    }
    StereoPassStats s = stereo();
    EXPECT_EQ(s.eye_checkpoints_full, 1u);
    EXPECT_EQ(s.eye_baseline_reused, 1u);
    EXPECT_EQ(s.checkpoint_bytes, static_cast<uint64_t>(g_psx_ram_size));  // the second eye copied none
    EXPECT_EQ(s.eye_start_cycle[0], s.eye_start_cycle[1]);
    // Checked before the comparison, since two hashes that were never taken would both be 0 and
    // look equal.
    EXPECT_NE(s.eye_hash[0], 0u);
    EXPECT_EQ(s.eye_hash[0], s.eye_hash[1]);
    EXPECT_EQ(stats().committed, 2u);
    EXPECT_EQ(stats().verify_mismatches, 0u);
    // Eye index 0 and 1, each asked to keep its picture.
    EXPECT_EQ(render_pass_fake::state().eye_ends, (std::vector<int32_t>{1, 11}));

    // A plain pass in between ends the baseline, and so does guest time
    // that ran since the last eye: the next eye copies RAM.
    SpanPlan plain;
    EXPECT_EQ(pass(&plain), 1);
    EXPECT_EQ(eye(&plain, 1), 1);
    EXPECT_EQ(stereo().eye_checkpoints_full, 2u);
    psx_advance_cycles(100);
    EXPECT_EQ(eye(&plain, 0), 1);
    EXPECT_EQ(stereo().eye_checkpoints_full, 3u);

    // Switched off by the environment (read again at the session reset).
    setenv("PSX_STEREO_BASELINE", "0", 1);
    // The reset also clears the stereo counters, so the two full checkpoints expected below are
    // those of the two eyes that follow, not added to the earlier three.
    render_pass_reset_session();
    EXPECT_EQ(eye(&plain, 0), 1);
    EXPECT_EQ(eye(&plain, 1), 1);
    EXPECT_EQ(stereo().eye_baseline_reused, 0u);
    EXPECT_EQ(stereo().eye_checkpoints_full, 2u);
    // The environment belongs to the whole process, so the switch is taken back before anything
    // else can read it.
    unsetenv("PSX_STEREO_BASELINE");
}

TEST_F(EyePassTest, AnEyeThatCannotKeepItsPictureOrRestoreExactlyFails) {
    auto& fake = render_pass_fake::state();
    SpanPlan plan;
    // The span draws and returns 1, yet the eye fails because its picture can't be kept; half a
    // pair is of no use without it.
    fake.eye_keep = 0;
    EXPECT_EQ(eye(&plan, 0), 0);
    EXPECT_STREQ(stereo().reason, "eye_capture");
    fake.eye_keep = 1;
    EXPECT_EQ(eye(&plan, 1), 1);
    EXPECT_EQ(stereo().eye_baseline_reused, 0u);  // the failed eye left no baseline

    // The second eye's rollback misses something: it fails and the
    // baseline is off for the session.
    EXPECT_EQ(eye(&plan, 0), 1);
    fake.verify_vram = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(eye(&plan, 1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(stereo().reason, "restore_verify");
    EXPECT_NE(err.find("quelvaron: pair baseline reuse disabled after a restore-verify mismatch\n"),
              std::string::npos);
    fake.verify_vram = 1;
    // Taken before the last pair so that only its eyes are counted: with reuse off both copy RAM,
    // which adds 2 instead of 1.
    const uint64_t full = stereo().eye_checkpoints_full;
    EXPECT_EQ(eye(&plan, 0), 1);
    EXPECT_EQ(eye(&plan, 1), 1);
    EXPECT_EQ(stereo().eye_checkpoints_full, full + 2);

    // A stereo eye the renderer cannot run is refused with its status.
    fake.stereo_unavailable = 1;
    // The renderer's own number comes through unchanged as the status.
    EXPECT_EQ(psx_mod_render_stereo_status(), 1);
    EXPECT_EQ(eye(&plan, 0), 0);
    EXPECT_STREQ(stats().last_refusal.stage, "status");
    // A null record with a code beyond 0 to 3 must be refused without reading the record.
    EXPECT_EQ(render_pass_eye(&cpu, nullptr, span, &plan, 4), 0);
}

TEST_F(EyePassTest, LocalPairHalvesDrawInTheLocalScopeAndKeepTheirView) {
    struct Seen {
        int32_t scope = -1;
    } seen;
    auto half = [](CPUState*, void* user, uint32_t) -> int32_t {
        static_cast<Seen*>(user)->scope = psx_mod_local_view_scope();
        // Moves the view from inside the span. The offset has to turn up in the statistics of this
        // eye and be gone from the GTE once the pass is over.
        psx_mod_render_view_offset(5, -6, 7);
        return 1;
    };
    PSXModRenderPassRequest r = request(0);
    int32_t view_before[3];
    gte_render_view_get(view_before);
    // Code 3 is the second half of a local pair, so its view is filed under index 1 and its end is
    // recorded as 11.
    EXPECT_EQ(render_pass_eye(&cpu, &r, half, &seen, 3), 1);
    EXPECT_EQ(seen.scope, 1);
    EXPECT_EQ(psx_mod_local_view_scope(), 0);
    const StereoPassStats s = stereo();
    EXPECT_EQ(s.eye_view[1][0], 5);
    EXPECT_EQ(s.eye_view[1][1], -6);
    EXPECT_EQ(s.eye_view[1][2], 7);
    int32_t view_after[3];
    gte_render_view_get(view_after);
    EXPECT_EQ(std::memcmp(view_before, view_after, sizeof(view_after)), 0);
    EXPECT_EQ(render_pass_fake::state().eye_ends, (std::vector<int32_t>{11}));
}

// What native code, the DMA engines and the interpreter were in the middle
// of goes back as it was, and an abort names what it skipped.
int s_flushes = 0;
// Hold the shard loader's nesting for the two overlay_loader functions defined further down; the
// span changes them only through those functions, as the pass does.
int s_shard_depth = 0;
uint32_t s_shard_entry = 0;
// Installed as the shard's cycle hook by the disturbing span, so a test can tell whether an abort
// called it.
void count_flush() {
    ++s_flushes;
}

struct Disturb {
    bool read_cdrom = false;
};

// Raises every nesting counter and overwrites the DMA and interpreter state without putting
// anything back, as if control had left in the middle of native code. Putting it right is left
// entirely to the pass.
int32_t disturb_nesting(CPUState*, void* user, uint32_t) {
    ++g_call_unit_depth;
    int depth = 0;
    uint32_t entry = 0;
    // Reads the depth first and sets it one higher, so the report says "+1" whatever depth the
    // machine started with.
    overlay_loader_native_nesting(&depth, &entry);
    overlay_loader_set_native_nesting(depth + 1, 0x80020000u);
    g_overlay_flush_pending_cycles = count_flush;
    ++g_dma_exec_depth;
    ++g_host_store_depth;
    g_dma_cur_ch = 6;
    g_dma_cur_madr = 0x1234u;
    g_dma_cur_bcr = 0x10u;
    g_dma_initiator_pc = 0x80030000u;
    g_exec_phase = 7;
    g_dirty_safe_resume_pc = 0x80040000u;
    // Comes last, so all the changes above are in place when the forbidden read triggers the
    // abort.
    if (static_cast<Disturb*>(user)->read_cdrom) psx_read_byte(0x1F801800u);
    return 1;
}

TEST_F(EyePassTest, HostNestingIsRestoredAndAnAbortNamesWhatItSkipped) {
    int depth0 = 0;
    uint32_t entry0 = 0;
    // The starting values are recorded instead of assumed to be zero, so the test checks
    // restoration and not a particular boot state.
    overlay_loader_native_nesting(&depth0, &entry0);
    const uint32_t unit0 = g_call_unit_depth, resume0 = g_dirty_safe_resume_pc;
    const int phase0 = g_exec_phase, dma0 = g_dma_exec_depth, store0 = g_host_store_depth, ch0 = g_dma_cur_ch;
    const uint32_t madr0 = g_dma_cur_madr, bcr0 = g_dma_cur_bcr, pc0 = g_dma_initiator_pc;
    // Used after a normal return and after an abort, because both ways out have to restore the
    // same set of values.
    auto expect_restored = [&] {
        int depth = 0;
        uint32_t entry = 0;
        overlay_loader_native_nesting(&depth, &entry);
        EXPECT_EQ(depth, depth0);
        EXPECT_EQ(entry, entry0);
        EXPECT_EQ(g_call_unit_depth, unit0);
        // Compared with null directly: a leftover pointer would keep calling the span's hook for
        // guest cycles that no longer belong to it.
        EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
        EXPECT_EQ(g_dma_exec_depth, dma0);
        EXPECT_EQ(g_host_store_depth, store0);
        EXPECT_EQ(g_dma_cur_ch, ch0);
        EXPECT_EQ(g_dma_cur_madr, madr0);
        EXPECT_EQ(g_dma_cur_bcr, bcr0);
        EXPECT_EQ(g_dma_initiator_pc, pc0);
        EXPECT_EQ(g_exec_phase, phase0);
        EXPECT_EQ(g_dirty_safe_resume_pc, resume0);
    };
    // Returned normally: a plain pass keeps its picture, an eye fails.
    for (int32_t code : {-1, 0}) {
        SCOPED_TRACE(code);
        Disturb d;
        // A plain pass needs a phase other than 0, while an eye takes 0.
        PSXModRenderPassRequest r = request(code < 0 ? 100 : 0);
        testing::internal::CaptureStderr();
        const int32_t ok = code < 0 ? psx_mod_render_pass(&cpu, &r, disturb_nesting, &d)
                                    : render_pass_eye(&cpu, &r, disturb_nesting, &d, code);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, code < 0 ? 1 : 0);
        // The imbalance is logged even though it was repaired: the span returned normally, so
        // nothing else would explain the counters it left raised.
        EXPECT_NE(err.find("quelvaron: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)"),
                  std::string::npos);
        expect_restored();
    }
    // Aborted by a device read: the fault names every skipped exit.
    Disturb d;
    d.read_cdrom = true;
    PSXModRenderPassRequest r = request(100);
    // Cleared here because the two passes above installed the same hook and may already have
    // counted.
    s_flushes = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_pass(&cpu, &r, disturb_nesting, &d), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(s_flushes, 1);  // the abort settles the shard's cycles first
    char phases[32];
    // Built at run time because it names the phase the machine was in before the span: from the 7
    // set by the span back to phase0.
    std::snprintf(phases, sizeof(phases), "exec phase 7->%d", phase0);
    // The closing bracket follows directly in the search text, so the list must be complete. The
    // DMA channel and its registers are restored too but are not exits, so they are not named.
    const std::string detail = std::string("call unit +1, shard stack +1, shard cycle hook, DMA depth +1, ") +
                               "host store depth +1, " + phases;
    EXPECT_NE(err.find("quelvaron: render pass rolled back (read from an uncheckpointed device; restored skipped "
                       "exits: " + detail + ")"),
              std::string::npos)
        << err;
    // Only the device-read pass counts; the two earlier passes left the same counters raised but
    // returned normally.
    EXPECT_EQ(stats().aborts_with_skipped_exits, 1u);
    expect_restored();
}
}  // namespace

// The shard loader's nesting words (the loader itself is not linked here).
extern "C" void overlay_loader_native_nesting(int* out_depth, uint32_t* out_entry) {
    // Either pointer may be null when the caller wants only one of the two values.
    if (out_depth) *out_depth = s_shard_depth;
    if (out_entry) *out_entry = s_shard_entry;
}
extern "C" void overlay_loader_set_native_nesting(int depth, uint32_t entry) {
    s_shard_depth = depth;
    s_shard_entry = entry;
}

namespace {

// Each case starts from a valid view and spoils it. spoil is a plain function pointer, so the
// lambdas in the table can't capture anything.
struct ViewCase {
    const char* name;
    void (*spoil)(PSXModRenderView*);
    int32_t expect;
};

// A view that passes every check: the identity rotation in both fixed-point and floating form.
// Projection and the float pose are switched on so that their fields are checked too.
PSXModRenderView identity_view() {
    PSXModRenderView v{};
    v.struct_size = sizeof(v);
    // 4096 is 1.0 in the GTE's fixed-point format, and elements 0, 4 and 8 are the diagonal of the
    // 3x3 matrix. The table's 4097 is therefore the first value past 1.0.
    v.rotation[0] = v.rotation[4] = v.rotation[8] = 4096;
    v.projective = 1;
    v.focal_x = v.focal_y = 256;
    v.float_pose = 1;
    v.rotation_f[0] = v.rotation_f[4] = v.rotation_f[8] = 1.0;
    return v;
}

// Two rows show checks that depend on a switch: a focal length of 0 passes once projective is off,
// and a rotation of 9.0 passes once float_pose is off. The remaining rows after the valid one
// break a single rule each.
const ViewCase kViewCases[] = {
    {"valid", [](PSXModRenderView*) {}, 1},
    {"short record", [](PSXModRenderView* v) { v->struct_size = 172; }, 0},
    {"rotation past 1.0", [](PSXModRenderView* v) { v->rotation[3] = 4097; }, 0},
    {"offset too far", [](PSXModRenderView* v) { v->view[2] = -65537; }, 0},
    {"projective without focal length", [](PSXModRenderView* v) { v->focal_y = 0; }, 0},
    {"flat without focal length", [](PSXModRenderView* v) { v->projective = 0, v->focal_y = 0; }, 1},
    {"divisor too large", [](PSXModRenderView* v) { v->h_divisor = 65536; }, 0},
    {"float rotation not finite", [](PSXModRenderView* v) { v->rotation_f[1] = std::nan(""); }, 0},
    {"float rotation too large", [](PSXModRenderView* v) { v->rotation_f[1] = 1.002; }, 0},
    {"float pose off skips its fields", [](PSXModRenderView* v) { v->float_pose = 0, v->rotation_f[1] = 9.0; }, 1},
    {"float translation too far", [](PSXModRenderView* v) { v->translation_f[0] = 65537.0; }, 0},
};

// Runs inside the pass, where views may be set, and collects the answers for the test to check
// afterwards: one for each table row, then the null view, then a plain offset.
int32_t install_views(CPUState*, void* user, uint32_t) {
    auto* results = static_cast<std::vector<int32_t>*>(user);
    for (const ViewCase& c : kViewCases) {
        PSXModRenderView v = identity_view();
        c.spoil(&v);
        results->push_back(psx_mod_render_view(&v));
    }
    results->push_back(psx_mod_render_view(nullptr));
    results->push_back(psx_mod_render_view_offset(1, 2, 3));
    return 1;
}

TEST_F(RenderPassTest, RenderViewsAreCheckedAndOnlyTakeEffectInsideAPass) {
    GteRenderPose before{};
    gte_render_pose_get(&before);
    PSXModRenderView v = identity_view();
    // The same view is accepted as the first table row inside a pass, so being outside one is the
    // only reason for the refusal.
    EXPECT_EQ(psx_mod_render_view(&v), 0);
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    std::vector<int32_t> results;
    PSXModRenderPassRequest r = request(100);
    ASSERT_EQ(psx_mod_render_pass(&cpu, &r, install_views, &results), 1);
    // Asserted, not just expected, because the lines below index the vector by table position.
    ASSERT_EQ(results.size(), std::size(kViewCases) + 2);
    for (size_t i = 0; i < std::size(kViewCases); ++i) EXPECT_EQ(results[i], kViewCases[i].expect) << kViewCases[i].name;
    EXPECT_EQ(results[std::size(kViewCases)], 0);
    EXPECT_EQ(results.back(), 1);
    GteRenderPose after{};
    gte_render_pose_get(&after);
    // Several views and an offset were accepted during the pass, and none may remain in the GTE
    // afterwards.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
}

// Eye pairs: refusals, the budget and its source, shedding, the capture
// pair and nesting, on the real machine with the recording renderer side.
struct PairPlan {
    // The order in which the eyes ran; it stays empty when a pair is refused or shed.
    std::vector<int32_t> eyes;
    bool scribble = false;
    bool draw = false;  // each eye draws primitives and uploads pixels
    bool nest = false;
    bool stages = false;  // each eye times stage 22 ("game_world") and notes its scene
    int32_t nested_result = -1, nested_status = -1;
    CPUState* cpu = nullptr;
};

// Draws one eye of a pair. The same plan serves both eyes, so what it gathers covers the whole
// pair.
int32_t pair_eye(CPUState* cpu, void* user, int32_t eye) {
    auto* p = static_cast<PairPlan*>(user);
    p->eyes.push_back(eye);
    if (p->scribble) psx_write_word(0x80001000u, 0xDEADBEEFu);
    if (p->draw) {
        render_pass_fake::State& r = render_pass_fake::state();
        // The amounts depend on the eye, 10 and 11 primitives, 4 and 5 textured ones, so a record
        // that swaps the eyes or adds them together is noticed.
        r.prims += 10 + static_cast<uint64_t>(eye);
        r.tex_prims += 4 + static_cast<uint64_t>(eye);
        r.uploaded_pixels += 64;
    }
    if (p->stages) {
        psx_mod_frame_trace_stage_end(23);  // never begun: nothing
        psx_mod_frame_trace_stage_begin(22);
        const uint64_t t0 = gl_renderer_perf_ticks();
        // Spins until 20,000 ticks have gone by, so the stage has a measurable length. The
        // iteration cap ends the loop even if the tick counter stands still.
        for (int i = 0; i < 1000000 && gl_renderer_perf_ticks() - t0 < 20000; ++i) {
        }
        psx_mod_frame_trace_stage_end(22);
        psx_mod_frame_trace_note("town");
    }
    if (p->nest) {
        PairPlan inner;
        // A period of 1 and a full-size picture are valid, so the nested pair can be refused only
        // because one is already running.
        PSXModRenderPassRequest r{16, 1, 0, 0, 320, 240};
        p->nested_status = psx_mod_render_stereo_status();
        p->nested_result = psx_mod_render_stereo(cpu, &r, pair_eye, &inner);
    }
    return 1;
}

class PairTest : public RenderPassTest {
  protected:
    uint32_t vblank_before = 0;
    void SetUp() override {
        // Pairs are shed only where a test asks: a loaded machine must not
        // make a pair skip.
        setenv("PSX_STEREO_SHED", "0", 1);
        RenderPassTest::SetUp();
        vblank_before = g_psx_vblank_cycles;
        // 564,480 cycles at 33.8688 MHz are one sixtieth of a second. Fixing the value keeps the
        // default budget the same in every test.
        g_psx_vblank_cycles = 564480;
        unsetenv("PSX_STEREO_SHED_BUDGET_MS");
        // The environment settings are cached, so they have to be dropped after each change for
        // the next pair to see it.
        render_pass_pair_env_reset();
        psx_mod_stereo_set_budget_ms(0);
    }
    void TearDown() override {
        // Undoes SetUp: the variables are removed first and the cache dropped after that,
        // otherwise the old settings could be picked up again. The base class goes last.
        g_psx_vblank_cycles = vblank_before;
        unsetenv("PSX_STEREO_SHED_BUDGET_MS");
        unsetenv("PSX_FRAME_TRACE");
        unsetenv("PSX_STEREO_SHED");
        render_pass_pair_env_reset();
        psx_mod_stereo_set_budget_ms(0);
        RenderPassTest::TearDown();
    }
    StereoPassStats stereo() {
        StereoPassStats s{};
        render_stereo_get_stats(&s);
        return s;
    }
    // For a pair the record's second field carries the period instead of a phase. A kind other
    // than 0 asks for a local pair.
    int32_t pair(PairPlan* plan, uint32_t period = 1, uint16_t width = 320, int32_t kind = 0) {
        PSXModRenderPassRequest r{16, period, 0, 0, width, 240};
        return kind ? psx_mod_render_local_pair(&cpu, &r, pair_eye, plan)
                    : psx_mod_render_stereo(&cpu, &r, pair_eye, plan);
    }
};

TEST_F(PairTest, RequestsAreCheckedAndAPublishedPairLeavesTheMachineAsItWas) {
    const struct {
        uint32_t period;
        uint16_t width;
        // The accepted ranges are 1 to 8 for the period and 1 to 1024 for the width, tried at both
        // ends of the period and just outside each limit.
        int32_t expect;
    } cases[] = {{0, 320, 0}, {9, 320, 0}, {1, 320, 1}, {8, 320, 1}, {1, 0, 0}, {1, 1025, 0}};
    uint64_t refused = 0;
    for (const auto& c : cases) {
        PairPlan plan;
        plan.scribble = true;
        EXPECT_EQ(pair(&plan, c.period, c.width), c.expect) << c.period << " " << c.width;
        if (!c.expect) {
            EXPECT_STREQ(stereo().reason, "arguments");
            EXPECT_EQ(stereo().pairs_refused, ++refused);
            EXPECT_TRUE(plan.eyes.empty());
        } else {
            EXPECT_EQ(plan.eyes, (std::vector<int32_t>{0, 1}));
        }
        EXPECT_EQ(psx_read_word(0x80001000u), 0x11111111u);
    }
    // The accepted rows are the third and fourth, and those are the serials published, so refused
    // requests use up a number too.
    EXPECT_EQ(render_pass_fake::state().published, (std::vector<uint64_t>{3, 4}));
    EXPECT_EQ(psx_mod_render_stereo(&cpu, nullptr, pair_eye, nullptr), 0);
    render_pass_fake::state().stereo_unavailable = 2;
    PairPlan plan;
    EXPECT_EQ(pair(&plan), 0);
    EXPECT_STREQ(stereo().reason, "status");
    render_pass_fake::state().stereo_unavailable = 0;
    // A failed publication is a failure: the staging half is cleared.
    render_pass_fake::state().publish_result = 0;
    const int32_t resets = render_pass_fake::state().stage_resets;
    EXPECT_EQ(pair(&plan), 0);
    const StereoPassStats s = stereo();
    EXPECT_STREQ(s.failed_reason, "pair_publish");
    // The last good pair, serial 4, is still the published one after the failure.
    EXPECT_EQ(s.failed_published_serial, 4u);
    EXPECT_EQ(s.pairs_failed, 1u);
    EXPECT_EQ(render_pass_fake::state().stage_resets, resets + 2);
    // An eye the renderer cannot keep names its reason.
    render_pass_fake::state().publish_result = 1;
    render_pass_fake::state().eye_keep = 0;
    EXPECT_EQ(pair(&plan), 0);
    EXPECT_STREQ(stereo().failed_reason, "eye_capture");
    // The first eye already fails, so it is the one named.
    EXPECT_EQ(stereo().failed_eye, 0);
}

// Local pairs take the same budget and are never shed, whatever a slow
// machine makes them cost.
TEST_F(PairTest, BudgetSources) {
    constexpr int32_t kLocal = 1;
    PairPlan plan;
    ASSERT_EQ(pair(&plan, 1, 320, kLocal), 1);
    // 80 % of 564,480 is 451,584 cycles, which at 33.8688 MHz take 13.333 ms. Source 0 is this
    // default, 1 the mod's own value, 2 the environment.
    EXPECT_NEAR(stereo().pair_budget_ms, 13.333, 0.001);  // 80 % of 564,480 cycles
    EXPECT_EQ(stereo().budget_source, 0u);
    psx_mod_stereo_set_budget_ms(999.5);
    ASSERT_EQ(pair(&plan, 1, 320, kLocal), 1);
    EXPECT_EQ(stereo().pair_budget_ms, 999.5);
    EXPECT_EQ(stereo().budget_source, 1u);
    // 1000 is just outside the accepted range. It doesn't leave the earlier 999.5 in force but
    // drops back to the default budget.
    psx_mod_stereo_set_budget_ms(1000);
    ASSERT_EQ(pair(&plan, 1, 320, kLocal), 1);
    EXPECT_EQ(stereo().budget_source, 0u);
    setenv("PSX_STEREO_SHED_BUDGET_MS", "16", 1);
    render_pass_pair_env_reset();
    // Set after the environment value and still not used: the environment's 16 ms win over the
    // mod's 5.
    psx_mod_stereo_set_budget_ms(5);
    ASSERT_EQ(pair(&plan, 1, 320, kLocal), 1);
    EXPECT_EQ(stereo().pair_budget_ms, 16.0);
    EXPECT_EQ(stereo().budget_source, 2u);
    // A new geometry counts one budget reset.
    const uint64_t resets = stereo().budget_resets;
    // Going from 320 to 256 wide is one reset and repeating the same pair adds none. A different
    // period, tried next, counts as a new geometry as well.
    ASSERT_EQ(pair(&plan, 1, 256, kLocal), 1);
    ASSERT_EQ(pair(&plan, 1, 256, kLocal), 1);
    EXPECT_EQ(stereo().budget_resets, resets + 1);
    ASSERT_EQ(pair(&plan, 2, 256, kLocal), 1);
    EXPECT_EQ(stereo().budget_resets, resets + 2);
}

TEST_F(PairTest, CostlyStereoPairsAreShedLocalPairsNever) {
    setenv("PSX_FRAME_TRACE", "1", 1);
    setenv("PSX_STEREO_SHED", "1", 1);
    // Comes after the variables are set and before the budget, so the session starts with tracing
    // and shedding on and no cost measured yet.
    render_pass_reset_session();
    psx_mod_stereo_set_budget_ms(1e-9);  // any drawn pair costs more
    PairPlan plan;
    // The first pair is drawn because nothing is known about its cost; what it took is the reason
    // the next eight are skipped.
    ASSERT_EQ(pair(&plan), 1);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(pair(&plan), 0) << i;
    StereoPassStats s = stereo();
    EXPECT_EQ(s.pairs_shed, 8u);
    EXPECT_EQ(s.shed_streak, 8u);
    EXPECT_EQ(s.shedding_active, 1u);
    EXPECT_EQ(plan.eyes.size(), 2u);  // shed pairs run nothing
    testing::internal::CaptureStdout();
    // After eight skips one pair is drawn again to measure the cost anew, which ends the streak
    // and prints its length.
    EXPECT_EQ(pair(&plan), 1);  // the probe
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quelvaron: stereo shed streak ended after 8 skipped, 0 ms\n");
    // Local pairs are drawn whatever the cost.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pair(&plan, 1, 320, 1), 1);
    EXPECT_EQ(stereo().pairs_shed, 8u);
    // The trace holds one record per pair: 10 stereo, 3 local.
    FrameTraceRecord r[16];
    // The ten stereo records are the first pair, eight shed ones and the probe. That puts the shed
    // pairs at index 1 to 8 and the probe at 9.
    ASSERT_EQ(psx_frame_trace_read(r, 16), 13u);
    EXPECT_EQ(r[0].flags, kTracePublished | kTraceBaselineReused);  // the second eye reused the first's checkpoint
    EXPECT_NE(r[0].stages_us[1], 0u);  // the pair's total
    EXPECT_NE(r[0].stages_us[2], 0u);  // the left eye's checkpoint
    EXPECT_EQ(r[1].flags, kTraceStale | kTraceShed);
    EXPECT_EQ(r[1].shed, 1u);
    EXPECT_EQ(r[9].flags & kTracePublished, kTracePublished);
}

// A traced pair records what each eye drew and uploaded during its pass,
// not what the renderer counted before.
TEST_F(PairTest, TracedEyesRecordTheirDrawingAndUploads) {
    setenv("PSX_FRAME_TRACE", "1", 1);
    render_pass_reset_session();
    render_pass_fake::State& r = render_pass_fake::state();
    // Counts from before the pair, which must not show up in the record: the left eye reports 10
    // primitives, not 1010.
    r.prims = 1000;
    r.tex_prims = 500;
    r.uploaded_pixels = 7;
    PairPlan plan;
    plan.draw = true;
    ASSERT_EQ(pair(&plan), 1);
    FrameTraceRecord t[2];
    ASSERT_EQ(psx_frame_trace_read(t, 2), 1u);
    EXPECT_EQ(t[0].prims_l, 10u);
    EXPECT_EQ(t[0].tex_prims_l, 4u);
    EXPECT_EQ(t[0].prims_r, 11u);
    EXPECT_EQ(t[0].tex_prims_r, 5u);
    EXPECT_EQ(t[0].prims, 11u);  // the last eye drawn
    EXPECT_EQ(t[0].tex_prims, 5u);
    // 2 eyes * 64 pixels * 2 bytes = 256 bytes; the 7 pixels counted earlier are left out.
    EXPECT_EQ(t[0].tex_bytes, 2u * 64 * 2);  // two eyes, two bytes a pixel
    EXPECT_EQ(t[0].vram_leaks, 0u);
}

// A mod times its own stages inside the traced eyes; outside a pass the
// stage calls do nothing.
TEST_F(PairTest, ModStagesAddToTheTracedEyesRecord) {
    setenv("PSX_FRAME_TRACE", "1", 1);
    render_pass_reset_session();
    // Begun before the pass and ended after it, so the pair runs in between and its time must
    // still not be charged to stage 24.
    psx_mod_frame_trace_stage_begin(24);
    PairPlan plan;
    plan.stages = true;
    ASSERT_EQ(pair(&plan), 1);
    psx_mod_frame_trace_stage_end(24);
    psx_mod_frame_trace_stage_begin(29);  // out of range
    FrameTraceRecord t[2];
    ASSERT_EQ(psx_frame_trace_read(t, 2), 1u);
    // The two eyes add to the same stage, so the record holds the sum: 2 * 20 = 40 microseconds at
    // the least.
    EXPECT_GE(t[0].stages_us[22], 2 * 20u);  // both eyes, at least 20 us each
    EXPECT_EQ(t[0].stages_us[23], 0u);
    EXPECT_EQ(t[0].stages_us[24], 0u);
    EXPECT_STREQ(t[0].note, "town");
    EXPECT_EQ(t[0].flags & kTraceScene, kTraceScene);
}

TEST_F(PairTest, CapturePairsAndNesting) {
    // Room for two RGBA pictures at 4 bytes a pixel: 320 * 240 * 8 = 614,400 bytes.
    std::vector<uint8_t> out(320 * 240 * 8);
    PSXModRenderPassRequest r{16, 0, 0, 0, 320, 240};
    SpanPlan left, right;
    const size_t eyes = render_pass_fake::state().eye_ends.size();
    // One byte too few is refused before the first eye starts, so no guest code runs for a picture
    // that can't be delivered.
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &r, span, &left, &right, out.data(),
                                               static_cast<uint32_t>(out.size() - 1)),
              0);
    EXPECT_EQ(render_pass_fake::state().eye_ends.size(), eyes);  // nothing ran
    left.scribble = right.scribble = true;
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &r, span, &left, &right, out.data(),
                                               static_cast<uint32_t>(out.size())),
              1);
    // The vector started as zeros, so 0xAB in its very last byte shows that the readback filled
    // the buffer to the end.
    EXPECT_EQ(out.back(), 0xAB);
    EXPECT_EQ(render_pass_fake::state().eye_ends.size(), eyes + 2);
    EXPECT_EQ(psx_read_word(0x80001000u), 0x11111111u);
    EXPECT_NE(psx_mod_render_stereo_status(), 6);  // no pair stays busy
    // Both eyes can be drawn, but a failed readback makes the whole capture return 0.
    render_pass_fake::state().readback_result = 0;
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &r, span, &left, &right, out.data(),
                                               static_cast<uint32_t>(out.size())),
              0);

    PairPlan nest;
    nest.nest = true;
    EXPECT_EQ(pair(&nest), 1);
    EXPECT_EQ(nest.nested_status, 6);
    EXPECT_EQ(nest.nested_result, 0);
    // The inner pair has a plan of its own, and the outer list shows that both outer eyes still
    // ran, in order, after the refusal.
    EXPECT_EQ(nest.eyes, (std::vector<int32_t>{0, 1}));
}

}  // namespace
