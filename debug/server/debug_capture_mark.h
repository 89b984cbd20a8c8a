// The capture mark that freezes the diagnostic rings (the GPU commands take
// it; the display ring and the presented-image ring stop recording while it
// holds).
#pragma once

extern "C" {

// Takes the capture mark as the "mark" op does; nothing while frozen.
void debug_server_capture_mark(void);
// 1 while the capture mark holds the rings frozen.
int debug_capture_frozen(void);

}  // extern "C"
