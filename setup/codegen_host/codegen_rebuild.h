// The launcher's Rebuild and PGO jobs, the deferred rebuild helper they
// schedule (a /bin/sh script under "_scratch" that waits for this process to
// end, builds through the code generator's "rebuild" and starts the
// product), and the relaunch that ends the setup host.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "setup/toolchain/toolchain_install.h"

extern "C" {
int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      HostProgressFn progress, void* user);
int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      HostProgressFn progress, void* user);
[[noreturn]] void quelvaron_codegen_host_relaunch_or_exit(const char* disc);
}

// 1 with the helper written (path in g_helper_path), 0 with a message.
int write_deferred_rebuild_helper(int pgo, int diagnostic, const char* disc, char* err, size_t err_size);
// The helper's text for the host state as it stands (values single-quoted).
std::string deferred_rebuild_helper_text(int pgo, int diagnostic, const char* disc);
// Starts the helper detached (its output in "_scratch/<name>.log" beside
// it), under this executable's window that follows it (kHelperOption,
// rebuild_watch.h); 1 when it started.
int start_deferred_rebuild_helper(void);
inline constexpr char kHelperOption[] = "--deferred-rebuild";
// The compile jobs a rebuild runs: the player's [setup] build_jobs when it
// names some, else every processor but one (at least one).
int32_t rebuild_jobs_for(int32_t setting, int32_t processors);
// The same for the player's settings.toml and this machine.
int32_t rebuild_jobs(void);
// This executable's path, or "" when it cannot be read.
std::string host_self_exe_path(void);
// Flushes the standard streams and ends the process at once.
[[noreturn]] void host_exit_now(int code);
// `text` in single quotes for /bin/sh, every ' written as '\''.
std::string shell_single_quote(const std::string& text);
