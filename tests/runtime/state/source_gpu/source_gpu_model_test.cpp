// The GPU timing model's command side and clocks, against numbers worked by
// hand: which words a command takes and when it reaches the GPU, what it
// costs, the FIFO limit, GPUSTAT bits 25-28, the service deadlines and the
// raster clock's line and field timing.
#include "runtime/state/source_gpu/source_gpu_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/icache.h"
#include "runtime/state/source_gpu/source_gpu_boundary.h"
#include "runtime/state/source_gpu/source_gpu_records.h"
#include "runtime/state/source_gpu/source_probes.h"
#include "source_gpu_test_rig.h"

namespace {

constexpr uint32_t kFill = 0x02000000u;
constexpr uint32_t kNop = 0x00000000u;
constexpr uint32_t kTexpage = 0xE1000000u;

class SourceGpuModelTest : public testing::Test {
  protected:
    void SetUp() override { source_gpu_rig_start(); }
    void TearDown() override { source_gpu_rig_stop(); }
};

uint32_t vertex(int32_t x, int32_t y) {
    return ((uint32_t)(y & 0x7FF) << 16) | (uint32_t)(x & 0x7FF);
}

// Each command reaches the sink once its last word is in, never before, and
// whole: the words each family takes.
TEST_F(SourceGpuModelTest, CommandsDispatchWhenTheirLastWordArrives) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
    };
    const uint32_t v = vertex(1, 1);
    const std::vector<Case> cases = {
        {"flat triangle", {0x20000000u, v, v, v}},
        {"textured triangle", {0x24000000u, v, 0, v, 0, v, 0}},
        {"shaded triangle", {0x30000000u, v, 0, v, 0, v}},
        {"shaded textured triangle", {0x34000000u, v, 0, 0, v, 0, 0, v, 0}},
        {"line", {0x40000000u, v, v}},
        {"shaded line", {0x50000000u, v, 0, v}},
        {"variable rectangle", {0x60000000u, v, 0x00010001u}},
        {"textured variable rectangle", {0x64000000u, v, 0, 0x00010001u}},
        {"1x1 rectangle", {0x68000000u, v}},
        {"textured 16x16 rectangle", {0x7C000000u, v, 0}},
        {"copy", {0x80000000u, 0, 0, 0x00010001u}},
        {"fill", {kFill, 0, 0x00010001u}},
        {"CPU-to-VRAM", {0xA0000000u, 0, 0x00010001u}},
        {"VRAM-to-CPU", {0xC0000000u, 0, 0x00010001u}},
        {"texture page", {kTexpage | 0x123u}},
        {"cache flush", {0x01000000u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source_gpu_rig_start();
        source_gpu_rig_full_clip();
        for (size_t i = 0; i + 1 < c.words.size(); ++i) source_gpu_runtime_gp0(c.words[i]);
        EXPECT_TRUE(source_gpu_rig_dispatches().empty());
        source_gpu_runtime_gp0(c.words.back());
        ASSERT_EQ(source_gpu_rig_dispatches().size(), 1u);
        EXPECT_EQ(source_gpu_rig_dispatches()[0].kind, 1u);
        EXPECT_EQ(source_gpu_rig_dispatches()[0].words, c.words);
        EXPECT_EQ(source_gpu_rig_command().queued, 0u);
    }
}

// 00h, 03h-1Eh and E3h-E5h skip an empty FIFO even with the budget in debt;
// behind a queued command they wait their turn.
TEST_F(SourceGpuModelTest, ImmediateWordsSkipOnlyAnEmptyFifo) {
    source_gpu_rig_gp0({kFill, 0, 0});  // height 0: 48 units of debt
    ASSERT_EQ(source_gpu_rig_command().budget, -48);
    source_gpu_rig_dispatches().clear();
    source_gpu_rig_gp0({0x03000000u, 0x1E000000u, 0xE5000000u | (5u << 11) | 0x7FFu});
    ASSERT_EQ(source_gpu_rig_dispatches().size(), 3u);
    EXPECT_EQ(source_gpu_rig_command().offset_x, -1);
    EXPECT_EQ(source_gpu_rig_command().offset_y, 5);

    source_gpu_rig_dispatches().clear();
    source_gpu_rig_gp0({kFill, 0, 0, 0x03000000u});
    EXPECT_TRUE(source_gpu_rig_dispatches().empty());
    EXPECT_EQ(source_gpu_rig_command().queued, 4u);
    // 24 cycles pay the debt: the fill goes, and the next step the 03h word.
    source_gpu_rig_advance_to(128);
    source_gpu_rig_advance_to(256);
    ASSERT_EQ(source_gpu_rig_dispatches().size(), 2u);
    EXPECT_EQ(source_gpu_rig_dispatches()[0].words[0], kFill);
    EXPECT_EQ(source_gpu_rig_dispatches()[1].words, std::vector<uint32_t>{0x03000000u});
}

// Costs taken from the budget, worked by hand.
TEST_F(SourceGpuModelTest, CommandCosts) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        int32_t cost;
    };
    const std::vector<Case> cases = {
        {"fill of height 0", {kFill, 0, 0x00000010u}, 48},
        // 2 * ((16 + 15) >> 4) + 9 = 11 per line, 3 lines.
        {"fill 16x3", {kFill, 0, 0x00030010u}, 48 + 3 * 11},
        {"rectangle outside the area", {0x60000000u, vertex(1100 - 2048, 0), 0x00040004u}, 18},
        {"rectangle 4x2", {0x60000000u, vertex(10, 10), 0x00020004u}, 18 + 2 * 4},
        // semi-transparent: (13 - 10) + (13 >> 1) - (10 >> 1) + 2 = 6 per line.
        {"semi-transparent rectangle 4x2", {0x62000000u, vertex(10, 10), 0x00020004u}, 18 + 2 * 6},
        {"8x8 sprite", {0x70000000u, vertex(0, 0)}, 18 + 8 * 8},
        {"copy 0x0 is 1024x512", {0x80000000u, 0, 0, 0}, 2 + 2 * 1024 * 512},
        {"copy 3x2", {0x80000000u, 0, 0, 0x00020003u}, 2 + 2 * 6},
        {"line (0,0)-(10,3)", {0x40000000u, vertex(0, 0), vertex(10, 3)}, 18 + 20},
        {"line too long", {0x40000000u, vertex(0, 0), vertex(0, 600)}, 18},
        // rows 0..3 of (0,0),(4,0),(0,4): 4 + 3 + 2 + 1 pixels.
        {"small triangle", {0x20000000u, vertex(0, 0), vertex(4, 0), vertex(0, 4)}, 10 + 38 + 46},
        {"zero-area triangle", {0x20000000u, vertex(0, 0), vertex(2, 2), vertex(4, 4)}, 38 + 46},
        {"shaded zero-area triangle", {0x30000000u, vertex(0, 0), 0, vertex(2, 2), 0, vertex(4, 4)}, 38 + 46 + 288},
        {"texture page", {kTexpage}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source_gpu_rig_start();
        source_gpu_rig_full_clip();
        for (uint32_t w : c.words) source_gpu_runtime_gp0(w);
        ASSERT_EQ(source_gpu_rig_dispatches().size(), 1u);
        EXPECT_EQ(source_gpu_rig_command().budget, -c.cost);
    }
}

