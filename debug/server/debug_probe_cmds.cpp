/*
 * Serves the execution probes: register traces, program-counter probes, a cycle watch, call
 * records, stack-pointer and dispatch rings, and one large freeze report. The ring handlers share
 * a scheme in which a running sequence number modulo the capacity gives the slot, so the oldest
 * record kept is the total minus the capacity, or 0 before the ring has filled. A handler clamps
 * the request to that range and then either streams the entries piece by piece or collects them in
 * a bounded DebugReply. Probe settings live in file statics; arming clears earlier results first,
 * and cyc_watch_step is the hook that feeds the cycle watch.
 */
#include "debug/server/debug_probe_cmds.h"

#include "debug/server/debug_dispatch_tail.h"
#include "debug/server/debug_fn_trace.h"
#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_card.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

extern "C" uint64_t s_frame_count;
extern "C" uint32_t g_debug_last_store_pc;

namespace {

// Drops the top three address bits, so that 0x80012A40 and 0xA0012A40, two views of the same
// memory, both compare as 0x00012A40.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kProbeTraceRing = 65536;
constexpr int kPcProbeSampleSlots = 64;
constexpr uint32_t kCycWatchRing = 1024;

struct ProbeRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame;
    uint8_t in_exc;
};

// `pc` holds the masked address, as pc_probe_add stores it, so anything compared with it has to be
// masked in the same way.
struct PcProbe {
    uint32_t pc;
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame,
        t0_zero, t0_nonzero;
};

struct PcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};

// `cycles` depends on the kind of watch: the cycles spent between anchor and end for a region, or
// the absolute cycle count at the hit when there is only an anchor.
struct CycHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
};

// `seq` lets the dump notice a slot that does not hold the record it expects. The filters there
// read v[0] as the function and v[3] as the frame, so the order of the values cannot change
// without changing the dump as well.
struct CallFocusRecord {
    uint64_t seq;
    uint32_t v[50];  // func, ra, pc, frame, sp, ... in the reply's key order
};

// Sample points of the five presets (guest text addresses), 9, 8, 8, 9 and
// 8 long.
constexpr uint32_t kPreset1[] = {0x80012A40, 0x80012B10, 0x80012C2C, 0x80013004, 0x800130F8,
                                 0x80013210, 0x8001338C, 0x80013460, 0x80013518};
// These lists may stay in their 0x80000000 form, because pc_probe_add masks each entry as it is
// added.
constexpr uint32_t kPreset2[] = {0x80020A00, 0x80020A64, 0x80020B2C, 0x80020C10,
                                 0x80020D48, 0x80020E00, 0x80020F34, 0x80021008};
constexpr uint32_t kPreset3[] = {0x80031100, 0x800311A8, 0x80031270, 0x80031330,
                                 0x800313F4, 0x800314C0, 0x80031590, 0x80031654};
constexpr uint32_t kPreset4[] = {0x80040200, 0x800402C4, 0x80040390, 0x8004045C, 0x80040520,
                                 0x800405E8, 0x800406B0, 0x80040778, 0x80040840};
constexpr uint32_t kPreset5[] = {0x80052000, 0x800520C8, 0x80052190, 0x80052258,
                                 0x80052320, 0x800523E8, 0x800524B0, 0x80052578};

ProbeRecord s_probe_trace[kProbeTraceRing];
uint64_t s_probe_trace_seq = 0;

// Only the first s_pc_probe_n entries are in use, filled without gaps in the order they were
// added.
PcProbe s_pc_probe[kPcProbeSlots];
int s_pc_probe_n = 0;
int s_pc_probe_armed = 0;
PcProbeSample s_pc_probe_samples[kPcProbeSampleSlots];
uint32_t s_pc_probe_sample_n = 0;
// A starting value only: arming from the environment sets 48, and arming by request sets 1 to 64.
uint32_t s_pc_probe_sample_max = 32;

