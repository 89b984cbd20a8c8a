/*
 * Checks the widescreen cull evaluators, which replace a game's own screen-bound compares and
 * branches so that objects inside the widened margin are kept. Three levels are covered: bare
 * evaluators that get their values passed in, site evaluators that look up a record by pc and
 * instruction word, and a detector that scans guest code around a BLTZ. Results depend on global
 * modes, tables and switches, so a test has to set these before the call it checks. The NCLIP
 * branch override and the short memory of projected positions follow, driven by the fakes and the
 * frame counter.
 */
#include <gtest/gtest.h>

#include <climits>

#include "runtime/gpu/widescreen/ws_sites_support.h"

extern "C" uint32_t g_dirty_ram_code_gen;

namespace {

constexpr int64_t kPlain = INT64_MIN;

// One evaluator call and its expected result at the 16:9 margin of 53 and
// with no margin (kPlain: the widened value is also the plain one).
struct Case {
    const char* what;
    // A captureless lambda, so the evaluator runs when the row is visited and reads the mode in
    // force then. That lets one table serve several modes.
    int64_t (*eval)();
    int64_t widened, plain;
};

// Some rows come in pairs around an edge: 373 fails against 320 + 53 and 372 passes. Halfword
// arguments are signed, so 0xFFF6 is -10, which a plain unsigned compare sees as 65526 and
// rejects. The band row reaches out four margins, to -212, so -100 is kept and 0xFF00 (-256) is
// not. Clip edges move on an exact 0 or 320, while 319 stays. In the sxy row bit 15 of the low
// half is cleared, so a sign test no longer sees x -20 as negative. The last row would overflow
// and must saturate.
const Case kCases[] = {
    {"slti 373 < 320 + 53", [] { return (int64_t)psx_ws_cull_slti(373, 320); }, 0, 0},
    {"slti 372 < 320 + 53", [] { return (int64_t)psx_ws_cull_slti(372, 320); }, 1, 0},
    {"bltz -53", [] { return (int64_t)psx_ws_cull_bltz(-53); }, 0, 1},
    {"bltz -54", [] { return (int64_t)psx_ws_cull_bltz(-54); }, 1, 1},
    {"bgez -53", [] { return (int64_t)psx_ws_cull_bgez(-53); }, 1, 0},
    {"slti lower -61 < -8 - 53", [] { return (int64_t)psx_ws_cull_slti_lower(-61, 0xFFF8); }, 0, 1},
    {"bltz hi: x -53 in the high half", [] { return (int64_t)psx_ws_cull_bltz_hi(-53 * 65536); }, 0, 1},
    {"sltiu of a negative low half", [] { return (int64_t)psx_ws_cull_sltiu(0xFFF6u, 320); }, 1, 0},
    {"sltiu past the right edge", [] { return (int64_t)psx_ws_cull_sltiu(373, 320); }, 0, 0},
    {"vxrange -10 within 256", [] { return (int64_t)psx_ws_cull_vxrange(0xFFF6u, 256); }, 1, 0},
    {"sltu band -100", [] { return (int64_t)psx_ws_cull_sltu_band(0xFF9Cu, 320); }, 1, 0},
    {"sltu band below -4M", [] { return (int64_t)psx_ws_cull_sltu_band(0xFF00u, 320); }, 0, 0},
    {"masked reject", [] { return (int64_t)psx_ws_masked_reject(0x10, 0x01); }, 0, 1},
    {"keep result", [] { return (int64_t)psx_ws_cull_keep_result(0, 1); }, 1, 0},
    {"screen x bound 0", [] { return (int64_t)psx_ws_screen_x_bound(0); }, 0, 0},
    {"screen x bound 5", [] { return (int64_t)psx_ws_screen_x_bound(5); }, 58, 5},
    {"screen x bound -5", [] { return (int64_t)psx_ws_screen_x_bound(-5); }, -58, -5},
    {"clip edge 319", [] { return (int64_t)psx_ws_clip_edge_x(319, 320); }, 319, 319},
    {"clip edge 0", [] { return (int64_t)psx_ws_clip_edge_x(0, 320); }, -53, 0},
    {"clip edge 320", [] { return (int64_t)psx_ws_clip_edge_x(320, 320); }, 373, 320},
    {"lui hi -64", [] { return (int64_t)(int32_t)psx_ws_cull_lui_hi(0xFFC0); }, -117 * 65536, -64 * 65536},
    {"lui hi 0", [] { return (int64_t)psx_ws_cull_lui_hi(0); }, 0, 0},
    {"sxy and: x -20 kept", [] { return (int64_t)psx_ws_cull_sxy_and(0xFFFFFFFFu, 0x0010FFECu); }, 0x107FECu,
     0x10FFECu},
    {"depth -10 x 48 / 36", [] { return (int64_t)psx_ws_depth_bound(-10); }, -13, -10},
    {"depth 10 x 48 / 36", [] { return (int64_t)psx_ws_depth_bound(10); }, 13, 10},
    {"xclip", [] { return (int64_t)psx_ws_xclip_bound(100); }, INT32_MAX, 100},
    {"plane nx 300 x 36 / 48", [] { return (int64_t)psx_ws_plane_nx(300); }, 225, 300},
    {"player bound 100 x 426 / 320", [] { return (int64_t)psx_ws_player_x_bound(100); }, 133, 100},
    {"scale 100 x 213 / 160", [] { return (int64_t)psx_ws_cull_scale(100, 160); }, 133, 100},
    {"scale with no half extent", [] { return (int64_t)psx_ws_cull_scale(100, 0); }, 100, 100},
    {"scale clamps", [] { return (int64_t)psx_ws_cull_scale(INT32_MAX, 1); }, INT32_MAX, INT32_MAX},
};

class WsCullTest : public WsSitesTest {};

}  // namespace

