// What the picture-service tests control: the display's pixel height and
// usable bounds, the display modes offered for exclusive fullscreen, the
// OpenGL renderer's internal-scale and dynamic-resolution answers, the
// builtin enhancements' requests, netplay, the game-start latch, and the
// GTE and widescreen-engine calls they record.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/video/video_neighbours.h"

struct VideoFakes {
    int32_t display_px = 1080;
    SDL_Rect usable{0, 0, 1920, 1080};
    bool usable_ok = true;
    SDL_DisplayMode desktop{};
    std::vector<SDL_DisplayMode> modes;
    std::vector<SDL_DisplayMode> modes_set;
    int live_capable = 0;
    int32_t live_limit = 32;  // the renderer applies at most this scale; 0 refuses
    std::vector<int32_t> live_requests;
    int32_t dynres_ceiling = 0;
    int32_t level = 0;
    std::vector<int32_t> steps;
    uint64_t ledger[6] = {};
    int rt_active = 0;
    bool maximized = false;  // the window reports itself maximized
    int maximize_requests = 0;
    PsxHostEnhRequests enh{};
    int netplay = 0;
    int game_started = 1;
    std::vector<std::string> gte;  // "aspect n/d", "fov n/d"
    std::vector<std::string> ws;   // "n:d mode m"
};

VideoFakes& video_fakes();
// Back to defaults: a 1920 x 1080 desktop at 60 Hz, nothing requested.
void video_fakes_reset();
