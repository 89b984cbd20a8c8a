// The BIOS choice: its status from the host's check, taking a picked file
// (at once, after a confirmation, or tentatively inside the setup wizard
// with a way back), the texts and gates the pages show, and the jobs that
// make a picked retail BIOS usable.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

bool has_text(const char* s) {
    return s && *s;
}

// Doubles as the null guard for the preparation and regeneration functions: it gives null for a
// null model and for one without setup_group, so a caller that finds the result non-null may read
// both the model and its info.
const DorvikLauncherCGameInfo* setup_info(const LauncherModel* m) {
    return m && m->setup_group ? m->info : nullptr;
}

bool has_check(const LauncherModel* m) {
    return m->info && (m->info->verify_bios_with_user || m->info->verify_bios);
}

// The preferred check; false when there is none or it gave no answer.
bool ask(const LauncherModel* m, const char* path, DorvikLauncherCBiosVerify* r) {
    std::memset(r, 0, sizeof *r);
    const DorvikLauncherCGameInfo* g = m->info;
    int answered = 0;
    if (g && g->verify_bios_with_user) answered = g->verify_bios_with_user(g->verify_bios_user, path, r);
    else if (g && g->verify_bios) answered = g->verify_bios(path, r);
    r->message[sizeof r->message - 1] = '\0';
    return answered != 0;
}

void status(LauncherModel* m, const char* text) {
    safe_copy(m->bios_status_text, sizeof m->bios_status_text, text);
}

bool game_names_bios_file(const LauncherModel* m) {
    return m->info && has_text(m->info->bios_file_name);
}

// `path` made absolute when that gives 1..259 bytes, at most 511 bytes.
void absolute_candidate(const char* path, char* out, size_t size) {
    out[0] = '\0';
    if (!has_text(path)) return;
    char cwd[PATH_MAX];
    char joined[PATH_MAX + 512];
    const char* chosen = path;
    if (path[0] != '/' && realpath(".", cwd)) {
        const int n = std::snprintf(joined, sizeof joined, "%s/%s", cwd, path);
        if (n >= 1 && n <= 259) chosen = joined;
    }
    std::snprintf(out, size, "%.511s", chosen);
}

// Drops only the pending path and flag. bios_previous_path keeps its old text, which is harmless
// because the rollback does nothing while bios_pending is 0.
void clear_pending(LauncherModel* m) {
    m->bios_pending_path[0] = '\0';
    m->bios_pending = 0;
}

// Makes a choice final without a way back. The path must be stored before the refresh, which reads
// it from the settings.
void settle(LauncherModel* m, const char* path) {
    safe_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, path);
    clear_pending(m);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Decides how a picked BIOS becomes usable, trying in order: the host's own BIOS preparation, the
// toolchain requirement, generation from the loaded disc, and finally the wizard. Callers make
// sure that no job is running. A tentative choice stays pending while a job or the toolchain page
// can still complete it, and is rolled back where neither can.
void regenerate(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (!g) return;
    m->wizard_open = m->bios_confirm_open = m->bios_play_prompt_open = 0;
    // Preparation comes first because it needs neither toolchain nor disc; the checks below apply
    // only to hosts without it.
    if (g->bios_prepare && m->settings.BiosPath[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    // The stored flag may be out of date, so the host is asked again before the user is sent to
    // the toolchain page. The answer can only raise the flag, never clear it.
    if (g->toolchain_required && g->toolchain_is_ready && g->toolchain_is_ready()) m->toolchain_present = 1;
    if (g->toolchain_required && !m->toolchain_present) {
        if (m->reopen_wizard || g->toolchain_offered) {
            m->wizard_open = 1;
            m->wizard_step = 0;
            m->reopen_wizard = 0;
        } else if (m->bios_pending) {
            lm_bios_pending_rollback(m);
        }
        return;
    }
    // The sidecars are written before the job starts, so the stored setup already names the BIOS
    // that the generation is meant for.
    if (m->media_loaded && (g->prepare_generate || g->generate_sources)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->media_path);
        return;
    }
    // Without a loaded disc or a generator nothing can be started, so the tentative path is undone
    // before the wizard opens at step 1.
    if (m->bios_pending) lm_bios_pending_rollback(m);
    m->wizard_open = 1;
    m->wizard_step = 1;
    m->reopen_wizard = 0;
}

}  // namespace

