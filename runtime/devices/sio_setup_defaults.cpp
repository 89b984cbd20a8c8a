// Stand-ins for the serial port's pad set-up until the port is built. The
// multitap is not supported, so its port choice has no effect anyway. Weak,
// so the serial port replaces them.
#include "host/config_layer/config_neighbours.h"

#define SIO_SETUP_DEFAULT __attribute__((weak))

extern "C" {
SIO_SETUP_DEFAULT void sio_set_multitap_port(int32_t) {}
SIO_SETUP_DEFAULT void sio_set_multitap_analog(int32_t) {}
SIO_SETUP_DEFAULT void sio_set_legacy_cfg(int32_t) {}
}
