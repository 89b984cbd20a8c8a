/*
 * Sets up the debug server's tracing at start and applies the environment variables that arm parts
 * of it. One entry point reads the settings for pad, recorder, watches and probes; the other
 * prepares the rings and fills the two address-range tables kept here. Other code reaches those
 * tables through pointers, so it shares them and gets no copy. An unset or empty variable counts
 * as not given. The two range parsers are exported and report errors by return value, leaving it
 * to the caller to print or ignore them.
 */
#include "debug/server/debug_start_env.h"

#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_io_trace.h"
#include "debug/server/debug_gpu_cmds.h"
#include "debug/server/debug_irq_dma_cmds.h"
#include "debug/server/debug_memory_cmds.h"
#include "debug/server/debug_probe_cmds.h"
#include "debug/server/debug_server_neighbours.h"
#include "debug/server/debug_wtrace_cmds.h"
#include "platform/plat_env.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" uint64_t s_frame_count;
extern "C" uint32_t g_debug_last_store_pc;
extern "C" void pgxp_set_trace_sources(const uint32_t* pc, const uint32_t* frame);

namespace {

// Drops the top three address bits, so that 0x80079EB0 and 0xA0079EB0 both become 0x00079EB0.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// The write-trace ranges every start-up arms: game state the traces have
// been pointed at before, as [lo, hi) physical addresses.
constexpr DebugAddrRange kWtraceDefaults[kWtraceDefaultRanges] = {
    {0x79EB0, 0x79EC0},     {0x79DF0, 0x79E04},     {0xE044, 0xE054},     {0x66940, 0x66954},
    {0x1B6810, 0x1B6830},   {0x7514, 0x7518},       {0x7528, 0x7530},     {0x755A, 0x755C},
    {0x7520, 0x7524},       {0x74A4, 0x74A8},       {0x75C0, 0x75C8},     {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},       {0xB9D0, 0xB9F0},       {0x66BC0, 0x66BD0},   {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40},     {0xB4E50, 0xB4E68},     {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60},   {0x7260, 0x7270},
};
constexpr DebugAddrRange kRtraceDefaults[] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};

DebugWtraceRanges s_wtrace;
DebugRtraceRanges s_rtrace;

// Set and not empty, else null.
const char* env_text(const char* name) {
    const char* v = plat_env_cached(name);
    return v && *v ? v : nullptr;
}

// A whole text as a C integer (decimal, 0x hex, leading-0 octal).
bool whole_long(const char* text, long* out) {
    char* end = nullptr;
    *out = std::strtol(text, &end, 0);
    // Both tests are needed: the first refuses text without a number, the second refuses trailing
    // characters. "0x2" gives 2, "2x" fails.
    return end != text && *end == 0;
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// One hexadecimal number with an optional 0x, blanks around it.
bool hex_number(const char** p, uint32_t* out) {
    const char* s = skip_blanks(*p);
    // The prefix is skipped only if a hex digit follows. A bare "0x" is read as 0 and leaves the x
    // behind, which the range parser then refuses as a separator.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) s += 2;
    // Tested before strtoul, which would itself accept a sign or leading white space.
    if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
    char* end = nullptr;
    *out = static_cast<uint32_t>(std::strtoul(s, &end, 16));
    *p = skip_blanks(end);
    return true;
}

void read_initial_pad_type() {
    const char* v = env_text("PSX_DEBUG_INITIAL_PAD_TYPE");
    if (!v) return;
    // An unreadable, negative or too large value is reported on stderr and leaves the pad type
    // untouched.
    long type = -1;
    if (!whole_long(v, &type) || type < 0 || type > 2) {
        std::fprintf(stderr, "quelvaron: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", v);
        return;
    }
    debug_server_force_initial_pad(static_cast<int>(type));
    std::printf("quelvaron: debug cold-boot pad type=%ld\n", type);
}

void read_record_frame() {
    if (const char* v = env_text("PSX_RECORD_FRAME")) frame_history_arm_recorder(std::strtoll(v, nullptr, 0));
}

void read_read_watch() {
    const char* v = env_text("PSX_READ_WATCH");
    if (!v) return;
    char text[64];
    // Works on a copy because the comma is overwritten to split the text, and the string from the
    // environment cache must stay whole. Text beyond 63 characters is cut off.
    std::snprintf(text, sizeof text, "%s", v);
    char* comma = std::strchr(text, ',');
    if (!comma) return;
    *comma = 0;
    const uint32_t lo = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    const uint32_t hi = static_cast<uint32_t>(std::strtoul(comma + 1, nullptr, 0));
    frame_history_set_read_watch(lo, hi);
}

void read_pc_probe() {
    const char* preset = env_text("PSX_VORN_INTRO_PROBE");
    const char* list = env_text("PSX_PC_PROBE");
    // A preset that starts with 0 counts as switched off; the list in PSX_PC_PROBE is still used.
    if (preset && preset[0] == '0') preset = nullptr;
    if (!preset && !list) return;
    const int n = debug_server_pc_probe_arm_from_env(preset, list);
    if (n > 0) std::printf("quelvaron: pc_probe armed (%d pcs)\n", n);
}

// Takes START or START-STOP. strtoul halts at the dash, so "0x80010000-0x80010040" yields both
// ends; without a dash stop is passed as 0. The hit count is held within 1..1024.
void read_cycle_watch() {
    const char* v = env_text("PSX_CYC_WATCH");
    if (!v) return;
    char* end = nullptr;
    const uint32_t start = static_cast<uint32_t>(std::strtoul(v, &end, 0));
    uint32_t stop = 0;
    if (end && *end == '-') stop = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0));
    long long n = plat_env_int("PSX_CYC_WATCH_N", 16);
    n = n < 1 ? 1 : n > 1024 ? 1024 : n;
    if (debug_server_cyc_watch_arm(start, stop, static_cast<uint32_t>(n)))
        std::printf("quelvaron: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", start, stop,
                    static_cast<unsigned>(n));
}

