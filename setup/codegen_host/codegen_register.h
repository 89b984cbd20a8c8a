// Registration of the setup host in the launcher's game information, the
// check that decides whether the generated sources are there, the launcher's
// disc-check wrapper. The start-up reaches it through codegen_entry.cpp.
#pragma once

#include "setup/codegen_host/host_state.h"

extern "C" {
void quelvaron_codegen_host_apply(DorvikLauncherCGameInfo* info, const CodegenHostConfig* cfg);
int quelvaron_codegen_host_sources_missing(const CodegenHostConfig* cfg);
int host_disc_verify(const char* path, DorvikLauncherCDiscVerify* result);
int bios_backends_missing(void);
// The configuration file of the project the host finds (its root discovered
// for `cfg`), or null without one. The text lasts until the next call.
const char* quelvaron_codegen_host_project_config(const CodegenHostConfig* cfg);
}

// With a project root known: the game's marker and, unless the user chose
// the bundled back end (OpenBIOS), the generated BIOS back end.
int codegen_sources_missing(void);
// Whether the variable named by the record's force-setup entry is switched on.
int codegen_setup_forced(const CodegenHostConfig* cfg);
