/*
 * Intercepts the bridge calls and, while the fake is on, answers them from one shared record;
 * otherwise it forwards them unchanged to the real bridge. The switch is read anew on every call,
 * so a test sets it before the frame begins and leaves it until the frame ends. Begin, quad and
 * metadata only record their arguments, and end is where the swapchain copy runs.
 */
#include "fakes/render_gl/fake_openxr_bridge.h"

FakeOpenxrBridge& fake_openxr_bridge() {
    static FakeOpenxrBridge bridge;
    return bridge;
}

void fake_openxr_bridge_reset() {
    fake_openxr_bridge() = FakeOpenxrBridge{};
}

extern "C" {

// The linker's --wrap option binds each __real_ name to the bridge's own definition and sends
// outside calls to the __wrap_ one.
void __real_psx_openxr_stats(PsxOpenxrStats* out);
int __real_psx_openxr_surface_get(int32_t index, PsxOpenxrSurface* out);
int __real_psx_openxr_begin(int32_t width, int32_t height, double units_per_meter);
int __real_psx_openxr_quad(double distance, double width, double height);
void __real_psx_openxr_native_metadata(uint64_t frame);
int __real_psx_openxr_end(int32_t submit, PsxOpenxrEyeCopy copy);

void __wrap_psx_openxr_stats(PsxOpenxrStats* out) {
    const FakeOpenxrBridge& b = fake_openxr_bridge();
    if (!b.on) {
        __real_psx_openxr_stats(out);
        return;
    }
    if (out) *out = b.stats;
}

int __wrap_psx_openxr_surface_get(int32_t index, PsxOpenxrSurface* out) {
    const FakeOpenxrBridge& b = fake_openxr_bridge();
    if (!b.on) return __real_psx_openxr_surface_get(index, out);
    // A surface is handed out only for index 0 or 1 and only once the test marks it submitted;
    // otherwise out is left untouched.
    if (!out || index < 0 || index > 1 || !b.submitted[index]) return 0;
    *out = b.surfaces[index];
    return 1;
}

int __wrap_psx_openxr_begin(int32_t width, int32_t height, double units_per_meter) {
    FakeOpenxrBridge& b = fake_openxr_bridge();
    if (!b.on) return __real_psx_openxr_begin(width, height, units_per_meter);
    ++b.begins;
    b.begin_w = width;
    b.begin_h = height;
    b.units = units_per_meter;
    return 1;
}

int __wrap_psx_openxr_quad(double distance, double width, double height) {
    FakeOpenxrBridge& b = fake_openxr_bridge();
    if (!b.on) return __real_psx_openxr_quad(distance, width, height);
    b.quad[0] = distance;
    b.quad[1] = width;
    b.quad[2] = height;
    return 1;
}

void __wrap_psx_openxr_native_metadata(uint64_t frame) {
    FakeOpenxrBridge& b = fake_openxr_bridge();
    if (!b.on) return __real_psx_openxr_native_metadata(frame);
    b.native_frame = frame;
}

int __wrap_psx_openxr_end(int32_t submit, PsxOpenxrEyeCopy copy) {
    FakeOpenxrBridge& b = fake_openxr_bridge();
    if (!b.on) return __real_psx_openxr_end(submit, copy);
    ++b.ends;
    b.end_ok = submit;
    // The copy runs synchronously inside this call, and only for a submitted frame with a
    // callback. Otherwise copy_result keeps its earlier value, which is -1 after a reset.
    if (submit && copy) b.copy_result = copy(0, b.swapchain_tex, b.swapchain_w, b.swapchain_h);
    return submit;
}

}  // extern "C"
