// Stand-ins for the debug server's neighbours not built yet: no host frame
// stamps, PC sampler or cadence report, no
// backdrop stretch evaluation, all-writes ring, pad override, PC probe, cycle
// watch, other trace rings, function traces and filter, function-entry
// tracking or dispatch-miss ring until their command families land; and, for
// programs linked without a netplay session, no session to report. Weak, so
// their owners replace them.
#include "debug/server/debug_server_neighbours.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_session.h"

#include <cstdio>
#include <ctime>

#define DEBUG_SERVER_DEFAULT __attribute__((weak))

extern "C" {

DEBUG_SERVER_DEFAULT uint64_t debug_server_all_writes_total(uint32_t* retained) {
    *retained = 0;
    return 0;
}
DEBUG_SERVER_DEFAULT int debug_server_all_writes_get(uint32_t, DebugAllWrite*) {
    return 0;
}
DEBUG_SERVER_DEFAULT void debug_server_force_initial_pad(int) {}
DEBUG_SERVER_DEFAULT int debug_server_pc_probe_arm_from_env(const char*, const char*) {
    return 0;
}
DEBUG_SERVER_DEFAULT int debug_server_cyc_watch_arm(uint32_t, uint32_t, uint32_t) {
    return 0;
}
DEBUG_SERVER_DEFAULT void fntrace_arm_from_env(const char*) {}
// The widescreen engine does not publish its backdrop stretch evaluation yet.
DEBUG_SERVER_DEFAULT int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0,
                             g_bdg_off = 0;
DEBUG_SERVER_DEFAULT uint32_t g_bdg_src_lo = 0, g_bdg_src_hi = 0;
// Host timing is not kept yet: no frame stamps, no PC samples, the process
// clock in microseconds, and an empty cadence report.
DEBUG_SERVER_DEFAULT uint64_t host_clock_us(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}
DEBUG_SERVER_DEFAULT uint64_t host_frame_stamp_total(void) {
    return 0;
}
DEBUG_SERVER_DEFAULT int host_frame_stamp_get(uint64_t, uint32_t*, uint64_t*, uint32_t*, uint32_t*, uint32_t*,
                                              uint32_t*) {
    return 0;
}
DEBUG_SERVER_DEFAULT int host_sampler_supported(void) {
    return 0;
}
DEBUG_SERVER_DEFAULT uint64_t host_sampler_seq(void) {
    return 0;
}
DEBUG_SERVER_DEFAULT const void* host_sampler_image_base(void) {
    return nullptr;
}
DEBUG_SERVER_DEFAULT int host_sampler_get(uint64_t, HostPcSample*) {
    return 0;
}
DEBUG_SERVER_DEFAULT int psx_video_telemetry_cadence_json(int, int, char* buf, int size) {
    return std::snprintf(buf, static_cast<size_t>(size),
                         "\"valid\":false,\"measurement\":\"host_api_completion\",\"swaps\":0,\"span_ms\":0.0,"
                         "\"fps\":0.00,\"mean_us\":0,\"p50_us\":0,\"p95_us\":0,\"p99_us\":0,\"max_us\":0,"
                         "\"hitches\":0");
}
// Nothing records block entries yet.
DEBUG_SERVER_DEFAULT uint32_t g_psx_last_block = 0;

// No netplay session linked: the shape reads "off".
DEBUG_SERVER_DEFAULT int psx_netplay_rollback_mode(void) {
    return 0;
}
DEBUG_SERVER_DEFAULT uint32_t psx_netplay_resolved_through(void) {
    return 0;
}
DEBUG_SERVER_DEFAULT int32_t psx_netplay_diag_snapshot(char* buf, size_t size, int32_t* out_max_players,
                                                       int32_t* out_player_count) {
    if (buf && size) std::snprintf(buf, size, "off");
    if (out_max_players) *out_max_players = 0;
    if (out_player_count) *out_player_count = 0;
    return 0;
}

}  // extern "C"
