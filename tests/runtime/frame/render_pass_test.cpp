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
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/gte/gte_hooks.h"

namespace {

// Verification is read once per process: every pass in this suite runs
// with it, so every rollback is also checked against the state hash.
const int kVerifyOn = setenv("PSX_RENDER_PASS_VERIFY", "1", 1);

PSXModRenderPassRequest request(uint32_t phase) {
    return PSXModRenderPassRequest{16, phase, 0, 0, 320, 240};
}

// A span is a plain function; the test hands it what to do as `user`.
struct SpanPlan {
    int32_t result = 1;
    bool scribble = false;       // RAM, scratchpad, registers, cycles
    bool read_cdrom = false;     // the CD-ROM status register
    uint64_t burn_cycles = 0;    // guest cycles charged in small steps
    bool nested = false;         // starts a second pass from inside
    uint64_t stray_writes = 0;   // VRAM writes the renderer refused
    int32_t nested_result = -1;
    int32_t nested_status = -1;
    uint32_t phase_seen = 0;
    uint32_t bail_after_read = 0;  // guest code is told to leave
};

int32_t span(CPUState* cpu, void* user, uint32_t phase) {
    auto* p = static_cast<SpanPlan*>(user);
    p->phase_seen = phase;
    if (p->scribble) {
        psx_write_word(0x80001000u, 0xDEADBEEFu);
        psx_write_word(0x801FFFFCu, 0x12345678u);
        psx_write_byte(0x1F800010u, 0x5A);
        cpu->gpr[4] = 0x4444;
        cpu->pc = 0x80012340u;
        cpu->cop0[kCop0Sr] ^= 1;
        psx_advance_cycles(5000);
    }
    if (p->read_cdrom) {
        const uint8_t status = psx_read_byte(0x1F801800u);
        psx_write_word(0x80002000u, 0x1000u + status);
        p->bail_after_read = g_psx_call_bail;
    }
    for (uint64_t done = 0; done < p->burn_cycles; done += 1000) psx_advance_cycles(1000);
    render_pass_fake::state().leaks += p->stray_writes;
    if (p->nested) {
        SpanPlan inner;
        PSXModRenderPassRequest r = request(100);
        p->nested_status = psx_mod_render_pass_status();
        p->nested_result = psx_mod_render_pass(cpu, &r, span, &inner);
    }
    return p->result;
}

class RenderPassTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        ASSERT_EQ(kVerifyOn, 0);
        boot_render_pass_machine(&cpu);
        psx_write_word(0x80001000u, 0x11111111u);
        cpu.gpr[4] = 7;
        cpu.pc = 0x80010000u;
    }
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }

    RenderPassStats stats() {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }

    int32_t pass(SpanPlan* plan, uint32_t phase = 32768) {
        PSXModRenderPassRequest r = request(phase);
        return psx_mod_render_pass(&cpu, &r, span, plan);
    }
};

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
    uint64_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpanPlan plan;
        PSXModRenderPassRequest r{c.size, c.phase, 0, 0, c.width, 240};
        EXPECT_EQ(psx_mod_render_pass(&cpu, &r, c.null_span ? nullptr : span, &plan), c.expect);
        const RenderPassStats s = stats();
        if (c.expect) {
            EXPECT_EQ(plan.phase_seen, c.phase);
            EXPECT_EQ(render_pass_fake::state().end_phases.back(), c.phase);
        } else {
            EXPECT_STREQ(s.last_refusal.stage, "arguments");
            EXPECT_EQ(s.refused_arguments, ++refused);
        }
    }
    EXPECT_EQ(psx_mod_render_pass(nullptr, nullptr, span, nullptr), 0);
    EXPECT_EQ(stats().committed, 2u);
}

