#include "runtime/gpu/gpu_precise.h"

#include "runtime/gpu/gpu_renderer.h"

namespace {

int s_texture_correction_enabled = 0;

// 16.16 form of a screen coordinate (wrapping like the hardware word).
int32_t fixed16(int v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
}

}  // namespace

// Without geometry correction the back end always gets an explicit "off" for
// both hints, so no request of an earlier triangle survives.
extern "C" void prepare_precise_triangle(int, int, int, const int xs[3], const int ys[3]) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    gr_set_precise_triangle(0, fixed16(xs[0]), fixed16(ys[0]), fixed16(xs[1]), fixed16(ys[1]), fixed16(xs[2]),
                            fixed16(ys[2]));
}

extern "C" void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on ? 1 : 0;
}
extern "C" int gpu_texture_correction_enabled(void) {
    return s_texture_correction_enabled;
}
