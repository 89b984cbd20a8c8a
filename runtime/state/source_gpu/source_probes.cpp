/*
 * Records the machine's state as files of a run and counts survey figures, called at frame returns
 * and at CPU boundaries. Switches are read from the environment at first use and kept in
 * file-level structs until source_probes_reset(), and files are opened when their first row is
 * due. The frame-return probe leaves its frame number in s_history, from which the boundary probe
 * labels the device rows it takes between two returns; both move the same trace-ring positions and
 * read the same window. That state is shared without locks, so the calls have to come from one
 * thread.
 */
#include "runtime/state/source_gpu/source_probes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dma/dma_clock.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/models/timing_wire.h"
#include "runtime/state/source_gpu/source_gpu_model_internal.h"
#include "runtime/state/state_identity.h"

namespace {

constexpr uint32_t kDefaultMaxFrames = 20000;
constexpr uint64_t kCeiling = 1000000;
constexpr uint64_t kCapacityCeiling = 4000000;
constexpr uint32_t kMaxSnapshots = 64;
constexpr uint32_t kRamBytes = 2097152;
constexpr uint32_t kPageBytes = 4096;
constexpr const char* kEol = "\r\n";  // the tables' line end, on every platform
constexpr uint64_t kMaxWindowSpan = 1000000;
constexpr uint32_t kMaxBoundaryRows = 500000;
constexpr uint64_t kHistoryInterval = 4096;
constexpr uint32_t kCdIndexRegister = 0x1F801800u;

// kUnread is what a fresh struct holds, so the environment is consulted once and a later change to
// it goes unseen until source_probes_reset().
enum Switch { kUnread, kOff, kOn };

// The five tables are opened together, so a null `ret` stands for none of them being open.
struct ReturnProbe {
    Switch state = kUnread;
    uint32_t max_frames = 0;
    FILE* ret = nullptr;
    FILE* extended = nullptr;
    FILE* clock = nullptr;
    FILE* dma = nullptr;
    FILE* pipeline = nullptr;
};
struct RamProbe {
    Switch state = kUnread;
    uint32_t max_frames = 0;
    std::vector<uint32_t> snapshots;
    FILE* pages = nullptr;
};
// The guest-cycle window of PSX_SOURCE_CPU_BOUNDARY_WINDOW ("low,high").
struct Window {
    Switch state = kUnread;
    bool valid = false;
    uint64_t low = 0, high = 0;
};
// Rows of one instruction boundary each inside the window; the device
// history is sampled every 4,096 cycles of boundaries.
struct BoundaryProbe {
    bool idle = false;  // nothing left to do at a boundary for the rest of the run
    bool passed = false;
    FILE* file = nullptr;
    uint32_t rows = 0;
    uint64_t next_history = 0;
};
// What the trace rings handed out already, and the last value each CD-ROM
// register (4 addresses x 4 index values) answered a read with.
struct DeviceHistory {
    Switch state = kUnread;
    uint32_t frame = 0;  // the last frame return given to the probe
    // Sequence numbers of the first records not yet written. A drain that stops at end 10 has
    // handled records up to 9, and the next one starts with 10.
    uint64_t dma_seq = 0, cd_seq = 0;
    uint32_t cd_reads[16] = {};
    // One bit per slot of cd_reads that holds a real answer. Without it a first read of 0 would
    // equal the initial 0 and be dropped.
    uint16_t cd_seen = 0;
    FILE* cd = nullptr;
    FILE* spu = nullptr;
    FILE* dma = nullptr;
};
ReturnProbe s_return;
RamProbe s_ram;
Window s_window;
BoundaryProbe s_boundary;
DeviceHistory s_history;
FILE* s_mdec = nullptr;

// Frame returns counted by the e-survey, and at how many each condition held.
struct Survey {
    Switch state = kUnread;
    // words_nonzero and words_total add up FIFO words, so they can exceed `returns`; the other
    // counters grow by at most one per return.
    uint64_t returns = 0, queue_nonzero = 0, words_nonzero = 0, words_total = 0, budget_nonzero = 0;
    uint64_t upload = 0, ll = 0, spu = 0, irq_slot = 0, defer_switch = 0, pad_ack = 0, memcard = 0;
};
Survey s_survey;

void e_survey_report() {
    const Survey& v = s_survey;
    const auto u = [](uint64_t x) { return (unsigned long long)x; };
    fprintf(stderr, "[e-survey] boundaries=%llu queue_nonzero=%llu words_nonzero=%llu words_total=%llu budget_nonzero=%llu\n",
            u(v.returns), u(v.queue_nonzero), u(v.words_nonzero), u(v.words_total), u(v.budget_nonzero));
    fprintf(stderr, "[e-survey] source-dma live: upload=%llu ll=%llu spu=%llu (of %llu boundaries)\n", u(v.upload),
            u(v.ll), u(v.spu), u(v.returns));
    fprintf(stderr,
            "[e-survey] IRQ_TIMING transient: source_irq_slot_nonzero=%llu s_defer_switch_nonzero=%llu (of %llu)\n",
            u(v.irq_slot), u(v.defer_switch), u(v.returns));
    fprintf(stderr, "[e-survey] source-sio fsm live: pad_ack=%llu memcard=%llu (of %llu boundaries)\n", u(v.pad_ack),
            u(v.memcard), u(v.returns));
    uint32_t sizes[5] = {};
    sio_source_survey_sizes(sizes);
    fprintf(stderr, "[e-survey] source-sio sizes: pads=%u memcard=%u fsm_pace=%u unemitted_scalars=%u mc_slots=%u\n",
            sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]);
}

