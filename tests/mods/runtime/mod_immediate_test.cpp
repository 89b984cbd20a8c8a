/*
 * Checks how the low 16 bits of a MIPS instruction are replaced when its word is fetched. A site
 * ties an address and an expected word to a group and a list of values, and the group's selector
 * picks the value, counting from 1, with 0 for none. Selectors are accepted only between the begin
 * and end of an activation, and an online session also refuses non-zero ones. Sites, selectors and
 * the live flag are global, so the fixture clears them around each test.
 */
#include "mods/runtime/mod_immediate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// value_count takes the full length of the list, while the copy stops at 15 entries.
PsxModImmediateSite site(uint32_t address, uint32_t expected, uint32_t group, std::vector<uint16_t> values) {
    PsxModImmediateSite s{address, expected, group, uint32_t(values.size()), {}};
    for (size_t i = 0; i < values.size() && i < 15; ++i) s.values[i] = values[i];
    return s;
}

constexpr uint32_t kAddiuV0Ten = 0x2402000Au;  // addiu v0, zero, 10
constexpr uint32_t kSltiV0 = 0x28420020u;      // slti v0, v0, 32

class ModImmediateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
    }
    // Clearing again afterwards keeps this fixture's sites and selectors from reaching whatever
    // test runs next.
    void TearDown() override { SetUp(); }
    // Wraps the setter in its own activation, since a call outside one returns 0.
    static void select(uint32_t group, uint32_t selector) {
        psx_mod_immediate_begin_activation();
        psx_mod_set_immediate_selector(group, selector);
        psx_mod_immediate_end_activation();
    }
};

TEST_F(ModImmediateTest, FetchedWordChoosesTheSiteAndOnlyTheImmediateChanges) {
    // Two sites share one address, so only the fetched word can decide between them. Selector 1 of
    // group 2 picks 256, turning 0x2402000A into 0x24020100; selector 2 of group 1 picks 128,
    // which is 0x80.
    const PsxModImmediateSite sites[] = {site(0x80010000u, kSltiV0, 1, {64, 128}),
                                         site(0x80010000u, kAddiuV0Ten, 2, {256, 512, 1024})};
    ASSERT_EQ(psx_mod_immediate_set_sites(sites, 2), 2);
    select(1, 2);
    select(2, 1);
    EXPECT_NE(g_psx_mod_immediate_live, 0u);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, kAddiuV0Ten), 0x24020100u);
    // 0xA0010000 is the uncached mirror of 0x80010000 and must find the same site.
    EXPECT_EQ(psx_mod_immediate_patch(0xA0010000u, kSltiV0), 0x28420080u);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010004u, kAddiuV0Ten), kAddiuV0Ten);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, 0x24030001u), 0x24030001u);
    EXPECT_EQ(psx_mod_immediate_select(2), 1u);
    // Groups run from 0 to 63, so 64 reads as unselected.
    EXPECT_EQ(psx_mod_immediate_selector(64), 0u);
}

TEST_F(ModImmediateTest, SelectorRules) {
    const PsxModImmediateSite one = site(0x80010000u, kAddiuV0Ten, 5, {1, 2, 3});
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 1), 0);  // outside activation
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 1), 0);  // stored, but no site
    EXPECT_EQ(g_psx_mod_immediate_live, 0u);
    ASSERT_EQ(psx_mod_immediate_set_sites(&one, 1), 1);
    EXPECT_NE(g_psx_mod_immediate_live, 0u);  // the stored selector counts once a site exists
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 4), 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, kAddiuV0Ten), kAddiuV0Ten);  // 4 > 3 values
    EXPECT_EQ(psx_mod_set_immediate_selector(64, 1), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 16), 0);
    // Selector 0 is a valid request that switches the group off, and the live flag drops even
    // though the site is still installed.
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 0), 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 0u);
    psx_mod_immediate_end_activation();
}

TEST_F(ModImmediateTest, OnlineRefusesNonZeroSelectors) {
    const PsxModImmediateSite one = site(0x80010000u, kAddiuV0Ten, 0, {7});
    psx_mod_immediate_set_sites(&one, 1);
    EXPECT_EQ(psx_mod_immediate_begin_session(5), 1);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(0, 0), 1);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    // The refused selector also marks the session invalid, and that lasts until another session
    // begins, here with 0.
    EXPECT_EQ(psx_mod_set_immediate_selector(0, 2), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_begin_session(0), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
}

TEST_F(ModImmediateTest, TooManySitesKeepTheFirst4096AndDropInvalidOnes) {
    std::vector<PsxModImmediateSite> many;
    for (uint32_t i = 0; i < 5000; ++i) many.push_back(site(0x80010000u + 4 * i, kAddiuV0Ten, i % 64, {1}));
    many[3].group = 64;
    many[4].value_count = 0;
    many[4095].value_count = 16;
    testing::internal::CaptureStderr();
    // The list is cut to 4096 before validation, so the bad entries at 3, 4 and 4095 all fall
    // inside the kept part: 4096 - 3 = 4093.
    EXPECT_EQ(psx_mod_immediate_set_sites(many.data(), 5000), 4093);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: [[mod_immediate.sites]] lists 5000 sites; keeping the first 4096\n");
    EXPECT_EQ(psx_mod_immediate_site_count(), 4093);
    EXPECT_EQ(psx_mod_immediate_set_sites(many.data(), -1), 0);
}

}  // namespace
