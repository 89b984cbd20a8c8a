// The preparation job: one background worker per process runs the slow host
// callbacks of the first-run setup (generate, rebuild, toolchain, FMV
// optimisation, BIOS back end) while the launcher keeps drawing. The worker
// is joinable and never touches the model; the job is matched to its model
// by a serial, so a model re-created at the same address never takes an
// older job's result.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/model/launcher_model.h"

namespace {

// Runs one setup step at a time on a worker thread and turns its outcome into launcher state.
// Starting fills the single shared job record, gives record and model the same serial and launches
// the worker, which calls the host's callback and then raises `done`. The launcher has to keep
// polling: each poll copies progress to the model, and the one that sees `done` copies the result
// out, joins the worker and passes the result to the outcome functions. Those update wizard, BIOS
// and relaunch state, and a prepared disc may start a rebuild straight away.
enum JobKind : int32_t {
    kPrepareDisc = 0,
    kRebuild = 1,
    kToolchain = 2,
    kPgo = 3,
    kFmvTiming = 4,
    kBiosPrepare = 5,
};

// Filled by the launcher thread while no worker runs. After that the worker owns output, error and
// ok until it sets `done`, while the progress fields are shared under g_lock. The sizes 512 and
// 256 are repeated as literals in prep_thread_main and must change together with it.
struct PrepJob {
    uint64_t serial;  // 0 idle
    const DorvikLauncherCGameInfo* info;
    char input[512];
    char output[512];
    char error[256];
    char progress_text[256];
    char toolchain_zip[512];
    float progress;
    int32_t kind;
    int32_t toolchain_mode;  // 0 from the zip, 1 download, 2 download an update
    int32_t ok;
    std::atomic<int32_t> done;
    int32_t progress_changed;
};

PrepJob g_job;
// Guards the progress fields and the hand-over of the finished result; the host callbacks run
// without it, so polling does not wait for them.
std::mutex g_lock;
std::thread g_worker;
// Incremented before use, so the first job gets 1 and 0 remains the idle mark.
uint64_t g_next_serial = 0;
bool g_fail_next_start = false;

bool has_text(const char* s) {
    return s && *s;
}

const char* or_text(const char* text, const char* fallback) {
    return has_text(text) ? text : fallback;
}

// The game info's setup callbacks exist only when its setup group is set.
const DorvikLauncherCGameInfo* setup_info(const LauncherModel* m) {
    return m && m->setup_group ? m->info : nullptr;
}

// Blocks until the worker has returned. The joinable test matters because joining a thread that
// was never started, or was already joined, throws.
void join_worker() {
    if (g_worker.joinable()) g_worker.join();
}

// Called by the host during a job, with the job record as `user`. It writes to the record, not to
// the model; the next poll carries the values over.
void prep_progress_cb(void* user, float fraction, const char* text) {
    auto* job = static_cast<PrepJob*>(user);
    if (!job) return;
    std::lock_guard<std::mutex> hold(g_lock);
    job->progress = fraction;
    // An update without text keeps the previous message and changes just the fraction.
    if (has_text(text)) std::snprintf(job->progress_text, sizeof job->progress_text, "%s", text);
    job->progress_changed = 1;
}

void prep_thread_main(PrepJob* job) {
    job->output[0] = job->error[0] = '\0';
    job->ok = 0;
    const DorvikLauncherCGameInfo* g = job->info;
    // A kind beyond the last one is treated as disc preparation, which also keeps the kMissing
    // lookup inside its table.
    const int32_t kind = job->kind > kBiosPrepare ? kPrepareDisc : job->kind;
    char* out = job->output;
    char* err = job->error;
    // Stays negative when the host lacks the callback. A callback that itself returns a negative
    // number is reported the same way, and its own error text is replaced.
    int result = -1;
    // Indexed by JobKind, so the texts must stay in the order of the enum.
    static const char* const kMissing[] = {"No prepare callback.",         "No rebuild callback.",
                                           "No toolchain ensure callback.", "No PGO optimize callback.",
                                           "No FMV timing optimize callback.", "No BIOS prepare callback."};
    switch (kind) {
        case kPrepareDisc:
            // Generate where the host offers it, else the disc preparation.
            if (g && g->prepare_generate)
                result = g->prepare_generate(job->input, out, 512, err, 256, prep_progress_cb, job);
            else if (g && g->generate_sources)
                result = g->generate_sources(job->input, out, 512, err, 256, nullptr, nullptr);
            else if (g && g->prepare_disc)
                result = g->prepare_disc(job->input, out, 512, err, 256);
            break;
        case kRebuild:
            if (g && g->rebuild_game) result = g->rebuild_game(job->input, out, 512, err, 256, prep_progress_cb, job);
            break;
        case kToolchain:
            // An empty zip path is passed as null, which is the case for both download modes.
            if (g && g->ensure_toolchain)
                result = g->ensure_toolchain(job->toolchain_mode, job->toolchain_zip[0] ? job->toolchain_zip : nullptr,
                                             err, 256, prep_progress_cb, job);
            break;
        case kPgo:
            if (g && g->pgo_optimize) result = g->pgo_optimize(job->input, out, 512, err, 256, prep_progress_cb, job);
            break;
        case kFmvTiming:
            if (g && g->fmv_timing_optimize)
                result = g->fmv_timing_optimize(job->input, out, 512, err, 256, prep_progress_cb, job);
            break;
        default:
            if (g && g->bios_prepare) result = g->bios_prepare(job->input, err, 256, prep_progress_cb, job);
            break;
    }
    // The host wrote these buffers. Ending them here keeps the later string copies inside the
    // arrays even when a callback filled one completely.
    out[511] = err[255] = '\0';
    if (result < 0) {
        std::snprintf(err, 256, "%s", kMissing[kind]);
    } else {
        job->ok = result != 0;
        // These two callbacks receive no output buffer, so a fixed word marks their success.
        if (job->ok && (kind == kToolchain || kind == kBiosPrepare)) std::snprintf(out, 512, "ok");
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // Set last: once the poll sees it, the result fields are final. The release store pairs with
    // the poll's acquire load.
    job->done.store(1, std::memory_order_release);
}

// Common start: false (with the status line) when the worker cannot start.
bool start_job(LauncherModel* m, int32_t kind, const char* input) {
    join_worker();  // a finished worker of an earlier job
    g_job.info = m->info;
    g_job.input[0] = g_job.output[0] = g_job.error[0] = g_job.progress_text[0] = '\0';
    g_job.kind = kind;
    g_job.progress = -1.0f;
    g_job.ok = g_job.progress_changed = 0;
    g_job.done.store(0, std::memory_order_relaxed);
    // The input is copied, so the caller's string need not outlive this call; longer paths are cut
    // at 511 characters.
    std::snprintf(g_job.input, sizeof g_job.input, "%.511s", input ? input : "");
    // The same serial goes into the record and the model, and the poll accepts a result just while
    // the two match.
    g_job.serial = ++g_next_serial;
    m->job_serial = g_job.serial;
    m->job_running = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->status_line[0] = '\0';
    bool started = !g_fail_next_start;
    // Cleared whether or not it was set, so a forced failure affects a single start.
    g_fail_next_start = false;
    if (started) {
        try {
            // Assigning to a std::thread that is still joinable ends the process, which is one
            // reason for the join at the top.
            g_worker = std::thread(prep_thread_main, &g_job);
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (started) return true;
    // Undoes the start: the record becomes idle again and the model no longer waits for a result
    // that would not come.
    g_job.serial = 0;
    m->job_running = 0;
    m->job_text[0] = '\0';
    safe_copy(m->status_line, sizeof m->status_line, "Failed to start prepare thread.");
    return false;
}

// A null title keeps the one on screen, while an empty string clears it.
void set_texts(LauncherModel* m, const char* title, const char* text) {
    if (title) std::snprintf(m->job_title, sizeof m->job_title, "%.127s", title);
    std::snprintf(m->job_text, sizeof m->job_text, "%.255s", text);
}

// A queried toolchain counts as a pending update until the user chooses to keep the current one.
bool update_pending(const LauncherModel* m) {
    return m->toolchain_queried && !m->toolchain_kept;
}

bool toolchain_required(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    return g && g->toolchain_required;
}

void reopen_wizard(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (m->reopen_wizard || (g && g->toolchain_offered)) {
        m->wizard_open = 1;
        m->wizard_step = 1;
    }
    // The request is used up here, whether or not the wizard was opened.
    m->reopen_wizard = 0;
}

void optimisation_accept(LauncherModel* m, int32_t kind, const char* empty_status, const char* title,
                         const char* text) {
    if (!m->media_path[0]) {
        safe_copy(m->status_line, sizeof m->status_line, empty_status);
        return;
    }
    // The texts go in before the start because a failed start clears job_text again.
    set_texts(m, title, text);
    start_job(m, kind, m->media_path);
}

void prepared_disc_outcome(LauncherModel* m, bool success, const char* output, const char* error) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (success) {
        launcher_model_set_rom(m, output);
        m->status_line[0] = '\0';
        if (g && g->rebuild_offered && g->rebuild_game) {
            set_texts(m, nullptr, or_text(g->build_progress_text, "Sources ready — starting build…"));
            launcher_model_begin_rebuild_locked(m);
            // Returns before the pending BIOS choice is confirmed; build_outcome confirms it or
            // rolls it back once the rebuild has ended.
            return;
        }
        lm_bios_pending_confirm(m);
        m->reopen_wizard = 0;
        m->sources_ready = 1;
        // Where the prepared disc went, so the player finds it again.
        char ready[256];
        std::snprintf(ready, sizeof ready, "Disc ready: %s", output && *output ? output : "(no path)");
        set_texts(m, nullptr, or_text(g ? g->build_progress_text : nullptr, ready));
        return;
    }
    lm_bios_pending_rollback(m);
    m->job_text[0] = '\0';
    safe_copy(m->status_line, sizeof m->status_line, or_text(error, "Disc prepare failed."));
    reopen_wizard(m);
    if (!m->is_disc_profile) return;
    // Both values are read before run_verify, which may change the disc status.
    const bool was_refused = m->disc_status == 3;
    const bool flagged = m->setup_refused;
    run_verify(m);
    // The flag needs status 3 after the check, and either an earlier flag or a status that has
    // just become 3. Status 0 before and 3 after sets it; status 3 both times without the flag
    // leaves it clear.
    m->setup_refused = m->disc_status == 3 && (flagged || !was_refused);
}

void build_outcome(LauncherModel* m, int32_t kind, bool success, const char* output, const char* error) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    // Maps the kind to the position shared by the three text tables and exit_text: rebuild 0, PGO
    // 1, FMV timing 2.
    const int i = kind == kRebuild ? 0 : kind == kPgo ? 1 : 2;
    if (!success) {
        static const char* const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
        lm_bios_pending_rollback(m);
        m->job_text[0] = '\0';
        safe_copy(m->status_line, sizeof m->status_line, or_text(error, kFailed[i]));
        reopen_wizard(m);
        return;
    }
    static const char* const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
    static const char* const kRestart[] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                           "FMV timing applied — restarting…"};
    const char* exit_text[] = {g ? g->rebuild_exit_text : nullptr, g ? g->pgo_exit_text : nullptr,
                               g ? g->fmv_timing_exit_text : nullptr};
    // The output of a build job is the path stored for the relaunch.
    safe_copy(m->relaunch_path, sizeof m->relaunch_path, output);
    lm_bios_pending_confirm(m);
    m->reopen_wizard = 0;
    lm_persist_setup_sidecars(m);
    m->sources_ready = 1;
    set_texts(m, nullptr, or_text(exit_text[i], kDone[i]));
    m->status_line[0] = '\0';
    // Replaces the completion text set just above and asks the launcher to exit, so it has to
    // follow the saving of the setup state.
    if (g && g->rebuild_relaunches) {
        set_texts(m, nullptr, kRestart[i]);
        m->exit_request = 3;
    }
}

void take_result(LauncherModel* m, int32_t kind, bool ok, const char* output, const char* error) {
    // For these kinds the output is a path that the next step uses, so a callback that reports
    // success but leaves it empty is handled as a failure.
    const bool needs_output = kind == kPrepareDisc || kind == kRebuild || kind == kPgo || kind == kFmvTiming;
    const bool success = ok && (!needs_output || output[0]);
    const DorvikLauncherCGameInfo* g = setup_info(m);
    switch (kind) {
        case kPrepareDisc:
            prepared_disc_outcome(m, success, output, error);
            break;
        case kToolchain:
            m->job_title[0] = '\0';
            if (success) {
                m->toolchain_present = 1;
                // Clearing both flags makes update_pending false, so the wizard does not ask for
                // the same update again.
                m->toolchain_queried = 0;
                m->toolchain_kept = 0;
                m->wizard_step = 1;
                set_texts(m, nullptr, "Build tools ready — continue with BIOS and disc.");
                m->status_line[0] = '\0';
            } else {
                m->job_text[0] = '\0';
                safe_copy(m->status_line, sizeof m->status_line, or_text(error, "Toolchain install failed."));
            }
            break;
        case kBiosPrepare:
            m->job_title[0] = '\0';
            if (success) {
                lm_bios_pending_confirm(m);
                // Comes after the pending choice is confirmed, so the refreshed status reflects
                // it.
                launcher_model_refresh_bios_status(m);
                m->status_line[0] = '\0';
                set_texts(m, nullptr, or_text(g ? g->bios_prepare_done_text : nullptr, "BIOS ready."));
            } else {
                lm_bios_pending_rollback(m);
                m->job_text[0] = '\0';
                safe_copy(m->status_line, sizeof m->status_line, or_text(error, "BIOS prepare failed."));
            }
            // Runs after success as well as failure, unlike the disc and build outcomes, which
            // reopen the wizard just on failure.
            reopen_wizard(m);
            break;
        default:
            build_outcome(m, kind, success, output, error);
            break;
    }
}

}  // namespace

