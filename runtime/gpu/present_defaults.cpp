// Stand-ins for the host calls of present_neighbours.h, for programs that
// carry a renderer without the host: no images, nothing to report. The
// host's own definitions replace them (they include present_neighbours.h, so
// one that differs does not compile).
#include "runtime/gpu/present_neighbours.h"

#define PRESENT_DEFAULT __attribute__((weak))

extern "C" {
PRESENT_DEFAULT int host_osd_image(const uint32_t**, int32_t*, int32_t*) {
    return 0;
}
PRESENT_DEFAULT int host_osd_volume_image(const uint32_t**, int32_t*, int32_t*) {
    return 0;
}
PRESENT_DEFAULT int host_osd_rec_image(const uint32_t**, int32_t*, int32_t*) {
    return 0;
}
PRESENT_DEFAULT int psx_rewind_overlay_image(const uint32_t**, int32_t*, int32_t*) {
    return 0;
}
PRESENT_DEFAULT int psx_savestate_menu_overlay_image(const uint32_t**, int32_t*, int32_t*) {
    return 0;
}
PRESENT_DEFAULT double psx_rewind_slide(void) {
    return 1.0;
}
PRESENT_DEFAULT void host_osd_present_done(void) {}
}
