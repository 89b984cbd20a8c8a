/*
 * Prints timing marks to standard error and supplies the launcher's texts. The first mark decides
 * whether timing is on and starts the clock; later marks reuse both until a reset.
 */
#include "launcher/platform/boot_timing.h"

#include <cstdint>
#include <cstdio>

#include "platform/plat_env.h"
#include "platform/plat_time.h"

namespace {

enum class Switch { undecided, off, on };

Switch s_switch = Switch::undecided;
uint64_t s_start_ns = 0;
uint64_t s_previous_ns = 0;

Switch decide() {
    const char* v = plat_env_cached("PSX_LAUNCHER_BOOT_TIMING");
    // An unset or empty first variable falls through to the second; any other value, even one
    // meaning off, settles it.
    if (!v || !*v) v = plat_env_cached("RUV_BOOT_TIMING");
    return plat_env_text_is_on(v) ? Switch::on : Switch::off;
}

}  // namespace

extern "C" {

void launcher_boot_timing_mark(const char* label) {
    if (s_switch == Switch::undecided) {
        s_switch = decide();
        // Both times start equal, so the first mark prints close to 0 ms twice.
        if (s_switch == Switch::on) s_start_ns = s_previous_ns = plat_time_ns();
    }
    if (s_switch != Switch::on) return;
    const uint64_t now = plat_time_ns();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", (now - s_previous_ns) / 1e6,
                 (now - s_start_ns) / 1e6, label && *label ? label : "?");
    std::fflush(stderr);
    s_previous_ns = now;
}

void launcher_boot_timing_reset(void) {
    s_switch = Switch::undecided;
    s_start_ns = s_previous_ns = 0;
}

const char* launcher_i18n_language(void) {
    return "en";
}

const char* launcher_i18n_text(const char* text) {
    return text ? text : "";
}

}  // extern "C"