// A further polyline segment costs from base 16; the terminator at the head
// empties the FIFO without a dispatch.
TEST_F(SourceGpuModelTest, PolylineSegmentsAndTerminator) {
    source_gpu_rig_full_clip();
    source_gpu_rig_gp0({0x48000000u | 0x112233u, vertex(0, 0), vertex(5, 0)});
    EXPECT_EQ(source_gpu_rig_command().budget, -(18 + 10));
    EXPECT_EQ(source_gpu_rig_command().polyline_active, 1u);
    source_gpu_rig_gp0({vertex(5, 7), 0x55555555u, kTexpage});  // queued behind the debt
    EXPECT_EQ(source_gpu_rig_command().queued, 3u);
    source_gpu_rig_advance_to(128);  // debt paid: the segment (5,0)-(5,7)
    ASSERT_EQ(source_gpu_rig_dispatches().size(), 2u);
    EXPECT_EQ(source_gpu_rig_dispatches()[1].words,
              (std::vector<uint32_t>{0x48112233u, vertex(5, 0), vertex(5, 7)}));
    EXPECT_EQ(source_gpu_rig_command().budget, (256 - 28) - (16 + 14));
    source_gpu_rig_advance_to(256);
    EXPECT_EQ(source_gpu_rig_dispatches().size(), 2u);
    EXPECT_EQ(source_gpu_rig_command().queued, 0u);  // the word after the terminator went too
    EXPECT_EQ(source_gpu_rig_command().polyline_active, 0u);
}

