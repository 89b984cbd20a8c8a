// The product's minimal stand-ins for what the start-up calls in other
// subsystems and in later host steps. Each says what it stands in for; the
// real module replaces it here when it arrives.
#include "host/host_neighbours.h"

#include <SDL3/SDL.h>


#include "host/command_line.h"

extern "C" {

// The product itself never forwards; the setup executable links the setup
// host's own entry point over this one.
__attribute__((weak)) void psx_game_codegen_forward_if_built(int, char**) {}

// Window: windowed unless a console-style session asks otherwise.
int g_fullscreen = 0;

}  // extern "C"

// SDL start for the launcher: video and gamepads.
bool host_sdl_start(void) {
    return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
}