TEST_F(RenderPassTest, EverySpanIsRolledBackExactlyWhetherItDrewOrNot) {
    for (int32_t result : {0, 1}) {
        SCOPED_TRACE(result);
        const CPUState before = cpu;
        const uint64_t cycles = psx_get_cycle_count();
        const uint64_t stores = g_guest_store_count;
        const uint8_t pad = psx_read_byte(0x1F800010u);
        SpanPlan plan;
        plan.scribble = true;
        plan.result = result;
        EXPECT_EQ(pass(&plan), result);
        EXPECT_EQ(psx_read_word(0x80001000u), 0x11111111u);
        EXPECT_EQ(psx_read_word(0x801FFFFCu), 0u);
        EXPECT_EQ(psx_read_byte(0x1F800010u), pad);
        EXPECT_EQ(std::memcmp(&before, &cpu, sizeof(cpu)), 0);
        EXPECT_EQ(psx_get_cycle_count(), cycles);
        EXPECT_EQ(g_guest_store_count, stores);
        EXPECT_EQ(render_pass_fake::state().end_success.back(), result);
        EXPECT_EQ(render_pass_fake::state().end_phases.back(), result ? 32768u : 0u);
    }
    const RenderPassStats s = stats();
    EXPECT_EQ(s.span_zero, 1u);
    EXPECT_EQ(s.committed, 1u);
    EXPECT_EQ(s.faults, 0u);
    EXPECT_EQ(s.verifications, 2u);
    EXPECT_EQ(s.verify_mismatches, 0u);
    EXPECT_EQ(render_pass_fake::state().presents_serviced, 2);
}

TEST_F(RenderPassTest, DeviceReadsAbortUntilTheFaultLimitDisablesPasses) {
    const uint32_t before = psx_read_word(0x80002000u);
    testing::internal::CaptureStderr();
    for (int i = 0; i < kRenderPassFaultLimit; ++i) {
        SpanPlan plan;
        plan.read_cdrom = true;
        EXPECT_EQ(pass(&plan), 0);
        EXPECT_EQ(plan.bail_after_read, 1u);
        EXPECT_EQ(g_psx_call_bail, 0u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_read_word(0x80002000u), before);
    RenderPassStats s = stats();
    EXPECT_EQ(s.device_read_faults, 8u);
    EXPECT_EQ(s.device_fault_address, 0x1F801800u);
    EXPECT_EQ(s.device_fault_size, 1u);
    EXPECT_STREQ(s.last_refusal.stage, "device_read");
    EXPECT_EQ(s.disabled, 1);
    EXPECT_NE(err.find("quelvaron: render pass device read=0x1F801800 pc="), std::string::npos);
    EXPECT_NE(err.find("quelvaron: render pass rolled back (read from an uncheckpointed device)"), std::string::npos);
    EXPECT_NE(err.find("quelvaron: render passes disabled for this session after 8 faults"), std::string::npos);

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
    plan.burn_cycles = kRenderPassWatchdogCycles + 100000;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(&plan), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const RenderPassStats s = stats();
    EXPECT_EQ(s.watchdog_overruns, 1u);
    EXPECT_EQ(s.watchdog_fired, 0);
    EXPECT_EQ(s.faults, 1u);
    EXPECT_GT(s.last_span_cycles, static_cast<uint64_t>(kRenderPassWatchdogCycles));
    EXPECT_EQ(psx_get_cycle_count(), cycles);
    EXPECT_NE(err.find("quelvaron: render pass rolled back (guest-cycle watchdog)"), std::string::npos);
    // Below the limit nothing fires.
    SpanPlan short_span;
    short_span.burn_cycles = 100000;
    EXPECT_EQ(pass(&short_span), 1);
    EXPECT_EQ(stats().watchdog_overruns, 1u);
}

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
        int32_t netplay, allowed, plain, local_view;
    } cases[] = {{0, 0, 0, 4}, {1, 0, 4, 0}, {1, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netplay * 10 + c.allowed);
        fake.netplay = c.netplay;
        psx_mod_set_render_pass_netplay(c.allowed);
        EXPECT_EQ(psx_mod_render_pass_status(), c.plain);
        EXPECT_EQ(psx_mod_render_local_view_status(), c.local_view);
    }
    // A local view commits during netplay and runs in the local scope.
    struct ScopeSeen {
        int32_t scope = -1;
    } seen;
    PSXModRenderPassRequest r = request(7);
    auto view = [](CPUState*, void* user, uint32_t phase) -> int32_t {
        static_cast<ScopeSeen*>(user)->scope = psx_mod_local_view_scope() + static_cast<int32_t>(phase);
        return 1;
    };
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &r, view, &seen), 1);
    EXPECT_EQ(seen.scope, 1);
    EXPECT_EQ(psx_mod_local_view_scope(), 0);
    EXPECT_EQ(stats().local_views_committed, 1u);
    PSXModRenderPassRequest outside{16, 0, 1000, 0, 100, 10};
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &outside, view, &seen), 0);
    EXPECT_EQ(stats().local_view_requests, 2u);
    render_pass_reset_session();
    EXPECT_EQ(render_pass_netplay_enabled(), 0);
}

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
    EXPECT_STREQ(stats().last_refusal.stage, "gl_pool");
    EXPECT_EQ(stats().refused_renderer, 1u);
    fake.begin_result = 1;
    plan.stray_writes = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(&plan), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats().vram_leaks, 3u);
    EXPECT_NE(err.find("rolled back (VRAM write outside the pass rect)"), std::string::npos);
}

