// The files and folders a mod feature needs from the player: one picker per
// resource with the path handed to the mod provider, and the walk through
// every required resource still missing after a feature is switched on.
// The picker answers later, on the launcher main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"

struct LauncherModel;

// Called with the chosen path (null on cancel) and whether the provider
// took it.
using ModResourceDone = std::function<void(const char* path, bool accepted)>;

// The resource's picker: a folder pick for the "directory"/"folder"
// formats, else a file pick with its patterns. Returns at once.
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const DorvikLauncherCModResource& resource, ModResourceDone done);
// Asks for the first required resource without a path at index `start`
// or later; each accepted pick asks for the next, a cancel stops with a
// note on mod_status. Returns at once.
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id,
                                  int32_t start);
// The patterns of a comma-separated list, empty pieces dropped, blanks kept.
std::vector<std::string> mod_resource_patterns(const char* list);
