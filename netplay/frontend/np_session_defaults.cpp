// Stand-in for the netplay session where a program is linked without it
// (the front-end's own tests): no lobby ICE links to hand over.
#include "netplay/session/netplay_session.h"

extern "C" __attribute__((weak)) int psx_netplay_ice_stash_from_lobby(void) {
    return 0;
}