// A quadrilateral: kind 2 with its first triangle, kind 3 with all its words
// once the fourth vertex is in and the budget is not in debt.
TEST_F(SourceGpuModelTest, QuadrilateralDispatchesTwice) {
    source_gpu_rig_full_clip();
    const uint32_t cmd = 0x28000000u;
    testing::internal::CaptureStderr();
    source_gpu_rig_gp0({cmd, vertex(0, 0), vertex(4, 0), vertex(0, 4)});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[source-gpu-service] first quad at 0; budget=-94 phase=2 queued=0 "
                       "clip=0,0..1023,511 offset=0,0 mode=00 mask=0\n"),
              std::string::npos)
        << log;
    ASSERT_EQ(source_gpu_rig_dispatches().size(), 1u);
    EXPECT_EQ(source_gpu_rig_dispatches()[0].kind, 2u);
    EXPECT_EQ(source_gpu_rig_dispatches()[0].words.size(), 4u);
    source_gpu_rig_gp0({vertex(4, 4)});
    EXPECT_EQ(source_gpu_rig_dispatches().size(), 1u);  // still in debt
    source_gpu_rig_advance_to(128);
    ASSERT_EQ(source_gpu_rig_dispatches().size(), 2u);
    EXPECT_EQ(source_gpu_rig_dispatches()[1].kind, 3u);
    EXPECT_EQ(source_gpu_rig_dispatches()[1].words,
              (std::vector<uint32_t>{cmd, vertex(0, 0), vertex(4, 0), vertex(0, 4), vertex(4, 4)}));
    // (4,0),(0,4),(4,4): rows 1..3 hold 1, 2, 3 pixels.
    EXPECT_EQ(source_gpu_rig_command().budget, (256 - 94) - (6 + 46));
    EXPECT_EQ(source_gpu_rig_command().quad_count, 1u);
}

using SourceGpuModelDeathTest = SourceGpuModelTest;

TEST_F(SourceGpuModelDeathTest, SeventeenthPolylineParameterOverflows) {
    source_gpu_rig_full_clip();
    source_gpu_rig_gp0({0x48000000u, vertex(0, 0), vertex(5, 0)});
    for (int i = 0; i < 16; ++i) source_gpu_runtime_gp0(vertex(i, 1));
    EXPECT_EXIT(source_gpu_runtime_gp0(0x00070007u), testing::ExitedWithCode(2),
                "rejected incoming GP0=00070007 error=2\n\\[source-gpu-service\\] unsupported GP0 word at 0");
}

// Two words of a fill at the head are in flight while the budget is in
// debt, so a 17th queued word still fits; behind a polygon nothing does.
TEST_F(SourceGpuModelDeathTest, InFlightWordsOfTheHeadAreNotCounted) {
    source_gpu_rig_gp0({kFill, 0, 0});
    source_gpu_rig_gp0({kFill, 0, 0});
    for (int i = 0; i < 13; ++i) source_gpu_runtime_gp0(kTexpage);
    ASSERT_EQ(source_gpu_rig_command().queued, 16u);
    source_gpu_runtime_gp0(kTexpage);
    EXPECT_EQ(source_gpu_rig_command().queued, 17u);

    source_gpu_rig_start();
    source_gpu_rig_gp0({kFill, 0, 0});
    source_gpu_rig_gp0({0x20000000u, 0, 0, 0});
    for (int i = 0; i < 12; ++i) source_gpu_runtime_gp0(kTexpage);
    ASSERT_EQ(source_gpu_rig_command().queued, 16u);
    EXPECT_EXIT(source_gpu_runtime_gp0(kTexpage), testing::ExitedWithCode(2), "error=2");
}

