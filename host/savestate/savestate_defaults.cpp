// Weak stand-ins for what the save-state menu, the rewind panel and the load
// resynchronisation call in subsystems not built yet (savestate_neighbours.h):
// no netplay session to take a synchronised request.
#include "host/savestate/savestate_neighbours.h"

#define SAVESTATE_DEFAULT __attribute__((weak))

extern "C" {

SAVESTATE_DEFAULT int psx_netplay_request_save(int) {
    return 0;
}
SAVESTATE_DEFAULT int psx_netplay_request_load(int) {
    return 0;
}

}  // extern "C"
