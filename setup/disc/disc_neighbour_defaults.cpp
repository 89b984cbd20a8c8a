// Weak stand-ins for the neighbours of the disc checks; the module that owns each name
// replaces it, and tests link recorders. Native dispatch, the on-screen display and the
// regional pick are built (their headers below, so a stand-in that differs does not compile);
// the lobby and the netplay front-end are not.
#include "setup/disc/disc_neighbours.h"

#include "host/frame/on_screen_display.h"
#include "host/regional/regional_launch.h"
#include "runtime/execution/overlay/overlay_dispatch.h"

#define DISC_DEFAULT __attribute__((weak))

namespace fs = std::filesystem;

extern "C" {
// Native dispatch owns the native code tier (the programs link it whole); without it no
// replay holds the tier.
DISC_DEFAULT void overlay_loader_tier_release(int) {}

// The host's on-screen display shows notices; without it they are dropped.
DISC_DEFAULT void host_osd_push(const char*, int32_t) {}
}


namespace QuelvaronV4 {
namespace regional {
// The programs compile the regional pick (host/regional/regional_pick.cpp) over this one;
// without it this executable serves every disc.
DISC_DEFAULT int picked(const fs::path&) {
    return 0;
}
}  // namespace regional
}  // namespace QuelvaronV4
