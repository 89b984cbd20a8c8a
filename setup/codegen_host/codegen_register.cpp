/*
 * Fills the launcher's game information with the setup host's texts, callbacks and disc roster,
 * and answers whether a project's generated sources are there. Registration resets the shared host
 * state, adopts the configuration, then looks for the project root, the code generator and the
 * game's configuration file in that order; at the first one missing it returns with what it has
 * filled in so far. The source checks look at the disk on each call, so their answer follows a
 * Generate. The quelvaron_ entries and host_disc_verify take HostStateGuard around their use of
 * the g_ variables, while the other functions take no guard and read those variables as they
 * stand.
 */
#include "setup/codegen_host/codegen_register.h"

#include <cctype>
#include <exception>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/game_config.h"
#include "host/start_refusal.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/codegen_generate.h"
#include "setup/codegen_host/codegen_rebuild.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/project_paths.h"
#include "setup/toolchain/python_discovery.h"
#include "setup/toolchain/toolchain_health.h"
#include "setup/toolchain/toolchain_install.h"
#include "setup/toolchain/toolchain_pack.h"

namespace {

// The slot keeps the launcher's check as a plain pointer, so it is cast back to its function type
// before a call. Null means that no check was wrapped.
DorvikLauncherDiscCheckFn inner_disc_check() {
    return reinterpret_cast<DorvikLauncherDiscCheckFn>(g_inner_disc_verify);
}

// Compares the text alone, with case folded and both slashes equal: "C:\Discs\A.cue" matches
// "c:/discs/a.CUE". The disk is not asked, so a relative and an absolute path to one file differ.
bool same_disc_path(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // tolower is undefined for negative values, hence the cast for bytes above 127.
        char x = *a == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*a)));
        char y = *b == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*b)));
        if (x != y) return false;
        // Both characters are equal here, so a zero means both texts ended together.
        if (!x) return true;
    }
}

bool file_has_line_with(const std::string& path, const std::string& text) {
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    char buf[4096];
    bool found = false;
    // A longer line goes on in the next piece.
    while (!found && std::fgets(buf, sizeof buf, f)) found = std::strstr(buf, text.c_str()) != nullptr;
    std::fclose(f);
    return found;
}

// The user runs on the bundled back end: no retail BIOS staged and either
// OpenBIOS chosen in this process or no bios.cfg of the project naming an
// image that exists.
bool bundled_bios_chosen() {
    // A staged retail BIOS outranks the explicit choice, so it is tested first.
    if (g_wizard_bios[0]) return false;
    if (g_wizard_bios_explicit) return true;
    char line[1100];
    char absolute[1100];
    if (!g_project_root[0]) return true;
    // A bios.cfg that is missing, has an empty first line or one over 1099 characters counts as
    // naming no image.
    if (!read_line_file(host_join(g_project_root, "bios.cfg").c_str(), line, sizeof line)) return true;
    return !absolutize_existing_file(absolute, line);
}

// The game kit the project's build is made against: the player's
// QUELVARON_KIT, else the one this setup host came with (kit/ of a product
// tree, game_kit/ of a build folder), handed to the code generator's
// rebuild; none found leaves the project's CMakeLists.txt to its own.
void offer_own_kit() {
    if (!host_env_text("QUELVARON_KIT").empty()) return;
    std::string dir, err;
    if (!plat_executable_dir(&dir, &err)) return;
    // The order matters where both folders exist: kit wins, provided it holds
    // QuelvaronGameKit.cmake. A folder without that file is passed over.
    for (const char* name : {"kit", "game_kit"}) {
        const std::string kit = host_join(dir, name);
        if (!host_is_file(host_join(kit, "QuelvaronGameKit.cmake"))) continue;
        host_env_set("QUELVARON_KIT", kit);
        return;
    }
}

void flag_setup(DorvikLauncherCGameInfo* info) {
    info->setup_required = 1;
    info->toolchain_offered = 1;
}

