// Stand-ins for what the geometry coprocessor needs from modules that are
// not built yet. Each is weak so that the owner's definition replaces it;
// delete a stand-in when its owner lands.
#include "runtime/machine/gte/gte_neighbours.h"

#define QUELVARON_GTE_DEFAULT __attribute__((weak))

extern "C" {

// Replaced by the native-versus-interpreter comparison; none runs until then.
QUELVARON_GTE_DEFAULT int psx_overlay_shadow_diff_active(void) {
    return 0;
}

}  // extern "C"
