// Linked only into the test program quelvaron-debughost: the session
// registers its CPU record with the debug server and starts it on
// PSX_DEBUG_SERVER_PORT (4370 when unset or not above 0).
#include "host/session/debug_server_host.h"

#include "debug/server/debug_server.h"
#include "platform/plat_env.h"

extern "C" void host_debug_server_start(CPUState* cpu) {
    debug_server_set_cpu(cpu);
    debug_server_init(static_cast<int>(plat_env_int("PSX_DEBUG_SERVER_PORT", 0)));
}