void install_build_entries(DorvikLauncherCGameInfo* info) {
    info->generate_label = "Generate & rebuild…";
    info->generate_tooltip = codegen_cfg_tip_rebuild_helper(g_cfg);
    info->rebuild_game = host_rebuild_game;
    info->rebuild_title = "Scheduling rebuild…";
    info->rebuild_exit_text = "Closing for the rebuild — a window follows the build and starts the game…";
    info->rebuild_offered = 1;
    info->rebuild_relaunches = 1;
    info->pgo_optimize = host_pgo_optimize;
    info->pgo_title = "Scheduling FMV PGO optimize…";
    info->pgo_exit_text = "Closing for the PGO training and rebuild — a window follows them…";
    info->toolchain_required = 1;
    info->toolchain_is_ready = host_toolchain_is_ready;
    info->ensure_toolchain = host_ensure_toolchain_with_progress;
    info->toolchain_update_available = host_toolchain_update_available;
    info->toolchain_repair_note = host_toolchain_repair_note;
    // Unlike the function pointers above, these two notes are fetched now, so they tell the state
    // at registration.
    info->toolchain_download_note = host_toolchain_download_unavailable();
    info->toolchain_found_note = host_toolchain_found_note();
}

}  // namespace

int codegen_setup_forced(const CodegenHostConfig* cfg) {
    return plat_env_text_is_on(std::getenv(codegen_cfg_force_setup_env(cfg)));
}

// Returns 1 unless both halves are there. For a stem "abc" that means abc_full.c exists and
// abc_dispatch.c contains "abc_psx_bios_backend"; a dispatch file without that text still counts
// as missing.
extern "C" int bios_backends_missing(void) {
    if (!g_project_root[0]) return 1;
    const std::string folder = host_join(g_project_root, "quelvaron/generated");
    const std::string stem = codegen_cfg_bios_stem(g_cfg);
    const std::string full = host_join(folder, stem + "_full.c");
    const std::string dispatch = host_join(folder, stem + "_dispatch.c");
    if (full.size() > 1199 || dispatch.size() > 1199 || !host_is_file(full)) return 1;
    return file_has_line_with(dispatch, stem + "_psx_bios_backend") ? 0 : 1;
}

// The game's marker is needed in either case; the BIOS back end is asked for only when the bundled
// one is not chosen. Without a project root the answer is 1.
int codegen_sources_missing(void) {
    if (!g_project_root[0]) return 1;
    const std::string marker = host_join(g_project_root, codegen_cfg_dispatch_marker(g_cfg));
    if (marker.size() > 1099 || !host_is_file(marker)) return 1;
    if (bundled_bios_chosen()) return 0;
    return bios_backends_missing();
}

// Here 0 also covers an incomplete record and a project that cannot be found, whereas
// codegen_sources_missing answers 1 without a root.
extern "C" int quelvaron_codegen_host_sources_missing(const CodegenHostConfig* cfg) {
    HostStateGuard lock;
    if (!cfg || !cfg->cmake_target || !cfg->cmake_target[0] || !cfg->exe_basename || !cfg->exe_basename[0]) return 0;
    // The marker's name and the BIOS stem are read through g_cfg, so it is set before the check.
    g_cfg = cfg;
    if (!g_project_root[0] && !discover_project_root()) return 0;
    return codegen_sources_missing();
}

extern "C" const char* quelvaron_codegen_host_project_config(const CodegenHostConfig* cfg) {
    // Static because the caller receives a pointer into it.
    static std::string s_config;
    HostStateGuard lock;
    if (!host_state_adopt_config(cfg) || (!g_project_root[0] && !discover_project_root())) return nullptr;
    s_config = host_join(g_project_root, codegen_cfg_config_relpath(cfg));
    if (!host_is_file(s_config)) return nullptr;
    // A project before its first Generate may leave to the disc what the
    // product needs (the boot file, its layout): the launcher then starts
    // without the game's settings rather than refusing to set it up.
    try {
        (void)QuelvaronV4::load_game_config(s_config);
    } catch (const std::exception& e) {
        // The caller gets null just as for a missing file, so the reason is told only here.
        std::fprintf(stderr, "quelvaron-codegen: the project's %s cannot be played as it stands (%s)\n",
                     s_config.c_str(), e.what());
        return nullptr;
    }
    return s_config.c_str();
}

