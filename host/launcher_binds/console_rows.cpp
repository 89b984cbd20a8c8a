/*
 * Connects launcher rows to the NES binding store: the camera functions change or read a bind in
 * the keybinds file and put its readable name in the model's row text. The Genesis label stands
 * apart and only formats a gamepad source as text.
 */
#include "host/launcher_binds/console_rows.h"

#include <SDL3/SDL.h>

#include <string>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"
#include "host/launcher_binds/launcher_binds.h"
#include "host/launcher_binds/nes_binds.h"

namespace bf = psx::binding_file;

namespace {

constexpr int kCameraActions = 12;

// Gate for the camera functions; when it fails they return without touching the file or the rows.
bool nes_in_files(const LauncherModel* model) {
    return psx::launcher_binds::is_profile(model, "nes") && !model->settings_binds;
}

}  // namespace

extern "C" {

void launcher_binds_set_zapper(int mouse, int crosshair) {
    dui_nes_zapper_set(psx::launcher_binds::keybinds_path(), mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel* model, int action, int32_t code) {
    if (!nes_in_files(model) || action < 0 || action >= kCameraActions) return;
    dui_nes_camera_bind_set(psx::launcher_binds::keybinds_path(), action, code);
    launcher_binding_code_name(code, model->camera_text[action], kLauncherRowTextSize);
}

void launcher_binds_reset_camera(LauncherModel* model) {
    if (!nes_in_files(model)) return;
    dui_nes_camera_bind_reset(psx::launcher_binds::keybinds_path());
    // Rows are read back from the store, since the default codes aren't known here.
    launcher_binds_refresh_camera(model);
}

void launcher_binds_refresh_camera(LauncherModel* model) {
    if (!nes_in_files(model)) return;
    for (int i = 0; i < kCameraActions; ++i)
        launcher_binding_code_name(dui_nes_camera_bind_get(psx::launcher_binds::keybinds_path(), i),
                                   model->camera_text[i], kLauncherRowTextSize);
}

void genesis_pad_label(int32_t kind, int32_t index, int32_t sign, char* text) {
    if (!text) return;
    std::string label = "(unbound)";
    // A button SDL has no name for stays "(unbound)", while a nameless axis still shows "axis"
    // with its sign. Axis 0 with sign -1 reads "leftx-"; a sign of 0 counts as "+".
    if (kind == 1) {
        const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(index));
        if (name && *name) label = name;
    } else if (kind == 2) {
        const char* name = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(index));
        label = std::string(name && *name ? name : "axis") + (sign < 0 ? "-" : "+");
    }
    bf::copy_cut(text, kLauncherRowTextSize, label);
}

}  // extern "C"
