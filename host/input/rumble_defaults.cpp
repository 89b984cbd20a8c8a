// Stand-in for the wheel haptic back end: no wheel has haptics yet.
#include "host/input/controller_rumble.h"

#define RUMBLE_DEFAULT __attribute__((weak))

extern "C" {
RUMBLE_DEFAULT int32_t psx_jogcon_haptic_open(SDL_Joystick*, PsxJogconHaptic*) {
    return -1;
}
RUMBLE_DEFAULT int32_t psx_jogcon_haptic_backend(PsxJogconHaptic*, const PsxJogconFfb*, uint32_t) {
    return -1;
}
}