// The raw addresses are kept for the replies and the physical ones for comparing. An end_phys of 0
// means there is no region. `hits` is both the count and the next ring index; since both ways of
// arming limit max_hits to 1024, the size of the ring, a watch cannot overwrite its own first
// hits.
struct CycWatch {
    uint32_t anchor_raw, anchor_phys, end_raw, end_phys;
    int armed, in_region;
    uint64_t region_start;
    uint32_t hits, max_hits, last_phys;
    uint64_t last_cycle;
    CycHit ring[kCycWatchRing];
};
// The all-ones address cannot come out of the mask, so the first step is never mistaken for a
// repeat.
CycWatch s_cyc{0, 0, 0, 0, 0, 0, 0, 0, 16, 0xFFFFFFFFu, ~uint64_t{0}, {}};

// Null until call_focus_setup has run. The dump refuses to work without it, while the reset merely
// skips the clearing.
CallFocusRecord* s_call_focus = nullptr;
uint64_t s_call_focus_seq = 0;

// Adds one address and quietly ignores zero, duplicates and anything beyond the table's capacity.
// Ignoring zero also disposes of list items that are not numbers, since strtoul returns 0 for
// them.
void pc_probe_add(uint32_t pc) {
    // Masked before the duplicate test, so 0x80012A40 and 0x00012A40 share one slot.
    pc &= kPhysMask;
    if (!pc || s_pc_probe_n >= kPcProbeSlots) return;
    for (int i = 0; i < s_pc_probe_n; ++i)
        if (s_pc_probe[i].pc == pc) return;
    s_pc_probe[s_pc_probe_n++] = PcProbe{pc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// The armed flag falls before the tables are emptied. The sample limit is not touched, so whoever
// arms the probe has to set it after this call, as both arming functions do.
void pc_probe_reset() {
    s_pc_probe_armed = 0;
    std::memset(s_pc_probe, 0, sizeof s_pc_probe);
    s_pc_probe_n = 0;
    std::memset(s_pc_probe_samples, 0, sizeof s_pc_probe_samples);
    s_pc_probe_sample_n = 0;
}

void pc_probe_add_preset(int preset) {
    // Preset 1 is also what any number outside 2 to 5 selects; callers filter out the number that
    // means no preset.
    const uint32_t* list = kPreset1;
    size_t n = std::size(kPreset1);
    switch (preset) {
        case 2:
            list = kPreset2, n = std::size(kPreset2);
            break;
        case 3:
            list = kPreset3, n = std::size(kPreset3);
            break;
        case 4:
            list = kPreset4, n = std::size(kPreset4);
            break;
        case 5:
            list = kPreset5, n = std::size(kPreset5);
            break;
        default:
            break;
    }
    for (size_t i = 0; i < n; ++i) pc_probe_add(list[i]);
}

// Starts a new watch from scratch. The flag is lowered first and raised last, so it never stands
// over half-written settings. `max_hits` is taken as given and has to be within 1 to 1024, which
// both callers ensure by clamping.
void cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    s_cyc.armed = 0;
    s_cyc.in_region = 0;
    s_cyc.region_start = 0;
    s_cyc.hits = 0;
    // Forgetting the last step matters when the same watch is armed again: without it, a first
    // step at the same address and cycle as before would be dropped as a repeat.
    s_cyc.last_phys = 0xFFFFFFFFu;
    s_cyc.last_cycle = ~uint64_t{0};
    std::memset(s_cyc.ring, 0, sizeof s_cyc.ring);
    s_cyc.anchor_raw = anchor;
    s_cyc.anchor_phys = anchor & kPhysMask;
    s_cyc.end_raw = end;
    s_cyc.end_phys = end & kPhysMask;
    s_cyc.max_hits = max_hits;
    s_cyc.armed = 1;
}

void cyc_watch_hit(uint32_t phys, uint64_t cycles) {
    // The record takes the count before it is raised, so hit_index starts at 0. With a limit of 16
    // the hits 0 to 15 are stored, and the last of them switches the watch off while leaving the
    // results readable.
    s_cyc.ring[s_cyc.hits % kCycWatchRing] = CycHit{s_cyc.hits, phys, cycles};
    if (++s_cyc.hits >= s_cyc.max_hits) s_cyc.armed = 0;
}

const char* sep(bool first) {
    return first ? "" : ",";
}

uint32_t cnum32(const char* line, const char* key, uint32_t fallback) {
    // Starts out as the fallback because the result of the lookup is not examined. Values wider
    // than 32 bits keep only their low half.
    uint64_t v = fallback;
    json_get_cnum(line, key, &v);
    return static_cast<uint32_t>(v);
}

// Counts a function in a table of 16 slots. Once the table is full, a newcomer can only displace a
// slot seen no more than once; if all the counts are 2 or higher it goes uncounted. The counts
// therefore show the frequent functions and may add up to less than the number of entries
// examined.
void histogram_add(FuncHistogram& h, uint32_t func) {
    for (int i = 0; i < h.used; ++i)
        if (h.slots[i].func == func) return void(++h.slots[i].count);
    if (h.used < 16) return void(h.slots[h.used++] = FuncHistogram::Slot{func, 1});
    int low = 0;
    // The strict comparison keeps the lowest index among equal counts.
    for (int i = 1; i < 16; ++i)
        if (h.slots[i].count < h.slots[low].count) low = i;
    if (h.slots[low].count <= 1) h.slots[low] = FuncHistogram::Slot{func, 1};
}

}  // namespace

