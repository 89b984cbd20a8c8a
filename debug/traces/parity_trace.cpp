/*
 * While armed, dispatches of the selected thread become ring entries with registers, the values of
 * the watched words and the last known writer of each. Writers come from parity_trace_note_write,
 * which tags them with the thread seen at the latest parity_trace_record call; reads of watched
 * words go to a second ring. Once the configured trigger target is recorded, both rings and the
 * writer table stop changing through the record and note calls until parity_trace_reset.
 */
#include "debug/traces/parity_trace.h"

#include "debug/traces/traces_neighbours.h"
#include "runtime/machine/dispatch_watch.h"

#include <cstring>

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kCurrentThreadWord = 0x108u;

struct WatchWriter {
    uint32_t pc;
    uint64_t cycle;
    uint32_t frame;
    uint32_t tcb;
};

uint32_t s_watched_tcb = 0;
uint32_t s_trigger = 0;
int s_epc_off = 0;
int s_state_off = 0;
int s_watch_count = 0;
uint32_t s_watch[kParityWatches];
WatchWriter s_writer[kParityWatches];
uint32_t s_last_current_tcb = 0;
int s_frozen = 0;
uint64_t s_seq = 0;
uint64_t s_rseq = 0;
// Zero static storage: pages are committed only once written.
ParityRecord s_ring[kParityEntries];
ParityRecord s_rring[kParityEntries];

void fill_writers(ParityRecord& r, int only) {
    for (int i = 0; i < kParityWatches; ++i) {
        if (only >= 0 && i != only) continue;
        r.wpc[i] = s_writer[i].pc;
        r.wcycle[i] = s_writer[i].cycle;
        r.wframe[i] = s_writer[i].frame;
        r.wtcb[i] = s_writer[i].tcb;
    }
}

// The first watch below the count whose word overlaps [p, p + len).
bool watch_overlaps(int i, uint32_t p, uint32_t len) {
    // A zero address marks an unused slot. The 64-bit ends below keep p + len from wrapping. A
    // watch at 0x80001000 masks to 0x1000 and is hit by a one-byte access at 0x1003 but not at
    // 0x1004.
    if (s_watch[i] == 0) return false;
    const uint64_t w = s_watch[i] & kPhysMask;
    return p < w + 4 && w < static_cast<uint64_t>(p) + len;
}

int copy_last(const ParityRecord* ring, uint64_t total, ParityRecord* out, int n) {
    if (out == nullptr || n <= 0) return 0;
    uint64_t count = total < kParityEntries ? total : kParityEntries;
    if (count > static_cast<uint64_t>(n)) count = static_cast<uint64_t>(n);
    // With 10 records still in the ring and n 4, this copies sequences 6 to 9, oldest first.
    for (uint64_t i = 0; i < count; ++i) out[i] = ring[(total - count + i) % kParityEntries];
    return static_cast<int>(count);
}

}  // namespace

