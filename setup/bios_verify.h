// Which BIOS file a game start uses, checked against this build's back ends
// and activated; plus the launcher's BIOS check and BIOS prepare callbacks.
#pragma once

#include <stddef.h>

#include <filesystem>

#include "setup/setup_neighbours.h"

// True after activating a matching back end; false after telling the player why not.
bool validate_bios_for_launch(const std::filesystem::path& bios_path);
// The BIOS file to load with its back end active, or an empty path when the
// start cannot proceed.
std::filesystem::path resolve_bios_for_runtime(const char* chosen, bool chosen_given, const char* argv0);

typedef void (*AeBiosProgressFn)(void* user, float fraction, const char* text);

struct AeBiosPrepareContext {
    AeBiosProgressFn fn;
    void* user;
};

extern "C" {
int ae_bios_verify(const char* name, DorvikLauncherCBiosVerify* record);
int ae_bios_prepare(const char* name, char* err, size_t err_size, AeBiosProgressFn progress, void* user);
void ae_bios_prepare_progress(void* context, float fraction, const char* text);
}
