// The deferred rebuild helper as the user sees it: the setup executable,
// started with --deferred-rebuild SCRIPT once the setup host has exited, runs
// the helper script and follows its log in a window of its own (the step, the
// build's progress), closes it when the script started the product, and when
// the script failed shows why with the log's last lines until the user
// closes it. Without a display it only runs the script and says the same on
// standard error.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// What a run of the helper script has said so far, read from its log.
struct RebuildWatch {
    std::string title;          // the script's own ("<game> - rebuilding")
    std::string status;         // its last line
    float fraction = -1.0f;     // from the build's "[n/m]" lines; -1 before any
    std::vector<std::string> tail;  // its last lines
    std::string failure_line;   // the line that best says why it failed
    bool generator_reason = false;  // it is the code generator's own
};

// Takes the log's text `chunk` (any piece; a line may span two calls).
void rebuild_watch_feed(RebuildWatch* watch, std::string* pending, const std::string& chunk);
// The failure sentence for a script that ended with `exit_code`.
std::string rebuild_watch_failure(const RebuildWatch& watch, int32_t exit_code);
// The helper's log beside SCRIPT ("x.sh" writes "x.log").
std::string rebuild_watch_log_path(const std::string& script);

// Runs SCRIPT under the window (or without one); its exit code.
int32_t quelvaron_codegen_host_run_helper(const char* script);
