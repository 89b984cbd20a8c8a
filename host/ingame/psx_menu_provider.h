// The PlayStation runtime's in-game menu provider "dorvik-ui": one runtime
// menu model (the standard settings catalogue plus the items below) whose
// item ids become operations of the host record, keys and pad buttons
// turned into model keys, and an ImGui frame in its own context over the
// game's OpenGL picture. One process-wide mutex guards everything; the
// model's callbacks run with it held.
#pragma once

#include <mutex>

#include "host/menu/runtime_ui.h"

struct PsxMenuProvider;

extern "C" {

const PsxMenuProvider* dorvik_ui_psx_menu_provider(void);
// A model key (0 toggles the menu) under the provider mutex.
void dorvik_ui_psx_menu_input(int code);

}  // extern "C"

struct ImGuiContext;

namespace dui_psx {

std::mutex& lock();
DorvikRuntimeUi* model();
// The menu's own ImGui context (null before the first event or frame).
ImGuiContext* context();
// As dorvik_ui_psx_menu_input with the mutex already held.
void input(int code);
// The frame's scale: drawable size against 640x480 and 1280x720 and the
// window's display scale `d` (1 when not a finite positive number).
float frame_scale(int width, int height, float d);

}  // namespace dui_psx
