// Stand-in for the netplay service the shard loader asks before loading:
// until netplay is linked no rollback ever re-simulates frames. Weak, so
// netplay's own definition replaces it.
#include "runtime/execution/overlay/overlay_defaults.h"

extern "C" __attribute__((weak)) int psx_netplay_is_resimulating(void) {
    return 0;
}
