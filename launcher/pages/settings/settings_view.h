// The Settings view: the PlayStation tabs (General cards, Display presets
// and card tabs, Hotkeys) or, for other consoles, the profile's settings
// panels in one or two columns; and the video page with its basic and
// full forms. Launcher main thread only.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// The generic layout's two-column decision of the last frame it was drawn.
extern bool g_settings_two_col;

void draw_settings(LauncherModel* model, const LauncherTheme& theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
// Columns of the PlayStation "General" table for an available width.
int32_t settings_general_columns(float width, bool input_card);
// Whether the generic layout gets two columns at this width.
bool settings_two_columns(float width, float gap);
// The video page needs more than the basic rows / any row at all.
bool settings_video_full(const LauncherModel* model);
bool settings_video_simple(const LauncherModel* model);
bool settings_audio_simple(const LauncherModel* model);
// The video page's rows the PlayStation display card reuses: the renderer
// combo (with its tooltip or without) and note, frame interpolation with
// its presentation target, and "Skip FMVs"; each only when offered.
void settings_renderer_row(LauncherModel* model, const LauncherTheme& theme, bool with_tip);
void settings_interp_rows(LauncherModel* model, const LauncherTheme& theme);
void settings_skip_fmv_row(LauncherModel* model, const LauncherTheme& theme);
