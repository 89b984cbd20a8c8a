// Draws a runtime menu model into a caller-owned ARGB8888 image with no
// graphics API: a dimmed backdrop, a centred panel in a built-in 5x7 font
// scaled by whole pixels (height / 224), the status line and the toast.
#pragma once

#include <cstdint>

#include "host/menu/runtime_ui.h"

extern "C" {

// Draws nothing without a model or pixels, with a size that is not
// positive, or with a stride (bytes) below 4 x width. Counts the model's
// status line down by one frame each call that shows it.
void dorvik_runtime_ui_render_argb8888(DorvikRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride);

}  // extern "C"