extern "C" {

// Recomputes the bios_* flags and the status text from the stored path, so it has to follow each
// change of BiosPath. It also wipes bios_refused and any text set by hand; a caller that wants its
// own message must set it afterwards.
void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_status_text[0] = '\0';
    m->bios_usable = m->bios_crc_ok = m->bios_needs_prepare = m->bios_not_needed = m->bios_refused = 0;
    // Assumed to be available until a probe says otherwise, so a host without a check, or one that
    // gives no answer, does not lose the choice without a file.
    m->bios_alternative = 1;
    if (!m->offers_bios_choice) {
        m->bios_usable = 1;
        return;
    }
    const char* bios = m->settings.BiosPath;
    if (!has_check(m)) {
        if (!bios[0]) {
            m->bios_usable = 1;
            status(m, "Using OpenBIOS.");
        } else if (lm_file_opens(bios)) {
            m->bios_usable = 1;
        } else {
            status(m, "BIOS file not found.");
        }
        return;
    }
    DorvikLauncherCBiosVerify r;
    // The empty path asks the host about running without a chosen file. This happens even when a
    // file is set, because bios_alternative describes that fallback and not the file. The result
    // must be taken from r here, since the second check below overwrites the record. If the probe
    // answers with usable 0 and not_needed 0, bios_alternative becomes 0, and with no path set
    // bios_usable follows it.
    const bool probed = ask(m, "", &r);
    if (probed) m->bios_alternative = r.usable || r.not_needed;
    if (!bios[0]) {
        if (!probed) {
            status(m, "BIOS verification failed.");
            return;
        }
        m->bios_usable = m->bios_alternative;
        m->bios_not_needed = r.not_needed != 0;
        m->bios_crc_ok = r.checksum_warning != 0;
        status(m, r.message);
        // The default text is held back when the game names a BIOS file of its own, since OpenBIOS
        // may then not be what runs.
        if (!r.message[0] && m->bios_usable && !game_names_bios_file(m)) status(m, "Using OpenBIOS.");
        return;
    }
    if (!ask(m, bios, &r)) {
        status(m, "BIOS verification failed.");
        return;
    }
    m->bios_not_needed = r.not_needed != 0;
    m->bios_usable = r.usable || r.not_needed;
    m->bios_crc_ok = r.checksum_warning != 0;
    m->bios_needs_prepare = r.needs_preparation != 0;
    status(m, r.message);
}

// Stores the path without judging it first: an unusable file is kept and only shows up in the
// refreshed status. It also ends any tentative choice, including its way back. The result is that
// of writing the sidecars.
int32_t launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return 0;
    char candidate[512];
    absolute_candidate(path, candidate, sizeof candidate);
    safe_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, candidate);
    clear_pending(m);
    m->bios_confirm_open = 0;
    m->bios_previous_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    return lm_persist_setup_sidecars(m);
}

// Judges a picked file before it replaces the current one. A usable file that needs no preparation
// is settled at once, an unusable one that cannot be prepared is refused with the settings
// untouched, and one that needs preparation waits for a confirmation or, inside the wizard, is
// stored tentatively.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char candidate[512];
    absolute_candidate(path, candidate, sizeof candidate);
    // Byte for byte: on this system two paths that differ in case are two files.
    if (std::strcmp(candidate, m->settings.BiosPath) == 0) return;
    // An empty choice is settled unchecked, so returning to the choice without a file cannot be
    // refused or held up by a confirmation.
    if (!has_check(m) || !candidate[0]) {
        settle(m, candidate);
        return;
    }
    DorvikLauncherCBiosVerify r;
    // A check without an answer is handled as "needs preparation", not as a refusal, so the user
    // can still go on with the file.
    if (!ask(m, candidate, &r)) {
        std::memset(&r, 0, sizeof r);
        r.needs_preparation = 1;
        safe_copy(r.message, sizeof r.message, "BIOS verification failed.");
    }
    if (r.usable && !r.needs_preparation) {
        settle(m, candidate);
        return;
    }
    if (!r.usable && !r.needs_preparation) {
        status(m, r.message[0] ? r.message : "That file is not a usable BIOS.");
        // Set after the check and not through a refresh, which would clear it. The flags for the
        // current BIOS stay as they were, because that BIOS is still the chosen one.
        m->bios_refused = 1;
        return;
    }
    const char* why = r.message[0] ? r.message
                                   : "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                     "to add it (or Use OpenBIOS).";
    char message[256];
    safe_copy(message, sizeof message, why);
    safe_copy(m->bios_pending_path, sizeof m->bios_pending_path, candidate);
    status(m, message);
    // Outside the wizard BiosPath stays unchanged until the confirmation is accepted; only
    // bios_pending_path holds the new file.
    if (!m->wizard_open) {
        m->bios_confirm_open = 1;
        return;
    }
    // Only the first tentative pick records the way back. Picking B and then C while A is settled
    // keeps A as the previous path, so a rollback returns to A and not to B.
    if (!m->bios_pending) safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.BiosPath);
    safe_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, candidate);
    m->bios_pending = 1;
    launcher_model_refresh_bios_status(m);
    // The refresh replaced the text set above; it is put back when the host's new answer carries
    // no message.
    if (!m->bios_status_text[0]) status(m, message);
}

// BiosPath was never changed for this confirmation, so dropping the pending path is enough. The
// refresh replaces the rejected file's message with the status of the current BIOS.
void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    if (m->reopen_wizard) {
        m->reopen_wizard = 0;
        m->wizard_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

// Turns the waiting path into a tentative choice and starts the work for it. The previous path
// must be saved before BiosPath is overwritten. Without a setup group no job can make the file
// usable, so the choice is rolled back at once.
void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.BiosPath);
    safe_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, m->bios_pending_path);
    m->bios_pending = 1;
    launcher_model_refresh_bios_status(m);
    if (setup_info(m)) {
        regenerate(m);
    } else {
        lm_bios_pending_rollback(m);
        m->reopen_wizard = 0;
    }
}

