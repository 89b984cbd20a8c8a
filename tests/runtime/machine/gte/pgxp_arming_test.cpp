/*
 * Checks how arming a session settles geometry correction, texture correction, CPU mode and
 * culling from three sources: environment variables, the settings struct and a pending mod
 * request. Each test sets up its sources first and then calls the fixture's arm(), because the
 * outcome is decided at that call. Results are read from the returned struct and, in several
 * tests, from the global getters that arming changes.
 */
#include "runtime/machine/gte/pgxp_arming.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "fakes/machine/gte_fakes.h"
#include "platform/plat_env.h"
#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/pgxp.h"

namespace {

const char* const kVars[] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                             "PSX_PGXP_CULLING"};

class PgxpArming : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : kVars) unsetenv(v);
        gte_fakes::reset();
    }
    void TearDown() override {
        for (const char* v : kVars) unsetenv(v);
        // Runs after the variables are unset, so a value cached during this test cannot reach a
        // later one.
        plat_env_reset_cache();
    }
    PgxpArmResult arm(const PgxpArmSettings& s, PgxpArmReport* report = nullptr) {
        // Tests call setenv just before arming, so cached lookups must be dropped here for the new
        // values to count.
        plat_env_reset_cache();
        PgxpArmResult r{};
        EXPECT_EQ(psx_pgxp_session_arm(&r, &s, report), &r);
        return r;
    }
};

TEST_F(PgxpArming, EnvironmentOffBeatsSettingAndCulling) {
    setenv("PSX_GEOMETRY_CORRECTION", "0", 1);
    // Culling is requested by both the variable and the mod, yet ends at 0 because geometry
    // correction is off.
    setenv("PSX_PGXP_CULLING", "1", 1);
    PgxpArmSettings s{};
    s.geometry_correction = 1;
    s.geometry_chosen = 1;
    pgxp_mod_request(1, 0, 1);
    const PgxpArmResult r = arm(s);
    EXPECT_EQ(r.geometry_correction, 0);
    EXPECT_EQ(r.culling, 0);
    EXPECT_FALSE(gte_geometry_correction_enabled());
}

TEST_F(PgxpArming, EmptyVariableCountsAsZero) {
    setenv("PSX_PGXP_CPU_MODE", "", 1);
    PgxpArmSettings s{};
    s.cpu_mode = 1;
    PgxpArmReport report{};
    EXPECT_EQ(arm(s, &report).cpu_mode, 0);
    EXPECT_EQ(report.env_cpu_mode, 0);
    // An unset variable is reported as -1, which keeps it distinct from one that is set but reads
    // as 0.
    EXPECT_EQ(report.env_geometry, -1);
    EXPECT_FALSE(pgxp_cpu_mode());
}

TEST_F(PgxpArming, ModRequestTurnsEverythingOnOutsideNetplay) {
    pgxp_mod_request(1, 0, 1);
    const PgxpArmResult r = arm(PgxpArmSettings{});
    EXPECT_EQ(r.geometry_correction, 1);
    EXPECT_EQ(r.texture_correction, 1);
    EXPECT_EQ(r.culling, 1);
    EXPECT_EQ(r.cpu_mode, 0);
    EXPECT_TRUE(gte_geometry_correction_enabled());
    EXPECT_TRUE(pgxp_enabled()) << "the GPU re-derivation switches precision on";
    EXPECT_TRUE(pgxp_culling());
    EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << "the request is taken";

    PgxpArmSettings netplay{};
    netplay.netplay = 1;
    // The first arm consumed the earlier request, so a new one is needed to show that netplay
    // refuses it.
    pgxp_mod_request(1, 0, 1);
    EXPECT_EQ(arm(netplay).culling, 0);
}

TEST_F(PgxpArming, ModOnlyWithoutRequestEnablesNothing) {
    PgxpArmSettings s{};
    s.mod_only = 1;
    s.geometry_correction = 1;
    s.perspective_texturing = 1;
    s.cpu_mode = 1;
    const PgxpArmResult r = arm(s);
    EXPECT_EQ(r.geometry_correction, 0);
    EXPECT_EQ(r.texture_correction, 0);
    EXPECT_EQ(r.cpu_mode, 0);
    EXPECT_EQ(r.culling, 0);
    // An explicit variable still wins under mod_only: the same settings now give CPU mode 1.
    setenv("PSX_PGXP_CPU_MODE", "1", 1);
    EXPECT_EQ(arm(s).cpu_mode, 1);
}

TEST_F(PgxpArming, SettingsAppliedWithDefaults) {
    PgxpArmSettings s{};
    s.tolerance = 3.0f;
    s.preserve_projection = 1;
    arm(s);
    // The 3.0 is ignored while tolerance_given is 0, leaving the default 0.5.
    EXPECT_EQ(pgxp_tolerance(), 0.5f);
    EXPECT_EQ(pgxp_position_fallback(), 1);
    EXPECT_EQ(pgxp_preserve_projection(), 1);
    s.tolerance_given = 1;
    s.position_fallback_given = 1;
    arm(s);
    EXPECT_EQ(pgxp_tolerance(), 3.0f);
    // With the given flag set, the struct's zero replaces the default of 1.
    EXPECT_EQ(pgxp_position_fallback(), 0);
}

TEST_F(PgxpArming, ResetForgetsTheModRequest) {
    pgxp_mod_request(1, 1, 1);
    psx_pgxp_session_reset();
    EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
}

}  // namespace
