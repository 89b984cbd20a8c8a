// Quiet stand-ins for the diagnostics the machine and the game session call
// in programs linked without the debug server: nothing is traced or
// recorded. Weak, so their owner replaces them.
#include "debug/server/debug_server.h"
#include "host/input/event_drain.h"
#include "host/session/session_neighbours.h"
#include "runtime/devices/devices_neighbours.h"
#include "runtime/machine/neighbours.h"

#define DIAGNOSTICS_DEFAULT __attribute__((weak))

extern "C" {

// No event loop to ask: a stop signal ends the process at once.
DIAGNOSTICS_DEFAULT int32_t host_post_stop_request(const char*) {
    return 0;
}

// Debug server: no CPU registered, no address watched.
DIAGNOSTICS_DEFAULT CPUState* debug_cpu_ptr = nullptr;
DIAGNOSTICS_DEFAULT uint32_t g_debug_last_store_pc = 0;
DIAGNOSTICS_DEFAULT uint32_t g_debug_current_func_addr = 0;
DIAGNOSTICS_DEFAULT int g_ram_read_watch_active = 0;
DIAGNOSTICS_DEFAULT void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
DIAGNOSTICS_DEFAULT void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
DIAGNOSTICS_DEFAULT void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
// Not running, so a fatal halt ends the process.
DIAGNOSTICS_DEFAULT void debug_server_get_status(PsxDebugServerStatus* out) {
    *out = PsxDebugServerStatus{0, 0};
}
DIAGNOSTICS_DEFAULT void debug_server_poll(void) {}


}  // extern "C"
