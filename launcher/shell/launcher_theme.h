// The launcher's look: one set of colours and size metrics per console,
// which the frame loop turns into the ImGui style and the shell's widgets
// draw with. No ImGui types here.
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