TEST_F(WsCullTest, EvaluatorsWidenBySixteenNineMarginAndArePlainWithout) {
    squeeze_16_9();
    // The widened column is worked out for a margin of 53, (160 + 1) / 3 for a half width of 160,
    // so the table means nothing if this fails.
    ASSERT_EQ(psx_ws_x_margin(), 53);
    ASSERT_EQ(psx_ws_x_margin_320(), 53);
    for (const Case& c : kCases) EXPECT_EQ(c.eval(), c.widened) << c.what;

    // Outside the netplay local view every evaluator is plain.
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    for (const Case& c : kCases) EXPECT_EQ(c.eval(), c.plain == kPlain ? c.widened : c.plain) << c.what;
    // The view-only switch stays on here; entering the local view scope is enough to bring the
    // margin back.
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);

    // The scope is still entered, so the plain results now come from the mode alone.
    gpu_ws_configure(4, 3, 0, 0, 0);
    for (const Case& c : kCases) EXPECT_EQ(c.eval(), c.plain) << "mode 0: " << c.what;
}

TEST_F(WsCullTest, MarginRules) {
    squeeze_16_9();
    gpu_ws_set_cull_guard_pixels(8);
    EXPECT_EQ(psx_ws_x_margin(), 61);
    // The override replaces the computed margin and leaves out the cull guard of 8 that is still
    // set. The activation margin adds its own guard on top: 10 + 4 = 14.
    gpu_ws_set_margin_override(10);
    gpu_ws_set_activation_guard_pixels(4);
    EXPECT_EQ(psx_ws_x_margin(), 10) << "the guard is not added to an override";
    EXPECT_EQ(psx_ws_activation_margin(), 14);
    // -1 ends the override. The guard goes back to 0 as well, so the next margins are the bare
    // computed ones.
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);

    // A 256-wide display: H 128, M = (128 + 1) / 3 = 43, M320 = (43 x 160 + 64) / 128.
    show_display(0);
    EXPECT_EQ(psx_ws_x_margin(), 43);
    // Adding 64, half the divisor, rounds to nearest: 43 x 160 / 128 is 53.75 and gives 54.
    EXPECT_EQ(psx_ws_x_margin_320(), (43 * 160 + 64) / 128);

    // A native-4:3 scene (predicate) gives no margin in squeeze mode.
    gpu_ws_set_native_scene_predicate([] { return 1; });
    EXPECT_EQ(psx_ws_x_margin(), 0);
    // The predicate has to go before the next steps, which expect a margin again.
    gpu_ws_set_native_scene_predicate(nullptr);

    // Native wide: the side offset, doubled while a view anchor is set.
    show_display(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_manual_view_anchor(1, 0);
    EXPECT_EQ(psx_ws_x_margin(), 106);
}

