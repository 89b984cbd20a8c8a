#include "runtime/machine/gte/pgxp_queries.h"

#include <gtest/gtest.h>

#include "fakes/machine/gte_fakes.h"
#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/pgxp.h"
#include "runtime/machine/gte/pgxp_hooks.h"

namespace {

using namespace Quelvaron::GTE;

constexpr uint32_t kAddress = 0x80002000;
constexpr uint32_t kWord = 0x00070005;  // (5, 7)

class PgxpQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        gte_fakes::reset();
        pgxp_set_enabled(1);
    }
    void put_shadow(int32_t x, int32_t y, uint16_t flags) {
        PGXPValue v{};
        v.x = x;
        v.y = y;
        v.flags = flags;
        v.native = kWord;
        ASSERT_TRUE(pgxp_restore_word_shadow(kAddress, &v));
    }
    int query(int32_t* x = nullptr, int32_t* y = nullptr) {
        int32_t sx, sy;
        uint16_t z = 0;
        return pgxp_get_precise_vertex(kAddress, kWord, 5, 7, x ? x : &sx, y ? y : &sy, &z);
    }
};

TEST_F(PgxpQueries, ToleranceDecidesOnASubPixelOffset) {
    const int32_t x = (5 << 16) + static_cast<int32_t>(0.6 * 65536);
    put_shadow(x, 7 << 16, 0x03);
    const struct {
        float tolerance;
        int result;
    } cases[] = {{0.5f, 0}, {1.0f, 2}, {-1.0f, 2}};
    for (const auto& c : cases) {
        pgxp_set_tolerance(c.tolerance);
        int32_t ox;
        EXPECT_EQ(query(&ox), c.result) << c.tolerance;
        EXPECT_EQ(ox, c.result ? x : 5 << 16) << c.tolerance;
    }
}

TEST_F(PgxpQueries, WithoutPreserveProjectionTheIntegerPartMustMatch) {
    pgxp_set_tolerance(-1.0f);
    put_shadow(6 << 16, 7 << 16, 0x03);
    EXPECT_EQ(query(), 0);
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(query(), 2) << "preserve projection widens the window";
}

TEST_F(PgxpQueries, OnlyXValidFallsBackToTheCorrectionCache) {
    put_shadow(5 << 16, 7 << 16, 0x01);
    int32_t x, y;
    EXPECT_EQ(query(&x, &y), 0);
    EXPECT_EQ(x, 5 << 16);
    gte_geometry_correction_set(1);
    geometry_cache_insert(5, 7, (5 << 16) + 0x4000, (7 << 16) + 0x2000);
    EXPECT_EQ(query(&x, &y), 1);
    EXPECT_EQ(x, (5 << 16) + 0x4000);
    pgxp_set_position_fallback(0);
    EXPECT_EQ(query(&x, &y), 0);
    EXPECT_EQ(y, 7 << 16);
}

TEST_F(PgxpQueries, ProbeAnswersWithoutCounting) {
    put_shadow(5 << 16, 7 << 16, 0x03);
    EXPECT_EQ(pgxp_probe_precise_vertex(kAddress, kWord), 2);
    PgxpStats st;
    pgxp_get_stats(&st);
    EXPECT_EQ(st.vertex_lookups, 0u);
}

TEST_F(PgxpQueries, ScreenRegisterQueries) {
    int32_t x, y;
    EXPECT_EQ(pgxp_get_gte_sxy(4, &x, &y), 0);
    pgxp_gte_push_sxy(0x50000, 0x70000, 100, kWord);
    EXPECT_EQ(pgxp_get_gte_sxy(2, &x, &y), 1);
    EXPECT_EQ(x, 0x50000);
    EXPECT_EQ(pgxp_get_gte_sxy_checked(2, kWord + 1, 1, &x, &y), 0);
    EXPECT_EQ(pgxp_get_gte_sxy(3, &x, &y), 1) << "SXYP mirrors SXY2";
    PGXPValue v;
    ASSERT_TRUE(pgxp_test_get_gte_sxy(2, &v));
    EXPECT_EQ(v.flags, 0x07);
}

TEST_F(PgxpQueries, PreciseWordNeedsADepth) {
    put_shadow(5 << 16, 7 << 16, 0x03);
    int32_t x, y;
    uint16_t z;
    EXPECT_EQ(gte_precision_load_word(kAddress, kWord, &x, &y, &z), 0);
    put_shadow(5 << 16, 7 << 16, 0x07);
    EXPECT_EQ(gte_precision_load_word(kAddress, kWord + 1, &x, &y, &z), 0);
    const PgxpWordMissRecord* ring;
    uint32_t capacity;
    EXPECT_EQ(pgxp_word_miss_ring(&ring, &capacity), 2u);
    EXPECT_EQ(ring[1].reason, 3) << "other native";
}

TEST_F(PgxpQueries, ProjectPrecise) {
    int32_t x, y;
    // Camera (100, 50, 256) * 4096, H 256: exactly on the native path.
    EXPECT_EQ(pgxp_project_precise(100 << 12, 50 << 12, 256 << 12, 12, 100, 50, 256, 256, 0, 0, 1, 1, &x, &y),
              1);
    EXPECT_EQ(x, 100 << 16);
    EXPECT_EQ(y, 50 << 16);
    EXPECT_EQ(pgxp_project_precise(100 << 12, 50 << 12, 256 << 12, 0, 100, 50, 256, 256, 0, 0, 1, 1, &x, &y),
              0);
    EXPECT_EQ(pgxp_ppp_accept(100 << 16, 50 << 16, (50u << 16) | 100u), 1);
    EXPECT_EQ(pgxp_ppp_accept(101 << 16, 50 << 16, (50u << 16) | 100u), 0);
}

}  // namespace