extern "C" int host_disc_verify(const char* path, DorvikLauncherCDiscVerify* result) {
    DorvikLauncherDiscCheckFn inner;
    {
        // The guard covers just the read of the pointer; the inner check then runs without it and
        // holds up nobody else who needs the host state.
        HostStateGuard lock;
        inner = inner_disc_check();
    }
    if (!inner) return 0;
    const int rc = inner(path, result);
    HostStateGuard lock;
    // With no refusal on record, or a check that returned 0, the inner result passes through
    // unchanged.
    if (!path || !result || rc == 0 || !path[0] || !g_refused_disc[0]) return rc;
    if (same_disc_path(path, g_refused_disc)) {
        result->verdict = 3;
        char note[320];
        // The precisions bound both texts, so the note stays under 200 characters whatever the
        // disc says.
        std::snprintf(note, sizeof note,
                      "verdict=refused serial=%.16s expected=%.96s tracks=%d; setup refused the selected disc",
                      result->serial, result->expected, result->tracks);
        psx_start_note_launcher("disc", note);
    } else {
        // Checking another disc forgets the refusal: after refusing A, a check of B clears it, and
        // A is then judged by the inner check alone.
        g_refused_disc[0] = '\0';
    }
    return rc;
}

extern "C" void quelvaron_codegen_host_apply(DorvikLauncherCGameInfo* info, const CodegenHostConfig* cfg) {
    if (!info || !cfg) return;
    HostStateGuard lock;
    host_state_reset_paths();
    {
        // Taken while the host state guard is held; code that needs both guards must keep this
        // order or risk a deadlock.
        ToolchainGuard tl;
        g_cli_toolchain_bin[0] = '\0';
    }
    if (!host_state_adopt_config(cfg)) return;
    const bool forced = codegen_setup_forced(cfg) != 0;
    info->offers_setup = 1;
    if (!discover_project_root()) {
        // Nothing to set up: the wizard says so, and how to get a project.
        info->setup_required = 1;
        info->setup_notice_title = codegen_no_project_title();
        info->setup_notice_text = codegen_no_project_text(cfg);
        return;
    }
    if (!resolve_cli_path(g_project_root, g_cli_path)) {
        // Without the code generator no Generate entry is installed, but the launcher still learns
        // that setup is needed.
        if (forced || codegen_sources_missing()) flag_setup(info);
        return;
    }
    const std::string toml = host_join(g_project_root, codegen_cfg_config_relpath(cfg));
    if (toml.size() > 1099 || !host_is_file(toml)) return;
    host_copy_fit(g_game_toml, sizeof g_game_toml, toml);
    g_ready = 1;
    refresh_toolchain_and_python();
    offer_own_kit();
    info->persist_setup = host_persist_setup;
    info->persist_setup_user = nullptr;
    load_game_toml_disc_roster();
    // A game with one disc gets no roster and keeps the single-disc persist_setup. The roster is
    // handed over by pointer, so it must stay in place while info is used.
    if (g_num_discs >= 2) {
        info->discs = g_disc_roster;
        info->disc_count = g_num_discs;
        info->persist_setup_discs = host_persist_setup_discs;
    }
    // The second test keeps a repeated registration from storing the wrapper as its own inner
    // check, which would recurse without end.
    if (info->verify_disc && info->verify_disc != host_disc_verify) {
        g_inner_disc_verify = reinterpret_cast<void*>(info->verify_disc);
        info->verify_disc = host_disc_verify;
    }
    info->prepare_generate = host_prepare_generate;
    info->generate_title = "Generate BIOS + game C & rebuild";
    info->generate_progress_text = "Generating BIOS + game sources…";
    info->build_progress_text = "Sources ready — building…";
    if (resolve_build_paths()) {
        install_build_entries(info);
    } else {
        info->generate_label = "Generate sources…";
        info->generate_tooltip = codegen_cfg_tip_rebuild_manual(cfg);
        info->build_progress_text = "Sources generated. Rebuild manually, then relaunch.";
    }
    if (codegen_sources_missing()) {
        flag_setup(info);
        // A wizard forced through the environment keeps its normal tooltip.
        if (!forced) {
            if (const char* note = host_loop_breaker_note()) info->generate_tooltip = note;
        }
    } else if (forced) {
        // The wizard opens, but with the game's code there it is not a
        // first run: "Continue to launcher" leaves it for the launcher, whose
        // System page offers the rebuild and the optimisation.
        info->setup_required = 1;
    } else {
        host_clear_generate_stamp();
    }
}
