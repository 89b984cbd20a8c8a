// The host process from `main` up to the launcher hand-off, as phases that
// each answer -1 to go on or the code the process ends with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"

// Mixed into the netplay session identity and the console-state layout
// cookie; 64 lowercase hexadecimal digits.
extern const char kHostBuildIdentity[65];

// The whole start-up, the launcher hand-off and the session; `main` returns
// its result.
int host_main(int argc, char** argv);

// Phases in the order host_main runs them.
int host_startup_regional(int argc, char** argv);
void host_startup_console(void);
void host_startup_identity(void);
int host_startup_plugin_audit(int argc, char** argv);
void host_startup_crash_handlers(void);
void host_startup_command_line(int argc, char** argv, HostStartupOptions* options);
int host_startup_configuration(HostStartupOptions* options);
// (host_startup_worker runs here; host/startup_worker.h declares it.)
void host_startup_game_mode(HostStartupOptions* options);
bool host_startup_launcher_skipped(const HostStartupOptions& options);
// True when SDL is up and the launcher may open.
bool host_startup_sdl(HostStartupOptions* options);
void host_startup_setup_checks(HostStartupOptions* options);

// Plug-in audit steps: the paths after the option at `index`, and the
// report with its verdict (0 PASS, 1 FAIL).
std::vector<std::string> host_plugin_audit_paths(int argc, char** argv, int index);
int host_plugin_audit_report(const QuelvaronV4::ModPluginAudit& audit, size_t registered_ids,
                             size_t path_count, FILE* out);
