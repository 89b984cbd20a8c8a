// Recorders for the per-frame host work's neighbours that are not built yet
// (host/frame/frame_neighbours.h): each call is noted, and a test sets what
// the neighbour answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeFrame {
    std::vector<std::string> calls;
    bool record = true;        // off: calls are not noted (allocation counting)
    int32_t boundary = -1;     // input_route_session_boundary
    int32_t disc_request = 0;  // mod_runtime_disc_request's disc
    int32_t disc_slot = 0;
    int ws_native_wide = 0;
    int ws_native_43 = 1;  // gpu_ws_present_native_43
    int32_t ws_extra = 0;
    int netplay_local_port = -1;
    uint32_t netplay_confirmed_remaining = 0;
    int netplay_media_active = 0;
    int split_screen = 0;
    int presents = 0;  // psx_video_telemetry_present
    int refreshes = 0;  // refresh_player_devices
    int renderer_allowed = 1;         // psx_mod_netplay_renderer_allowed
    std::string exit_origin;          // through the linker's wrap of the diagnostics call
    bool fail_create_window = false;  // SDL_CreateWindow answers null
    int fail_create_renderer = 0;     // this many SDL_CreateRenderer calls answer null
    int create_renderer_calls = 0;
    bool gl_context_fails = false;  // gl_renderer_init_context answers 0
};

FakeFrame& fake_frame();
void fake_frame_reset();
// How often `call` was noted.
int fake_frame_count(const std::string& call);
