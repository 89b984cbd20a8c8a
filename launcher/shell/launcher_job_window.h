// A small window of its own that follows a long job another program runs
// for the launcher (the deferred rebuild after the setup host has exited):
// its step, its progress, and when it failed, why, with the last lines of its
// log, until the user closes it. Main thread only; it owns SDL's video while
// it runs.
#pragma once

#include <stdint.h>

extern "C" {

// What the window shows, filled by the caller's poll on every frame.
typedef struct DorvikLauncherJobView {
    char title[128];  // the heading (the window's title when empty)
    char status[256];  // the current step
    float fraction;    // 0..1, or negative while the job gives none
    int32_t state;     // 0 running, 1 succeeded, 2 failed
    char failure[512];  // why it failed
    char note[256];     // what stays as it was, under the failure
    char tail[4096];    // the log's last lines, "\n" between them
} DorvikLauncherJobView;

typedef void (*DorvikLauncherJobPollFn)(void* user, DorvikLauncherJobView* view);

// Draws the job until it ends: the window closes by itself when the job
// succeeded and stays, showing the failure, until the user closes it when it
// failed. Closing it early leaves the job running. 0 when the window was
// shown; -1 when none could be opened (no display), and the caller follows
// the job without one.
int32_t dorvik_launcher_run_job_window(const char* title, DorvikLauncherJobPollFn poll, void* user,
                                       DorvikLauncherJobView* view);

}  // extern "C"
