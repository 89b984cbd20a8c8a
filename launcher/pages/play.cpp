/*
 * Turns a press of Play into an exit request once the ROM patch step and the mod provider's commit
 * have passed. launch_play_now takes one of three routes: mod_commit_launch when no commit job is
 * available, a direct commit_now call, or a request queued on the job. Failure text goes through a
 * local buffer into the model's mod_status, and exit_request = 1 records that the launch goes
 * ahead.
 */
#include "launcher/pages/play.h"

#include <cstdio>
#include <exception>

#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_commit.h"

namespace {

constexpr const char* kFailed = "The mod operation failed.";

// Null clears the line, and longer text is cut at 255 bytes.
void set_status(LauncherModel* m, const char* text) {
    std::snprintf(m->mod_status, sizeof m->mod_status, "%.255s", text ? text : "");
}

// Folds a missing callback, a null, an empty string and a throw into null, so callers need one
// test before they use their fallback text.
const char* provider_error(const DorvikLauncherCModProvider* p) {
    try {
        const char* e = p->error ? p->error(p->user) : nullptr;
        return e && *e ? e : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// The provider's commit; false with the reason in *error.
bool commit_now(const DorvikLauncherCModProvider* p, const char* path, char* error, size_t size) {
    try {
        if (p->commit(p->user, path ? path : "")) return true;
        const char* e = provider_error(p);
        std::snprintf(error, size, "%s", e ? e : kFailed);
    } catch (const std::exception& e) {
        std::snprintf(error, size, "%s", *e.what() ? e.what() : kFailed);
    } catch (...) {
        std::snprintf(error, size, "%s", "The mod operation raised an exception.");
    }
    return false;
}

void play(LauncherModel* m) {
    m->mod_status[0] = '\0';
    m->exit_request = 1;
}

}  // namespace

extern "C" {

void mod_note_error(LauncherModel* m) {
    if (!m) return;
    const char* e = m->mods ? provider_error(m->mods) : nullptr;
    set_status(m, e ? e : kFailed);
}

// Returns 1 when the launch may proceed, which includes a null model and a provider without a
// commit callback; 0 leaves the reason on mod_status.
int32_t mod_commit_launch(LauncherModel* m, const char* media_path) {
    if (!m) return 1;
    const DorvikLauncherCModProvider* p = m->mods;
    if (p && p->commit) {
        char error[1024];
        if (!commit_now(p, media_path, error, sizeof error)) {
            set_status(m, error);
            return 0;
        }
    }
    if (!launcher_model_bios_applies(m) || !m->verify_bios) return 1;
    // The refresh has to come before bios_usable is read, or the decision would rest on an older
    // check.
    launcher_model_refresh_bios_status(m);
    if (m->bios_usable) return 1;
    set_status(m, m->bios_status_text);
    return 0;
}

int32_t launch_play_now(LauncherModel* m) {
    if (!m) return 0;
    if (!launcher_model_prepare_rom_patch(m)) {
        if (m->offers_rom_patch && m->settings.RomPatchEnabled) launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        return 0;
    }
    const char* path = launcher_model_effective_rom_path(m);
    if (!launcher_commit_available()) {
        if (!mod_commit_launch(m, path)) return 0;
        m->exit_request = 1;
        return 1;
    }
    // A second press while the job runs skips this block and returns 1, so no second commit is
    // started.
    if (!launcher_commit_running()) {
        const DorvikLauncherCModProvider* p = m->mods;
        if (!p || !p->commit) {
            play(m);
            return 1;
        }
        char error[1024] = "";
        bool failed = false;
        // host_managed forces the synchronous commit even for a provider that prepares in the
        // background.
        if (m->host_managed || !launcher_commit_provider_prepares(p)) {
            if (commit_now(p, path, error, sizeof error)) {
                play(m);
                return 1;
            }
            failed = true;
        } else if (!launcher_commit_request(p, path, true)) {
            std::snprintf(error, sizeof error, "%s", kFailed);
            failed = true;
        }
        if (failed) {
            set_status(m, error);
            launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        }
    }
    return m->exit_request == 1 || launcher_commit_running() ? 1 : 0;
}

}  // extern "C"
