/*
 * Splits the guest cycles since the game's entry by subtracting a snapshot from running counters.
 * Marking the entry stores the clock, the interpreted cycles and the interpreter's instruction
 * count; later queries take the differences, and the formatter turns them into one line of text.
 * Before the entry is marked, or after a reset, a query gives zeros.
 */
#include "runtime/execution/native_share.h"

#include <stdio.h>

#include "runtime/execution/interpreter.h"
#include "runtime/machine/clock.h"

namespace {

struct ShareState {
    bool started = false;
    uint64_t cycle_at_entry = 0;
    uint64_t interpreted_at_entry = 0;
    uint64_t insns_at_entry = 0;
};
ShareState s_share;

}  // namespace

extern "C" {

uint64_t g_native_share_interpreted_cycles = 0;

void native_share_mark_entry(void) {
    s_share.started = true;
    s_share.cycle_at_entry = psx_get_cycle_count();
    s_share.interpreted_at_entry = g_native_share_interpreted_cycles;
    s_share.insns_at_entry = g_dirty_ram_insns_run;
}

void native_share_counts(NativeShareCounts* out) {
    if (!out) return;
    *out = NativeShareCounts{};
    if (!s_share.started) return;
    const uint64_t total = psx_get_cycle_count() - s_share.cycle_at_entry;
    const uint64_t interpreted = g_native_share_interpreted_cycles - s_share.interpreted_at_entry;
    // The interpreted part is capped at the total; otherwise the unsigned subtraction below could
    // wrap to a huge native count.
    out->interpreted_cycles = interpreted < total ? interpreted : total;
    out->native_cycles = total - out->interpreted_cycles;
    out->interpreted_instructions = g_dirty_ram_insns_run - s_share.insns_at_entry;
}

int native_share_per_mille(const NativeShareCounts* c) {
    if (!c) return -1;
    const uint64_t total = c->native_cycles + c->interpreted_cycles;
    if (total == 0) return -1;
    // Adding half the total rounds to nearest: 2 native and 1 interpreted cycles give (2000 + 1) /
    // 3 = 667, printed as 66.7%.
    return (int)((c->native_cycles * 1000u + total / 2) / total);
}

int native_share_format(char* buf, size_t size, const NativeShareCounts* c) {
    if (!buf || size == 0 || !c) return -1;
    const int pm = native_share_per_mille(c);
    char share[16] = "n/a";
    if (pm >= 0) snprintf(share, sizeof share, "%d.%d%%", pm / 10, pm % 10);
    const int n = snprintf(buf, size,
                           "quelvaron: native share after game entry: %s of guest CPU cycles (native=%llu "
                           "interpreted=%llu cycles, interpreted instructions=%llu)",
                           share, (unsigned long long)c->native_cycles, (unsigned long long)c->interpreted_cycles,
                           (unsigned long long)c->interpreted_instructions);
    // snprintf returns the length it needed, so n equal to size already means the last character
    // was cut.
    if (n < 0 || (size_t)n >= size) {
        buf[0] = '\0';
        return -1;
    }
    return n;
}

void native_share_reset(void) {
    s_share = ShareState{};
}

}  // extern "C"