// Only the exact text "1" switches a probe on; "0", "true" and an empty value leave it off.
bool on(const char* name) {
    const char* v = getenv(name);
    return v && !strcmp(v, "1");
}

// Reads a decimal frame limit from 1 up to the ceiling. An unset variable gives the default, while
// an empty one, a sign, a space, a zero or too large a number aborts.
uint32_t max_frames(const char* name) {
    const char* v = getenv(name);
    if (!v) return kDefaultMaxFrames;
    const uint64_t ceiling = on("PSX_SOURCE_OBSERVER_CAPACITY_V1") ? kCapacityCeiling : kCeiling;
    if (!*v) abort();
    uint64_t n = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '9') abort();
        n = n * 10 + (uint64_t)(*p - '0');
        // Tested after each digit, so `n` is at most the ceiling before the next digit is added
        // and cannot overflow: with the ceiling of 1000000 the largest value ever formed is
        // 10000009.
        if (n > ceiling) abort();
    }
    if (n == 0) abort();
    return (uint32_t)n;
}

// Parses a comma-separated list such as "5,120" into frame numbers between 1 and `max`. It is
// taken whole or the run aborts: an empty item, a trailing comma, a repeated frame or a 65th entry
// all fail.
std::vector<uint32_t> snapshot_frames(uint32_t max) {
    std::vector<uint32_t> out;
    const char* v = getenv("PSX_SOURCE_RAM_SNAPSHOT_FRAMES");
    if (!v) return out;
    const char* p = v;
    for (;;) {
        uint64_t n = 0;
        const char* start = p;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (uint64_t)(*p - '0');
            if (n > max) abort();
            ++p;
        }
        if (p == start || n == 0 || out.size() == kMaxSnapshots) abort();
        // A repeat would ask create() twice for the same image name at one frame return, and the
        // second request would fail.
        for (uint32_t f : out)
            if (f == n) abort();
        out.push_back((uint32_t)n);
        if (*p == '\0') return out;
        if (*p != ',') abort();
        ++p;
    }
}

std::string capture_dir() {
    const char* dir = getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    struct stat st;
    if (!dir || !*dir || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) abort();
    return dir;
}

FILE* create(const std::string& name) {
    FILE* f = plat_fopen_exclusive(capture_dir() + "/" + name);
    if (!f) abort();
    return f;
}

// Pushes the row out at once, so rows written before a later abort() have already left the buffer.
// The stream's error flag is sticky, so this one call also reports an fprintf that failed earlier
// in the row.
void check(FILE* f) {
    if (fflush(f) != 0 || ferror(f)) abort();
}

void line_end(FILE* f) {
    fputs(kEol, f);
}

