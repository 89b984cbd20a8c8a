/*
 * Fills one shared launcher record from the start-up options, judges the BIOS and the disc, and
 * derives from both whether setup is required. Preparation runs in a fixed order: settings first,
 * then game information, then the checks, then the BIOS offer, because later steps read or
 * overwrite what earlier ones left. The disc check mode sets the same expectation globals but
 * verifies the disc directly, without touching the record. Opening the setup program relies on the
 * path that preparation stored.
 */
#include "host/handoff/setup_checks.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <system_error>

#include "host/command_line.h"
#include "host/config_layer/config_neighbours.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/handoff/launcher_game_info.h"
#include "host/handoff/launcher_records.h"
#include "host/host_paths.h"
#include "host/process_state/process_state.h"
#include "host/start_refusal.h"
#include "platform/plat_process.h"
#include "setup/bios_acquire.h"
#include "setup/bios_image.h"
#include "setup/bios_registry.h"
#include "setup/bios_verify.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/disc/disc_prepare.h"
#include "setup/disc/disc_roster.h"
#include "setup/disc/disc_validate.h"

namespace fs = std::filesystem;

namespace {

// The game information holds raw pointers into this record's strings and vectors, so it has static
// lifetime. Each preparation refills it, which makes pointers kept from an earlier pass stale.
HostLauncherRecords s_records;

constexpr const char* kPrepareDiscLabel = "Convert 2448-byte dump…";
constexpr const char* kPrepareDiscHint =
    "If you have a 2448-byte/sector Velk ISO dump, convert it to a MODE2/2352 .bin/.cue under velk/ (same as "
    "tools/prepare_disc.py).";
// Read by index in offer_bios_preparation: title, note, button, progress, done. Keep the order
// when changing a text.
constexpr const char* kBiosPrepareTexts[5] = {
    "Prepare this BIOS",
    "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this machine, "
    "once (about a minute); no disc or rebuild is needed. Or use OpenBIOS to play now.",
    "Prepare BIOS", "Compiling your BIOS for this build…", "BIOS ready — continue to the launcher."};

bool present(const fs::path& p) {
    // The error-code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// A disc named on the command line wins even when it does not exist; host_launcher_prepare, by
// contrast, replaces the remembered disc only with one that is present.
std::string launch_disc(const HostStartupOptions& o) {
    if (o.disc_path && *o.disc_path) return normalize_disc_path_for_launch(o.disc_path).string();
    return o.remembered_disc;
}

// The record's BIOS text verified; true when the launcher may start with it.
bool check_bios(HostStartupOptions* o, HostLauncherRecords& r) {
    DorvikLauncherCBiosVerify v{};
    char* text = r.settings.BiosPath;
    if (*text) {
        if (ae_bios_verify(text, &v) && v.usable) {
            // The text is rewritten as a full path only if the resolved file exists; otherwise the
            // accepted text stays as it was.
            const fs::path resolved = resolve_bios_path(text, host_program_path());
            if (present(resolved)) {
                std::error_code ec;
                fs::path c = fs::weakly_canonical(resolved, ec);
                // If canonicalising fails, the absolute form is used, so the setting still gets a
                // usable text.
                if (ec) c = QuelvaronV4::host_absolute(resolved, ec);
                std::snprintf(text, sizeof r.settings.BiosPath, "%s", c.string().c_str());
            }
            // A usable BIOS still answers false while SDL is not started, and the launcher then
            // opens on its setup page.
            return o->sdl_started;
        }
        // A rejected path is dropped from the settings, and the verdict then comes from verifying
        // an empty text.
        text[0] = '\0';
    }
    return ae_bios_verify("", &v) && v.usable;
}

bool disc_valid(const HostStartupOptions& o, const std::string& disc) {
    if (disc.empty()) return false;
    std::error_code ec;
    if (!fs::is_regular_file(disc, ec)) return false;
    const DiscValidation v = validate_disc_image(disc, o.config.game_id);
    return v.opened && v.accepted;
}

void fill_game_info(const HostStartupOptions& o, HostLauncherRecords& r) {
    const HostStartupConfig& c = o.config;
    r.region = host_launcher_region(o);
    r.name = c.display_name;
    r.language_names.clear();
    // These pointers refer to labels in the options' config, not to copies in the record, so the
    // config's language list must stay unchanged while the launcher uses them.
    for (const auto& l : c.languages) r.language_names.push_back(l.label.c_str());
    r.disc_texts.clear();
    r.discs.clear();
    // A single disc produces no list: the count stays 0 and the pointer null from the memset
    // below.
    if (c.launcher_discs.size() > 1) {
        for (const fs::path& d : c.launcher_discs) r.disc_texts.push_back(normalize_disc_path_for_launch(d).string());
        // A second loop is needed because growing disc_texts can move its strings and invalidate
        // c_str() pointers taken earlier. Numbers start at 1: index 0 becomes disc 1.
        for (size_t i = 0; i < r.disc_texts.size(); ++i)
            r.discs.push_back(DorvikLauncherCDisc{static_cast<int32_t>(i + 1), nullptr, r.disc_texts[i].c_str()});
    }
    // Wipes everything from an earlier pass, so the setup flag and the BIOS offer must be written
    // after this function.
    std::memset(&r.info, 0, sizeof r.info);
    ae_fill_psx_launcher_game_info(&r.info, r.name.empty() ? nullptr : r.name.c_str(),
                                   r.region.empty() ? nullptr : r.region.c_str(), c.players, c.offer_vulkan,
                                   c.lock_mode, c.lock_device, c.title_modes[0],
                                   r.language_names.empty() ? nullptr : r.language_names.data(),
                                   static_cast<int32_t>(r.language_names.size()), 0);
    if (!r.discs.empty()) {
        r.info.discs = r.discs.data();
        r.info.disc_count = static_cast<int32_t>(r.discs.size());
    }
    r.info.verify_disc = ae_disc_verify;
    r.info.inspect_memcard = ae_memcard_inspect;
    if (!find_upward(c.exe_dir, "tools/prepare_disc.py").empty()) {
        r.info.prepare_disc = ae_prepare_disc;
        r.info.prepare_disc_label = kPrepareDiscLabel;
        r.info.prepare_disc_hint = kPrepareDiscHint;
    }
}

void offer_bios_preparation(HostStartupOptions* o, HostLauncherRecords& r) {
    // Must run first: the tests below read the prepare_generate and rebuild_game callbacks as this
    // call leaves them.
    psx_game_codegen_setup_apply(&r.info);
    // A product (no setup host's callbacks): the way back to its project's
    // setup program.
    r.setup_program.clear();
    if (!r.info.prepare_generate && !r.info.rebuild_game)
        r.setup_program = host_setup_program_for(r.exe_dir, o->config.project_root.string());
    r.info.setup_program_path = r.setup_program.empty() ? nullptr : r.setup_program.c_str();
    // With a generate callback, regeneration depends on SDL having started; without one, it is
    // possible only when the registry count is 0.
    g_lnch_can_regen = r.info.prepare_generate ? o->sdl_started : psx_bios_registry_count_acquire() == 0;
    const bool supported = psx_bios_module_supported(r.exe_dir.c_str()) != 0;
    // The conditional covers the whole or-chain, so one true term gives 1.
    r.info.bios_prepare_offered = psx_bios_has_selectable() != 0 || g_lnch_can_regen || supported ? 1 : 0;
    if (supported && !r.info.prepare_generate) {
        r.info.bios_prepare = ae_bios_prepare;
        r.info.bios_prepare_title = kBiosPrepareTexts[0];
        r.info.bios_prepare_note = kBiosPrepareTexts[1];
        r.info.bios_prepare_button = kBiosPrepareTexts[2];
        r.info.bios_prepare_progress_text = kBiosPrepareTexts[3];
        r.info.bios_prepare_done_text = kBiosPrepareTexts[4];
    }
}

}  // namespace

HostLauncherRecords& host_launcher_records(void) {
    return s_records;
}

std::string host_setup_program_for(const std::string& exe_dir, const std::string& project_root) {
    if (exe_dir.empty() || project_root.empty()) return {};
    const fs::path setup = fs::path(exe_dir) / "quelvaron-setup";
    std::error_code ec;
    // A missing, non-regular or non-executable file gives an empty string, and the error code
    // keeps the file test from throwing.
    if (!fs::is_regular_file(setup, ec) || ::access(setup.c_str(), X_OK) != 0) return {};
    if (!fs::is_regular_file(fs::path(project_root) / "quelvaron" / "quelvaron_cli.py", ec)) return {};
    return setup.string();
}

bool host_open_setup_program(const HostLauncherRecords& r) {
    char relaunch[512] = "";
    // The texts must be identical; a different spelling of the same path does not count as a
    // request for the setup program.
    if (r.setup_program.empty() || !dorvik_launcher_relaunch_exe(relaunch, sizeof relaunch) ||
        r.setup_program != relaunch)
        return false;
    plat_spawn_options options;
    options.keep_output = true;
    options.new_session = true;
    options.stdin_null = true;
    plat_process proc;
    std::string why;
    if (!plat_spawn({r.setup_program, "--setup"}, nullptr, "", options, &proc, &why)) {
        std::fprintf(stderr, "quelvaron: cannot start %s: %s\n", r.setup_program.c_str(), why.c_str());
        return false;
    }
    std::printf("quelvaron: opening the setup program %s --setup\n", r.setup_program.c_str());
    std::fflush(stdout);
    return true;
}

void host_launcher_set_expectations(const HostStartupOptions& o) {
    g_lnch_expected_serial = o.config.game_id;
    g_lnch_expected_crc = o.config.disc_crc;
    g_lnch_has_crc = o.config.has_disc_crc;
    // A null program path becomes an empty string, since assigning null to a string is not
    // allowed.
    g_lnch_argv0 = host_program_path() ? host_program_path() : "";
}

std::string host_launcher_region(const HostStartupOptions& o) {
    return o.config.region.empty() ? region_label_from_serial(o.config.game_id) : o.config.region;
}

int32_t host_launcher_setup_needed(bool bios_ok, bool disc_checked_and_valid) {
    // For example, a good BIOS with an invalid disc gives 1; only both together give 0.
    return disc_checked_and_valid && bios_ok ? 0 : 1;
}

int host_launcher_disc_check(HostStartupOptions* o) {
    host_launcher_set_expectations(*o);
    const std::string disc = launch_disc(*o);
    DorvikLauncherCDiscVerify v{};
    const int ran = ae_disc_verify(disc.c_str(), &v);
    std::printf("launcher-disc-check expected=%s serial=%.16s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                o->config.game_id.c_str(), v.serial, v.verdict, v.iso, v.handoff, g_lnch_has_crc ? 1 : 0,
                o->config.game_config.string().c_str());
    std::fflush(stdout);
    // Zero means success, as for a process exit code. The verification must have run with verdict
    // 1, an ISO and no handoff; v starts zeroed, so an unfilled record fails.
    return ran && v.verdict == 1 && v.iso && !v.handoff ? 0 : 1;
}

void host_launcher_prepare(HostStartupOptions* o) {
    HostLauncherRecords& r = s_records;
    const std::string exe_dir = o->config.exe_dir.string();
    const bool bios_step = launcher_bios_step(exe_dir.c_str());
    r.snapshot = launcher_settings_snapshot(*o, bios_step);
    r.exe_dir = exe_dir;
    ae_dui_set_sidecar_paths(host_program_path());
    // The disc a session just played (a return from the game) comes back
    // before the one named at start-up: it may have been picked in the
    // launcher since.
    if (present(o->session_disc)) {
        o->remembered_disc = o->session_disc;
    } else if (o->disc_path && *o->disc_path) {
        const fs::path launch = normalize_disc_path_for_launch(o->disc_path);
        if (present(launch)) o->remembered_disc = launch.string();
    }
    r.current_disc = o->remembered_disc;
    // Must precede check_bios, which reads and rewrites the BIOS path in these settings.
    launcher_fill_settings(*o, r.snapshot, &r.settings);

    host_launcher_set_expectations(*o);
    fill_game_info(*o, r);
    const bool bios_ok = check_bios(o, r);
    const bool valid = disc_valid(*o, r.current_disc);
    // Only the record's copy is cleared; the options keep the remembered disc.
    if (!valid) r.current_disc.clear();
    r.info.setup_required = host_launcher_setup_needed(bios_ok, valid);
    offer_bios_preparation(o, r);
}
