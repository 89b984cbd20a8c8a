// The launcher's drawing helpers and its theme as the ImGui style. Only the
// files that draw include this (it brings ImGui in). Every helper draws into
// the current ImGui window at the cursor and keeps no state between frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imgui.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_theme.h"

// The run's theme, set by the frame loop for the whole run.
extern const LauncherTheme* g_th;

struct DuiPlayerTabsLook {
    ImU32 tab, tab_hover, tab_selected, border, label, label_selected, accent, mark_on, mark_off;
    float height, gap, rounding;
};

ImVec4 ruv(const RuvColor& c);
ImU32 ruv_u32(const RuvColor& c, float opacity = 1.0f);
// ImGui's dark style with the theme's sizes and colours.
void launcher_apply_theme_style(ImGuiStyle* style, const LauncherTheme& theme);

// A label wider than its widget is clipped: the widgets below, and any
// other after launcher_fit_check(label), note such labels (once each) until
// launcher_fit_reset(); the frame loop resets at the start of every run.
// The buttons and marks below are also placed for an overlap check
// (launcher_fit_place does it for the last item drawn otherwise), and
// launcher_fit_end_frame, after the frame's pages, notes placed widgets
// drawn over each other in one window and content past a window's right
// edge; those notes read back as launcher_fit_layout_at.
void launcher_fit_check(const char* label);
// ImGui::Button that notes a label its fixed width cuts.
bool launcher_button(const char* label, ImVec2 size = ImVec2(0, 0));
void launcher_fit_place(const char* label);
void launcher_fit_end_frame();
void launcher_fit_reset();
int32_t launcher_fit_clipped_count();
const char* launcher_fit_clipped_at(int32_t i);
int32_t launcher_fit_layout_count();
const char* launcher_fit_layout_at(int32_t i);

bool segment_button(const char* id, const char* label, ImVec2 size, bool selected, bool enabled,
                    const LauncherTheme& theme);
bool glyph_button(const char* id, const char* glyph, ImVec2 size);
bool centered_button(const char* id, const char* label, ImVec2 size);
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool play_glyph);
bool corner_button(const char* id, bool enabled, int32_t kind, const LauncherTheme& theme);
void eyebrow_tracked(const char* text);
void state_mark(bool ok, const LauncherTheme& theme, const RuvColor* colour);
void draw_dot(bool filled, ImU32 fill, ImU32 outline);
void kv_row(const char* label, const char* value, const LauncherTheme& theme, bool with_mark, bool mark_ok,
            const RuvColor* mark_colour);
void row_label(const char* label, const LauncherTheme& theme);
bool begin_container(const char* id, ImVec2 size);
void elide_left(const char* text, float width, char* out, size_t size);
void image_fit(const LauncherTexture& texture, float max_width, float max_height);
void image_fit_centered(const LauncherTexture& texture, float max_width, float max_height, float row_width);
void draw_crt_background(ImVec2 pos, ImVec2 size);
DuiPlayerTabsLook dash_tabs_look(const LauncherTheme& theme);
int32_t dui_tab_rows(const char* id, int32_t count, int32_t selected, const char* const* labels, const uint8_t* marks,
                     float width, const DuiPlayerTabsLook& look, int32_t most_per_row, int32_t step);
// Tabs per row dui_tab_rows chooses for `count` tabs whose widest label
// needs `needed` units.
int32_t dui_tabs_per_row(int32_t count, int32_t most_per_row, float width, float gap, float needed);
