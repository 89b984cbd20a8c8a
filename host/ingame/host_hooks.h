// The hook points through which a host user interface sits on top of the
// running game: one overlay and one HUD draw callback the presentation code
// calls after drawing the game, one input sink that sees every host event
// first, the input-claim flag, the video-settings comparisons and the
// registry of the in-game menu provider and disc operations.
#pragma once

#include <cstdint>

#include "host/video/internal_resolution.h"

struct PsxMenuHost;

// An in-game menu provider (version 1). `user` is passed first to every
// operation; `event` receives SDL events.
struct PsxMenuProvider {
    uint32_t version;
    const char* name;
    void* user;
    int (*attach)(void* user, void* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* user, const void* ev);
    int (*is_open)(void* user);
    void (*set_open)(void* user, int open);
    void (*draw)(void* user, int width, int height);
    void (*detach)(void* user);
};

extern "C" {

typedef void (*PsxHostDrawFn)(int width, int height, void* ctx);
typedef int (*PsxHostInputSinkFn)(const void* event, void* ctx);

// Draw hooks: safe while another thread draws. A draw takes no lock (one
// locked store when a callback is installed, none when not); a setter returns
// once no draw still runs the callback it replaced.
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* ctx);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int32_t width, int32_t height);
// 1 when called from inside the HUD callback (no wait), else 0.
int psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* ctx);
void psx_host_hud_draw(int32_t width, int32_t height);

// Input (emulation thread).
void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx);
// 1 when the sink consumed the event; callers then drop it.
int psx_host_input_sink_dispatch(const void* event);
void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

// Video comparisons; 0 when either side is null.
// 0x01 fullscreen, 0x40 frame generation, 0x80 internal resolution or supersampling.
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
// 0x1 renderer, 0x2 scale, 0x4 render or present thread.
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
// The same plus 0x2 for a resolution or supersampling change unless ignored.
uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                             int32_t ignore_resolution);

// Registry: a provider of another version is refused (0).
int psx_menu_set_provider(const PsxMenuProvider* p);
const PsxMenuProvider* psx_menu_provider(void);
void psx_menu_set_disc_ops(const void* p);
const void* psx_menu_disc_ops(void);

}  // extern "C"
