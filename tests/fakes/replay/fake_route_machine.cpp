/*
 * Gives an input route a fixed machine: static RAM, a small one-colour picture and a one-event
 * ring, with the disabled display as the only switch. RAM contents and that switch last for the
 * whole process.
 */
#include "fakes/replay/fake_route_machine.h"

#include <cstdio>

#include "runtime/include/gpu_backend.h"

namespace {
uint8_t s_ram[2u << 20];
int s_display_disabled = 0;
}  // namespace

extern "C" {
uint8_t* memory_get_ram_ptr(void) {
    return s_ram;
}
uint32_t memory_get_ram_bytes(void) {
    // The size of the array itself, 2097152 bytes, so it follows any change to s_ram.
    return sizeof s_ram;
}
void gpu_get_display_info(GpuDisplayInfo* info) {
    *info = GpuDisplayInfo{};
    info->width = 4;
    info->picture_height = 2;
    // A disabled display still reports its 4 x 2 size; only this flag changes.
    info->display_disabled = s_display_disabled;
}
// The exit origin a route run records at process exit, shown on standard error.
void psx_crash_trace_set_exit_origin(const char* origin) {
    std::fprintf(stderr, "exit origin=%s\n", origin);
}
int event_ring_dump_stream(FILE* file) {
    // A failed write gives -1; success gives 1, matching the single event in the text.
    return std::fputs(fake_route_machine::kDeviceEvents, file) < 0 ? -1 : 1;
}
void gpu_display_pixel_rgb(const GpuDisplayInfo*, int, int, uint8_t* r, uint8_t* g, uint8_t* b) {
    *r = 10;
    *g = 20;
    *b = 30;
}
}

namespace fake_route_machine {
void set_display_disabled(bool disabled) {
    s_display_disabled = disabled ? 1 : 0;
}
}  // namespace fake_route_machine
