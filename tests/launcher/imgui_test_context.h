// An ImGui context for drawing the launcher's widgets without a window or a
// renderer: the PlayStation look, keyboard navigation and the default font
// built, so tests can feed io events and read draw lists.
#pragma once

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/shell/launcher_widgets.h"

inline void launcher_test_imgui_open(LauncherTheme* theme) {
    launcher_theme_by_name(theme, "psx");
    g_th = theme;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    launcher_apply_theme_style(&ImGui::GetStyle(), *theme);
}
