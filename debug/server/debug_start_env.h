// The debug server's start-up: settings read from the environment before the
// socket work, and the diagnostic state set up after a successful listen.
// It owns the address range lists of the write and read traces, which their
// command families read.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kWtraceDefaultRanges = 22;
inline constexpr int kWtraceRangesMax = 64;
inline constexpr int kWtraceBootRangesMax = 8;
inline constexpr int kRtraceRangesMax = 8;

// A [lo, hi) range of physical addresses.
struct DebugAddrRange {
    uint32_t lo;
    uint32_t hi;
};

struct DebugWtraceRanges {
    DebugAddrRange ranges[kWtraceRangesMax];
    int count;
    int boot_count;        // boot-ring ranges (1 + the start-up's extra ranges)
    int transition_count;  // transition-ring ranges (likewise)
    int env_count;         // ranges PSX_WTRACE_BOOT_RANGES added
    char env_error[96];    // why PSX_WTRACE_BOOT_RANGES was refused ("" when not)
};

struct DebugRtraceRanges {
    DebugAddrRange ranges[kRtraceRangesMax];
    int count;
};

void debug_server_read_start_env(void);
void debug_server_setup_rings(void);

// The range lists as the start-up left them (and their commands change).
DebugWtraceRanges* debug_wtrace_ranges(void);
DebugRtraceRanges* debug_rtrace_ranges(void);
// Reads PSX_WTRACE_BOOT_RANGES' text: the number of ranges, or -1 with the
// error text in err (at most 95 characters).
int debug_wtrace_parse_boot_ranges(const char* text, char* err, int err_size);
// Reads PSX_FN_FILTER's text "lo<sep>hi" (separator ":", ";", "," or "-",
// blanks or tabs around it; C syntax): 1 with lo < hi, else 0.
int debug_fn_filter_parse(const char* text, uint32_t* lo, uint32_t* hi);

}  // extern "C"
