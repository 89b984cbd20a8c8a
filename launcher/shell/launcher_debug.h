// Scripted stepping of the launcher window for automated checks: RUV_SCRIPT
// holds ";"-separated commands (views, players, captures, synthetic keys,
// clicks, text and gamepad input, waits, PNG shots, quit), one run per
// frame. Main thread only.
#pragma once

#include <cstdint>

struct LauncherPlatform;
struct LauncherModel;

// Resets and reads RUV_SCRIPT; active with at least one command.
void launcher_debug_init(void);
int32_t launcher_debug_active(void);
// One step with the model: its exit request becomes 2 when the script ends.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// One step without a model (commands needing it stay for later); 1 when
// the script wants the launcher to end.
int32_t launcher_debug_step_pending(LauncherPlatform* platform);
// Saves the current OpenGL read buffer of that size as an RGB PNG.
int32_t launcher_capture_png(const char* path, int32_t width, int32_t height);
// Commands the script kept (tests).
int32_t launcher_debug_command_count(void);