TEST_F(WsCullTest, SiteEvaluatorsUseTheirRecords) {
    const uint32_t pc = 0x80012000u;
    // The words are sltu $2, $4, $5, slt $2, $4, $5 and bne $2, $0.
    const uint32_t sltu = 0x0085102Bu, slt = 0x0085102Au, bne = 0x14400003u;
    const uint32_t pcs[] = {pc}, sltu_w[] = {sltu}, slt_w[] = {slt}, bne_w[] = {bne}, masks[] = {0x0Fu};
    const uint32_t rt[] = {1};
    const int32_t half[] = {160};
    // The three tables share one pc and differ in the stored word, so a lookup must match both to
    // find its record.
    gpu_ws_set_packed_x_sites(pcs, sltu_w, 1);
    gpu_ws_set_cull_scale_sites(pcs, slt_w, rt, half, 1);
    gpu_ws_set_masked_reject_sites(pcs, bne_w, masks, 1);
    squeeze_16_9();

    // 9 is no compare result, so an evaluator that returns true without writing out is noticed.
    uint32_t out = 9;
    // Packed x: screen x -10 in the high half against a 320 bound.
    EXPECT_TRUE(psx_ws_cull_packed_x_site(pc, sltu, 0xFFF60000u, 320u << 16, &out));
    EXPECT_EQ(out, 1u);
    EXPECT_TRUE(psx_ws_cull_packed_x_site(pc, sltu, 0xFFF60001u, 320u << 16, &out));
    EXPECT_EQ(out, 0u) << "low bits set: the plain unsigned compare";
    // A zero bound is not widened: x 5 would lie inside 0 + 53, yet the result is 0.
    EXPECT_TRUE(psx_ws_cull_packed_x_site(pc, sltu, 5u << 16, 0, &out));
    EXPECT_EQ(out, 0u);
    EXPECT_FALSE(psx_ws_cull_packed_x_site(pc, slt, 0, 1, &out));

    // Scale: rt 100 becomes 133 for the signed compare.
    EXPECT_TRUE(psx_ws_cull_scale_site(pc, slt, 120, 100, &out));
    EXPECT_EQ(out, 1u);
    // As an unsigned number -200 would be far above 133 and give 0.
    EXPECT_TRUE(psx_ws_cull_scale_site(pc, slt, static_cast<uint32_t>(-200), 100, &out));
    EXPECT_EQ(out, 1u) << "SLT compares signed";
    EXPECT_FALSE(psx_ws_cull_scale_site(pc, sltu, 1, 2, &out));

    // The mask decides, not the passed branch decision: 0x30 & 0x0F is 0, so the 1 becomes 0, and
    // 0x31 leaves bit 0 set, so the 0 becomes 1.
    EXPECT_EQ(psx_ws_masked_reject_site(pc, bne, 0x30, 1), 0);
    EXPECT_EQ(psx_ws_masked_reject_site(pc, bne, 0x31, 0), 1);
    // With another word at the same pc, or in mode 0 below, the record does not apply and the
    // passed 1 comes back.
    EXPECT_EQ(psx_ws_masked_reject_site(pc, bne + 1, 0x30, 1), 1);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_masked_reject_site(pc, bne, 0x30, 1), 1);
}