extern "C" {

// Summarises the newest `window` function entries. The minimum, maximum and total cover every
// entry examined, including functions that found no place in the histogram.
FuncHistogram debug_recent_functions(const FnEntryRecord* ring, uint64_t end, int window) {
    FuncHistogram h{};
    if (!ring || end == 0) return h;
    // A window longer than the history starts at 0 instead of wrapping below it: window 256 with
    // 100 entries examines 0 to 99 and gives a total of 100.
    const uint64_t start = static_cast<uint64_t>(window) < end ? end - window : 0;
    // Set only after the early return, so an empty history reports a minimum of 0 and not
    // 0xFFFFFFFF.
    h.min = 0xFFFFFFFFu;
    for (uint64_t s = start; s < end; ++s) {
        const uint32_t f = ring[s % kFnRingCapacity].func;
        h.min = std::min(h.min, f);
        h.max = std::max(h.max, f);
        histogram_add(h, f);
    }
    h.total = static_cast<uint32_t>(end - start);
    // Most frequent first, with equal counts staying in slot order. Unused slots are outside the
    // sorted range.
    std::stable_sort(h.slots, h.slots + h.used,
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    return h;
}

// Splits the text at commas, spaces, tabs and line breaks. It works on a copy because strtok_r
// writes terminators into its input; the copy holds 511 characters, and null is treated as an
// empty list.
void pc_probe_parse_list(const char* text) {
    char copy[512];
    std::snprintf(copy, sizeof copy, "%s", text ? text : "");
    char* save = nullptr;
    // Base 0 lets the prefix decide, so "0x80012A40, 4096" adds the physical addresses 0x12A40 and
    // 0x1000, while a leading 0 alone means octal.
    for (char* tok = strtok_r(copy, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
        pc_probe_add(static_cast<uint32_t>(std::strtoul(tok, nullptr, 0)));
}

// The preset and the list add up, and a preset text beginning with 0 means none. The result is the
// number of distinct addresses stored; when it is 0 the probe stays disarmed.
int debug_server_pc_probe_arm_from_env(const char* preset, const char* pc_list) {
    pc_probe_reset();
    s_pc_probe_sample_max = 48;
    if (preset && preset[0] != '0') pc_probe_add_preset(std::atoi(preset));
    if (pc_list) pc_probe_parse_list(pc_list);
    if (s_pc_probe_n > 0) s_pc_probe_armed = 1;
    return s_pc_probe_n;
}

int debug_server_cyc_watch_arm(uint32_t start, uint32_t end, uint32_t hit_limit) {
    // A limit of 0 becomes 1 and anything above 1024 becomes 1024, the same range the cyc_watch
    // command allows.
    cyc_watch_arm(start, end, std::clamp<uint32_t>(hit_limit, 1, 1024));
    return 1;
}

// Feeds one executed address into the watch. With an end address it acts as a stopwatch: the
// anchor starts it, the end stops it and the difference is recorded, so an anchor at cycle 1000
// and an end at 1450 give 450. Without an end, each visit to the anchor records the current cycle
// count.
void cyc_watch_step(uint32_t addr) {
    if (!s_cyc.armed) return;
    const uint32_t phys = addr & kPhysMask;
    const uint64_t now = psx_get_cycle_count();
    // The same address at the same cycle is taken as one event reported twice. A loop that returns
    // to the address later carries a higher cycle count and passes.
    if (phys == s_cyc.last_phys && now == s_cyc.last_cycle) return;
    s_cyc.last_phys = phys;
    s_cyc.last_cycle = now;
    if (s_cyc.end_phys) {
        // An anchor met again inside an open region does not restart it, so the time runs from the
        // first one, and an end met before any anchor is ignored. One step cannot both open and
        // close: if the end equals the anchor, one visit opens the region and the next closes it,
        // which measures a full trip round a loop.
        if (!s_cyc.in_region && phys == s_cyc.anchor_phys) {
            s_cyc.region_start = now;
            s_cyc.in_region = 1;
        } else if (s_cyc.in_region && phys == s_cyc.end_phys) {
            s_cyc.in_region = 0;
            cyc_watch_hit(phys, now - s_cyc.region_start);
        }
    } else if (phys == s_cyc.anchor_phys) {
        if (s_cyc.hits < s_cyc.max_hits)
            cyc_watch_hit(phys, now);
        else
            s_cyc.armed = 0;
    }
}

// The first call allocates the ring zeroed, and later calls clear the existing one instead of
// allocating again. A failed allocation leaves the pointer null, which the dump reports as not
// initialized.
void call_focus_setup(void) {
    if (!s_call_focus)
        s_call_focus = static_cast<CallFocusRecord*>(std::calloc(kCallFocusRing, sizeof(CallFocusRecord)));
    else
        std::memset(s_call_focus, 0, size_t{kCallFocusRing} * sizeof(CallFocusRecord));
    // Has to restart together with the cleared ring, because the dump matches sequence numbers
    // against the stored records.
    s_call_focus_seq = 0;
}

void handle_probe_trace(int id, const char* line) {
    const uint64_t total = s_probe_trace_seq;
    const uint64_t retained = std::min<uint64_t>(total, kProbeTraceRing);
    // Limited by what the ring retains, so total - n cannot fall below zero. With a total of 70000
    // and a count of 200, records 69800 to 69999 are sent, beginning at slot 4264. A count of 0
    // gives an empty list and still reports the totals.
    const uint64_t n = std::min<uint64_t>(std::clamp(json_get_int(line, "count", 200), 0, 65536), retained);
    // Sent in pieces: up to 65536 records may follow, and streaming them needs no buffer for the
    // whole reply.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                          static_cast<unsigned long long>(total), static_cast<unsigned long long>(retained));
    for (uint64_t s = total - n; s < total; ++s) {
        const ProbeRecord& e = s_probe_trace[s % kProbeTraceRing];
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
            "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
            "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
            sep(s == total - n), static_cast<unsigned long long>(e.seq), e.pc, e.func, e.store_pc, e.byte_seq,
            e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.sr, e.epc, e.istat, e.imask, e.frame, e.in_exc);
    }
    debug_server_send_line("]}");
}

void handle_probe_clear(int id, const char*) {
    std::memset(s_probe_trace, 0, sizeof s_probe_trace);
    // With the sequence back at 0 the next dump finds nothing available.
    s_probe_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_pc_probe_arm(int id, const char* line) {
    // The old probes go before the request is examined, so a request without a usable address ends
    // in an error and also leaves the probe empty and disarmed.
    pc_probe_reset();
    s_pc_probe_sample_max = static_cast<uint32_t>(std::clamp(json_get_int(line, "n", 32), 1, 64));
    const int preset = json_get_int(line, "vorn_intro", 0);
    // Preset addresses go in first and the list is added to them. Duplicates merge and surplus
    // entries are dropped, so n_pcs in the reply may be smaller than the number of addresses
    // requested.
    if (preset != 0) pc_probe_add_preset(preset);
    char pcs[512];
    if (json_get_str(line, "pcs", pcs, sizeof pcs) && pcs[0]) pc_probe_parse_list(pcs);
    if (s_pc_probe_n == 0)
        return debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or vorn_intro=1..5");
    s_pc_probe_armed = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"vorn_intro\":%d}", id,
        s_pc_probe_n, s_pc_probe_sample_max, preset);
}

void handle_pc_probe_dump(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,"
        "\"slots\":[",
        id, s_pc_probe_armed ? 1 : 0, s_pc_probe_n, s_pc_probe_sample_max, s_pc_probe_sample_n);
    for (int i = 0; i < s_pc_probe_n; ++i) {
        const PcProbe& p = s_pc_probe[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
            "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\","
            "\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\","
            "\"last_frame\":%u}",
            sep(i == 0), p.pc, static_cast<unsigned long long>(p.count), p.t0_zero, p.t0_nonzero, p.last_t0,
            p.last_fp, p.last_v0, p.last_mode, p.last_depth, p.last_ot_base, p.last_ot_index, p.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    // The reply gives the raw sample count, while the loop is held to the slots that exist.
    const uint32_t samples = std::min<uint32_t>(s_pc_probe_sample_n, kPcProbeSampleSlots);
    for (uint32_t i = 0; i < samples; ++i) {
        const PcProbeSample& s = s_pc_probe_samples[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
            "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
            sep(i == 0), s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
    }
    debug_server_send_line("]}");
}

void handle_pc_probe_clear(int id, const char*) {
    pc_probe_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// `pc` is required. `end` keeps its 0 when it is absent, which selects the anchor-only watch. The
// choice rests on the masked value, so an end of 0x80000000 also counts as none and the reply
// shows region 0.
void handle_cyc_watch(int id, const char* line) {
    uint32_t pc = 0, end = 0;
    if (!json_get_hex(line, "pc", &pc)) return debug_server_send_error(id, "cyc_watch requires pc");
    json_get_hex(line, "end", &end);
    cyc_watch_arm(pc, end, static_cast<uint32_t>(std::clamp(json_get_int(line, "n", 16), 1, 1024)));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
        id, s_cyc.anchor_raw, s_cyc.anchor_phys, s_cyc.end_raw, s_cyc.end_phys, s_cyc.end_phys ? 1 : 0,
        s_cyc.max_hits);
}

void handle_cyc_watch_dump(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
        id, s_cyc.anchor_raw, s_cyc.anchor_phys, s_cyc.end_raw, s_cyc.end_phys, s_cyc.end_phys ? 1 : 0,
        s_cyc.armed, s_cyc.max_hits, s_cyc.hits);
    // Plain indexing gives the order of recording, because a watch stops before its hits could
    // wrap round the ring.
    for (uint32_t i = 0; i < s_cyc.hits && i < kCycWatchRing; ++i)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", sep(i == 0),
                              s_cyc.ring[i].hit_index, s_cyc.ring[i].pc,
                              static_cast<unsigned long long>(s_cyc.ring[i].cycles));
    debug_server_send_line("]}");
}

// Stops the watch and drops its results. The hit limit and the last step seen are left as they
// are, since arming sets both again.
void handle_cyc_watch_clear(int id, const char*) {
    s_cyc.armed = 0;
    s_cyc.hits = 0;
    s_cyc.anchor_raw = s_cyc.anchor_phys = s_cyc.end_raw = s_cyc.end_phys = 0;
    s_cyc.in_region = 0;
    s_cyc.region_start = 0;
    std::memset(s_cyc.ring, 0, sizeof s_cyc.ring);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_call_focus_dump(int id, const char* line) {
    if (!s_call_focus) return debug_server_send_error(id, "call_focus not initialized");
    const uint64_t total = s_call_focus_seq;
    const uint64_t available = std::min<uint64_t>(total, kCallFocusRing);
    const uint64_t oldest = total - available;
    uint64_t seq_lo = oldest, seq_hi = total;
    // A requested bound is pulled into the range still held, and the upper one is exclusive. If
    // the lower bound ends up at or above the upper one, the loop does not run and the reply has
    // an empty list.
    if (json_get_cnum(line, "seq_lo", &seq_lo)) seq_lo = std::clamp(seq_lo, oldest, total);
    if (json_get_cnum(line, "seq_hi", &seq_hi)) seq_hi = std::clamp(seq_hi, oldest, total);
    uint32_t func_lo = 0, func_hi = 0xFFFFFFFFu;
    // A single function becomes the half-open range from its address to the address plus one, and
    // func_lo and func_hi are then not read at all.
    if (json_get_hex(line, "func", &func_lo)) {
        func_hi = func_lo + 1;
    } else {
        json_get_hex(line, "func_lo", &func_lo);
        json_get_hex(line, "func_hi", &func_hi);
    }
    // Frames use an exclusive upper bound too, so frame_lo 100 with frame_hi 101 selects frame 100
    // alone.
    const uint32_t frame_lo = cnum32(line, "frame_lo", 0), frame_hi = cnum32(line, "frame_hi", 0xFFFFFFFFu);
    const int count = std::clamp(json_get_int(line, "count", 128), 1, 512);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Reserves 1280 bytes per requested entry: the default count of 128 gives 163840 + 256 =
    // 164096 bytes.
    DebugReply t(id, size_t(count) * 1280 + 256);
    if (!t.ok()) return;
    t.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
        "\"seq_hi\":%llu,\"entries\":[",
        id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
        static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(seq_lo),
        static_cast<unsigned long long>(seq_hi));
    int emitted = 0;
    // Stopping here keeps room for one more entry and the closing text: at a count of 128 the last
    // entry begins before byte 162816, with more than 1280 bytes left.
    const size_t budget = size_t(count) * 1280 - 1024;
    // `i` counts the records looked at and `emitted` those that matched, so filtered records do
    // not use up the requested count.
    for (uint64_t i = 0; seq_lo + i < seq_hi && emitted < count && t.pos < budget; ++i) {
        // Newest-first walks down from the exclusive upper bound: with seq_hi at 500 it visits
        // 499, then 498.
        const uint64_t s = newest ? seq_hi - 1 - i : seq_lo + i;
        const CallFocusRecord& e = s_call_focus[s % kCallFocusRing];
        const uint32_t* v = e.v;
        // The sequence test comes first, because the fields of a slot that holds another record
        // say nothing about this one.
        if (e.seq != s || v[0] < func_lo || v[0] >= func_hi || v[3] < frame_lo || v[3] >= frame_hi) continue;
        t.add(
            "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"sp\":"
            "\"0x%08X\","
            "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
            "\"a3\":\"0x%08X\","
            "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
            "\"s3\":\"0x%08X\","
            "\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":"
            "\"0x%08X\","
            "\"obj\":\"0x%08X\",\"obj10\":\"0x%08X\",\"obj14\":\"0x%08X\",\"obj18\":\"0x%08X\",\"obj30\":"
            "\"0x%08X\","
            "\"obj30_0\":%u,\"obj30_1\":%u,\"obj34\":%u,\"obj35\":%u,\"obj36\":%u,\"obj37\":%u,\"obj38\":%u,"
            "\"obj3c\":\"0x%08X\",\"obj40\":\"0x%08X\",\"obj44\":%u,\"obj45\":%u,\"obj46\":%u,\"obj49\":%u,"
            "\"obj4a\":%u,\"obj50\":%u,\"obje0\":%u,\"obje3\":%u,\"obje4\":%u,\"obje5\":%u,\"obje6\":%u,"
            "\"obje8\":%u,"
            "\"obje9\":%u,\"objea\":%u}",
            sep(emitted == 0), static_cast<unsigned long long>(s), v[0], v[1], v[2], v[3], v[4], v[5], v[6],
            v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20],
            v[21], v[22], v[23], v[24], v[25], v[26], v[27], v[28], v[29], v[30], v[31], v[32], v[33], v[34],
            v[35], v[36], v[37], v[38], v[39], v[40], v[41], v[42], v[43], v[44], v[45], v[46], v[47], v[48],
            v[49]);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void handle_call_focus_stats(int id, const char*) {
    const uint64_t total = s_call_focus_seq;
    // newest_seq is 0 both for an empty ring and for one holding a single record; `total` tells
    // the two apart.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
        "\"newest_seq\":%llu}",
        id, static_cast<unsigned long long>(total), static_cast<int>(kCallFocusRing),
        static_cast<unsigned long long>(total >= kCallFocusRing ? total - kCallFocusRing : 0),
        static_cast<unsigned long long>(total ? total - 1 : 0));
}

// Keeps the allocation, so recording can go on in the same ring, and it also succeeds when no ring
// was ever set up.
void handle_call_focus_reset(int id, const char*) {
    s_call_focus_seq = 0;
    if (s_call_focus) std::memset(s_call_focus, 0, size_t{kCallFocusRing} * sizeof(CallFocusRecord));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_sp_ring(int id, const char* line) {
    const uint64_t total = g_spdom_seq;
    // The request is held to 1 to 512 and then to what the ring contains, so n is 0 only when
    // nothing has been recorded.
    const uint64_t n = std::min<uint64_t>(std::clamp(json_get_int(line, "count", 64), 1, 512),
                                          std::min<uint64_t>(total, kSpdomEntries));
    // Allows 200 bytes per entry and 256 for the rest: 64 entries give 13056 bytes. The loop
    // begins no entry once 12800 are used, which leaves the remainder for the entry in progress
    // and the closing brackets.
    DebugReply t(id, n * 200 + 256);
    if (!t.ok()) return;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total));
    for (uint64_t s = total - n; s < total && t.pos < n * 200; ++s) {
        const SpdomEntry& e = g_spdom_ring[s % kSpdomEntries];
        t.add(
            "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
            "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
            sep(s == total - n), static_cast<unsigned long long>(e.seq),
            static_cast<unsigned long long>(e.cycle), e.frame, e.prev_sp, e.new_sp, e.target, e.ra, e.word);
    }
    t.add("]}");
    t.send();
}

void handle_disp_ring(int id, const char* line) {
    const uint64_t total = g_disp_tail_seq;
    const uint64_t n = std::min<uint64_t>(std::clamp(json_get_int(line, "count", 64), 1, 128),
                                          std::min<uint64_t>(total, kDispTailEntries));
    // These entries are shorter, so 130 bytes each are enough. The loop limit of n * 130 + 56
    // leaves at least 200 bytes for the last entry and the end of the reply.
    DebugReply t(id, n * 130 + 256);
    if (!t.ok()) return;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total));
    for (uint64_t s = total - n; s < total && t.pos < n * 130 + 56; ++s) {
        const DispTailEntry& e = g_disp_tail[s % kDispTailEntries];
        // The sequence number printed is the loop's own, whereas the stack-pointer ring prints the
        // one stored in its entry.
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
              sep(s == total - n), static_cast<unsigned long long>(s),
              static_cast<unsigned long long>(e.cycle), e.target, e.ra, e.sp);
    }
    t.add("]}");
    t.send();
}

