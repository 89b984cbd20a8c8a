/*
 * Checks the registry of guest code addresses at which the engine alters culling and clipping.
 * Tests load lists through the gpu_ws_set and psx_mod_set calls and then ask the psx_ws predicates
 * about single addresses, with the instruction word where a site records one. Between them they
 * fix how lists are capped, how duplicates and segment aliases fold, what a null list leaves
 * alone, and which malformed lists stop the process. The fixture empties the registry around each
 * test, so a test sees just the sites it loads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/widescreen/ws_sites_support.h"

namespace {

// Addresses one instruction word apart: ascending(0x80010000, 300) runs from 0x80010000 to
// 0x800104AC.
std::vector<uint32_t> ascending(uint32_t first, int n) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(first + 4u * static_cast<uint32_t>(i));
    return v;
}

}  // namespace

TEST_F(WsSitesTest, LongSortedListIsCutAtTheCapWithOneMessage) {
    const std::vector<uint32_t> sites = ascending(0x80010000u, 300);
    ::testing::internal::CaptureStderr();
    // The captured text is compared as a whole, so a message for each dropped site, or a repeated
    // one, would fail the test.
    gpu_ws_set_cull_screen_x_sites(sites.data(), 300);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256; sites past the cap "
              "stay vanilla in interpreted code\n");
    EXPECT_EQ(gpu_ws_site_count("screen_x_sites"), 256);
    // The first 256 sites are the ones kept: 0x800103FC at index 255 is still found, 0x80010400 at
    // index 256 is not.
    EXPECT_TRUE(psx_ws_is_cull_screen_x_site(sites[255]));
    EXPECT_FALSE(psx_ws_is_cull_screen_x_site(sites[256]));
}

TEST_F(WsSitesTest, DuplicatesFoldAndSegmentAliasesMatch) {
    // The first three entries name the same physical word, 0x12340, through the cached, user and
    // uncached segments, so four entries count as two sites.
    const uint32_t sites[] = {0x80012340u, 0x00012340u, 0xA0012340u, 0x80010000u};
    gpu_ws_set_branch_cull_sites(sites, 4, nullptr, 0, nullptr, 0);
    EXPECT_EQ(gpu_ws_site_count("bltz_sites"), 2);
    for (uint32_t alias : {0x00012340u, 0x80012340u, 0xA0012340u})
        EXPECT_TRUE(psx_ws_is_cull_bltz_site(alias)) << std::hex << alias;
    EXPECT_FALSE(psx_ws_is_cull_bltz_site(0x80012344u));
    // The same call gave the BGEZ list as empty; a site in the BLTZ list must not answer for it.
    EXPECT_FALSE(psx_ws_is_cull_bgez_site(0x80012340u));
}

TEST_F(WsSitesTest, BiasLowerSitesGivenDescendingAreAllFound) {
    // Callers need not sort their lists: the lookup has to find each entry although these run
    // downwards.
    const uint32_t sites[] = {0x80030000u, 0x80020000u, 0x80010000u, 0x80000100u};
    gpu_ws_set_bias_lower_cull_sites(sites, 4);
    for (uint32_t s : sites) EXPECT_TRUE(psx_ws_is_cull_bias_lower_site(s)) << std::hex << s;
    // The bias and bias-lower lists are separate, so a site in one is unknown to the other.
    EXPECT_FALSE(psx_ws_is_cull_bias_site(sites[0]));
}

TEST_F(WsSitesTest, RecordSitesMatchOnlyWithTheirInstructionWord) {
    const uint32_t pcs[] = {0x80011000u};
    const uint32_t words[] = {0x2841013Fu};
    const int32_t results[] = {1};
    gpu_ws_set_cull_keep_sites(pcs, words, results, 1);
    squeeze_16_9();
    // A value no case produces, so an unchanged 7 shows that a refused lookup leaves the output
    // alone.
    uint32_t out = 7;
    EXPECT_FALSE(psx_ws_cull_keep_site(0x80011000u, 0x28410140u, 0, &out));
    EXPECT_EQ(out, 7u);
    // The address matches through its uncached alias, but the instruction word has to be equal bit
    // for bit. The recorded result 1 replaces the game's own 0.
    EXPECT_TRUE(psx_ws_cull_keep_site(0xA0011000u, 0x2841013Fu, 0, &out));
    EXPECT_EQ(out, 1u);
    gpu_ws_configure(4, 3, 0, 0, 0);
    // The site is still recognised at 4:3, so the call returns true, but it hands back the third
    // argument, 0, instead of the recorded 1.
    EXPECT_TRUE(psx_ws_cull_keep_site(0x80011000u, 0x2841013Fu, 0, &out));
    EXPECT_EQ(out, 0u) << "no margin: the game's own result";
}

TEST_F(WsSitesTest, SxyEntriesKeepOnlyTrianglesAndQuadsUpToSixtyFour) {
    // Each entry owns four consecutive slots in folds, expected and regs, used or not: entry i
    // starts at i * 4, hence 280 values for 70 entries. The consumer arrays hold one value per
    // entry.
    std::vector<uint32_t> kinds(70, 3), folds(280), expected(280), regs(280), consumers(70),
        consumer_words(70);
    // Entry 5 has an unsupported kind and entry 6 is a quad. Both lie within the first 64, so the
    // dropped one costs a place: 64 - 1 = 63.
    kinds[5] = 2;
    kinds[6] = 4;
    for (int i = 0; i < 70; ++i) {
        for (int k = 0; k < 4; ++k) {
            folds[i * 4 + k] = 0x80020000u + 0x100u * i + 4u * k;
            expected[i * 4 + k] = 0x00A21024u + k;
            regs[i * 4 + k] = 8u + k;
        }
        consumers[i] = 0x80020000u + 0x100u * i + 0x20u;
        consumer_words[i] = 0x14400003u;
    }
    gpu_ws_set_sxy_cull_sites(kinds.data(), folds.data(), expected.data(), regs.data(), consumers.data(),
                              consumer_words.data(), 70);
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 63u) << "64 walked, the kind-2 entry dropped";

    // The fold of a kept triangle matches once the whole pattern is in memory.
    for (int k = 0; k < 3; ++k) guest_write_word(folds[k], expected[k]);
    guest_write_word(consumers[0], consumer_words[0]);
    // Fold 1 belongs to vertex 1, whose register is 8 + 1 = 9.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(folds[1], expected[1], psx_read_word), 9u);
    // Changes a different fold from the one asked about: the pattern holds as a whole or the
    // answer is 0.
    guest_write_word(folds[2], 0);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(folds[1], expected[1], psx_read_word), 0u);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(folds[5 * 4], expected[0], psx_read_word), 0u) << "kind 2 dropped";
}

TEST_F(WsSitesTest, ImmediatesAndClipWidthKeepWhatIsNotGiven) {
    const uint32_t w[] = {320, 256};
    const uint32_t h[] = {240, 224};
    gpu_ws_set_cull_imms(w, 2, h, 2);
    const uint32_t h2[] = {200, 208};
    // The null width list keeps 320 and 256, while the new heights replace the old ones instead of
    // joining them, so 240 is gone.
    gpu_ws_set_cull_imms(nullptr, 0, h2, 2);
    EXPECT_TRUE(psx_ws_is_cull_w_imm(320));
    EXPECT_TRUE(psx_ws_is_cull_w_imm(256));
    EXPECT_TRUE(psx_ws_is_cull_h_imm(208));
    EXPECT_FALSE(psx_ws_is_cull_h_imm(240));

    const uint32_t clip[] = {0x80040000u};
    gpu_ws_set_clip_edge_x_load_sites(clip, 1, 512);
    EXPECT_EQ(psx_ws_clip_edge_width(), 512);
    // A width of 0 selects the default of 320, not the 512 given before; the site list passed
    // along still takes effect.
    gpu_ws_set_clip_edge_x_load_sites(clip, 1, 0);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    EXPECT_TRUE(psx_ws_is_cull_clip_edge_x_load_site(0x00040000u));
}

TEST_F(WsSitesTest, ShortListsAndGuardsAreClamped) {
    const std::vector<uint32_t> sites = ascending(0x80050000u, 20);
    gpu_ws_set_local_viewport_width_sites(sites.data(), 20);
    // This list is capped at 16 instead of 256, and the first entries are again the ones kept.
    EXPECT_EQ(gpu_ws_site_count("local_viewport_width"), 16);
    EXPECT_TRUE(psx_ws_is_local_viewport_width_site(sites[15]));
    EXPECT_FALSE(psx_ws_is_local_viewport_width_site(sites[16]));

    const uint32_t pcs[] = {0x80060000u};
    const uint32_t words[] = {0x24020140u};
    gpu_ws_set_signed_x_bound_sites(pcs, words, 1);
    EXPECT_TRUE(psx_ws_is_signed_x_bound_site(0x00060000u, 0x24020140u));
    EXPECT_FALSE(psx_ws_is_signed_x_bound_site(0x00060000u, 0x24020141u));

    gpu_ws_set_margin_override(0);
    gpu_ws_set_activation_guard_pixels(999);
    EXPECT_EQ(psx_ws_activation_margin(), 0) << "a margin of 0 adds no activation guard";
    // The guard of 999 set above is limited to 256 and counts once the margin is above 0: 1 + 256
    // = 257.
    gpu_ws_set_margin_override(1);
    EXPECT_EQ(psx_ws_activation_margin(), 257);
    // A negative guard is raised to 0. With the override off and the aspect at 4:3 the margin is
    // 0, so an unclamped guard would show up as -5.
    gpu_ws_set_cull_guard_pixels(-5);
    gpu_ws_set_margin_override(-1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
}

using WsSitesDeathTest = WsSitesTest;

TEST_F(WsSitesDeathTest, MaskedRejectCountAboveTheCapStops) {
    // One entry above the cap of 256. Where the plain lists are cut short with a message, this
    // setter ends the process, and a negative count is refused the same way.
    std::vector<uint32_t> a(257, 0x80070000u), w(257, 0x14400001u), m(257, 1u);
    EXPECT_DEATH(gpu_ws_set_masked_reject_sites(a.data(), w.data(), m.data(), 257),
                 "quelvaron: invalid masked reject site count 257");
    EXPECT_DEATH(gpu_ws_set_masked_reject_sites(a.data(), w.data(), m.data(), -1),
                 "invalid masked reject site count -1");
}

TEST_F(WsSitesDeathTest, BadNclipListsAreCallerErrors) {
    const uint32_t pcs[] = {0x80080000u}, misaligned[] = {0x80080002u};
    const uint32_t blez[] = {0x18400004u}, bne[] = {0x14400004u}, blez_zero_rs[] = {0x18000004u};
    // Only one entry exists behind the count of 257, so the count has to be rejected before the
    // list is read.
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_sites(pcs, blez, 257), "quelvaron: native-wide NCLIP sites");
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 1), "null list");
    // From here on each call breaks one rule: a branch of the wrong kind, an address off the word
    // grid, a BLEZ that tests register 0.
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_sites(pcs, bne, 1), "not BLTZ/BGEZ/BLEZ/BGTZ");
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_zero_sites(misaligned, blez, 1), "not word-aligned");
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_zero_sites(pcs, blez_zero_rs, 1), "not BLEZ reg");
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_previous_site(0x80080000u, blez[0]), "previous-result");
}
