// The host's in-game menu: the overlay set-up that attaches the menu
// provider with the host record, the input sink and overlay draw it
// installs, the loops that keep the window alive while the game stands
// still (host pause loop, fallback menu loop) and the session teardown.
// Emulation thread, except the draw (presentation thread).
#pragma once

#include <cstdint>

struct PsxMenuProvider;

// The attached provider (null when none) and whether its hooks are installed.
extern const PsxMenuProvider* g_ovl;
extern bool g_ovl_on;
// The menu holds the pause reason "overlay".
extern bool g_ovl_pause_held;

extern "C" {

// Attaches the in-game menu once the game window and its OpenGL context exist.
void dorvik_overlay_setup(const char* argv0);
// Session teardown: hooks, capture and pause released, provider detached,
// fallback menu back on. Before the OpenGL renderer shuts down.
void dorvik_overlay_teardown(void);
int ovl_sink(const void* event, void* ctx);
void ovl_draw(int width, int height, void* ctx);
void host_pause_loop(void);
void runtime_menu_host_loop(void);

}  // extern "C"