// Reads digits at `p` and leaves `p` on the first character after them; false for no digit or for
// a number that is too large.
bool parse_u64(const char*& p, uint64_t* out) {
    const char* start = p;
    uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The bound leaves room for any last digit: n may be at most 1844674407370955160, and ten
        // times that plus 9 is 18446744073709551609, still within 64 bits.
        if (n > (UINT64_MAX - 9) / 10) return false;
        n = n * 10 + (uint64_t)(*p - '0');
    }
    *out = n;
    return p != start;
}

// Read once; `valid` only for two numbers separated by one comma.
const Window& window() {
    Window& w = s_window;
    if (w.state != kUnread) return w;
    const char* v = getenv("PSX_SOURCE_CPU_BOUNDARY_WINDOW");
    w.state = v ? kOn : kOff;
    if (!v) return w;
    const char* p = v;
    // The chain depends on its order, since parse_u64() moves `p` and `*p++` steps over the comma.
    // Whether low lies below high is tested by boundary_window_row(), not here.
    w.valid = parse_u64(p, &w.low) && *p++ == ',' && parse_u64(p, &w.high) && *p == '\0';
    return w;
}

bool history_on() {
    if (s_history.state == kUnread) s_history.state = on("PSX_SOURCE_DEVICE_HISTORY_PROBE") ? kOn : kOff;
    return s_history.state == kOn;
}

void put_u32(FILE* f, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    fwrite(b, 1, 4, f);
}

// The MDEC's state at a frame return inside the window: frame, size and the
// snapshot bytes. A snapshot that cannot be taken is left out silently.
void write_mdec_record(uint32_t frame) {
    const uint32_t size = mdec_snapshot_bytes();
    if (size == 0) return;
    uint8_t* bytes = (uint8_t*)malloc(size);
    if (!bytes) return;
    mdec_snapshot_write(bytes);
    if (!s_mdec) s_mdec = create("mdec-boundary.bin");
    put_u32(s_mdec, frame);
    put_u32(s_mdec, size);
    fwrite(bytes, 1, size, s_mdec);
    fflush(s_mdec);
    free(bytes);
}

void open_history_tables() {
    DeviceHistory& h = s_history;
    h.cd = create("cd-history.tsv");
    fprintf(h.cd,
            "return\tseq\tcycle\tkind\taddr\tval\tpc\ti_stat\tindex\tirq_enable\tirq_flag\tpending_cmd\t"
            "pending_delay%s",
            kEol);
    h.spu = create("spu-boundary.tsv");
    fprintf(h.spu, "return\tctrl\tcapture_pos\tirq_flag%s", kEol);
    h.dma = create("dma-history.tsv");
    fprintf(h.dma,
            "return\tseq\tcycle\tkind\tchannel\twords\taddr\tval\tmask\tmadr\tbcr\tchcr\tdpcr\tdicr_before\t"
            "dicr_after\ti_stat_before\ti_stat_after\tfunc\tstore_pc%s",
            kEol);
}

// Writes the DMA records added since the last drain, each labelled with `frame`. `end` is one past
// the newest sequence number, and record `seq` lies at `seq % kDmaTraceRecords`.
void drain_dma_trace(uint32_t frame) {
    DeviceHistory& h = s_history;
    const DmaTraceRecord* ring = nullptr;
    const uint64_t end = dma_debug_get_trace(&ring);
    // More new records than the ring has places means that the oldest unread ones are overwritten.
    // A drain has to come before that; draining at boundaries as well as at returns keeps the
    // distance short.
    if (end < h.dma_seq || end - h.dma_seq > kDmaTraceRecords) abort();
    for (uint64_t seq = h.dma_seq; seq < end; ++seq) {
        const DmaTraceRecord& r = ring[seq % kDmaTraceRecords];
        if (r.sequence != seq) abort();
        fprintf(h.dma, "%u\t%llu\t%llu\t%c\t%u\t%u", frame, (unsigned long long)seq, (unsigned long long)r.cycle,
                (char)r.kind, (uint32_t)r.channel, r.words);
        for (uint32_t v : {r.reg_address, r.value, r.mask, r.madr, r.bcr, r.chcr, r.dpcr, r.dicr_before, r.dicr_after,
                           r.istat_before, r.istat_after, r.function, r.store_pc})
            fprintf(h.dma, "\t%08X", v);
        line_end(h.dma);
    }
    h.dma_seq = end;
    check(h.dma);
}

