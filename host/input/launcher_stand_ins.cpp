/*
 * Gives weak fallback definitions, a capture cancel and two null paths, which strong definitions
 * replace at link time.
 */
#include "host/input/launcher_stand_ins.h"

extern "C" {

__attribute__((weak)) void launcher_model_cancel_hk_capture(LauncherModel* model) {
    if (model) model->hotkey_capture = 0;
}

__attribute__((weak)) const char* g_launcher_config_path = nullptr;
__attribute__((weak)) const char* g_launcher_keybinds_path = nullptr;

}  // extern "C"
