// The high-resolution window mode of the OpenGL renderer: what a frame
// capture may hold while only the displayed columns are drawn at the output
// scale.
#pragma once

// The size of a capture of w x h pixels: in the window mode never larger
// than what the window shows (a 4:3 fit when four_three is set, else the
// presentation aspect); otherwise (w, h).
void hiw_capture_size(int w, int h, int four_three, int* out_w, int* out_h);
