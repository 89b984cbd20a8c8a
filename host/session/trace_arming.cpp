/*
 * Reads the trace variables once and arms what they ask for, handing the parity trace its
 * addresses and watch list before arming it.
 */
#include "host/session/trace_arming.h"

#include "debug/traces/device_trace.h"
#include "debug/traces/parity_trace.h"
#include "platform/plat_env.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal. Unset or empty text gives the
// fallback, but text without a number gives 0.
uint32_t env_address(const char* name, uint32_t fallback) {
    const char* v = plat_env_cached(name);
    return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

// At most six addresses in C notation separated by ","; empty items skipped.
int parity_watch_list(uint32_t* watch) {
    static const uint32_t kDefault[kParityWatches] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8,
                                                      0x800CD3FC, 0x800CD404, 0x800200F4};
    const char* v = plat_env_cached("PSX_PARITY_WATCH");
    // Only an unset variable brings the defaults; one set to empty text gives a list of no
    // watches.
    if (!v) {
        std::memcpy(watch, kDefault, sizeof(kDefault));
        return kParityWatches;
    }
    int n = 0;
    for (const char* p = v; p && *p && n < kParityWatches;) {
        if (*p == ',') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const unsigned long value = std::strtoul(p, &end, 0);
        // An item without a number is dropped: "0x10,zz,0x20" gives two watches. The search for
        // the next comma then returns null after the last item, which ends the loop.
        if (end != p) watch[n++] = static_cast<uint32_t>(value);
        p = std::strchr(p, ',');
    }
    return n;
}

}  // namespace

void host_arm_traces_from_env(FILE* out) {
    const bool parity = plat_env_flag("PSX_PARITY_TRACE") != 0;
    if (parity) {
        const uint32_t tcb = env_address("PSX_PARITY_TCB", 0xA000E35C);
        const uint32_t trigger = env_address("PSX_PARITY_TRIGGER", 0x800CD3F8);
        uint32_t watch[kParityWatches] = {};
        const int n = parity_watch_list(watch);
        parity_trace_config(tcb, trigger, 0x88, 0, watch, n);
        parity_trace_arm(1);
        std::fprintf(out, "quelvaron: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb,
                     trigger, n);
    }
    if (parity || plat_env_flag("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::fprintf(out, "quelvaron: device-event trace ARMED\n");
    }
}