// A polled register that keeps its value appears once: a read is written
// only when it differs from the last read of the same register and index.
bool cd_read_is_news(const CdromTraceRecord& r) {
    DeviceHistory& h = s_history;
    // The low two address bits choose the group and the index the place in it: a read of 1F801803
    // with index 1 gives 3 * 4 + 1 = 13.
    const uint32_t slot = (r.a & 3) * 4 + (r.index_reg & 3);
    const uint16_t bit = (uint16_t)(1u << slot);
    if ((h.cd_seen & bit) && h.cd_reads[slot] == r.b) return false;
    h.cd_seen |= bit;
    h.cd_reads[slot] = r.b;
    return true;
}

void drain_cd_trace(uint32_t frame) {
    DeviceHistory& h = s_history;
    const CdromTraceRecord* ring = nullptr;
    const uint64_t end = cdrom_debug_get_trace(&ring);
    if (end < h.cd_seq) abort();
    // Unlike the DMA drain, this leaves a line with both positions in the table, flushed
    // explicitly because abort() need not write out buffered data.
    if (end - h.cd_seq > kCdromTraceRing) {
        fprintf(h.cd, "RING_OVERFLOW last=%llu end=%llu%s", (unsigned long long)h.cd_seq, (unsigned long long)end,
                kEol);
        fflush(h.cd);
        abort();
    }
    for (uint64_t seq = h.cd_seq; seq < end; ++seq) {
        const CdromTraceRecord& r = ring[seq % kCdromTraceRing];
        if (r.seq != seq) abort();
        // Index writes get no row, as the index column of the other rows carries the value.
        // Skipped records still use up their number, so gaps in the seq column are normal.
        if (r.kind == 'W' && r.a == kCdIndexRegister) continue;
        if (r.kind == 'R' && !cd_read_is_news(r)) continue;
        fprintf(h.cd, "%u\t%llu\t%llu\t%c\t%08X\t%08X\t%08X\t%08X\t%u\t%u\t%u\t%u\t%d%s", frame,
                (unsigned long long)seq, (unsigned long long)r.cycle, (char)r.kind, r.a, r.b, r.store_pc, r.i_stat,
                r.index_reg, r.irq_enable, r.irq_flag, r.pending_cmd, (int32_t)r.pending_in, kEol);
    }
    h.cd_seq = end;
    check(h.cd);
}

// Prints gpr as it stands, without a pending load, unlike the frame-return table. The mask picks
// the tag entry for the word at `pc` as a remainder would, which needs kIcacheWords to be a power
// of two.
void write_boundary_row(FILE* f, const CPUState* cpu, uint32_t pc, uint64_t cycle) {
    fprintf(f, "%08X\t%llu\t%08X\t%d\t%08X\t%08X\t%08X", pc, (unsigned long long)cycle,
            g_psx_icache_tv[(pc >> 2) & (kIcacheWords - 1)], g_psx_icache_active, cpu->cop0[kCop0Sr],
            cpu->cop0[kCop0Cause], cpu->cop0[kCop0Epc]);
    for (uint32_t i = 0; i < 32; ++i) fprintf(f, "\t%08X", cpu->gpr[i]);
    fprintf(f, "\t%u\t%u\t%u\t%u\t%u\t%d\t%d\t%d\t%08X\t%08X\t%08X\t%u\t%u\t%llu\t%llu%s",
            (uint32_t)cpu->read_fudge, (uint32_t)cpu->load_timing_absorb, (uint32_t)cpu->load_timing_target,
            (uint32_t)cpu->read_absorb_which, dma_cpu_read_penalty(), (int)g_precise_mode, g_dirty_interp_active,
            g_interp_boundary_in_progress, i_stat, i_mask, g_slice_probe_pc, g_slice_probe_deadline,
            g_slice_probe_bound, (unsigned long long)g_slice_probe_cycle, (unsigned long long)g_slice_irq_taken, kEol);
}

FILE* open_boundary_table() {
    FILE* f = create("cpu-boundary.tsv");
    fputs("pc\tcycle\tcache_tag\tcache_active\tsr\tcause\tepc", f);
    for (uint32_t i = 0; i < 32; ++i) fprintf(f, "\tr%u", i);
    fprintf(f,
            "\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tdma_read_wait\tprecise\tdirty\t"
            "interpreter_boundary\ti_stat\ti_mask\tslice_pc\tslice_deadline\tslice_bound\tslice_cycle\t"
            "slice_takes%s",
            kEol);
    return f;
}

