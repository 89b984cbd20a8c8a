// The mod commit job of one launcher run: a provider that prepares its mods
// in the background commits on a worker thread while the window shows its
// progress. One job at a time; it exists only while a run lasts (between
// open and close), and the pages reach it through these calls. The frame
// loop starts, shows, cancels and collects it on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct DorvikLauncherCModProvider;

// What the window shows of a running job, copied under the job's lock.
struct LauncherCommitProgress {
    float fraction;  // negative: unknown
    char message[256];
    bool can_cancel;  // the job polls the provider's preparation, so it can stop
    bool cancel_requested;
};

// The job's outcome, taken by the frame loop once the worker finished.
struct LauncherCommitResult {
    bool succeeded, canceled, play;
    char error[1024];
};

// Run start and end; close requests cancellation and joins a worker still
// running, so no worker outlives the run.
void launcher_commit_open(void);
void launcher_commit_close(void);
// A run is on: requests can be made.
bool launcher_commit_available(void);
// A provider that prepares in the background: a non-zero token and both
// preparation calls.
bool launcher_commit_provider_prepares(const DorvikLauncherCModProvider* provider);
// Schedules a commit of `provider`'s mods for `media_path`; `play` launches
// the game when it succeeds. False while a job runs or outside a run.
bool launcher_commit_request(const DorvikLauncherCModProvider* provider, const char* media_path, bool play);
// Starts the worker of a scheduled job; false when it could not start (the
// job is then done and failed with "The mod operation failed.").
bool launcher_commit_start_pending(void);
// Scheduled or working, and not yet collected.
bool launcher_commit_running(void);
bool launcher_commit_done(void);
LauncherCommitProgress launcher_commit_progress(void);
void launcher_commit_cancel(void);
// When the worker is done: joins it, fills `out` and ends the job (true);
// false while it works or without a job.
bool launcher_commit_collect(LauncherCommitResult* out);
// The background preparation the loop tracks while idle: true when the
// provider's token or the media path differs from the last observed pair
// (which then becomes the observed one).
bool launcher_commit_observe(const DorvikLauncherCModProvider* provider, const char* media_path);