TEST_F(RenderPassTest, AStateTheRollbackMissesIsAVerifyMismatch) {
    render_pass_fake::state().verify_vram = 0;
    SpanPlan plan;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(&plan), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats().verify_mismatches, 1u);
    EXPECT_NE(err.find("quelvaron: RENDER PASS VERIFY mismatch (state "), std::string::npos);
    // The hash sees one RAM byte.
    const uint64_t a = render_pass_state_hash(&cpu);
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
    EXPECT_EQ(psx_mod_render_pass_plan(2, 0, phases, 16), 3u);
    SpanPlan plan;
    EXPECT_EQ(pass(&plan, phases[0]), 1);
    EXPECT_EQ(pass(&plan, phases[1]), 1);
    ASSERT_EQ(fake.begin_open_generation.size(), 2u);
    EXPECT_EQ(fake.begin_open_generation[0], 1);
    EXPECT_EQ(fake.begin_open_generation[1], 0);
    const RenderPassStats s = stats();
    EXPECT_EQ(s.plans, 1u);
    EXPECT_EQ(s.passes_planned, 3u);
    EXPECT_EQ(s.phases_requested, 3u);
    g_render_pass_dropped_writes[4] = 5;
    EXPECT_EQ(stats().dropped_stores[4], 5u);
}

}  // namespace

namespace {

struct ViewCase {
    const char* name;
    void (*spoil)(PSXModRenderView*);
    int32_t expect;
};

PSXModRenderView identity_view() {
    PSXModRenderView v{};
    v.struct_size = sizeof(v);
    v.rotation[0] = v.rotation[4] = v.rotation[8] = 4096;
    v.projective = 1;
    v.focal_x = v.focal_y = 256;
    v.float_pose = 1;
    v.rotation_f[0] = v.rotation_f[4] = v.rotation_f[8] = 1.0;
    return v;
}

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
    EXPECT_EQ(psx_mod_render_view(&v), 0);
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    std::vector<int32_t> results;
    PSXModRenderPassRequest r = request(100);
    ASSERT_EQ(psx_mod_render_pass(&cpu, &r, install_views, &results), 1);
    ASSERT_EQ(results.size(), std::size(kViewCases) + 2);
    for (size_t i = 0; i < std::size(kViewCases); ++i) EXPECT_EQ(results[i], kViewCases[i].expect) << kViewCases[i].name;
    EXPECT_EQ(results[std::size(kViewCases)], 0);
    EXPECT_EQ(results.back(), 1);
    GteRenderPose after{};
    gte_render_pose_get(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
}

}  // namespace