// Gathers the state that helps to explain a hang into a single reply: interrupt, serial, dispatch
// and slice counters, followed by a histogram of the functions entered most recently. `window`
// sets how many entries that histogram covers. The values are read one after another, not as one
// locked snapshot.
void handle_freeze_check(int id, const char* line) {
    const int window = std::clamp(json_get_int(line, "window", 256), 1, 65536);
    uint64_t fn_total = 0;
    const FnEntryRecord* fn_ring = debug_fn_entry_ring(&fn_total);
    const FuncHistogram h = debug_recent_functions(fn_ring, fn_total, window);
    // The getters deliver through pointers, so the variables start at zero and their order has to
    // follow the parameter lists.
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0, in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int sio_pending = 0, card_active = 0;
    uint32_t sio_countdown = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);
    const SioIrqRecord* irq_ring = nullptr;
    uint32_t irq_index = 0;
    const uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_index);
    // The whole reply is built here and sent as one line. The values for paused, step_count and
    // run_to are passed as constant zeros.
    char out[8192];
    size_t pos = 0;
    // The interrupt-return set count, the asynchronous sentinel reach and the
    // slice's taken-interrupt count are not kept by the execution: 0.
    json_appendf(
        out, sizeof out, &pos,
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%"
        "llu,"
        "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%"
        "04X\","
        "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_"
        "yields\":%llu,"
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%"
        "08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
        "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_"
        "total\":%llu,"
        "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,"
        "\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,"
        "\"run_to\":%u,\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\","
        "\"recent_func_max\":\"0x%08X\",\"recent_total\":%u,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\","
        "\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\","
        "\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,"
        "\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
        id, g_debug_current_func_addr, g_debug_last_store_pc, static_cast<unsigned long long>(checks),
        dispatches, static_cast<int>(in_exc), static_cast<int>(cooldown),
        static_cast<unsigned long long>(entries), static_cast<unsigned long long>(reentry), sio_pending,
        static_cast<int>(sio_countdown), sio_stat, sio_ctrl, card_active, i_stat, i_mask,
        g_async_rfe_resume_pc, g_dirty_safe_resume_pc, 0ull,
        static_cast<unsigned long long>(g_async_rfe_fire_count),
        static_cast<unsigned long long>(g_sentinel_reach_dirty),
        static_cast<unsigned long long>(g_sentinel_reach_traps), 0u,
        static_cast<unsigned long long>(g_dirty_ram_blocks_run),
        static_cast<unsigned long long>(g_dirty_ram_insns_run),
        static_cast<unsigned long long>(g_dirty_ram_aborts),
        static_cast<unsigned long long>(g_dirty_ram_guard_yields),
        static_cast<unsigned long long>(g_slice_fired), 0ull, g_slice_last_block, g_slice_last_first_pc,
        g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
        g_slice_last_sr, static_cast<unsigned>(g_slice_entry_deliverable),
        static_cast<unsigned long long>(fn_total), sio_irq_total, sio_get_seq(),
        static_cast<int>(sio_get_mc_max_state()), static_cast<int>(sio_get_mc_abort_count()),
        static_cast<int>(sio_get_mc_read_done()), static_cast<int>(sio_get_tx_writes()),
        static_cast<unsigned long long>(psx_get_cycle_count()),
        static_cast<unsigned long long>(s_frame_count), 0, 0, 0u, debug_server_is_connected(), window, h.min,
        h.max, h.total, static_cast<unsigned long long>(g_pczero_count), g_pczero_addr, g_pczero_ra,
        static_cast<unsigned>(g_pczero_in_exc), g_pczero_async_pc, g_pczero_safe_pc,
        static_cast<unsigned long long>(g_nestgate_depth),
        static_cast<unsigned long long>(g_nestgate_rfepend),
        static_cast<unsigned long long>(g_nestgate_escreason),
        static_cast<unsigned long long>(g_nestgate_iec));
    // The limit leaves at least 65 bytes before an entry is added. The longest entry, with a
    // ten-digit count, takes 41, so the closing brackets and the terminator still fit.
    for (int i = 0; i < h.used && pos <= 8127; ++i)
        json_appendf(out, sizeof out, &pos, "%s{\"func\":\"0x%08X\",\"count\":%u}", sep(i == 0),
                     h.slots[i].func, h.slots[i].count);
    json_appendf(out, sizeof out, &pos, "]}");
    debug_server_send_line(out);
}

}  // extern "C"
