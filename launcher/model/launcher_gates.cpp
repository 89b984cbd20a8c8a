// What the launcher's main actions may do now: finish the first-run setup,
// Play, open the Mods view, offer netplay, and the launch state machine
// that lets Play show one "launching" frame before the launch.
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

// Status 1 and 2 both pass here. Status 0, which clear_disc_check leaves, and 3, a refusal, do
// not.
bool disc_accepted(const LauncherModel* m) {
    return m->is_disc_profile && (m->disc_status == 1 || m->disc_status == 2);
}

// launcher_model_set_rom writes "--" when no size could be taken, so the size text doubles as the
// record that the file was readable and the disk is not touched again.
bool media_readable(const LauncherModel* m) {
    return m->media_loaded && std::strcmp(m->media_size_text, "--") != 0;
}

bool sources_missing(const LauncherModel* m) {
    return m->setup_group && m->info && m->info->toolchain_offered;
}

bool lists_fingerprints(const DorvikLauncherCGameInfo* g) {
    return g && (g->has_expected_crc32 || (g->expected_sha256 && g->has_expected_sha256 > 0) ||
                 (g->expected_sha1 && g->has_expected_sha1 > 0));
}

}  // namespace

extern "C" {

// With two or more disc slots, every slot's file must open, not just the selected one. A disc game
// that offers netplay also needs an accepted fingerprint here, which Play itself does not ask for.
int32_t launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !m->media_loaded || !m->media_path[0]) return 0;
    if (m->offers_bios_choice && !m->bios_usable) return 0;
    if (m->disc_slot_count >= 2 && launcher_model_discs_ready_count(m) != m->disc_slot_count) return 0;
    if (sources_missing(m) && !m->sources_ready) return 0;
    if (m->is_disc_profile && (!disc_accepted(m) || (m->netplay_available && !m->disc_fp_ok))) return 0;
    return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->wizard_open = 0;
    m->job_text[0] = m->status_line[0] = '\0';
}

int32_t launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = m && m->setup_group ? m->info : nullptr;
    return g && !g->toolchain_offered && (g->prepare_generate || g->generate_sources) ? 1 : 0;
}

int32_t launcher_model_can_launch(const LauncherModel* m) {
    if (!m || !media_readable(m) || m->job_running) return 0;
    // A patch that is switched on with no file chosen would leave nothing to apply, so Play waits.
    if (m->offers_rom_patch && m->settings.RomPatchEnabled && !m->settings.RomPatch[0]) return 0;
    if (m->is_disc_profile) {
        if (!disc_accepted(m)) return 0;
    } else if (launcher_model_rom_has_fingerprint(m) || lists_fingerprints(m->info)) {
        // A cartridge with nothing to compare against skips this test and may launch unverified.
        if (m->media_verdict != LAUNCHER_VERDICT_VERIFIED) return 0;
    }
    if (m->offers_bios_choice && !m->bios_usable) return 0;
    return 1;
}

int32_t launcher_model_can_open_mods(const LauncherModel* m) {
    if (!m || m->handoff || m->job_running) return 0;
    if (!m->is_disc_profile) return 1;
    // Stricter than Play: a disc with status 2 may launch but cannot open the Mods view.
    return m->media_loaded && m->media_path[0] && m->disc_status == 1 ? 1 : 0;
}

int32_t launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->netplay_available) return 0;
    if (!m->is_disc_profile) return 1;
    return m->media_loaded && m->disc_status == 1 && m->disc_fp_ok && m->disc_fp[0] ? 1 : 0;
}

void launcher_model_launch_request(LauncherModel* m) {
    if (m && m->launch_state == 0) m->launch_state = 1;
}

int32_t launcher_model_launch_announced(const LauncherModel* m) {
    return m && m->launch_state != 0 ? 1 : 0;
}

// Advances one step per call: after a request (1) the first call returns 0 and moves to 2, leaving
// time for the "launching" frame, and the next returns 1 and moves to 3. A pending exit request
// holds it at 2.
int32_t launcher_model_launch_due(LauncherModel* m) {
    if (!m) return 0;
    if (m->launch_state == 1) {
        m->launch_state = 2;
        return 0;
    }
    if (m->launch_state == 2 && m->exit_request == 0) {
        m->launch_state = 3;
        return 1;
    }
    return 0;
}

void launcher_model_launch_finish(LauncherModel* m, int32_t ok) {
    // A failed launch goes back to 0, since launcher_model_launch_request acts in no other state.
    if (m) m->launch_state = ok ? 3 : 0;
}

}  // extern "C"
