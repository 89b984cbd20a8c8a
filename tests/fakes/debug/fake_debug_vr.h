// The OpenGL side of render passes and stereo for the debug server's VR
// commands (the VR bridge itself is the real one, built without a runtime):
// pass and stereo statistics at rest, a forced-refusal switch, dump folders
// as armed, scripted stereo capture records and the interpreter's last
// failed span.
#pragma once

#include <cstdint>

int32_t fake_vr_refusing(void);
// The folder and count of the last pass and stereo dump arming ("" none).
const char* fake_vr_pass_dump(int32_t* count);
const char* fake_vr_stereo_dump(int32_t* count);
// Capture records 0..n-1 (pair id 100 + i, 320 x 240).
void fake_vr_set_captures(int32_t n);
// A refusal recorded as the render-pass statistics' last failure.
void fake_vr_set_failure(const char* stage);
