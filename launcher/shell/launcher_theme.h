// The launcher's look: one set of colours and size metrics per console,
// which the frame loop turns into the ImGui style and the shell's widgets
// draw with, and which the in-game menus draw with too. No ImGui types here.
#pragma once

#include <cstdint>

struct RuvColor {
    float r, g, b, a;  // 0..1
};

struct LauncherTheme {
    RuvColor background;
    RuvColor background_mid;
    RuvColor surface;
    RuvColor surface_raised;
    RuvColor control;
    RuvColor control_hover;
    RuvColor border;
    RuvColor accent;
    RuvColor accent_dark;
    RuvColor text_on_accent;
    RuvColor accent_text;
    RuvColor text;
    RuvColor text_muted;
    RuvColor good;
    RuvColor warning;
    RuvColor focus;
    RuvColor scanline;
    float space_xs;
    float space_sm;
    float gap;
    float space_lg;
    float rounding;
    float panel_rounding;
    float row_height;
    float font_size;
    float reserved_metric_a;  // size metrics the launcher does not read
    float reserved_metric_b;
    float focus_width;
    int32_t crt_scanlines;  // non-zero: scan lines over the whole window
    const char* name;       // "psx", a cartridge console's id, or "default"
};

// Fields by the names the in-game menus use: window_bg = background,
// panel_bg = background_mid, child_bg = surface, hover = surface_raised,
// button = control, header = control_hover, highlight = accent,
// highlight_active = accent_dark, on_highlight = text_on_accent, accent =
// accent_text, text_dim = text_muted, warn = warning, neon = focus;
// gap_small = space_xs, item_spacing = space_sm, row_pad = gap, window_pad =
// space_lg, frame_rounding = rounding, window_rounding = panel_rounding,
// neon_width = focus_width, scanlines = crt_scanlines.

extern "C" {
// Fills `theme` from the built-in table by the first letters of `name`,
// ignoring case: "ps" PlayStation, "gba", "gbc", "gb" + anything else, "ge",
// "nds", "n64", "nes"; anything else or null gives the default theme.
// Returns `theme`.
LauncherTheme* launcher_theme_by_name(LauncherTheme* theme, const char* name);
}