TEST_F(SourceGpuModelDeathTest, FatalStops) {
    EXPECT_EXIT(source_gpu_runtime_gp0(0xFF000000u), testing::ExitedWithCode(2),
                "rejected incoming GP0=FF000000 error=1\n\\[source-gpu-service\\] unsupported GP0 word at 0\n");
    EXPECT_EXIT(source_gpu_runtime_gp1(0x08000008u), testing::ExitedWithCode(2),
                "\\[source-gpu-service\\] unsupported GP1 control at 0\n");
    EXPECT_EXIT(source_gpu_runtime_init(), testing::ExitedWithCode(2),
                "\\[source-gpu-service\\] cold initialization/CPU owner required at 0\n");
    source_gpu_rig_advance_to(500);
    source_gpu_rig_set_cycle(400);
    EXPECT_EXIT(source_gpu_runtime_advance(), testing::ExitedWithCode(2), "reversed device time at 400\n");
    EXPECT_EXIT(source_gpu_runtime_dma_write(), testing::ExitedWithCode(2), "invalid DMA write time at 400\n");
}

TEST_F(SourceGpuModelDeathTest, ColdStartOnly) {
    source_gpu_rig_stop();
    source_gpu_rig_set_cycle(1);
    EXPECT_EXIT(source_gpu_runtime_init(), testing::ExitedWithCode(2), "cold initialization/CPU owner required at 1");
    source_gpu_rig_stop();
    g_psx_cpu_step_boundary_callback = [](CPUState*, uint32_t, uint64_t) {};
    EXPECT_EXIT(source_gpu_runtime_init(), testing::ExitedWithCode(2), "cold initialization/CPU owner required at 0");
    g_psx_cpu_step_boundary_callback = nullptr;
}

// Elapsed time adds 2 units a cycle up to 256; a larger budget stays.
TEST_F(SourceGpuModelTest, BudgetGainStopsAt256) {
    source_gpu_rig_gp0({kFill, 0, 0});
    source_gpu_rig_advance_to(10);  // no command step before cycle 128
    EXPECT_EQ(source_gpu_rig_command().budget, -48);
    source_gpu_rig_advance_to(128);
    EXPECT_EQ(source_gpu_rig_command().budget, -48 + 256);
    source_gpu_rig_advance_to(256);
    EXPECT_EQ(source_gpu_rig_command().budget, 256);
    ASSERT_EQ(source_gpu_service_perturb("service_budget"), 1);
    source_gpu_rig_advance_to(384);
    EXPECT_EQ(source_gpu_rig_command().budget, 257);
    EXPECT_EQ(source_gpu_service_perturb("no such key"), 0);
}

// GPUSTAT bits 25-28 by the processor's state.
TEST_F(SourceGpuModelTest, StatusBits) {
    constexpr uint32_t k25 = 1u << 25, k26 = 1u << 26, k27 = 1u << 27, k28 = 1u << 28;
    EXPECT_EQ(source_gpu_runtime_status_bits(), k26 | k28);
    EXPECT_EQ(source_gpu_runtime_ready(), 1);
    source_gpu_runtime_gp1(0x04000002u);
    EXPECT_EQ(source_gpu_runtime_status_bits(), k25 | k26 | k28);
    source_gpu_rig_gp0({kFill, 0, 0});  // idle, empty, in debt
    EXPECT_EQ(source_gpu_runtime_status_bits(), k25 | k28);
    source_gpu_rig_gp0({kFill, 0});  // a fill head with 2 < 3 words
    EXPECT_EQ(source_gpu_runtime_status_bits(), k25 | k28);
    source_gpu_rig_gp0({0});
    EXPECT_EQ(source_gpu_runtime_status_bits(), k25);
    EXPECT_EQ(source_gpu_runtime_ready(), 0);

    source_gpu_rig_start();
    source_gpu_rig_gp0({0x20000000u});  // polygon head: nothing
    EXPECT_EQ(source_gpu_runtime_status_bits(), 0u);
    source_gpu_rig_start();
    source_gpu_rig_gp0({0xC0000000u, 0, 0x00010002u});  // VRAM-to-CPU of one word
    EXPECT_EQ(source_gpu_runtime_status_bits(), k27 | k28);
    source_gpu_runtime_read();
    EXPECT_EQ(source_gpu_rig_command().phase, 0u);
    source_gpu_rig_start();
    source_gpu_rig_full_clip();
    source_gpu_rig_gp0({0x28000000u, 0, vertex(4, 0), vertex(0, 4)});  // quadrilateral half done
    EXPECT_EQ(source_gpu_runtime_status_bits(), 0u);
}

