/*
 * Runs a single mod commit on a worker thread, so the main thread can go on drawing. The calls go
 * open, request, start_pending, then done and progress each frame, collect, and finally close. A
 * request only records the job, and start_pending creates the thread. The worker prepares, commits
 * and sets done last; until then only the atomics and the fields under the lock may be shared,
 * afterwards the main thread reads the outcome.
 */
#include "launcher/shell/launcher_commit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/dorvik_launcher.h"

namespace {

constexpr const char* kFailed = "The mod operation failed.";

// The main thread owns the plain fields before the worker starts and after done is set; in between
// they are the worker's. The provider is kept as a pointer, so it must stay valid until the job is
// collected.
struct CommitJob {
    std::mutex lock;  // guards fraction and message
    std::thread worker;
    // Written by one side, polled by the other.
    std::atomic<bool> done{false}, cancel{false};
    bool requested = false, running = false, succeeded = false, canceled = false, play = false;
    float fraction = -1.0f;
    char message[256] = "";
    const DorvikLauncherCModProvider* provider = nullptr;
    std::string path;
    char error[1024] = "";
    // The preparation last observed while idle.
    const DorvikLauncherCModProvider* seen_provider = nullptr;
    int32_t seen_token = 0;
    std::string seen_path;
    bool seen = false;
};

CommitJob* s_job = nullptr;

// Both calls are needed; without them preparation is skipped and a cancel request is ignored.
bool polls(const DorvikLauncherCModProvider* p) {
    return p->prepare_begin && p->prepare_poll;
}

void set_error(CommitJob& j, const char* text) {
    std::snprintf(j.error, sizeof j.error, "%s", text && *text ? text : kFailed);
}

const char* provider_error(const DorvikLauncherCModProvider* p) {
    return p->error ? p->error(p->user) : nullptr;
}

// Lets the provider finish its own preparation, reporting progress; false
// when it failed or the job was cancelled.
bool wait_for_preparation(CommitJob& j) {
    const DorvikLauncherCModProvider* p = j.provider;
    p->prepare_begin(p->user, j.path.c_str());
    for (;;) {
        // Looked at before each poll, so a cancel takes effect after the current callback and
        // pause.
        if (j.cancel.load()) {
            j.canceled = true;
            return false;
        }
        float fraction = -1.0f;
        char message[256] = "";
        const int32_t r = p->prepare_poll(p->user, &fraction, message, sizeof message);
        // Ends the text even if the provider filled the whole buffer.
        message[sizeof message - 1] = '\0';
        {
            // Taken only after the callback returned, so a slow provider never holds up
            // launcher_commit_progress.
            std::lock_guard<std::mutex> hold(j.lock);
            // Values outside 0..1, NaN included, become -1 for unknown.
            j.fraction = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;
            std::snprintf(j.message, sizeof j.message, "%s", message);
        }
        // 1 means ready, 0 still working, and other values a failure.
        if (r == 1) return true;
        if (r != 0) {
            set_error(j, message[0] ? message : provider_error(p));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs one step of the job; an exception ends it with its message, or
// with `other` for anything that is not a standard exception.
template <class F>
bool guarded(CommitJob& j, const char* other, F step) {
    // An exception that left the thread function would end the whole process, so it becomes an
    // error text instead.
    try {
        return step();
    } catch (const std::exception& e) {
        set_error(j, e.what());
    } catch (...) {
        set_error(j, other);
    }
    return false;
}

void run_job(CommitJob* job) {
    CommitJob& j = *job;
    const DorvikLauncherCModProvider* p = j.provider;
    j.succeeded = false;
    const bool prepared = !polls(p) || guarded(j, "The mod preparation callback raised an exception.",
                                               [&] { return wait_for_preparation(j); });
    if (prepared) {
        j.succeeded = guarded(j, "The mod operation raised an exception.", [&] {
            // The commit may have a context of its own; the preparation calls use user.
            void* context = p->commit_job_context ? p->commit_job_context : p->user;
            const bool ok = p->commit(context, j.path.c_str()) != 0;
            if (!ok) set_error(j, provider_error(p));
            return ok;
        });
    }
    // Must stay the last step: the store makes the fields written above visible to the thread that
    // sees done as true.
    j.done.store(true);
}

}  // namespace

void launcher_commit_open(void) {
    if (!s_job) s_job = new CommitJob();
}

// Cancel is only looked at during preparation, so a commit already under way is waited for here.
// The job is deleted only after the join, as the worker uses it to the end.
void launcher_commit_close(void) {
    CommitJob* j = s_job;
    s_job = nullptr;
    if (!j) return;
    j->cancel.store(true);
    if (j->worker.joinable()) j->worker.join();
    delete j;
}

bool launcher_commit_available(void) {
    return s_job != nullptr;
}

bool launcher_commit_provider_prepares(const DorvikLauncherCModProvider* p) {
    return p && p->prepare_token != 0 && polls(p) && p->commit;
}

bool launcher_commit_request(const DorvikLauncherCModProvider* p, const char* media_path, bool play) {
    CommitJob* j = s_job;
    // A finished job still counts as running until it is collected, so its result cannot be
    // overwritten.
    if (!j || !p || !p->commit || j->running) return false;
    j->provider = p;
    j->path = media_path ? media_path : "";
    j->play = play;
    j->cancel.store(false);
    j->done.store(false);
    {
        std::lock_guard<std::mutex> hold(j->lock);
        j->fraction = -1.0f;
        j->message[0] = '\0';
    }
    j->error[0] = '\0';
    j->succeeded = j->canceled = false;
    // Running holds from the request on, so progress can be shown before the thread exists.
    j->running = j->requested = true;
    return true;
}

bool launcher_commit_start_pending(void) {
    CommitJob* j = s_job;
    // Nothing to start is not a failure, so this can be called every frame.
    if (!j || !j->requested) return true;
    j->requested = false;
    try {
        j->worker = std::thread(run_job, j);
    } catch (const std::exception& e) {
        set_error(*j, e.what());
        // Marks the job finished while running stays true, so launcher_commit_collect delivers
        // this failure like any other.
        j->done.store(true);
        return false;
    }
    return true;
}

bool launcher_commit_running(void) {
    return s_job && s_job->running;
}

bool launcher_commit_done(void) {
    return s_job && s_job->running && s_job->done.load();
}

LauncherCommitProgress launcher_commit_progress(void) {
    LauncherCommitProgress out{-1.0f, "", false, false};
    CommitJob* j = s_job;
    if (!j || !j->running) return out;
    std::lock_guard<std::mutex> hold(j->lock);
    out.fraction = j->fraction;
    std::snprintf(out.message, sizeof out.message, "%s", j->message);
    out.can_cancel = polls(j->provider);
    out.cancel_requested = j->cancel.load();
    return out;
}

void launcher_commit_cancel(void) {
    if (s_job && s_job->running && polls(s_job->provider)) s_job->cancel.store(true);
}

bool launcher_commit_collect(LauncherCommitResult* out) {
    CommitJob* j = s_job;
    if (!j || !j->running || !j->done.load()) return false;
    // Not joinable when the thread never started. Otherwise the join must come before the next
    // job, because assigning to a joinable std::thread terminates the program.
    if (j->worker.joinable()) j->worker.join();
    j->running = false;
    if (out) {
        out->succeeded = j->succeeded;
        out->canceled = j->canceled;
        out->play = j->play;
        std::snprintf(out->error, sizeof out->error, "%s", j->canceled ? "Preparation canceled." : j->error);
    }
    return true;
}

bool launcher_commit_observe(const DorvikLauncherCModProvider* p, const char* media_path) {
    CommitJob* j = s_job;
    if (!j || !p) return false;
    const std::string path = media_path ? media_path : "";
    // The first call after opening is true whatever the values, since nothing has been seen yet.
    if (j->seen && j->seen_provider == p && j->seen_token == p->prepare_token && j->seen_path == path) return false;
    j->seen_provider = p;
    j->seen_token = p->prepare_token;
    j->seen_path = path;
    j->seen = true;
    return true;
}
