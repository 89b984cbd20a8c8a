/*
 * Counts instruction fetches by address during chosen frames and writes the results to files per
 * frame. Configuring reads the environment and installs the recording callback; each frame
 * boundary then writes the open window and opens the next one if its frame is in range. Recording
 * fills fixed static tables, so it allocates nothing, and what does not fit is counted as dropped.
 * An exit handler writes a window still open at the end of the run under a "partial-" name.
 */
#include "debug/server/debug_fetch_histogram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/server/debug_irq_dma_cmds.h"
#include "debug/server/debug_route_preload.h"
#include "debug/server/debug_sio_hooks.h"
#include "debug/server/debug_update_replay.h"

// What the sampling reads of the machine and guest code execution.
extern "C" {
typedef void (*PsxInstructionHistogramCallback)(uint32_t pc);
extern PsxInstructionHistogramCallback g_input_instruction_histogram_callback;
extern int g_input_instruction_histogram_active;
extern uint32_t g_psx_icache_tv[1024];
extern int g_psx_icache_active;
extern uint64_t psx_cycle_count;
extern uint32_t g_psx_cyc_batch;
extern uint32_t* g_psx_cyc_local_acc;
extern uint32_t g_ls_replay_active;
extern uint32_t g_precise_mode;
extern uint32_t i_stat;
extern uint32_t i_mask;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_committed;
extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
int psx_get_in_exception(void);
}