TEST_F(SourceGpuModelTest, Gp1Effects) {
    source_gpu_rig_gp0({0xE3000401u, kFill, 0, 0, kFill, 0, 0});
    source_gpu_runtime_gp1(0x05000000u | (3u << 10));
    source_gpu_runtime_gp1(0x07000000u | (200u << 10) | 20u);
    source_gpu_runtime_gp1(0x08000024u);
    SourceGpuModelRecords before = *source_gpu_records_live();
    EXPECT_EQ(before.clock.raster.display_y, 3u);
    EXPECT_EQ(before.draw_raster.vblank_end_line, 20u);
    EXPECT_EQ(before.draw_raster.vblank_start_line, 200u);
    EXPECT_EQ(before.clock.raster.display_mode, 0x24u);
    EXPECT_EQ(before.command.display_mode, 0x24u);
    EXPECT_EQ(before.command.readout_parity, 1u);
    for (uint32_t w : {0x03000001u, 0x06000000u | 0x123456u}) {
        source_gpu_runtime_gp1(w);
        EXPECT_EQ(memcmp(&before, source_gpu_records_live(), sizeof before), 0) << std::hex << w;
    }
    source_gpu_runtime_gp1(0x01000000u);  // FIFO reset: debt and words gone, area kept
    SourceGpuCommandState k = source_gpu_rig_command();
    EXPECT_EQ(k.queued, 0u);
    EXPECT_EQ(k.budget, 0);
    EXPECT_EQ(k.clip_x1, 1);
    source_gpu_runtime_gp1(0x00000000u);
    k = source_gpu_rig_command();
    EXPECT_EQ(k.clip_x1, 0);
    EXPECT_EQ(k.display_mode, 0u);
    EXPECT_EQ(source_gpu_rig_clock().raster.vblank_start_line, 256u);
    EXPECT_EQ(source_gpu_records_live()->draw_raster.display_y, 0u);
}

// The command step comes first on a shared deadline; the next command
// deadline is the line phase's end when that is nearer than 128 cycles.
TEST_F(SourceGpuModelTest, ServiceDeadlines) {
    source_gpu_rig_advance_to(128);
    SourceGpuClock c = source_gpu_rig_clock();
    EXPECT_EQ(c.gpu_due, 256u);
    EXPECT_EQ(c.dma_due, 256u);
    EXPECT_EQ(source_gpu_runtime_cycles_to_event(), 128u);
    // At 1,920 the raster has 169 clocks left at fraction 54,272:
    // (169 * 65,536 - 54,272 + 103,895) / 103,896 = 107 cycles.
    source_gpu_rig_advance_to(1920);
    c = source_gpu_rig_clock();
    EXPECT_EQ(c.raster.phase_left, 169u);
    EXPECT_EQ(c.gpu_due, 2027u);
    EXPECT_EQ(c.dma_due, 2048u);
    EXPECT_EQ(source_gpu_runtime_cycles_to_event(), 107u);
    source_gpu_rig_set_cycle(5000);  // overdue: still at least 1
    EXPECT_EQ(source_gpu_runtime_cycles_to_event(), 1u);
}

PsxRasterState fresh_raster() {
    source_gpu_rig_start();
    return source_gpu_rig_clock().raster;
}

// The fraction is always the low 16 bits of cycle x 103,896, whatever the
// step sizes.
TEST_F(SourceGpuModelTest, RasterFractionFollowsTheCycle) {
    PsxRasterState r = fresh_raster();
    std::mt19937_64 rng(7);
    for (int i = 0; i < 5000; ++i) {
        source_gpu_raster_step(&r, r.cycle + rng() % 3000);
        ASSERT_EQ(r.fraction, (uint32_t)(((r.cycle & 0xFFFFFFFFu) * 103896u) & 0xFFFF)) << r.cycle;
    }
}

