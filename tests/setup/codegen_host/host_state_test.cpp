/*
 * Checks the default texts of the codegen settings, the conditions for adopting a settings record,
 * and what a reset of the shared globals leaves standing. A null record and a zeroed one go
 * through the same expectations, because both must act as no setting at all. The other two tests
 * write the globals directly and read them back after the call.
 */
#include "setup/codegen_host/host_state.h"

#include <gtest/gtest.h>

#include <string>

#include "setup/setup_host_fixture.h"

using setup_host_test::SetupHostTest;

using HostState = SetupHostTest;

TEST_F(HostState, ARecordOfNullTextsActsAsTheDefaults) {
    const CodegenHostConfig empty{};
    for (const CodegenHostConfig* cfg : {static_cast<const CodegenHostConfig*>(nullptr), &empty}) {
        EXPECT_STREQ(codegen_cfg_display_name(cfg), "Game");
        EXPECT_STREQ(codegen_cfg_project_root_env(cfg), "QUELVARON_PROJECT_ROOT");
        EXPECT_STREQ(codegen_cfg_build_dir_env(cfg), "QUELVARON_BUILD_DIR");
        EXPECT_STREQ(codegen_cfg_force_setup_env(cfg), "QUELVARON_FORCE_SETUP");
        EXPECT_STREQ(codegen_cfg_cli_relpath(cfg), "quelvaron/quelvaron_cli.py");
        EXPECT_STREQ(codegen_cfg_root_marker(cfg), "game.toml");
        EXPECT_STREQ(codegen_cfg_config_relpath(cfg), "game.toml");
        EXPECT_STREQ(codegen_cfg_dispatch_marker(cfg), "generated/PSX.EXE_dispatch.c");
        // This setting has no default: null comes back, and a caller has to choose the folder
        // itself.
        EXPECT_EQ(codegen_cfg_build_dir_name(cfg), nullptr);
        EXPECT_NE(std::string(codegen_cfg_tip_rebuild_helper(cfg)).find("helper so the running"),
                  std::string::npos);
        EXPECT_NE(std::string(codegen_cfg_tip_rebuild_manual(cfg)).find("rebuild manually"),
                  std::string::npos);
    }
    // Empty texts take the default, except the two descriptions, where only
    // null does.
    CodegenHostConfig blank{};
    blank.display_name = "";
    blank.tip_rebuild_helper = "";
    blank.tip_rebuild_manual = "";
    EXPECT_STREQ(codegen_cfg_display_name(&blank), "Game");
    EXPECT_STREQ(codegen_cfg_tip_rebuild_helper(&blank), "");
    EXPECT_STREQ(codegen_cfg_tip_rebuild_manual(&blank), "");
}

TEST_F(HostState, AdoptingNeedsTheTargetAndTheExecutableName) {
    CodegenHostConfig cfg{};
    cfg.display_name = "Other";
    cfg.cmake_target = "other-target";
    g_cfg = nullptr;
    // The record still lacks exe_basename, so it is refused whole: g_cfg stays null and the target
    // keeps its former name.
    EXPECT_EQ(host_state_adopt_config(&cfg), 0);
    EXPECT_EQ(g_cfg, nullptr);
    EXPECT_STREQ(g_cmake_target, "quelvaron");

    cfg.exe_basename = "other";
    EXPECT_EQ(host_state_adopt_config(&cfg), 1);
    // The address is kept, not a copy, so a record has to outlive its use through g_cfg.
    EXPECT_EQ(g_cfg, &cfg);
    EXPECT_STREQ(g_display, "Other");
    EXPECT_STREQ(g_cmake_target, "other-target");
    EXPECT_STREQ(g_exe_basename, "other");
}

TEST_F(HostState, ResettingEmptiesThePathsOnly) {
    std::snprintf(g_project_root, sizeof g_project_root, "/p");
    std::snprintf(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, "/t/bin");
    std::snprintf(g_wizard_bios, sizeof g_wizard_bios, "/b.bin");
    g_ready = 1;
    g_relaunch_is_helper = 1;
    host_state_reset_paths();
    EXPECT_STREQ(g_project_root, "");
    EXPECT_STREQ(g_cli_toolchain_bin, "");
    EXPECT_EQ(g_ready, 0);
    EXPECT_EQ(g_relaunch_is_helper, 0);
    // The chosen BIOS survives the reset, while the project and toolchain paths are emptied and
    // both flags return to 0.
    EXPECT_STREQ(g_wizard_bios, "/b.bin");
}