// Clears the table first, so the early returns leave env_count at 0. A refused text keeps the
// default ranges and the counts of 1, and its reason stays readable in env_error.
void setup_wtrace_ranges() {
    std::memset(&s_wtrace, 0, sizeof s_wtrace);
    std::memcpy(s_wtrace.ranges, kWtraceDefaults, sizeof kWtraceDefaults);
    s_wtrace.count = kWtraceDefaultRanges;
    s_wtrace.boot_count = 1;
    s_wtrace.transition_count = 1;
    const char* v = env_text("PSX_WTRACE_BOOT_RANGES");
    if (!v) return;
    const int n = debug_wtrace_parse_boot_ranges(v, s_wtrace.env_error, sizeof s_wtrace.env_error);
    if (n < 0) {
        std::printf("quelvaron: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n",
                    s_wtrace.env_error);
        std::fflush(stdout);
        return;
    }
    s_wtrace.env_count = n;
    s_wtrace.boot_count += n;
    s_wtrace.transition_count += n;
}

void read_fn_filter() {
    const char* v = env_text("PSX_FN_FILTER");
    uint32_t lo = 0, hi = 0;
    if (v && debug_fn_filter_parse(v, &lo, &hi)) debug_server_fn_filter_set(lo, hi);
}

void setup_rtrace_ranges() {
    std::memset(&s_rtrace, 0, sizeof s_rtrace);
    std::memcpy(s_rtrace.ranges, kRtraceDefaults, sizeof kRtraceDefaults);
    // Must match the number of entries in kRtraceDefaults.
    s_rtrace.count = 2;
}

}  // namespace

extern "C" {

// Checks a comma-separated list of hex lo-hi ranges and returns how many there are, or -1 with a
// message in err at the first bad one. "80079EB0-80079EC0,1000-2000" gives 2. The ranges
// themselves are not handed back.
int debug_wtrace_parse_boot_ranges(const char* text, char* err, int err_size) {
    const char* p = text;
    int n = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        // The order of the && chain matters: the dash is stepped over only once it has been seen,
        // and the second number is read after that.
        const bool parsed = hex_number(&p, &lo) && *p == '-' && (++p, hex_number(&p, &hi));
        if (!parsed || (*p != ',' && *p != 0)) {
            std::snprintf(err, static_cast<size_t>(err_size), "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        // Compared after masking, so 80001000-A0001000 is refused: both ends are physical 0x1000.
        if ((lo & kPhysMask) >= (hi & kPhysMask)) {
            std::snprintf(err, static_cast<size_t>(err_size), "range %d: hi must exceed lo (physical)", n + 1);
            return -1;
        }
        if (++n > kWtraceBootRangesMax) {
            std::snprintf(err, static_cast<size_t>(err_size), "more than %d ranges", kWtraceBootRangesMax);
            return -1;
        }
        if (*p == 0) break;
        // A trailing comma is an error, since the next pass finds no hex digit.
        ++p;
    }
    err[0] = 0;
    return n;
}

// Unlike the range list, numbers here follow C notation, so hex needs its 0x. Either of four
// separators may stand between them. An empty or reversed pair returns 0, and lo and hi are
// written on success alone.
int debug_fn_filter_parse(const char* text, uint32_t* lo, uint32_t* hi) {
    char* end = nullptr;
    const unsigned long a = std::strtoul(text, &end, 0);
    if (end == text) return 0;
    const char* p = skip_blanks(end);
    if (*p != ':' && *p != ';' && *p != ',' && *p != '-') return 0;
    p = skip_blanks(p + 1);
    const unsigned long b = std::strtoul(p, &end, 0);
    if (end == p || a >= b) return 0;
    *lo = static_cast<uint32_t>(a);
    *hi = static_cast<uint32_t>(b);
    return 1;
}

// Points at the live table, so changes made through it last until the next ring setup.
DebugWtraceRanges* debug_wtrace_ranges(void) {
    return &s_wtrace;
}

DebugRtraceRanges* debug_rtrace_ranges(void) {
    return &s_rtrace;
}

void debug_server_read_start_env(void) {
    read_initial_pad_type();
    read_record_frame();
    read_read_watch();
    read_pc_probe();
    read_cycle_watch();
    // Pushes the messages above out at once, even when stdout is buffered because it goes to a
    // file or pipe.
    std::fflush(stdout);
}

// Running it again puts both range tables back to their defaults and discards changes made through
// the accessors.
void debug_server_setup_rings(void) {
    frame_history_setup();
    evcb_ring_setup();
    wtrace_setup();
    debug_server_setup_trace_rings();
    debug_gp1_trace_setup();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    read_fn_filter();
    call_focus_setup();
    // The traces read the frame counter's low word (little-endian host).
    pgxp_set_trace_sources(&g_debug_last_store_pc, reinterpret_cast<const uint32_t*>(&s_frame_count));
    setup_wtrace_ranges();
    io_trace_setup();
    setup_rtrace_ranges();
    watchpoints_clear();
}

}  // extern "C"
