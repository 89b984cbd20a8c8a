// The start-up worker: prepares the overlay cache on a thread of its own
// while the main thread goes on to the launcher. A failure on it is held
// until the session start, which refuses the start with it; every other way
// out of the process joins it without looking.
#pragma once

#include <string>

struct HostStartupOptions;

// Starts the worker when the title's overlay cache is on; no thread otherwise.
// (host_startup_worker_start and host_startup_worker_join_quietly are
// declared with the other start-up steps in host/host_neighbours.h.)

// Joins a running worker; true with its message when it failed.
bool host_startup_worker_join(std::string* error);
bool host_startup_worker_joinable(void);

// The start-up's worker step, which the harness runs as the product does:
// starts the worker when the overlay cache is on; with the launcher disc check
// it joins the worker and answers the check's exit code, else -1. It runs
// with the other start-up steps (host_startup.cpp), which reach the worker
// through host/host_neighbours.h.
int host_startup_worker(HostStartupOptions* options);