// Guest code of a cull function: BLTZ with the screen-width compare in its
// delay slot, and a second compare against the height.
class WsBltzTest : public WsCullTest {
  protected:
    // The KSEG0 address of physical 0x1000, where SetUp writes the code.
    static constexpr uint32_t kPc = 0x80001000u;
    static constexpr uint32_t kBltz = 0x04400005u;  // bltz $2
    void SetUp() override {
        WsCullTest::SetUp();
        // Decisions are cached by pc, and the tests of this fixture share kPc, so a new generation
        // keeps an earlier test's verdict from being reused.
        ++g_dirty_ram_code_gen;
        const uint32_t w[] = {320}, h[] = {240};
        gpu_ws_set_cull_imms(w, 1, h, 1);
        gpu_ws_set_auto_hooks(1, 0);
        guest_write_word(0x1000, kBltz);
        guest_write_word(0x1004, 0x28410140u);  // slti $1, $2, 320
        // Sixteen words after the branch, so the height compare is found by looking through the
        // surrounding code and not just next to the BLTZ.
        guest_write_word(0x1040, 0x286100F0u);  // slti $1, $3, 240
        squeeze_16_9();
    }
};

TEST_F(WsBltzTest, WidthAndHeightMakeAnAutomaticSite) {
    // -10 is negative, so the plain branch would be taken; it lies inside the 53-pixel margin, and
    // the site answers 0. -54 is one pixel past the margin.
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-10)), 0);
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-54)), 1);
    // No new generation is started, so the switch must also take effect on a site that is already
    // decided.
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-10)), 1) << "detector off";
}

TEST_F(WsBltzTest, OnlyTheWidthIsNotASite) {
    // Replaces the height compare with a NOP. A lone compare with 320 is not enough evidence of a
    // screen cull.
    guest_write_word(0x1040, 0);
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-10)), 1);
}

TEST_F(WsBltzTest, CachedDecisionHoldsUntilGenerationOrWordChanges) {
    // The counter is global and may already have counted other scans, so the checks are relative
    // to this value.
    const uint64_t scans = gpu_ws_auto_cull_scans();
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-10)), 0);
    guest_write_word(0x1040, 0);  // the verdict is not asked again
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-10)), 0);
    EXPECT_EQ(gpu_ws_auto_cull_scans(), scans + 1);

    // The new generation forces a scan that no longer finds the height compare, so the plain
    // decision returns.
    ++g_dirty_ram_code_gen;
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-10)), 1);
    EXPECT_EQ(gpu_ws_auto_cull_scans(), scans + 2);

    guest_write_word(0x1040, 0x286100F0u);
    // The generation stays the same here; the changed word at pc is what forces the third scan.
    guest_write_word(0x1000, 0x04600005u);  // bltz $3: the word at pc changed
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, 0x04600005u, static_cast<uint32_t>(-10)), 0);
    EXPECT_EQ(gpu_ws_auto_cull_scans(), scans + 3);
}

TEST_F(WsBltzTest, ConfiguredFamiliesComeFirstAndKeepSitesHold) {
    const uint32_t site[] = {kPc};
    // With the detector off, a 0 below can come only from the configured lists.
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_cull_screen_x_sites(site, 1);
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-53 * 65536)), 0) << "high-half x";
    // x -100 is outside the 53-pixel margin, so the screen-x family cannot explain this 0; the
    // keep site holds the object at any distance tested here.
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, site, 1);
    EXPECT_EQ(dirty_ram_bltz_taken(kPc, kBltz, static_cast<uint32_t>(-100 * 65536)), 0) << "keep site";
}