// Makes the tentative path permanent: BiosPath already holds it, so only the way back is dropped
// and the sidecars are written.
void lm_bios_pending_confirm(LauncherModel* m) {
    if (!m) return;
    m->bios_pending = 0;
    m->bios_previous_path[0] = '\0';
    m->bios_pending_path[0] = '\0';
    lm_persist_setup_sidecars(m);
}

// The bios_pending guard makes repeated calls harmless and keeps a stale or empty previous path
// from replacing a settled choice.
void lm_bios_pending_rollback(LauncherModel* m) {
    if (!m || !m->bios_pending) return;
    safe_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, m->bios_previous_path);
    m->bios_pending = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

int32_t launcher_model_bios_applies(const LauncherModel* m) {
    return m && m->offers_bios_choice && !m->bios_not_needed ? 1 : 0;
}

int32_t launcher_model_bios_missing(const LauncherModel* m) {
    return launcher_model_bios_applies(m) && !m->bios_usable ? 1 : 0;
}

int32_t launcher_model_bundled_bios_offered(const LauncherModel* m) {
    return m && m->bios_alternative ? 1 : 0;
}

// Blocks only when every way out is closed: no alternative, a file that is not usable, and no
// preparation that could make it so.
int32_t launcher_model_setup_bios_blocks_generate(const LauncherModel* m) {
    return m && m->offers_bios_choice && !m->bios_alternative && !m->bios_usable && !m->bios_needs_prepare ? 1 : 0;
}

int32_t launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return setup_info(m) && m->offers_bios_choice && m->settings.BiosPath[0] && m->bios_needs_prepare ? 1 : 0;
}

int32_t launcher_model_bios_prepare_available(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    return g && g->bios_prepare ? 1 : 0;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    return g && has_text(g->bios_prepare_title) ? g->bios_prepare_title : "Prepare this BIOS";
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    return g && has_text(g->bios_prepare_note)
               ? g->bios_prepare_note
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                 "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    return g && has_text(g->bios_prepare_button) ? g->bios_prepare_button : "Prepare BIOS";
}

// Returns the first reason that applies, or null. Null also means that no regeneration is needed,
// so it does not by itself mean that one can start; launcher_model_can_start_bios_regen tests
// both.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (m->job_running) return "Wait for the current job to finish";
    // The host's preparation works from the BIOS image alone, so the generator and disc conditions
    // below do not apply.
    if (g->bios_prepare) return nullptr;
    if (!g->prepare_generate && !g->generate_sources) return "Generate is unavailable (project/SDK not found)";
    if (!m->media_loaded || !m->media_path[0] || std::strcmp(m->media_size_text, "--") == 0)
        return "Select a disc image first";
    // Applies to sets of two or more: with 3 slots and 2 discs ready it blocks, while a single
    // slot is never counted.
    if (m->disc_slot_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_slot_count)
        return "Locate every disc of the set first";
    if (m->is_disc_profile && (m->disc_status == 0 || m->disc_status == 3)) return "Disc image not accepted";
    return nullptr;
}

int32_t launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m) ? 1 : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m) || m->job_running) return;
    // Has to be noted before regenerate, which closes the wizard and later reads reopen_wizard to
    // decide whether to bring it back.
    if (m->wizard_open) m->reopen_wizard = 1;
    regenerate(m);
}

// Does nothing when a job is running, no file is chosen or the host offers no preparation. The
// title and text are filled in before the job starts, so its display has them from the beginning.
void launcher_model_begin_bios_prepare(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (!m || m->job_running || !g || !g->bios_prepare || !m->settings.BiosPath[0]) return;
    std::snprintf(m->job_title, sizeof m->job_title, "%.127s", launcher_model_bios_prepare_title(m));
    safe_copy(m->job_text, sizeof m->job_text,
              has_text(g->bios_prepare_progress_text) ? g->bios_prepare_progress_text
                                                      : "Compiling your BIOS for this build…");
    lm_start_bios_prepare(m, m->settings.BiosPath);
}

// Reports only a BIOS problem: with no accepted disc loaded it returns 0 and leaves that to other
// checks. An empty path never blocks here. For a game that names its own BIOS file an unusable
// choice does not block either, only one that needs preparation.
int32_t launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (!m || !m->offers_bios_choice || m->job_running) return 0;
    if (!m->media_loaded || std::strcmp(m->media_size_text, "--") == 0) return 0;
    if (m->is_disc_profile && m->disc_status != 1 && m->disc_status != 2) return 0;
    if (!m->settings.BiosPath[0]) return 0;
    return m->bios_needs_prepare || (!game_names_bios_file(m) && !m->bios_usable) ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 0;
}

// Goes through the normal request with an empty path, which settles at once and also ends a
// tentative choice. If the path is already empty, only the prompt closes.
void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt_open = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt_open = 0;
    regenerate(m);
}

}  // extern "C"
