/*
 * Answers status questions by reading host globals and asking other subsystems at the moment of
 * the call, keeping no state of its own. The two JSON functions print key and value pairs without
 * the outer braces, so a caller that wants a complete object has to add them. The video and
 * movie-skip queries fill out-parameters, a capture request is handed on to the presenter, and key
 * toggles are turned down with a message.
 */
#include "host/diagnostics/debug_status.h"

#include <cstdio>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/process_state/process_state.h"
#include "host/video/internal_resolution.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/devices/spu/spu_shadow.h"
#include "runtime/machine/vblank.h"

namespace {

constexpr size_t kSwapJsonMax = 2048;

}  // namespace

extern "C" {

// guest_hz is the nominal rate of the video standard, 50 or 59.94, not a measurement. pacer_hz is
// worked out from the frame period: 20 ms gives 50, and a period of zero or less is reported as 0
// instead of being divided by.
int32_t psx_display_timing_json(char* buf, size_t size) {
    const int pal = psx_video_timing_is_pal() ? 1 : 0;
    SpuShadowInfo hq{};
    spu_shadow_get_info(&hq);
    // Zero-filled so that the %s below finds a terminator even if the renderer writes nothing. The
    // text lands inside "swaps":{...}, so it has to be an object body too.
    char swaps[kSwapJsonMax] = {};
    gl_renderer_swap_timing_json(swaps, sizeof swaps);
    return std::snprintf(
        buf, size,
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,"
        "\"swap_requested\":%d,\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,"
        "\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,"
        "\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal, pal ? 50.0 : 59.94, g_frame_period_ms > 0.0 ? 1000.0 / g_frame_period_ms : 0.0, g_host_refresh_hz,
        g_video_vsync, present_effective_swap_interval(), psx_present_vsync_owns_cadence() ? 1 : 0,
        s_presentation_fast_forward, hq.enabled, hq.active, static_cast<unsigned long long>(hq.reverts),
        double(hq.last_correlation), double(hq.last_level_ratio), double(hq.gain), manual_fast_forward_multiplier(), g_fast_forward_toggle_mode, swaps);
}

int32_t psx_debug_menu_host_json(char* buf, size_t size) {
    PsxMenuHostSnapshot m{};
    psx_menu_host_snapshot(&m);
    // The provider name is a fixed-size array printed with %s, so its last byte is forced to a
    // terminator first.
    m.provider[sizeof m.provider - 1] = '\0';
    return std::snprintf(
        buf, size,
        "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
        "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,\"fullscreen\":%d,"
        "\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,\"disc_mounted\":%d",
        m.provider, m.attached, m.default_selection, m.open, m.paused, psx_host_pause_depth(),
        psx_host_ui_capture_active(), m.netplay, m.internal_resolution, m.fullscreen, m.render_thread,
        m.frame_generation, psx_disc_tray_disc_count(), psx_disc_tray_mounted_disc());
}

void psx_video_config_telemetry(int32_t out[5]) {
    if (!out) return;
    // Software is the answer when no other flag is set. Headless is tested first and wins over an
    // active OpenGL or Vulkan flag.
    int32_t renderer = 1;
    if (g_headless) {
        renderer = 0;
    } else if (g_gl_active) {
        renderer = 2;
    } else if (g_vk_active) {
        renderer = 3;
    }
    out[0] = renderer;
    out[1] = effective_internal_resolution();
    out[2] = g_video_aspect_num;
    out[3] = g_video_aspect_den;
    // Cross-multiplying compares the aspect with 4:3 without division: 16:9 gives 48 against 36
    // and reports 1, while 4:3 and 8:6 give equal products and report 0 even with widescreen
    // engaged.
    out[4] = g_ws_engaged && g_video_aspect_num * 3 != g_video_aspect_den * 4 ? 1 : 0;
}

int psx_video_telemetry_capture(const char* name) {
    return present_shot_request(name);
}

void debug_get_fmv_config(uint32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, uint32_t* no_xa_hold,
                          const char** config_path) {
    if (auto_skip) *auto_skip = static_cast<uint32_t>(g_auto_skip_fmv);
    if (total_table) *total_table = g_fmv_skip_total_table;
    if (movie_id) *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold) *no_xa_hold = static_cast<uint32_t>(g_fmv_skip_no_xa_hold);
    // The caller gets the host's own pointer, not a copy, and must not free it.
    if (config_path) *config_path = g_active_config_path ? g_active_config_path : "(null)";
}

int32_t psx_debug_toggle_key(int32_t /*key*/, char* message, size_t size) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "%s", "unavailable (debug tools not built)");
    return 0;
}

}  // extern "C"
