// Weak stand-ins for the neighbours of the picture services (see
// video_neighbours.h) until their owners exist.
//
// The builtin enhancements are not built: their request record says
// "resolution: default" (the title's own internal resolution), asks for
// rewind exactly as the launcher or the runtime menu left it, and nothing
// else; live appliers are not called.
#include "host/session/session_states.h"
#include "host/video/internal_resolution.h"
#include "host/video/video_neighbours.h"

#define VIDEO_DEFAULT __attribute__((weak))

extern "C" {

VIDEO_DEFAULT void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (!out) return;
    *out = PsxHostEnhRequests{};
    out->resolution.requested = 1;
    out->resolution.value = 0;
    out->crt = {0, -1, -1, 50};
    out->image = {0, -1, -1, -1};
    out->rewind = {g_rewind_enabled ? 1 : 0, g_rewind_depth, g_rewind_interval};
}
VIDEO_DEFAULT void psx_host_enh_set_live_applier(PsxHostEnhApplier) {}
VIDEO_DEFAULT void psx_host_enh_set_resolution_applier(PsxHostEnhApplier) {}
VIDEO_DEFAULT int32_t psx_mod_internal_resolution_request(void) {
    return 0;
}

}  // extern "C"
