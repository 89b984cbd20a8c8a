// The panel registry (every panel a page can show and whether it is
// available for the game) and the dashboard's layouts in one, two or three
// columns by window width and console profile.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

struct LauncherPanel {
    const char* id;
    int32_t page;    // 0 dashboard, 1 settings, 2 controller page
    int32_t column;  // 0 left, 1 middle, 2 right
    int32_t (*avail)(const LauncherModel*);  // null: always available
    void (*draw)(LauncherModel*, const LauncherTheme*);
};

// Values the dashboard panels read, rewritten on every dashboard draw.
extern float g_game_visible_h;
extern int32_t g_game_fill_h;
extern int32_t g_save_fill_h;

const LauncherPanel* launcher_panels_all(void);
// Exact, case-sensitive match; null for null or none.
const LauncherPanel* launcher_panel_find(const char* id);
int32_t launcher_panel_available(const LauncherPanel* entry, const LauncherModel* model);
// The entry for `id` when the profile's null-terminated list names it and it
// is available for the model; else null.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model);
// True when `width` (logical units) gives the wide dashboard.
bool launcher_dashboard_wide(float width);
// Whether the start-from list gets a third column for `remaining` units
// right of the left column.
bool launcher_dashboard_third_column(float remaining, float gap);
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, float width);
