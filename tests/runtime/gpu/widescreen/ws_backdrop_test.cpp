/*
 * Checks how a game's 2D background is recognised and widened once the picture is wider than the
 * 320-pixel display. The tests cover coordinate mapping and value adjustment, tags on packets in
 * guest memory, the draw phase before 3D starts, a coverage grid built from drawn rectangles, and
 * the debug ring and selector. Packet tests write a primitive to guest memory, execute it from
 * there and then ask whether it counted as backdrop. Results depend on process-wide settings, the
 * frame counter and remembered verdicts, so the fixture resets the backdrop state before and after
 * a test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_sites_support.h"

// One-shot flag: while it is 1, the next psx_ws_backdrop_value call adds no ring entry, and that
// call sets it back to 0.
extern "C" int g_ws_bd_from_interp;

namespace {

// Native wide at 16:9 on the 320-wide display shown from x 0: offset 53.
class WsBackdropTest : public WsSitesTest {
  protected:
    void SetUp() override {
        WsSitesTest::SetUp();
        widen(16, 9, 2);
        open_draw_area();
        gpu_ws_backdrop_reset();
    }
    void TearDown() override {
        gpu_ws_set_adaptive_backdrop_preload(0);
        gpu_ws_set_nw_phase_backdrop(0);
        gpu_ws_set_nw_backdrop(0);
        gpu_ws_backdrop_reset();
        WsSitesTest::TearDown();
    }
    // The query takes no argument and answers for the state the last executed packet left behind,
    // so the packet must run first. The packet is rewritten on each call, which lets a test change
    // its contents at an address that is already tagged.
    static int in_backdrop_after(uint32_t header, std::initializer_list<uint32_t> words) {
        const uint32_t source = put_packet(header, words);
        run_from(source, words);
        return psx_ws_prim_in_backdrop();
    }
};

}  // namespace

TEST_F(WsBackdropTest, BackdropXMapsTheDisplayOntoTheWidePicture) {
    // The 320 columns spread over 320 + 2 x 53 = 426, so the edges move out by 53 while the
    // centre, 160, stays put.
    EXPECT_EQ(psx_ws_backdrop_x(0), -53);
    EXPECT_EQ(psx_ws_backdrop_x(320), 373);
    EXPECT_EQ(psx_ws_backdrop_x(160), 160);
    gpu_ws_configure(16, 9, 0, 0, 1);  // squeeze: about the centre by 3/4
    // 160 + (0 - 160) x 3/4 = 40.
    EXPECT_EQ(psx_ws_backdrop_x(0), 40);
    gpu_ws_configure(4, 3, 0, 0, 0);
    // Only the low 16 bits count and they are signed, so 0xFFF0 is -16; at 4:3 the value passes
    // through unchanged.
    EXPECT_EQ(psx_ws_backdrop_x(0xFFF0), -16);
}

// The debug ring's write counter; the ring lives for the whole process, so
// tests count the entries they add.
unsigned ring_seq() {
    // The counter stands at the front of the text, so it can be read even if the entries do not
    // all fit in the buffer.
    char json[4096];
    psx_ws_backdrop_ring_json(json, sizeof json);
    unsigned seq = 0;
    std::sscanf(json, "\"seq\":%u,", &seq);
    return seq;
}

TEST_F(WsBackdropTest, AdaptiveValueMovesByTheMarginShareOfTheExtent) {
    const unsigned seq = ring_seq();
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_set_adaptive_backdrop_preload(1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    // The second argument picks the direction, 1 up and 0 down, and the size of the extent sets
    // the share: 53 x 320 / 320 = 53 in full, whatever the sign of the extent.
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 320), 153);
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, -320), 47);
    // 53 x 100 / 320 = 16.6, rounded to 17.
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 100), 117);
    EXPECT_EQ(psx_ws_backdrop_value(10, 0, 320), 0) << "clamped at 0";
    // With margin -1 the upward limit becomes the largest signed 16-bit value, whatever the
    // extent.
    gpu_ws_set_backdrop_margin(-1);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 100), 32767);
    // A fixed margin is applied whole, not scaled by the extent: 100 - 5 = 95, where a share of
    // 100 / 320 would give 98.
    gpu_ws_set_backdrop_margin(5);
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, 100), 95);

    EXPECT_EQ(ring_seq(), seq + 6);
    g_ws_bd_from_interp = 1;
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, 100), 95);
    EXPECT_EQ(g_ws_bd_from_interp, 0);
    EXPECT_EQ(ring_seq(), seq + 6) << "the interpreter records its own entry";

    // Margin 5 is still set here, so the unchanged 100 shows that the hook switch overrides it.
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 100), 100) << "hooks off";
}

TEST_F(WsBackdropTest, RingJsonStaysInsideAnyBuffer) {
    for (int i = 0; i < 20; ++i)
        psx_ws_backdrop_ring_note(7, 0x80010000u, 2, 100, i, i + 1, 3, 0x80020000u, 4, -5);
    char full[16384];
    const int whole = psx_ws_backdrop_ring_json(full, sizeof full);
    ASSERT_GT(whole, 300);
    EXPECT_EQ(full[whole - 1], ']');
    const std::string text(full);
    // What remains when not even one entry fits: the text up to the opening bracket, then the
    // closing one. Output is cut at whole entries, so a short buffer still gets a closed list.
    const std::string header_only = text.substr(0, text.find('[') + 1) + "]";
    for (int size = 1; size <= 300; ++size) {
        // The 16 extra bytes hold a known character, so a write beyond the stated size shows up at
        // index size.
        std::string buf(static_cast<size_t>(size) + 16, '#');
        const int n = psx_ws_backdrop_ring_json(buf.data(), size);
        ASSERT_LT(n, size) << size;
        ASSERT_EQ(buf[static_cast<size_t>(n)], '\0') << size;
        ASSERT_EQ(buf[static_cast<size_t>(size)], '#') << "wrote past the buffer at " << size;
        // The exact text is checked only for sizes 33 to 199; outside that range the test asks
        // just for termination and no overrun.
        if (size < 200 && size > 32) {
            EXPECT_EQ(std::string(buf.c_str()), header_only) << size;
        }
    }
}

TEST_F(WsBackdropTest, BackgroundTagsHitGoStaleAndCatchReuse) {
    const std::initializer_list<uint32_t> tri = {0x24808080u, vertex(10, 10), 0, vertex(40, 10),
                                                 0,           vertex(10, 40), 0};
    put_packet(0x5000, tri);
    // The tag uses the 0x80000000 mirror of the address and the packet runs from the plain one;
    // both must lead to the same tag.
    gpu_ws_tag_background_prim(0x80005000u);
    EXPECT_EQ(in_backdrop_after(0x5000, tri), 1);
    // Three frames without a new tag make the first one stale.
    s_frame_count += 3;
    put_packet(0x5080, tri);
    gpu_ws_tag_background_prim(0x80005080u);  // a fresh tag elsewhere keeps lookups on
    EXPECT_EQ(in_backdrop_after(0x5000, tri), 0);
    gpu_ws_tag_background_prim(0x80005000u);
    // Only the first vertex differs, x 12 instead of 10. The tag is fresh and the address matches,
    // so the refusal must come from comparing contents: guest memory reused for another primitive
    // must not inherit the tag.
    const std::initializer_list<uint32_t> moved = {0x24808080u, vertex(12, 10), 0, vertex(40, 10),
                                                   0,           vertex(10, 40), 0};
    EXPECT_EQ(in_backdrop_after(0x5000, moved), 0);
    WsTagStats st{};
    gpu_ws_get_background_tag_stats(&st);
    EXPECT_EQ(st.hit, 1u);
    EXPECT_EQ(st.stale, 1u);
    EXPECT_EQ(st.guard_mismatch, 1u);

    // Command 0x26 is 0x24 with the semi-transparency bit set; such a packet is refused when it is
    // tagged, not when it is drawn.
    put_packet(0x5100, {0x26808080u, vertex(0, 0), 0, vertex(8, 0), 0, vertex(0, 8), 0});
    gpu_ws_tag_background_prim(0x80005100u);  // semi-transparent
    gpu_ws_get_background_tag_stats(&st);
    EXPECT_EQ(st.tag_rejected, 1u);
}

TEST_F(WsBackdropTest, PhaseBackdropEndsAtTheFirstGouraudPolygon) {
    gpu_ws_set_nw_phase_backdrop(1);
    // A new frame opens the phase again, so the result does not depend on what was drawn before.
    ++s_frame_count;
    EXPECT_EQ(in_backdrop_after(0x5200, {0x20808080u, vertex(0, 0), vertex(8, 0), vertex(0, 8)}), 1);
    EXPECT_EQ(in_backdrop_after(0x5210, {0x65808080u, vertex(0, 0), 0, (8u << 16) | 8u}), 1);
    // The shaded triangle is run only for its effect on what follows; its own answer is not
    // checked.
    in_backdrop_after(0x5220, {0x30808080u, vertex(0, 0), 0x808080u, vertex(8, 0), 0x808080u, vertex(0, 8)});
    EXPECT_EQ(in_backdrop_after(0x5240, {0x20808080u, vertex(0, 0), vertex(8, 0), vertex(0, 8)}), 0);
    ++s_frame_count;
    EXPECT_EQ(in_backdrop_after(0x5240, {0x20808080u, vertex(0, 0), vertex(8, 0), vertex(0, 8)}), 1);
}

// The edges at 0 and 320 move to -53 and 373. The second quad is just as wide but only 63 tall,
// one short of the 64 needed, and keeps its coordinates.
TEST_F(WsBackdropTest, FullWidthQuadStretchesOverTheMargins) {
    gpu_ws_set_nw_backdrop(1);
    int xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 100, 100};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[0], -53);
    EXPECT_EQ(xs[1], 373);
    int short_xs[4] = {0, 320, 0, 320}, short_ys[4] = {0, 0, 63, 63};
    ws_nw_backdrop_stretch_quad(short_xs, short_ys);
    EXPECT_EQ(short_xs[0], 0) << "less than 64 tall";
}

// 320 x 240 display, offset 53: columns from -53, centre columns 7..46, 30
// bands of 8 rows.
TEST_F(WsBackdropTest, CoverageGridVerdicts) {
    ws_bdx_begin(100, 320, 240, 53);
    ws_bdx_mark(0, 0, 320, 208);
    // The centre has 30 x 40 = 1200 cells. 26 full bands give 1040 and 28 more columns make 1068,
    // exactly 89 %, which is not enough to count as tiled.
    ws_bdx_mark(0, 208, 224, 8);  // 26 bands + 28 columns: 89 %
    ws_bdx_evaluate();
    const WsBackdropGrid* g = gpu_ws_backdrop_grid();
    EXPECT_EQ(g->centre_pct, 89u);
    EXPECT_EQ(g->tiled, 0u);
    EXPECT_EQ(g->positives, 0u);

    // Confirmation needs two tiled frames close together: 110 and 117 are 7 apart and do not
    // confirm, 117 and 123 are 6 apart and do.
    const uint32_t frames[] = {110, 117, 123};
    for (uint32_t f : frames) {
        ws_bdx_begin(f, 320, 240, 53);
        ws_bdx_mark(0, 0, 320, 240);
        ws_bdx_evaluate();
        EXPECT_EQ(g->tiled, 1u);
        EXPECT_EQ(g->needs_backdrop, 1u);
        EXPECT_EQ(g->confirmed, f == 123 ? 1u : 0u) << f;
    }
    // The rectangle runs from -60 to 380 and so covers the whole wide picture, -53 to 373. The
    // frame needs no added backdrop, since its sides are already drawn.
    ws_bdx_begin(130, 320, 240, 53);
    ws_bdx_mark(-60, 0, 440, 240);
    ws_bdx_evaluate();
    EXPECT_EQ(g->needs_backdrop, 0u) << "a background that already fills the sides";
    EXPECT_EQ(g->left_pct, 100u);
}

// A confirmed tiled background vetoes the overhang evidence unless the
// projected world is also large.
TEST_F(WsBackdropTest, ConfirmedBackdropVetoesOverhangEvidence) {
    gpu_ws_set_full_2d(0);
    const uint32_t playing[] = {7};
    guest_write_word(0x6000, 7);
    // Memory holds 7, the one listed value, so the gate reports gameplay and the verdict is left
    // to the drawing evidence.
    gpu_ws_set_gameplay_state_gate(0x80006000u, playing, 1);
    for (int f = 0; f < 2; ++f) {
        ++s_frame_count;
        // The range starts at -100, well beyond the left edge of the wide picture at -53.
        for (int i = 0; i < 5; ++i) gpu_ws_note_polygon_x_range(-100, 50);
    }
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "overhang: a 3D world";

    // The tiled frames must be recent against the live counter, so they are numbered as the
    // previous and the current frame. Two adjacent ones are enough to confirm.
    const uint32_t f = static_cast<uint32_t>(s_frame_count);
    for (uint32_t frame : {f - 1, f}) {
        ws_bdx_begin(frame, 320, 240, 53);
        ws_bdx_mark(0, 0, 320, 240);
        ws_bdx_evaluate();
    }
    ASSERT_EQ(gpu_ws_backdrop_grid()->confirmed, 1u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the backdrop is the overhang";
    WsDebugRecord d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop_veto, 1);
    // This fixture's own TearDown does not touch the gate, so the test clears it.
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
}

TEST_F(WsBackdropTest, DebugSelectorPicksPacketsAndCountsThem) {
    const std::initializer_list<uint32_t> flat = {0x20808080u, vertex(0, 0), vertex(8, 0), vertex(0, 8)};
    const std::initializer_list<uint32_t> textured = {0x65808080u, vertex(0, 0), 0, (8u << 16) | 8u};
    struct Row {
        uint32_t mode, lo, hi;
        int flat, textured;
    } rows[] = {
        {7, 0, 0, 1, 1},           {8, 0, 0, 1, 0},
        {5, 0, 0, 0, 1},           {1, 0x5300, 0x5304, 1, 0},  // source range holds the flat packet only
        {1, 0x5304, 0x5300, 0, 0},                             // an empty range
    };
    for (const Row& r : rows) {
        g_dbg_mode = r.mode;
        g_dbg_lo = r.lo;
        g_dbg_hi = r.hi;
        // The first snapshot closes the count left by the previous row; the one after the two
        // packets publishes this row's matches in g_dbg_match_n.
        psx_ws_dbg_gate_frame_snapshot();
        EXPECT_EQ(in_backdrop_after(0x52FC, flat), r.flat) << r.mode;
        EXPECT_EQ(in_backdrop_after(0x5400, textured), r.textured) << r.mode;
        psx_ws_dbg_gate_frame_snapshot();
        // GP0 execution asks too, so only whether anything matched is fixed.
        EXPECT_EQ(g_dbg_match_n > 0, r.flat + r.textured > 0) << r.mode;
    }
    g_dbg_mode = 0;
}