// The window's part of a boundary; false once the window has passed.
bool boundary_window_row(CPUState* cpu, uint32_t pc, uint64_t t) {
    BoundaryProbe& b = s_boundary;
    if (b.passed) return false;
    const Window& w = window();
    if (w.state == kOff) {
        b.passed = true;
        return false;
    }
    // A configured window that does not parse, is empty or spans more than 1000000 cycles stops
    // the run at its first boundary, before a row is written.
    if (!w.valid || w.low >= w.high || w.high - w.low > kMaxWindowSpan) abort();
    // True without a row: the window is still ahead, so the caller must not go idle.
    if (t < w.low) return true;
    // Cycles are taken to grow, so the first one past `high` ends the window for good; `high`
    // itself still gets a row. Clearing `file` keeps source_probes_reset() from closing it a
    // second time.
    if (t > w.high) {
        if (b.file) fclose(b.file);
        b.file = nullptr;
        b.passed = true;
        return false;
    }
    if (!b.file) b.file = open_boundary_table();
    if (++b.rows > kMaxBoundaryRows) abort();
    write_boundary_row(b.file, cpu, pc, t);
    if (ferror(b.file)) abort();
    return true;
}

void open_return_tables() {
    ReturnProbe& r = s_return;
    r.ret = create("cpu-return.tsv");
    fputs("frame\tpc\tcycle\tsr\tcause\tepc", r.ret);
    for (uint32_t i = 0; i < 32; ++i) fprintf(r.ret, "\tr%u", i);
    line_end(r.ret);
    r.extended = create("cpu-extended.tsv");
    fprintf(r.extended, "frame\thi\tlo%s", kEol);
    r.clock = create("gpu-clock.tsv");
    fprintf(r.clock,
            "frame\tservice_cycle\tgpu_due\tdma_due\tframe_request\traster_cycle\tfraction\tremaining\tline_phase\t"
            "scanline\tlines\tfield\tmode\tstart\tend\tblank\ty_start\ty_offset\treadout_y\treadout_field\tbudget\t"
            "phase\tqueued\tdisplay_mode\tdma_direction%s",
            kEol);
    r.dma = create("dma-boundary.tsv");
    fprintf(r.dma, "frame\tcycle\tdpcr\tdicr\tchannel\tmadr\tbcr\tchcr\tactive\tremaining_words\tcycles_accum%s",
            kEol);
    r.pipeline = create("cpu-pipeline.tsv");
    fprintf(r.pipeline, "frame\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tread_absorb_hex%s", kEol);
}

// Prints the copies taken at the last frame return, not the live records. Header and field names
// differ, so position decides: column `start` takes vblank_end_line and `end` takes
// vblank_start_line.
void write_clock_row(FILE* f, uint32_t frame) {
    const SourceGpuModelRecords& m = *source_gpu_records_live();
    const SourceGpuClock& c = m.return_clock;
    const PsxRasterState& r = c.raster;
    const SourceGpuCommandState& k = m.return_command;
    fprintf(f, "%u\t%llu\t%llu\t%llu\t%llu\t%llu", frame, (unsigned long long)c.service_cycle,
            (unsigned long long)c.gpu_due, (unsigned long long)c.dma_due, (unsigned long long)c.frame_request,
            (unsigned long long)r.cycle);
    for (uint32_t v : {r.fraction, r.phase_left, r.short_phase, r.line, r.lines_in_field, r.field, r.display_mode,
                       r.vblank_end_line, r.vblank_start_line, r.in_vblank, r.display_y, r.display_line, r.vram_line,
                       r.odd_line})
        fprintf(f, "\t%u", v);
    fprintf(f, "\t%d\t%u\t%u\t%u\t%u%s", k.budget, k.phase, k.queued, k.display_mode, k.dma_direction, kEol);
}

}  // namespace