TEST(WsBltzScan, ShapesOfTheBltzAtTest) {
    const uint32_t w[] = {320}, h[] = {240};
    gpu_ws_set_cull_imms(w, 1, h, 1);
    // The pattern is a sum of two registers tested below 0 and the difference of the same two
    // compared with the width.
    const uint32_t addu = 0x00851021u;  // addu $2, $4, $5
    const uint32_t subu = 0x00851823u;  // subu $3, $4, $5
    const uint32_t bltz = 0x04400005u, slti_w = 0x28610140u, nop = 0;
    const uint32_t with_sub[] = {addu, bltz, nop, subu, nop, slti_w};
    EXPECT_EQ(psx_ws_cull_bltz_at(with_sub, 6, 1), 1);
    // The SUBU is five words after the BLTZ here and two in with_sub; the search reaches the near
    // one and not the far one.
    const uint32_t sub_far[] = {addu, bltz, nop, nop, nop, nop, subu, slti_w};
    EXPECT_EQ(psx_ws_cull_bltz_at(sub_far, 8, 1), 0);
    // This ADDU writes $3, so the $2 tested by the BLTZ is not its sum.
    const uint32_t other_dest[] = {0x00851821u, bltz, subu, slti_w};
    EXPECT_EQ(psx_ws_cull_bltz_at(other_dest, 4, 1), 0);
    EXPECT_EQ(psx_ws_cull_bltz_at(with_sub, 6, 0), 0) << "not a BLTZ";
    // Index 6 equals the word count and must give 0 instead of a read past the array.
    EXPECT_EQ(psx_ws_cull_bltz_at(with_sub, 6, 6), 0);
    const uint32_t both[] = {slti_w, 0x286100F0u};
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 2), 1);
    // A count of 1 hides the height compare, and both compares are required.
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 1), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 0), 0);
    const uint32_t none[] = {0xFFFFFFFFu};
    // The lists are global and this plain TEST has no fixture teardown, so 320 and 240 are taken
    // out by hand.
    gpu_ws_set_cull_imms(none, 1, none, 1);
}

TEST_F(WsCullTest, PreciseNclipOverride) {
    // The word is blez $2. The last two arguments of psx_ws_nclip_branch are the game's NCLIP
    // value and its branch decision.
    const uint32_t pc = 0x80013000u, blez = 0x18400004u;
    const uint32_t pcs[] = {pc}, words[] = {blez};
    psx_mod_set_native_wide_nclip_sites(pcs, words, 1);
    gpu_ws_set_precise_nclip(1);
    squeeze_16_9();

    // No precise value: the game's decision, nothing counted.
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez, 0, 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);

    // The game's 0 is a visible face at native-wide precision.
    g_fakes.nclip_signs[0] = 5;
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez, 0, 1), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez + 1, 0, 1), 1) << "another word";

    gpu_ws_set_precise_nclip(0);
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez, 0, 1), 1);

    // Zero sites rescue a face computed as exactly 0.
    const uint32_t zero_pcs[] = {0x80013100u};
    psx_mod_set_native_wide_nclip_zero_sites(zero_pcs, words, 1);
    gpu_ws_set_precise_nclip(1);
    g_fakes.nclip_zero_positive = 1;
    // A zero site looks at the game's value first: 3 leaves the decision alone, 0 lets the precise
    // sign decide.
    EXPECT_EQ(psx_ws_nclip_branch(zero_pcs[0], blez, 3, 1), 1) << "not 0: the game's decision";
    EXPECT_EQ(psx_ws_nclip_branch(zero_pcs[0], blez, 0, 1), 0);
    psx_mod_set_native_wide_nclip_sites(pcs, words, 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u) << "storing the sites resets the count";
}

TEST_F(WsCullTest, ProjectedPositionsAreRecentForEightFrames) {
    squeeze_16_9();
    gpu_ws_note_gte_sxy(-20, 30);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 30), 0) << "tracking off";
    gpu_ws_set_gte_sxy_tracking(1);
    gpu_ws_note_gte_sxy(-20, 30);
    // The limit is inclusive: a position is still found 8 frames after it was noted and gone after
    // 9.
    s_frame_count += 8;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 30), 1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-21, 30), 0);
    s_frame_count += 1;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 30), 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_note_gte_sxy(5, 5);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(5, 5), 0) << "no squeeze ratio";
    gpu_ws_set_gte_sxy_tracking(0);
}