// 3,212 + 200 clocks: 2,152 cycles give 3,411 clocks, 2,153 give 3,413.
TEST_F(SourceGpuModelTest, FirstLineStartsAfterTheFirstPhases) {
    PsxRasterState r = fresh_raster();
    source_gpu_raster_step(&r, 2152);
    EXPECT_EQ(r.line, 0u);
    EXPECT_EQ(r.short_phase, 1u);
    EXPECT_EQ(r.phase_left, 1u);
    source_gpu_raster_step(&r, 2153);
    EXPECT_EQ(r.line, 1u);
    EXPECT_EQ(r.short_phase, 0u);
    EXPECT_EQ(r.phase_left, 3212u - 1u);  // a 3,212-clock line, 1 clock in
}

// Lines per field: 263 always without interlace, 263 and 262 alternating
// with it; a display range that starts where it ends never blanks.
TEST_F(SourceGpuModelTest, FieldsAndBlanking) {
    for (uint32_t mode : {0u, 0x20u}) {
        PsxRasterState r = fresh_raster();
        r.display_mode = mode;
        std::vector<uint32_t> lengths;
        for (int i = 0; i < 263 * 13; ++i) {  // about six fields
            const uint32_t line = r.line;
            source_gpu_raster_step(&r, r.cycle + 1000);
            if (r.line < line) lengths.push_back(r.lines_in_field);
            if (!mode) ASSERT_EQ(r.field, 0u);
        }
        ASSERT_GE(lengths.size(), 4u);
        for (size_t i = 0; i < lengths.size(); ++i)
            EXPECT_EQ(lengths[i], mode ? (i % 2 == 0 ? 262u : 263u) : 263u) << i;
    }
    PsxRasterState r = fresh_raster();
    r.vblank_end_line = r.vblank_start_line = 100;
    for (int i = 0; i < 600; ++i) source_gpu_raster_step(&r, r.cycle + 2153);
    EXPECT_EQ(r.rises, 0u);
    EXPECT_EQ(r.in_vblank, 0u);
}

// A frame request needs a wrap to line 0 first; then the blank rising at
// line 256 raises it, and the slicer and catch-up stop at once.
TEST_F(SourceGpuModelTest, FrameRequestNeedsAWrap) {
    uint64_t t = 0;
    bool wrapped = false;
    for (;;) {
        t += 1000;
        source_gpu_rig_advance_to(t);
        const SourceGpuClock c = source_gpu_rig_clock();
        if (!wrapped) {
            ASSERT_EQ(c.frame_pending, 0u) << "line " << c.raster.line << " at " << t;
            wrapped = c.frame_wrapped != 0;
            continue;
        }
        if (c.frame_pending) {
            EXPECT_EQ(c.raster.rises, 2u);
            EXPECT_GE(c.raster.line, 256u);
            EXPECT_GT(c.frame_request, 566000u + 256u * 2150u);
            break;
        }
        ASSERT_LT(t, 3000000u);
    }
    EXPECT_EQ(source_gpu_runtime_cycles_to_event(), 0u);
    EXPECT_EQ(source_gpu_runtime_cycles_to_slice_deadline(), 0u);
}

std::vector<uint8_t> service_record() {
    std::vector<uint8_t> out(source_gpu_service_wire_bytes() + source_gpu_raster_wire_bytes());
    source_gpu_raster_wire_write(source_gpu_service_wire_write(out.data()));
    return out;
}

// Serves the model at `t` as the clock's catch-up does.
void serve_at(uint64_t t) {
    source_gpu_rig_set_cycle(t);
    source_gpu_service_to(t);
}

// The boundary probe, off, finds nothing to do at its first boundary.
void settle_probe() {
    CPUState cpu{};
    source_cpu_boundary_probe(&cpu, 0, 0);
    ASSERT_EQ(source_cpu_boundary_probe_idle(), 1);
}