extern "C" {

// Adds one row to each of four tables and seven to the DMA table, one per channel. `frame` counts
// from 1, and going past the configured limit aborts.
void source_cpu_return_probe(CPUState* cpu, uint32_t pc, uint64_t cycle, uint32_t frame) {
    ReturnProbe& r = s_return;
    if (r.state == kUnread) {
        r.state = on("PSX_SOURCE_CPU_RETURN_PROBE") ? kOn : kOff;
        if (r.state == kOn) r.max_frames = max_frames("PSX_SOURCE_CPU_MAX_FRAMES");
    }
    if (r.state != kOn) return;
    // Boundaries after this return label their device rows with the following frame: after return
    // 7 they say 8.
    s_history.frame = frame;
    if (history_on()) source_device_history_probe(frame);
    if (frame < 1 || frame > r.max_frames) abort();
    if (!r.ret) open_return_tables();
    fprintf(r.extended, "%u\t%08X\t%08X%s", frame, cpu->hi, cpu->lo, kEol);
    check(r.extended);
    fprintf(r.pipeline, "%u\t%u\t%u\t%u\t%u\t", frame, cpu->read_fudge, cpu->load_timing_absorb,
            cpu->load_timing_target, cpu->read_absorb_which);
    for (uint8_t b : cpu->read_absorb) fprintf(r.pipeline, "%02X", b);
    line_end(r.pipeline);
    check(r.pipeline);
    const Window& w = window();
    if (w.valid && w.low <= cycle && cycle <= w.high) write_mdec_record(frame);
    DmaDebugState dma{};
    dma_debug_get_state(&dma);
    for (uint32_t ch = 0; ch < 7; ++ch) {
        const DmaDebugChannel& c = dma.channels[ch];
        fprintf(r.dma, "%u\t%llu\t%08X\t%08X\t%u\t%08X\t%08X\t%08X\t%u\t%u\t%u%s", frame, (unsigned long long)cycle,
                dma.dpcr, dma.dicr, ch, c.madr, c.bcr, c.chcr, c.busy, c.words, c.cycles, kEol);
    }
    check(r.dma);
    write_clock_row(r.clock, frame);
    check(r.clock);
    fprintf(r.ret, "%u\t%08X\t%llu\t%08X\t%08X\t%08X", frame, pc, (unsigned long long)cycle, cpu->cop0[kCop0Sr],
            cpu->cop0[kCop0Cause], cpu->cop0[kCop0Epc]);
    for (uint32_t i = 0; i < 32; ++i) {
        // A load still in its delay slot has not reached gpr, so the row shows the value it will
        // deliver: with load_delay_reg 8 and a value of 0x1234, column r8 prints 00001234.
        // Register 0 is left out because it is hardwired to zero.
        const bool loading = cpu->load_delay_pending && cpu->load_delay_reg == i && i != 0;
        fprintf(r.ret, "\t%08X", loading ? cpu->load_delay_value : cpu->gpr[i]);
    }
    line_end(r.ret);
    check(r.ret);
}

int source_cpu_boundary_probe_idle(void) {
    return s_boundary.idle ? 1 : 0;
}

void source_cpu_boundary_probe(CPUState* cpu, uint32_t pc, uint64_t cycle) {
    BoundaryProbe& b = s_boundary;
    if (b.idle) return;
    // The next sample is set from the cycle seen, not from a fixed grid: a boundary at cycle 5000
    // moves it to the first boundary at or after 9096.
    if (cycle >= b.next_history) {
        b.next_history = cycle + kHistoryInterval;
        if (history_on()) source_device_history_probe(s_history.frame + 1);
    }
    // The window call has to come first. It writes the row, and with history_on() in front the
    // short circuit would skip it whenever the history is on.
    if (!boundary_window_row(cpu, pc, cycle) && !history_on()) b.idle = true;
}

// Does not look at the switch itself; the return and boundary probes test history_on() before
// calling. The SPU is sampled as it is now, so changes between two calls leave no row.
void source_device_history_probe(uint32_t frame) {
    DeviceHistory& h = s_history;
    if (!h.cd) open_history_tables();
    drain_dma_trace(frame);
    drain_cd_trace(frame);
    SpuGlobalState spu{};
    spu_get_global_state(&spu);
    fprintf(h.spu, "%u\t%04X\t%u\t%u%s", frame, spu.ctrl, spu.capture_pos, spu.irq_flag, kEol);
    check(h.spu);
}

void source_ram_page_probe(uint32_t frame, uint64_t cycle) {
    RamProbe& r = s_ram;
    if (r.state == kUnread) {
        r.state = on("PSX_SOURCE_RAM_PAGE_PROBE") ? kOn : kOff;
        if (r.state == kOn) {
            // The limit has to be read first because the snapshot list is checked against it.
            r.max_frames = max_frames("PSX_SOURCE_RAM_MAX_FRAMES");
            r.snapshots = snapshot_frames(r.max_frames);
        }
    }
    if (r.state != kOn) return;
    const uint8_t* ram = memory_get_ram_ptr();
    if (frame < 1 || frame > r.max_frames || !ram) abort();
    const std::string dir = capture_dir();
    if (!r.pages) {
        r.pages = create("ram-pages.tsv");
        fprintf(r.pages, "# psx-ram-pages-v1 page_bytes=4096 ram_bytes=2097152 hash=fnv1a64%sframe\tcycle", kEol);
        for (uint32_t page = 0; page < kRamBytes; page += kPageBytes) fprintf(r.pages, "\t%06X", page);
        line_end(r.pages);
    }
    fprintf(r.pages, "%u\t%llu", frame, (unsigned long long)cycle);
    // 2097152 / 4096 gives 512 digests per row, in the order of the header's page addresses.
    for (uint32_t page = 0; page < kRamBytes; page += kPageBytes)
        fprintf(r.pages, "\t%016llX", (unsigned long long)source_stateio_fnv1a64(ram + page, kPageBytes));
    line_end(r.pages);
    check(r.pages);
    for (uint32_t f : r.snapshots) {
        if (f != frame) continue;
        char name[32];
        snprintf(name, sizeof name, "ram-frame-%06u.bin", frame);
        FILE* out = create(name);
        if (fwrite(ram, 1, kRamBytes, out) != kRamBytes || fclose(out) != 0) abort();
    }
}

// Looks at the live command record, not the return copy. Three queued words of which one is zero
// add 1 to queue_nonzero, 2 to words_nonzero and 3 to words_total.
void e_survey_frame_return(void) {
    Survey& v = s_survey;
    if (v.state == kUnread) {
        v.state = on("PSX_E_SURVEY") ? kOn : kOff;
        if (v.state == kOn) atexit(e_survey_report);
    }
    if (v.state != kOn) return;
    const SourceGpuCommandState& k = source_gpu_records_live()->command;
    v.returns += 1;
    if (k.queued) v.queue_nonzero += 1;
    for (uint32_t i = 0; i < k.queued && i < 32; ++i)
        if (k.fifo[i]) v.words_nonzero += 1;
    v.words_total += k.queued;
    if (k.budget) v.budget_nonzero += 1;
    int upload = 0, ll = 0, spu = 0, pad = 0, card = 0;
    dma_source_dma_live(&upload, &ll, &spu);
    v.upload += upload ? 1 : 0;
    v.ll += ll ? 1 : 0;
    v.spu += spu ? 1 : 0;
    if (interrupts_source_irq_slot_live()) v.irq_slot += 1;
    if (psx_defer_switch_pending()) v.defer_switch += 1;
    sio_source_fsm_live(&pad, &card);
    v.pad_ack += pad ? 1 : 0;
    v.memcard += card ? 1 : 0;
}

// Files are closed before the structs are overwritten, as those hold the only pointers to them.
// Tables opened later go through create(), which refuses an existing file, so the capture
// directory has to be emptied or changed first.
void source_probes_reset(void) {
    for (FILE* f : {s_return.ret, s_return.extended, s_return.clock, s_return.dma, s_return.pipeline, s_ram.pages,
                    s_boundary.file, s_history.cd, s_history.spu, s_history.dma, s_mdec})
        if (f) fclose(f);
    s_return = ReturnProbe{};
    s_ram = RamProbe{};
    s_window = Window{};
    s_boundary = BoundaryProbe{};
    s_history = DeviceHistory{};
    s_mdec = nullptr;
    const Switch survey = s_survey.state;  // the exit report stays registered
    s_survey = Survey{};
    // A survey that was off returns to kUnread and reads its switch again; one that is on stays
    // on, as a second atexit() registration would print the report twice.
    if (survey == kOn) s_survey.state = kOn;
}

}  // extern "C"