extern "C" {

int g_parity_trace_armed = 0;

void parity_trace_config(uint32_t tcb, uint32_t trigger, int epc_off, int state_off, const uint32_t* watch,
                         int n) {
    s_watched_tcb = tcb;
    s_trigger = trigger;
    s_epc_off = epc_off;
    s_state_off = state_off;
    s_watch_count = n < 0 ? 0 : n > kParityWatches ? kParityWatches : n;
    if (watch == nullptr) s_watch_count = 0;
    // Slots past the count become 0, so no address of an earlier configuration survives. Writers
    // and read records are dropped below because their indices refer to the old watches.
    for (int i = 0; i < kParityWatches; ++i) s_watch[i] = i < s_watch_count ? watch[i] : 0;
    std::memset(s_writer, 0, sizeof(s_writer));
    s_rseq = 0;
}

void parity_trace_arm(int on) {
    g_parity_trace_armed = on ? 1 : 0;
    // The watch bit takes fntrace_dispatched off its short path, which writes the tail ring
    // without calling parity_trace_record.
    psx_dispatch_watch_set(kDispatchWatchParity, on != 0);
    dirty_ram_direct_watch_refresh();
}

int parity_trace_is_armed(void) {
    return g_parity_trace_armed;
}

int parity_trace_is_frozen(void) {
    return s_frozen;
}

uint64_t parity_trace_total(void) {
    return s_seq;
}

void parity_trace_reset(void) {
    s_seq = 0;
    s_frozen = 0;
    s_rseq = 0;
    std::memset(s_ring, 0, sizeof(s_ring));
    std::memset(s_rring, 0, sizeof(s_rring));
    std::memset(s_writer, 0, sizeof(s_writer));
    s_last_current_tcb = 0;
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         PsxParityReader read_word, CPUState* cpu) {
    if (!g_parity_trace_armed || s_frozen || read_word == nullptr) return;
    const uint32_t head = read_word(cpu, kCurrentThreadWord);
    const uint32_t current = head != 0 ? read_word(cpu, head) : 0;
    // Stored before the thread filter, so a later write is credited to this thread even when its
    // dispatch is not recorded.
    s_last_current_tcb = current;
    if (s_watched_tcb != 0 && current != s_watched_tcb) return;

    ParityRecord& r = s_ring[s_seq % kParityEntries];
    r = ParityRecord{};
    r.seq = s_seq;
    r.frame = parity_host_frame();
    r.kind = static_cast<uint32_t>(kind);
    r.cycle = parity_host_cycle();
    r.cur_tcb = current;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    if (s_watched_tcb != 0) {
        r.epc = read_word(cpu, s_watched_tcb + static_cast<uint32_t>(s_epc_off));
        r.state = read_word(cpu, s_watched_tcb + static_cast<uint32_t>(s_state_off));
    }
    r.target = target;
    for (int i = 0; i < s_watch_count; ++i) r.value[i] = s_watch[i] ? read_word(cpu, s_watch[i]) : 0;
    fill_writers(r, -1);
    ++s_seq;
    // This comes after the thread filter, so with a watched thread set, the target freezes the
    // trace when that thread dispatches it. r still refers to the entry just stored, whose kind is
    // replaced.
    if (s_trigger != 0 && target == s_trigger) {
        s_frozen = 1;
        r.kind = kParityTrigger;
    }
}

void parity_trace_note_write(uint32_t addr, uint32_t len, uint32_t pc) {
    if (!g_parity_trace_armed || s_frozen || s_watch_count == 0) return;
    const uint32_t p = addr & kPhysMask;
    for (int i = 0; i < s_watch_count; ++i) {
        // A length of 0 is treated as one byte, since an empty range at the start of a watched
        // word would not overlap it. The loop goes on after a hit because one write can cover
        // several watches.
        if (!watch_overlaps(i, p, len ? len : 1)) continue;
        s_writer[i] = WatchWriter{pc, parity_host_cycle(), parity_host_frame(), s_last_current_tcb};
    }
}

void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc) {
    if (!g_parity_trace_armed || s_frozen || s_watch_count == 0) return;
    const uint32_t p = addr & kPhysMask;
    int hit = -1;
    for (int i = 0; i < s_watch_count && hit < 0; ++i)
        if (watch_overlaps(i, p, 4)) hit = i;
    if (hit < 0) return;
    ParityRecord& r = s_rring[s_rseq % kParityEntries];
    r = ParityRecord{};
    r.seq = s_rseq;
    r.frame = parity_host_frame();
    r.cycle = parity_host_cycle();
    r.pc = pc;
    // Read records reuse fields: epc holds the unmasked address and target the value read, while
    // kind stays 0.
    r.epc = addr;
    r.target = value;
    r.value[hit] = value;
    fill_writers(r, hit);
    ++s_rseq;
}

uint64_t parity_trace_reads_total(void) {
    return s_rseq;
}

int parity_trace_reads_get(ParityRecord* out, int n) {
    return copy_last(s_rring, s_rseq, out, n);
}

int parity_trace_get(ParityRecord* out, int n) {
    return copy_last(s_ring, s_seq, out, n);
}

uint32_t parity_host_frame(void) {
    return static_cast<uint32_t>(s_frame_count);
}

uint64_t parity_host_cycle(void) {
    return psx_get_cycle_count();
}

const char* parity_kind_str(int kind) {
    static const char* const names[] = {"dispatch", "changethread", "rfe",    "yield",
                                        "save",     "restore",      "trigger"};
    return kind >= 0 && kind < 7 ? names[kind] : "?";
}

}  // extern "C"
