// The geometry coprocessor's weak default for the native-versus-interpreter
// comparison, which the overlay runtime owns (overlay_shadow.cpp). Programs
// link that owner whole; this serves test programs of the coprocessor alone.
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/machine/gte/gte_neighbours.h"

#define QUELVARON_GTE_DEFAULT __attribute__((weak))

extern "C" {

// No comparison runs without the overlay runtime.
QUELVARON_GTE_DEFAULT int psx_overlay_shadow_diff_active(void) {
    return 0;
}

}  // extern "C"
