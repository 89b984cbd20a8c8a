/*
 * Checks the list of draw-distance clamp sites and the switch that enables it. The live flag is
 * set only while the switch is on and the list is not empty, whichever came first. Both are global
 * state, so the fixture clears them after each test.
 */
#include "runtime/gpu/draw_distance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/game_config.h"

namespace {

class DrawDistanceTest : public ::testing::Test {
  protected:
    void TearDown() override {
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
    }
};

}  // namespace

TEST_F(DrawDistanceTest, LiveOnlyWithSitesAndTheSwitch) {
    // The setter returns the earlier setting: 0 here, and 1 when it is switched off below.
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    const DrawDistanceClampSite sites[] = {{0x80020008u, 0x00021021u, 2, 4000}};
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites, 1), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(0), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

TEST_F(DrawDistanceTest, LongListKeepsTheFirstSitesSorted) {
    std::vector<DrawDistanceClampSite> sites;
    // Addresses fall by 4 per entry, so the list arrives in descending order.
    for (int i = 0; i < 300; ++i)
        sites.push_back({0x80030000u - 4u * static_cast<uint32_t>(i), 0x1000u + i, 3, i});
    ::testing::internal::CaptureStderr();
    // The cut follows list order. Sorting first would drop 0x80030000, the highest address.
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quelvaron: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);
    // The lookup ignores the segment bits, so 0xA0030000 finds the entry given as 0x80030000.
    const DrawDistanceClampSite* first = psx_draw_distance_clamp_find(0xA0030000u, 0x1000u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->address, 0x00030000u);
    EXPECT_EQ(first->max, 0);
    EXPECT_NE(psx_draw_distance_clamp_find(0x80030000u - 4u * 255, 0x1000u + 255), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80030000u - 4u * 256, 0x1000u + 256), nullptr) << "cut";
    // The address is listed, but the instruction word must match too.
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80030000u, 0x1001u), nullptr) << "another word";
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), -1), 0);
}