namespace {

// Passed as the frame to close the open window without starting another.
constexpr uint32_t kNoWindow = 0xFFFFFFFFu;

// A slot of the open-addressing table. `used` marks a taken slot, so address 0 can be counted too.
// The other fields are fixed at the first fetch; after that just `count` changes.
struct Row {
    uint32_t pc;
    uint32_t count;
    int32_t used;
    uint64_t first_sequence;
    uint64_t first_cycle;
    uint64_t effective_cycle;
    uint32_t cache_tag;
    int32_t cache_active;
};

// One row per fetch at a selected site, in order of arrival, unlike Row, which merges repeats.
struct SiteRow {
    uint32_t pc;
    uint64_t sequence;
    uint64_t cycle;
    uint64_t effective_cycle;
    uint32_t cache_tag;
    int32_t cache_active;
};

// The machine state that goes with the SiteRow at the same index; the two arrays are filled and
// read together.
struct ContextRow {
    int32_t precise;
    int32_t in_exception;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t slice_block;
    uint32_t slice_committed;
    uint64_t slices;
    uint64_t takes;
};

struct Settings {
    bool configured = false;
    bool exit_registered = false;
    uint32_t first = 0, last = 0;
    uint32_t sites[kHistogramSitesMax] = {};
    uint32_t site_count = 0;
};

// `events` counts the recorded fetches and also serves as the sequence number of the next one.
struct Window {
    bool open = false;
    bool partial = false;
    uint32_t frame = 0;
    uint64_t start_cycle = 0;
    uint64_t events = 0;
    uint64_t dropped = 0;
    uint32_t sites_retained = 0;
    uint32_t sites_dropped = 0;
};

Settings s_hist;
Window s_window;
Row s_instruction_rows[kHistogramRows];
SiteRow s_instruction_site_rows[kHistogramSiteRows];
ContextRow s_instruction_context_rows[kHistogramSiteRows];

// ---- Settings ----

// An unsigned decimal number at *p (at least one digit, at most 10), moved past.
bool read_decimal(const char** p, uint32_t* out) {
    // Ten digits always fit in 64 bits, so the sum cannot wrap before the range test: "4294967296"
    // is read whole and then refused.
    uint64_t v = 0;
    int digits = 0;
    for (; **p >= '0' && **p <= '9'; ++*p) {
        if (++digits > 10) return false;
        v = v * 10 + uint32_t(**p - '0');
    }
    if (digits == 0 || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parse_range(const char* text, uint32_t* first, uint32_t* last) {
    const char* p = text;
    if (!read_decimal(&p, first) || *p++ != ',' || !read_decimal(&p, last) || *p) return false;
    // Both ends are included, so a range covers at most eight frames: 100,107 passes this test and
    // 100,108 does not. Checking the order first keeps the subtraction from wrapping.
    return *last >= *first && *last - *first <= 7 && *last <= kHistogramLastFrameMax;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes addresses of exactly eight hex digits separated by single commas, without spaces or a 0x
// prefix. *count is set on success alone, while `sites` may be partly filled after a failure.
bool parse_sites(const char* text, uint32_t* sites, uint32_t* count) {
    const char* p = text;
    uint32_t n = 0;
    for (;;) {
        uint32_t v = 0;
        for (int i = 0; i < 8; ++i) {
            // The terminator is not a hex digit, so a short address, an empty text or a trailing
            // comma ends here before reading past the string.
            const int d = hex_digit(*p++);
            if (d < 0) return false;
            v = v << 4 | uint32_t(d);
        }
        // Addresses must be word aligned, and the count is tested before the store below.
        if ((v & 3) || n >= kHistogramSitesMax) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (sites[i] == v) return false;
        sites[n++] = v;
        if (*p == 0) break;
        if (*p++ != ',') return false;
    }
    *count = n;
    return true;
}

// ---- Sampling ----

uint64_t effective_cycle() {
    // Adds the cycles charged but not yet in the main counter: 1000 published, 20 batched and 5
    // local give 1025. A null local pointer adds nothing.
    return psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u);
}

void record_site(uint32_t pc) {
    if (s_window.sites_retained >= kHistogramSiteRows) {
        // The rows are full, so this visit loses its details, but the caller still counts the
        // fetch in the histogram.
        ++s_window.sites_dropped;
        return;
    }
    const uint32_t i = s_window.sites_retained++;
    // Uses `events` before the caller raises it, so the number matches this fetch's place in the
    // window. The tag index is the word address modulo 1024: 0x80010004 reads entry 1.
    s_instruction_site_rows[i] = SiteRow{pc,
                                         s_window.events,
                                         psx_cycle_count,
                                         effective_cycle(),
                                         g_psx_icache_tv[(pc >> 2) & 0x3FF],
                                         g_psx_icache_active};
    s_instruction_context_rows[i] =
        ContextRow{static_cast<int32_t>(g_precise_mode), psx_get_in_exception(), i_stat, i_mask, g_slice_last_block,
                   g_slice_last_committed, g_slice_fired, g_slice_irq_taken};
}

// ---- Output ----

std::FILE* window_file(const char* pattern) {
    char name[64];
    // Frame 42 with the counts pattern gives "instructions-000042.tsv", or
    // "partial-instructions-000042.tsv" from the exit handler.
    std::snprintf(name, sizeof name, pattern, s_window.partial ? "partial-" : "", s_window.frame);
    return debug_route_output(name);
}

void close_or_end(std::FILE* f, const char* message) {
    // Closing flushes the buffer, so a failed write may first show up here; the run is then ended
    // instead of leaving a short file unnoticed.
    if (std::fclose(f) == 0) return;
    std::fputs(message, stderr);
    debug_route_exit(4);
}

void write_counts(std::FILE* f) {
    std::fprintf(f, "# retained=%llu dropped=%llu start_cycle=%llu end_cycle=%llu\npc\tcount\n",
                 static_cast<unsigned long long>(s_window.events), static_cast<unsigned long long>(s_window.dropped),
                 static_cast<unsigned long long>(s_window.start_cycle),
                 static_cast<unsigned long long>(psx_cycle_count));
    // Rows come out in hash slot order, not sorted by address or count.
    for (const Row& r : s_instruction_rows)
        if (r.used) std::fprintf(f, "%08X\t%u\n", r.pc, r.count);
}

void write_first(std::FILE* f) {
    std::fputs("# first observed cache-fetch site per PC; not complete retired execution; effective clock includes "
               "unpublished charges\npc\tfirst_sequence\tfirst_cycle\teffective_cycle\tcache_tag\tcache_active\n",
               f);
    for (const Row& r : s_instruction_rows) {
        if (!r.used) continue;
        std::fprintf(f, "%08X\t%llu\t%llu\t%llu\t%08X\t%d\n", r.pc, static_cast<unsigned long long>(r.first_sequence),
                     static_cast<unsigned long long>(r.first_cycle), static_cast<unsigned long long>(r.effective_cycle),
                     r.cache_tag, r.cache_active);
    }
}

void write_sites(std::FILE* f) {
    std::fprintf(f,
                 "# selected cache-fetch sites; retained=%u dropped=%u; cycles before fetch; effective clock includes "
                 "unpublished charges\npc\tsequence\tcycle\teffective_cycle\tcache_tag\tcache_active\n",
                 s_window.sites_retained, s_window.sites_dropped);
    for (uint32_t i = 0; i < s_window.sites_retained; ++i) {
        const SiteRow& r = s_instruction_site_rows[i];
        std::fprintf(f, "%08X\t%llu\t%llu\t%llu\t%08X\t%d\n", r.pc, static_cast<unsigned long long>(r.sequence),
                     static_cast<unsigned long long>(r.cycle), static_cast<unsigned long long>(r.effective_cycle),
                     r.cache_tag, r.cache_active);
    }
}

void write_context(std::FILE* f) {
    std::fputs("# passive context at selected pre-fetch sites; same sequence as instruction-sites; no device "
               "service\npc\tsequence\tprecise\tin_exception\ti_stat\ti_mask\tslice_block\tslice_committed\tslices\t"
               "takes\n",
               f);
    for (uint32_t i = 0; i < s_window.sites_retained; ++i) {
        const SiteRow& s = s_instruction_site_rows[i];
        const ContextRow& c = s_instruction_context_rows[i];
        std::fprintf(f, "%08X\t%llu\t%d\t%d\t%08X\t%08X\t%08X\t%08X\t%llu\t%llu\n", s.pc,
                     static_cast<unsigned long long>(s.sequence), c.precise, c.in_exception, c.i_stat, c.i_mask,
                     c.slice_block, c.slice_committed, static_cast<unsigned long long>(c.slices),
                     static_cast<unsigned long long>(c.takes));
    }
}

void write_dma(std::FILE* f) {
    debug_server_freeze_dump_dma_trace_json(f, 128);
}

void write_sio(std::FILE* f) {
    debug_server_freeze_dump_sio_pc_json(f, 128);
}

// `pattern` goes to snprintf with a string and then an unsigned number, so it must hold %s and %u
// in that order.
struct Output {
    const char* pattern;
    void (*write)(std::FILE*);
    const char* close_failed;
    bool sites_only;
};

constexpr Output kOutputs[] = {
    {"%sinstructions-%06u.tsv", write_counts, "instruction histogram close failed\n", false},
    {"%sinstruction-first-%06u.tsv", write_first, "histogram first-site close failed\n", false},
    {"%sinstruction-sites-%06u.tsv", write_sites, "instruction sites close failed\n", true},
    {"%sinstruction-context-%06u.tsv", write_context, "instruction context close failed\n", true},
    {"%sdma-at-%06u.json", write_dma, "histogram DMA context close failed\n", false},
    {"%ssio-at-%06u.json", write_sio, "histogram SIO context close failed\n", false},
};

void write_window() {
    for (const Output& o : kOutputs) {
        // With no sites selected, the two site files are left out instead of being written with
        // headers alone.
        if (o.sites_only && s_hist.site_count == 0) continue;
        std::FILE* f = window_file(o.pattern);
        o.write(f);
        close_or_end(f, o.close_failed);
    }
}

void open_window(uint32_t frame) {
    // The rows must be zeroed because `used` decides whether a slot is free. The site and context
    // arrays can keep old data, since sites_retained restarts at 0 and bounds what is read.
    std::memset(s_instruction_rows, 0, sizeof s_instruction_rows);
    s_window = Window{};
    s_window.open = true;
    s_window.frame = frame;
    s_window.start_cycle = psx_cycle_count;
    g_input_instruction_histogram_active = 1;
}

}  // namespace

extern "C" {

// Returns 1 when the settings are accepted or no range is set, and 0 when they are refused.
int input_instruction_histogram_configure(void) {
    const char* range = std::getenv("PSX_INPUT_HISTOGRAM_RANGE");
    const char* sites = std::getenv("PSX_INPUT_HISTOGRAM_SITES");
    // Sites without a range are refused, as there would be no window to record them in.
    if (!range) return sites ? 0 : 1;
    // Parsed into locals first, so a bad value leaves the settings in force unchanged.
    uint32_t first = 0, last = 0, site_list[kHistogramSitesMax] = {}, site_count = 0;
    if (!parse_range(range, &first, &last)) return 0;
    if (sites && !parse_sites(sites, site_list, &site_count)) return 0;
    // Registered once per process, so configuring again does not add a second exit call.
    if (!s_hist.exit_registered) {
        if (std::atexit(input_instruction_histogram_exit) != 0) return 0;
        s_hist.exit_registered = true;
    }
    s_hist.first = first;
    s_hist.last = last;
    std::memcpy(s_hist.sites, site_list, sizeof s_hist.sites);
    s_hist.site_count = site_count;
    s_hist.configured = true;
    g_input_instruction_histogram_callback = input_instruction_histogram_record;
    // Opens the window for frame 0 straight away instead of waiting for a boundary call.
    if (first == 0) input_instruction_histogram_boundary(0);
    return 1;
}

void input_instruction_histogram_record(uint32_t pc) {
    if (!s_window.open || g_ls_replay_active) return;
    // Past the cap a fetch is counted as dropped and does not reach the site rows either.
    if (s_window.events >= kHistogramFetchCap) {
        ++s_window.dropped;
        return;
    }
    for (uint32_t i = 0; i < s_hist.site_count; ++i) {
        if (s_hist.sites[i] == pc) {
            record_site(pc);
            break;
        }
    }
    // The mask works as a modulo just because kHistogramRows is a power of two, which must stay
    // so. The multiplier is odd, so a run of up to kHistogramRows consecutive words starts in
    // distinct slots.
    uint32_t slot = ((pc >> 2) * 0x9E3779B1u) & (kHistogramRows - 1);
    for (uint32_t probes = 0; probes < kHistogramRows; ++probes, slot = (slot + 1) & (kHistogramRows - 1)) {
        Row& r = s_instruction_rows[slot];
        // Rows are not removed while a window is open, so reaching a free slot proves this address
        // is new.
        if (r.used && r.pc != pc) continue;
        if (!r.used) {
            // The count starts at 0 because the increment below serves new and known addresses
            // alike.
            r = Row{pc,
                    0,
                    1,
                    s_window.events,
                    psx_cycle_count,
                    effective_cycle(),
                    g_psx_icache_tv[(pc >> 2) & 0x3FF],
                    g_psx_icache_active};
        }
        ++r.count;
        ++s_window.events;
        return;
    }
    // Reached after probing the whole table: it is full and this address is not in it.
    ++s_window.dropped;
}

void input_instruction_histogram_boundary(uint32_t frame) {
    if (s_window.open) {
        // Closed before its files are written: a write that ends the run
        // leaves no open window for the exit handler to write again.
        g_input_instruction_histogram_active = 0;
        s_window.open = false;
        write_window();
    }
    // One call ends a frame and starts the next. For the range 100,101, boundary 100 opens a
    // window, 101 writes frame 100 and opens again, and 102 writes frame 101 and opens nothing.
    if (s_hist.configured && frame != kNoWindow && frame >= s_hist.first && frame <= s_hist.last) open_window(frame);
}

void input_instruction_histogram_exit(void) {
    if (!s_window.open) return;
    debug_route_mark_exit_path();
    // Must be set before the boundary call, which builds the file names from it.
    s_window.partial = true;
    input_instruction_histogram_boundary(kNoWindow);
}

void input_instruction_histogram_reset_for_tests(void) {
    // An atexit registration cannot be undone, so the flag outlives the reset; losing it would
    // register the handler again.
    const bool registered = s_hist.exit_registered;
    s_hist = Settings{};
    s_hist.exit_registered = registered;
    s_window = Window{};
    g_input_instruction_histogram_active = 0;
    g_input_instruction_histogram_callback = nullptr;
}

}  // extern "C"
