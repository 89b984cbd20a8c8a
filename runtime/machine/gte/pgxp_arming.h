// Which precision features a game run starts with: the player's video
// settings, a mod's request and four environment overrides, combined once
// at game start.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PgxpArmSettings {
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t cpu_mode;
    float tolerance;
    int32_t position_fallback;
    // Zero makes arming ignore tolerance and use 0.5.
    int32_t tolerance_given;
    // Zero makes arming ignore position_fallback and use 1.
    int32_t position_fallback_given;
    int32_t preserve_projection;
    // Nonzero drops cpu_mode and any correction not marked as chosen, leaving them to the mod and
    // the environment.
    int32_t mod_only;
    int32_t netplay;
    // Nonzero makes geometry_correction, on or off, win over a mod request; only the environment
    // ranks higher.
    int32_t geometry_chosen;
    int32_t texture_chosen;
} PgxpArmSettings;

typedef struct PgxpArmResult {
    int32_t geometry_correction;
    int32_t texture_correction;
    int32_t cpu_mode;
    int32_t culling;
} PgxpArmResult;

typedef struct PgxpArmReport {
    int32_t geometry_setting;
    int32_t texturing_setting;
    int32_t cpu_mode_setting;
    int32_t env_geometry;  // -1 unset, 0, 1
    int32_t env_texturing;
    int32_t env_cpu_mode;
    int32_t env_culling;
    int32_t mod_requested;
    int32_t mod_cpu_mode;
    int32_t mod_culling;
    int32_t mod_only;
    int32_t netplay;
    int32_t geometry_chosen;
    int32_t texture_chosen;
} PgxpArmReport;

// Each pointer may be null. The return value is result itself, hence null when no result was
// wanted.
PgxpArmResult* psx_pgxp_session_arm(PgxpArmResult* result, const PgxpArmSettings* settings,
                                    PgxpArmReport* report);
void psx_pgxp_session_reset(void);

#ifdef __cplusplus
}
#endif