// A quiet model may be served late: the clock is told to come back at its
// horizon, never past the frame request (and comes at other devices' points
// meanwhile), and the request then has the same cycle and the model the same
// records as when it is served at every step.
TEST_F(SourceGpuModelTest, AQuietModelServedLateRaisesTheSameFrameRequest) {
    settle_probe();
    uint32_t every_step = 0;
    while (!source_gpu_rig_clock().frame_pending) {
        serve_at(psx_cycle_count + source_gpu_runtime_cycles_to_event());
        every_step++;
        ASSERT_LT(every_step, 100000u);
    }
    const SourceGpuClock want = source_gpu_rig_clock();
    const std::vector<uint8_t> want_record = service_record();

    source_gpu_rig_start();
    std::mt19937_64 rng(11);
    uint32_t lazy = 0, serves = 0;
    while (!source_gpu_rig_clock().frame_pending) {
        const uint64_t t0 = psx_cycle_count;
        const uint32_t ahead = source_gpu_runtime_cycles_to_service();
        const uint32_t step = source_gpu_runtime_cycles_to_event();
        ASSERT_GE(ahead, step);
        if (ahead > step) {
            lazy++;
            ASSERT_LE(t0 + ahead, want.frame_request);  // never past the request
            // Other devices' services before the horizon.
            std::vector<uint64_t> others;
            for (int i = 0; i < 3; i++) others.push_back(t0 + rng() % ahead);
            others.push_back(t0 + ahead - 1);  // the catch-up's step short of an event
            std::sort(others.begin(), others.end());
            for (uint64_t t : others) serve_at(t);
        }
        serve_at(t0 + ahead);
        serves++;
        ASSERT_LT(serves, 100000u);
    }
    EXPECT_GT(lazy, 0u);
    EXPECT_LT(serves, every_step / 10);
    const SourceGpuClock got = source_gpu_rig_clock();
    EXPECT_EQ(got.frame_request, want.frame_request);
    EXPECT_EQ(got.raster.line, want.raster.line);
    EXPECT_TRUE(service_record() == want_record);
}

// The model's records and the DMA rows' after idle service steps, taken one
// at a time or many at once by a late serve: the same, budget debt, command
// cycle and draw raster included.
TEST_F(SourceGpuModelTest, IdleStepsServedLateLeaveTheSameRecords) {
    std::mt19937_64 rng(5);
    std::vector<uint64_t> points;
    for (int i = 0; i < 40; i++) points.push_back(1 + rng() % 400000);
    std::sort(points.begin(), points.end());
    auto records = [] {
        std::vector<uint8_t> out = service_record();
        std::vector<uint8_t> dma(dma_src_wire_bytes());
        dma_src_wire_write(dma.data());
        out.insert(out.end(), dma.begin(), dma.end());
        return out;
    };
    std::vector<std::vector<uint8_t>> runs[2];
    for (int late = 0; late < 2; late++) {
        source_gpu_rig_start();
        dma_init();  // the DMA rows start at cycle 0 in both runs
        source_gpu_rig_set_sink_cost(5000);  // the fill leaves the budget in debt
        source_gpu_rig_gp0({kFill, 0, 0});
        ASSERT_LT(source_gpu_rig_command().budget, 0);
        const std::vector<uint8_t> before = records();
        for (uint64_t p : points) {
            for (uint64_t due = 0; !late && (due = psx_cycle_count + source_gpu_runtime_cycles_to_event()) <= p;)
                serve_at(due);
            serve_at(p);
            runs[late].push_back(records());
        }
        EXPECT_GE(source_gpu_rig_command().budget, 0);
        const size_t model_bytes = source_gpu_service_wire_bytes() + source_gpu_raster_wire_bytes();
        EXPECT_FALSE(std::equal(before.begin() + model_bytes, before.end(), runs[late].back().begin() + model_bytes))
            << "the DMA rows were not served";
    }
    for (size_t i = 0; i < points.size(); i++) EXPECT_TRUE(runs[0][i] == runs[1][i]) << "at " << points[i];
}

// A word left queued ends the quiet: the model asks for its next step again,
// and an access that asks the clock for a rescan brings a service point set
// from a late answer back to the next charge.
TEST_F(SourceGpuModelTest, AQueuedWordEndsTheLateService) {
    settle_probe();
    source_gpu_rig_full_clip();
    source_gpu_rig_advance_to(1000);
    ASSERT_GT(source_gpu_runtime_cycles_to_service(), source_gpu_runtime_cycles_to_event());
    source_gpu_rig_advance_to(1001);
    EXPECT_EQ(g_psx_service_point_lazy, 1u);
    EXPECT_GT(psx_next_service_cycle, 1001u + 128u);
    source_gpu_rig_gp0({kFill});
    psx_devices_rescan_needed();
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(source_gpu_runtime_cycles_to_service(), source_gpu_runtime_cycles_to_event());
    EXPECT_EQ(g_psx_service_point_lazy, 0u);
}

}  // namespace
