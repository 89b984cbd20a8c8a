// Draws a runtime menu model as a Dear ImGui window inside the caller's
// frame (between NewFrame and Render): a backdrop, one centred window with
// a two-pane or one-pane layout, a footer with the status line and a Resume
// button, and the toast. Mouse and touch go through ImGui; keyboard and pad
// navigation stays with the model's own key handling.
#pragma once

#include "host/menu/runtime_ui.h"

extern "C" {

// Does nothing without a model or a current ImGui context. May change the
// model: selection, section, folders, values, text editing, the status
// countdown, and it closes the menu from the Resume button.
void dorvik_runtime_ui_render_imgui(DorvikRuntimeUi* ui);

}  // extern "C"
