// The PlayStation enhancement cards of the Settings view: rows built from
// the features and options the mod provider reports for the runtime
// settings and the builtin enhancement packages, and the "Faithful" and
// "Best" picture presets. The cards keep no state; every frame asks the
// provider again. The card entry points are declared with the launcher's
// neighbours. Launcher main thread only.
#pragma once

#include <cstdint>

#include "launcher/dorvik_launcher.h"

struct LauncherModel;
struct LauncherTheme;

extern "C" {
// The first feature `feature_id` of `package_id` (any feature of it when
// `feature_id` is null); false without a provider or a match.
bool psx_feature(LauncherModel* model, const char* package_id, const char* feature_id, DorvikLauncherCModFeature* out);
bool psx_package_feature(LauncherModel* model, const char* package_id, DorvikLauncherCModFeature* out);
// The card group of a runtime setting, and whether it sits under "Advanced".
const char* psx_option_group(const char* key);
bool psx_option_advanced(const char* key);
void psx_switch_row(LauncherModel* model, const LauncherTheme& theme, const char* label,
                    const DorvikLauncherCModFeature& feature);
void psx_package_option_row(LauncherModel* model, const LauncherTheme& theme);
}
