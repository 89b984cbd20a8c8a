// The rows every settings page draws: a muted label with the control at
// the row's right edge, control widths fitted to their widest text, and
// the shared display rows (fullscreen, window scale, run-ahead, aspect,
// VSync held off by a mod, the render pipeline switches). While
// g_psx_compact_settings is set the rows use the PlayStation cards'
// narrow label column. Launcher main thread only.
#pragma once

#include "launcher/model/launcher_options.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// True while the PlayStation "General" table and display tabs are drawn.
extern bool g_psx_compact_settings;

// The label, then the cursor where a control `control_width` wide ends at
// the row's right edge, on the same line.
void row_label_right(const char* label, const LauncherTheme& theme, float control_width);
// The width of a row's control whose widest content is `content_width`.
float settings_fit_w(const char* label, const LauncherTheme& theme, float content_width, bool has_arrow);
// The width of a cycle button, over every label the cycle can show.
float settings_cycle_w(const LauncherModel* model, const char* label, const LauncherTheme& theme,
                       LauncherCycleFn cycle, LauncherLabelFn label_of);
// Raises the float at `widest` to the width of `text`.
void settings_measure_label(const char* text, void* widest);
// The tooltip of a row label, or null.
const char* settings_label_tooltip(const char* label);
// A cycle button row; true when clicked (the cycle was stepped).
bool settings_cycle_row(LauncherModel* model, const char* label, const char* scope, const LauncherTheme& theme,
                        LauncherCycleFn cycle, LauncherLabelFn label_of);
// A check box row; true when toggled.
bool settings_switch_row(const char* label, const char* id, bool on, const LauncherTheme& theme);

// After a switch on the same line: the folder (or "(not set)") cut from the
// left in the muted colour, and "Browse" at the right edge picking a folder
// for `set` (a cancel changes nothing).
void settings_folder_line(LauncherModel* model, const LauncherTheme& theme, const char* folder, const char* pick_title,
                          void (*set)(LauncherModel*, const char*));

// A bordered panel child: as tall as its content when `fits`, else the
// size it is given, without scrolling.
void settings_begin_panel(const char* id, bool fits);

void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void row_window_scale(LauncherModel* model, const LauncherTheme& theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);
void draw_render_pipeline(LauncherModel* model, const LauncherTheme& theme);
// True when a mod holds VSync off and the disabled row was drawn instead.
bool draw_vsync_overridden_row(LauncherModel* model, const LauncherTheme& theme);
// The game info's antialiasing and supersampling offer (its video extra)
// and its High-quality SPU offer (its audio extra).
bool settings_aa_offered(const LauncherModel* model);
bool settings_spu_hq_offered(const LauncherModel* model);
// The window-scale preview: "1x" for 1 and below, "" above 6.
const char* settings_scale_preview(int32_t scale);