extern "C" {

// Makes the next start_job take its failure path without creating a thread.
void lm_prep_fail_next_thread_start(void) {
    g_fail_next_start = true;
}

int32_t launcher_model_job_running(const LauncherModel* m) {
    return m && m->job_running ? 1 : 0;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (!m || m->job_running || !g || !(g->prepare_generate || g->generate_sources || g->prepare_disc) ||
        !has_text(path))
        return;
    // The ROM is set again just when the path differs from the current one.
    if (std::strcmp(m->media_path, path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    set_texts(m, "", or_text(g->generate_progress_text, "Preparing disc image…"));
    start_job(m, kPrepareDisc, path);
}

void launcher_model_start_rebuild(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (!m || m->job_running || !g || !g->rebuild_game) return;
    if (!m->media_path[0]) {
        safe_copy(m->status_line, sizeof m->status_line, "Select a ROM before rebuilding.");
        return;
    }
    m->job_title[0] = '\0';
    launcher_model_begin_rebuild_locked(m);
}

// Reads the game info directly, so it works without a setup group. No worker is involved: it
// stores the program as the relaunch path and requests the same exit as a relaunching build.
void launcher_model_open_setup_program(LauncherModel* m) {
    if (!m || m->job_running || !m->info || !m->info->setup_program_path || !*m->info->setup_program_path)
        return;
    safe_copy(m->relaunch_path, sizeof m->relaunch_path, m->info->setup_program_path);
    lm_persist_setup_sidecars(m);
    m->exit_request = 3;
}

// Does not test job_running itself. launcher_model_start_rebuild tests it beforehand, and
// prepared_disc_outcome runs after the poll has cleared it.
int32_t launcher_model_begin_rebuild_locked(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    set_texts(m, nullptr, or_text(g ? g->rebuild_title : nullptr, "Building game…"));
    return start_job(m, kRebuild, m->media_path) ? 1 : 0;
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (m && g && g->pgo_optimize && !m->job_running) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    // Checked again although the request did so, because a job may have started while the
    // confirmation was open.
    if (!m || m->job_running || !g || !g->pgo_optimize) return;
    m->pgo_confirm_open = 0;
    optimisation_accept(m, kPgo, "Select a disc image before optimizing FMV.", "Optimize FMV Playback",
                        or_text(g->pgo_title, "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (m && g && g->fmv_timing_optimize && !m->job_running) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    if (!m || m->job_running || !g || !g->fmv_timing_optimize) return;
    m->fmv_timing_confirm_open = 0;
    optimisation_accept(m, kFmvTiming, "Select a disc image before applying FMV timing.", "Apply FMV Timing Opt",
                        or_text(g->fmv_timing_title, "Regenerating sources and rebuilding…"));
}

// Returns 1 when nothing stands in the way, which includes games that need no toolchain. An
// installed toolchain with a pending update still needs a download choice or a zip, unless the
// update is skipped.
int32_t launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m || !toolchain_required(m)) return 1;
    if (m->job_running) return 0;
    if (m->toolchain_present && !update_pending(m)) return 1;
    return m->toolchain_download || m->toolchain_zip[0] ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (!m || !toolchain_required(m) || !m->toolchain_present || !m->toolchain_queried) return;
    m->toolchain_kept = 1;
    m->wizard_step = 1;
    m->status_line[0] = '\0';
    set_texts(m, nullptr, "Keeping current toolchain — continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    const DorvikLauncherCGameInfo* g = setup_info(m);
    // Past this block the game info is known to be non-null, because toolchain_required is false
    // without it; the later uses of g depend on that.
    if (!toolchain_required(m)) {
        m->toolchain_present = 1;
        m->wizard_step = 1;
        return;
    }
    const bool pending = update_pending(m);
    bool ready = !pending && m->toolchain_present;
    // The host is asked just when the model does not already list a toolchain. A pending update
    // overrides a positive answer, so the update still runs.
    if (!m->toolchain_present && g->toolchain_is_ready && g->toolchain_is_ready() && !pending) ready = true;
    if (ready) {
        // Names what is used: the portable pack, or this machine's own tools.
        const char* found = g && g->toolchain_found_note && *g->toolchain_found_note
                                ? g->toolchain_found_note
                                : "Using the build tools found.";
        set_texts(m, nullptr, found);
        m->toolchain_present = 1;
        m->wizard_step = 1;
        m->status_line[0] = '\0';
        return;
    }
    if (!g->ensure_toolchain) {
        safe_copy(m->status_line, sizeof m->status_line, "Toolchain install is not available in this build.");
        return;
    }
    const char* title = pending ? "Updating build tools…" : "Installing build tools…";
    join_worker();  // the record's toolchain fields are written before the common start
    if (m->toolchain_download) {
        g_job.toolchain_mode = pending ? 2 : 1;
        g_job.toolchain_zip[0] = '\0';
        set_texts(m, title, pending ? "Downloading toolchain update…" : "Downloading portable cmake/clang…");
    } else if (!m->toolchain_zip[0]) {
        safe_copy(m->status_line, sizeof m->status_line,
                  "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    } else {
        // start_job leaves the mode and zip fields alone, so each path that reaches it sets both;
        // otherwise the values of an earlier install would be used.
        g_job.toolchain_mode = 0;
        std::snprintf(g_job.toolchain_zip, sizeof g_job.toolchain_zip, "%.511s", m->toolchain_zip);
        set_texts(m, title, "Installing toolchain from zip…");
    }
    start_job(m, kToolchain, nullptr);
}

// Returns 1 when the worker started and 0 when a job was already running or the thread failed to
// start.
int32_t lm_start_bios_prepare(LauncherModel* m, const char* bios_path) {
    if (!m || m->job_running) return 0;
    return start_job(m, kBiosPrepare, bios_path) ? 1 : 0;
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    m->job_spinner += 0.02f;
    // The spinner advances with each poll and not with time, taking about 50 polls for a round.
    if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
    int32_t kind;
    bool ok;
    char output[512], error[256];
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // The record belongs to another job, or to none. The model keeps its job_running flag in
        // that case, and launcher_model_finish_job is what clears it.
        if (g_job.serial == 0 || g_job.serial != m->job_serial) return;
        if (g_job.progress_changed) {
            // A negative fraction means no measurable progress and leaves the bar where it was.
            if (g_job.progress >= 0.0f) m->job_progress = g_job.progress;
            if (g_job.progress_text[0]) std::snprintf(m->job_text, sizeof m->job_text, "%.255s", g_job.progress_text);
            g_job.progress_changed = 0;
        }
        if (!g_job.done.load(std::memory_order_acquire)) return;
        kind = g_job.kind;
        ok = g_job.ok != 0;
        // Copied to local buffers because take_result may start a rebuild, which clears and
        // refills the shared record.
        std::snprintf(output, sizeof output, "%.511s", g_job.output);
        std::snprintf(error, sizeof error, "%.255s", g_job.error);
        g_job.serial = 0;
    }
    // The worker has already set `done`, so all that remains is its return and the join is short.
    join_worker();
    // Cleared before the result is handled: a chained rebuild sets it again inside take_result,
    // and clearing it afterwards would lose that job.
    m->job_running = 0;
    m->job_progress = -1.0f;
    take_result(m, kind, ok, output, error);
}

void launcher_model_finish_job(LauncherModel* m) {
    // A chained rebuild may start from the poll: keep taking results until
    // no job of this model runs.
    while (m && m->job_running) {
        join_worker();
        // Tells a chained job from a stuck one. A new serial after the poll means that a rebuild
        // started and the loop goes on; the same serial with the job still running means that the
        // poll could not match it, so the flag is cleared to end the loop.
        const uint64_t serial = m->job_serial;
        launcher_model_poll_prepare_disc(m);
        if (m->job_running && m->job_serial == serial) m->job_running = 0;  // the job was lost
    }
    // Also waits for a worker that the model's own state does not mention, so no setup thread is
    // left running on return.
    join_worker();
}

}  // extern "C"
