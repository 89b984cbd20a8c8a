/*
 * Keeps the drive's diagnostic records and turns them into figures for tools. The controller calls
 * the recording functions as it works, and each fills a slot of its ring with a copy of the shared
 * state in g_cd and the guest's debug globals. Each ring has a sequence counter that serves as the
 * next record's number, the count handed to readers and the sign that the ring was used. Timing
 * records live in g_cd instead; a reset here only marks where the window starts, and the
 * statistics are worked out from the held records on each request. The exported functions at the
 * end read, clear or format all this.
 */
#include "runtime/devices/cdrom/cdrom_diag.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/cdrom/cdrom_source.h"

namespace {

// The largest positive signed 32-bit value, so a capped countdown stays positive even for a reader
// that treats it as signed.
constexpr uint32_t kMaxCycles32 = 2147483647u;
constexpr uint8_t kCmdPlay = 0x03;

// Static and zero until written: a ring is touched only when it is written or cleared.
CdromTraceRecord s_trace[kCdromTraceRing];
// Counts records ever written since the last clear, not records held. Record 65536 goes into slot
// 0 and replaces record 0, while its seq field still tells the two apart.
uint64_t s_trace_seq = 0;
CdromCommandRecord s_commands[kCdromCommandHistoryRing];
uint64_t s_command_seq = 0;
CdromSectorRecord s_sectors[kCdromSectorHistoryRing];
uint64_t s_sector_seq = 0;

// Whether the access trace is written (-1: not decided since the ring was
// last emptied), and whether a caller asked for it.
int s_trace_on = -1;
// Survives cdrom_debug_clear_trace, so a caller's request holds when the ring is emptied, while
// the environment variable is read afresh.
bool s_trace_asked = false;

// Decides once and keeps the answer, so a traced access costs a comparison rather than an
// environment lookup. Setting s_trace_on to -1 is how the clear and set functions force a new
// decision.
bool trace_on() {
    if (s_trace_on < 0) {
        const char* probe = std::getenv("PSX_SOURCE_DEVICE_HISTORY_PROBE");
        // The conditional binds more loosely than the ||, so the request and the probe together
        // form its condition. Only the exact text "1" turns the probe on; "0", "true" or an empty
        // value leaves it off.
        s_trace_on = s_trace_asked || (probe && std::strcmp(probe, "1") == 0) ? 1 : 0;
    }
    return s_trace_on != 0;
}

// The window's start, as a record number and as a cycle. The first bounds the records examined,
// the second gives the window's length.
uint64_t s_timing_reset_seq = 0;
uint64_t s_timing_reset_cycle = 0;

// Answers 0 both for an inactive event and for one already due, so a reader needs the active flag
// to tell them apart. The comparison comes before the subtraction because unsigned values would
// wrap: at cycle 1200, due 1500 gives 300 and due 1000 gives 0.
uint32_t cycles_until(uint64_t due, bool active) {
    const uint64_t now = cd_now();
    if (!active || due <= now) return 0;
    return uint32_t(std::min<uint64_t>(due - now, kMaxCycles32));
}

// Bytes remain only while the read position is short of the size; a buffer of 2048 bytes read up
// to 2048 counts as empty.
bool fifo_has_data() {
    const CdSectorBuffer& f = g_cd.s_data_fifo;
    return f.size > 0 && f.size > f.pos;
}

uint32_t pending_in() {
    return cycles_until(g_cd.pending.due, g_cd.pending.active != 0);
}

// The copied mark tells a real copy from a record left at zero. It depends on the caller having
// zeroed the record first, as record_command_history does.
void copy_play_record(CdromPlayCopy& out) {
    const SourceCdda& p = g_src.source_cdda;
    out.play_active = p.play_active;
    out.position_valid = p.position_valid;
    out.end_track = p.end_track;
    out.sector_counter = p.sector_counter;
    out.report_type = p.report_type;
    out.report_count = p.report_count;
    std::memcpy(out.report, p.report, sizeof out.report);
    std::memcpy(out.position, p.position, sizeof out.position);
    out.copied = 1;
}

// Averages are truncated to whole cycles, so 7 over 2 gives 3, and an empty set reports 0 instead
// of dividing by zero.
uint64_t div_or_zero(uint64_t sum, uint64_t count) {
    return count ? sum / count : 0;
}

// Window statistics over the data sectors still held.
struct TimingStats {
    uint64_t records, dropped, data_sectors;
    // Exact, early and late together add up to data_sectors, and so do the five bins; bin 0 takes
    // both the exact and the early sectors.
    uint64_t exact, early, late, late_sum, late_max;
    uint64_t late_bins[5];
    uint64_t armed, arm_sum, arm_max;
    uint64_t exposed, exposure_sum, exposure_max, exposure_over;
    uint64_t pended, lost, dma_refills;
    uint64_t earliest_due, latest_delivered;
};

void add_lateness(TimingStats& s, uint64_t late) {
    s.late++;
    s.late_sum += late;
    s.late_max = std::max(s.late_max, late);
}

// The upper edges are inclusive: 64 cycles falls in bin 1, 65 in bin 2, 5000 in bin 3 and 5001 in
// bin 4.
int late_bin(uint64_t late) {
    if (late == 0) return 0;
    if (late <= 64) return 1;
    if (late <= 1024) return 2;
    if (late <= 5000) return 3;
    return 4;
}

// Adds one delivered sector to the totals. Lateness is measured from the due cycle, but both
// interrupt delays are measured from the delivery step. With due 1000, step 1100, int1_set 1130
// and int1_raised 1500, the sector is 100 late (bin 2), its arm delay is 30 and its exposure delay
// 400.
void examine(TimingStats& s, const CdTimingRecord& r) {
    s.data_sectors++;
    if (r.step == r.due) s.exact++;
    if (r.step < r.due) s.early++;
    if (r.step > r.due) add_lateness(s, r.step - r.due);
    s.late_bins[late_bin(r.step > r.due ? r.step - r.due : 0)]++;
    if (r.flags & kTimingIrqSet) {
        // A stamp at or before the step counts as a delay of 0 rather than wrapping. The sector
        // still enters the count, so it lowers the average.
        const uint64_t d = r.int1_set > r.step ? r.int1_set - r.step : 0;
        s.armed++;
        s.arm_sum += d;
        s.arm_max = std::max(s.arm_max, d);
    }
    if (r.flags & kTimingIrqRaised) {
        const uint64_t d = r.int1_raised > r.step ? r.int1_raised - r.step : 0;
        s.exposed++;
        s.exposure_sum += d;
        s.exposure_max = std::max(s.exposure_max, d);
        if (d > uint64_t(kSingleSpeedPeriod)) s.exposure_over++;
    }
    if (r.flags & kTimingDeferred) s.pended++;
    if (r.flags & kTimingLost) s.lost++;
    if (r.flags & kTimingIntoDma) s.dma_refills++;
    // data_sectors was raised above, so 1 means the first sector. Its due cycle must be taken as
    // it is, since a minimum against the zeroed field would stay at 0 for good. The maximum on the
    // next line can start from zero.
    s.earliest_due = s.data_sectors == 1 ? r.due : std::min(s.earliest_due, r.due);
    s.latest_delivered = std::max(s.latest_delivered, r.step);
}

// Walks the records that are both inside the window and still in the ring. With a ring of 4096, a
// total of 10000 and a reset at 5000, records is 5000, dropped is 904 and the walk starts at 5904.
TimingStats window_stats() {
    TimingStats s{};
    const uint64_t total = g_cd.s_cd_timing_total;
    // Keeps the subtraction below from wrapping if the total is ever lower than the mark; the
    // window is then empty.
    const uint64_t reset = std::min(s_timing_reset_seq, total);
    s.records = total - reset;
    s.dropped = s.records > kCdTimingRing ? s.records - kCdTimingRing : 0;
    const uint64_t first = std::max(reset, total > kCdTimingRing ? total - kCdTimingRing : 0);
    for (uint64_t seq = first; seq < total; ++seq) {
        // A record that is no longer held, or that lacks the kTimingToHost flag, is passed over,
        // so data_sectors can be smaller than records less dropped.
        const CdTimingRecord* r = timing_record(seq);
        if (r && (r->flags & kTimingToHost)) examine(s, *r);
    }
    return s;
}

// snprintf's result is the length it wanted; a caller that advances by it would run past a
// truncated buffer, so the bytes actually written are answered instead.
int written(int wanted, int size) {
    // A negative result is an encoding error and counts as nothing written. The terminator takes
    // one byte: with size 100, a wanted length of 99 fits whole, and 100 or more answers 99.
    if (wanted < 0) return 0;
    return wanted >= size ? size - 1 : wanted;
}

using ull = unsigned long long;

}  // namespace

bool cdrom_trace_on() {
    return trace_on();
}

// The first pair is stored only while the count is still 0, the last pair on each call, so after a
// single overwrite both agree. None of the clear or reset functions here touches these values.
void note_interrupt_overwrite(uint8_t prev, uint8_t next) {
    const uint32_t frame = uint32_t(s_frame_count);
    if (g_cd_overwrite_count++ == 0) {
        g_cd_overwrite_first_prev = prev;
        g_cd_overwrite_first_new = next;
        g_cd_overwrite_first_frame = frame;
    }
    g_cd_overwrite_last_prev = prev;
    g_cd_overwrite_last_new = next;
    g_cd_overwrite_last_frame = frame;
}

// The slot is not zeroed before use, so each field of CdromTraceRecord has to be assigned here;
// one left out would show the value of the record that held the slot before. While the trace is
// off the sequence does not advance, so skipped events leave no gap in the numbers.
void trace_cdrom(char kind, uint32_t a, uint32_t b, uint8_t c) {
    if (!trace_on()) return;
    const uint64_t seq = s_trace_seq++;
    CdromTraceRecord& r = s_trace[seq % kCdromTraceRing];
    r.seq = seq;
    r.cycle = cd_now();
    r.a = a;
    r.b = b;
    r.function = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.frame = uint32_t(s_frame_count);
    r.i_stat = i_stat;
    r.kind = uint8_t(kind);
    r.c = c;
    r.index_reg = g_cd.index_reg;
    r.stat = g_cd.stat_reg;
    r.irq_enable = g_cd.irq_enable;
    r.irq_flag = g_cd.irq_flag;
    r.param_count = uint8_t(g_cd.param_count);
    r.response_read = uint8_t(g_cd.response_read);
    r.response_count = uint8_t(g_cd.response_count);
    r.fifo_has_data = fifo_has_data() ? 1 : 0;
    r.request = g_cd.request_reg;
    r.mode = g_cd.mode_reg;
    r.pending_cmd = g_cd.pending.cmd;
    r.pending_active = uint8_t(g_cd.pending.active);
    r.reading = uint8_t(g_cd.reading);
    r.read_cmd = g_cd.read_cmd;
    r.fifo_pos = uint32_t(g_cd.s_data_fifo.pos);
    r.fifo_size = uint32_t(g_cd.s_data_fifo.size);
    r.pending_in = pending_in();
    r.read_delay = uint32_t(g_cd.read_delay);
    // Asked last: only the record stays live across the call, so recording
    // an access saves and restores no registers.
    r.guest_ra = debug_guest_ra();
}

void record_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count) {
    const uint64_t seq = s_command_seq++;
    CdromCommandRecord& r = s_commands[seq % kCdromCommandHistoryRing];
    // Zeroed as a whole because the parameters, the response and the play copy are filled only in
    // part or not at all, and older bytes must not show through.
    r = CdromCommandRecord{};
    r.seq = seq;
    r.cycle = cd_now();
    r.frame = uint32_t(s_frame_count);
    r.function = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.cmd = cmd;
    // Limits the count to the 16 bytes the record holds: 20 becomes 16 and -1 becomes 0. If params
    // is null the count is still recorded, beside zero bytes.
    const int32_t n = std::clamp<int32_t>(count, 0, 16);
    r.param_count = uint8_t(n);
    if (params && n > 0) std::memcpy(r.params, params, size_t(n));
    r.stat = g_cd.stat_reg;
    r.request = g_cd.request_reg;
    r.irq_enable = g_cd.irq_enable;
    r.irq_flag = g_cd.irq_flag;
    r.mode = g_cd.mode_reg;
    r.setloc_min = g_cd.seek_min;
    r.setloc_sec = g_cd.seek_sec;
    r.setloc_sect = g_cd.seek_sect;
    r.cur_min = uint8_t(g_cd.read_min);
    r.cur_sec = uint8_t(g_cd.read_sec);
    r.cur_sect = uint8_t(g_cd.read_sect);
    r.read_cmd = g_cd.read_cmd;
    r.reading = uint8_t(g_cd.reading);
    r.pending_cmd = g_cd.pending.cmd;
    r.pending_active = uint8_t(g_cd.pending.active);
    r.queued_cmd = g_cd.queued_cmd.cmd;
    r.queued_active = uint8_t(g_cd.queued_cmd.active);
    r.ref_clock = g_src.s_source_clock ? 1 : 0;
    r.ref_tape_word = g_src.s_source_clock_tape.cursor;
    r.ref_clock_calls = g_src.s_source_clock_calls;
    // Queued commands, other commands and a Play without the reference model leave the play copy
    // at zero, with copied 0.
    if (kind == 'C' && cmd == kCmdPlay && g_src.source_cdda.enabled) copy_play_record(r.play);
    // Copies from the first byte of the response buffer whatever response_read says, so bytes the
    // guest has already taken are included.
    const int32_t responses = std::clamp<int32_t>(g_cd.response_count, 0, 16);
    r.response_count = uint8_t(responses);
    std::memcpy(r.response, g_cd.response_fifo, size_t(responses));
}

// Keeps the sector's full size but only its leading bytes. The slot is not cleared as a whole, so
// the header and the unused tail are each zeroed explicitly.
void record_sector_history(int32_t block, int32_t size, uint8_t mode, uint8_t raw_flag, const uint8_t* data,
                           const CdSectorHeaderRecord* header) {
    const uint64_t seq = s_sector_seq++;
    CdromSectorRecord& r = s_sectors[seq % kCdromSectorHistoryRing];
    r.seq = seq;
    r.block = uint32_t(block);
    r.size = uint32_t(size);
    r.frame = uint32_t(s_frame_count);
    r.mode = mode;
    r.raw = raw_flag;
    // The header is copied byte for byte into an 8-byte array, so a change in the size of
    // CdSectorHeaderRecord stops the build here.
    static_assert(sizeof(CdSectorHeaderRecord) == sizeof r.header);
    if (header)
        std::memcpy(r.header, header, sizeof r.header);
    else
        std::memset(r.header, 0, sizeof r.header);
    // A 2048-byte sector is captured as 128 bytes; one of 24 bytes is captured whole and followed
    // by 104 zeros. Null data or a negative size captures nothing.
    const int32_t n = data ? std::clamp<int32_t>(size, 0, int32_t(kCdromSectorCaptureBytes)) : 0;
    r.captured = uint16_t(n);
    if (n > 0) std::memcpy(r.data, data, size_t(n));
    std::memset(r.data + n, 0, kCdromSectorCaptureBytes - size_t(n));
}

extern "C" {

// File-level variables start at zero, which note_interrupt_overwrite relies on to recognise the
// first overwrite.
uint32_t g_cd_overwrite_count;
uint32_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_first_frame;
uint32_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new, g_cd_overwrite_last_frame;

// A ring that was never written is skipped, which saves touching its 5,242,880 bytes (65536
// records of 80). The trace decision is dropped as well, so the next event reads the environment
// again.
void cdrom_debug_clear_trace(void) {
    if (s_trace_seq) std::memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
    s_trace_on = -1;
}

// Only drops the decision instead of setting it, so turning the request off leaves the trace
// running if the probe variable asks for it. Records already in the ring stay.
void cdrom_debug_set_trace(int on) {
    s_trace_asked = on != 0;
    s_trace_on = -1;
}

void cdrom_debug_clear_command_history(void) {
    if (s_command_seq) std::memset(s_commands, 0, sizeof s_commands);
    s_command_seq = 0;
}

void cdrom_debug_clear_sector_history(void) {
    if (s_sector_seq) std::memset(s_sectors, 0, sizeof s_sectors);
    s_sector_seq = 0;
}

// Hands out the live ring, not a copy, so later events change what the pointer shows. With a count
// of 70000, records 4464 to 69999 are held, and record 4464 is in slot 4464.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** ring) {
    if (ring) *ring = s_trace;
    return s_trace_seq;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring) {
    if (ring) *ring = s_commands;
    return s_command_seq;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring) {
    if (ring) *ring = s_sectors;
    return s_sector_seq;
}

// The timing records themselves stay, and cdrom_timing_record can still fetch those from before
// the mark. The stream-start and probe counters have no such mark, so they are set to zero
// instead. The counters behind cdrom_silent_read_stats are separate and keep running.
void cdrom_timing_reset(void) {
    s_timing_reset_seq = g_cd.s_cd_timing_total;
    s_timing_reset_cycle = cd_now();
    g_cd.s_cd_timing_stream_starts = 0;
    g_cd.s_cd_probe_read_start_count = g_cd.s_cd_probe_read_start_cycles = 0;
    g_cd.s_cd_probe_pause_count = g_cd.s_cd_probe_pause_cycles = 0;
    g_cd.s_cd_probe_seek_count = g_cd.s_cd_probe_seek_cycles = 0;
    g_cd.s_cd_probe_motor_count = g_cd.s_cd_probe_motor_cycles = 0;
    g_cd.s_cd_probe_stop_count = g_cd.s_cd_probe_stop_cycles = 0;
}

uint64_t cdrom_timing_total(void) {
    return g_cd.s_cd_timing_total;
}

int cdrom_timing_record(uint64_t seq, CdromTimingInfo* out) {
    const uint64_t total = g_cd.s_cd_timing_total;
    // The test against the total comes first so that the subtraction cannot wrap. With a ring of
    // 4096 and a total of 10000, 5904 is accepted and 5903 refused. On refusal the output is left
    // as it was.
    if (!out || seq >= total || total - seq > kCdTimingRing) return 0;
    const CdTimingRecord* r = timing_record(seq);
    // The initialiser that follows goes by position: step fills delivered, int1_set fills armed
    // and int1_raised fills exposed, so the field order of CdromTimingInfo matters.
    if (!r) return 0;
    *out = CdromTimingInfo{r->seq, r->due, r->step, r->int1_set, r->int1_raised, r->frame, uint32_t(r->lba),
                           r->flags};
    return 1;
}

int cdrom_timing_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const TimingStats s = window_stats();
    const uint64_t now = cd_now();
    const uint64_t window = now > s_timing_reset_cycle ? now - s_timing_reset_cycle : 0;
    // Runs from the earliest due cycle to the latest delivery among the examined sectors, and is 0
    // when there were none.
    const uint64_t span = s.data_sectors && s.latest_delivered > s.earliest_due ? s.latest_delivered - s.earliest_due : 0;
    const CdromState& c = g_cd;
    // A plain sum of the five probe totals; cycles covered by two of them would count twice.
    const uint64_t upper = c.s_cd_probe_read_start_cycles + c.s_cd_probe_pause_cycles + c.s_cd_probe_seek_cycles +
                           c.s_cd_probe_motor_cycles + c.s_cd_probe_stop_cycles;
    // The arguments must follow the order of the names in the format. Each is cast because
    // uint64_t need not be unsigned long long, which %llu expects.
    const int n = std::snprintf(
        buffer, size_t(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        ull(c.s_cd_timing_stream_starts), ull(s.records), ull(s.dropped), ull(s.data_sectors), ull(s.exact),
        ull(s.early), ull(s.late), ull(div_or_zero(s.late_sum, s.late)), ull(s.late_max), ull(s.late_bins[0]),
        ull(s.late_bins[1]), ull(s.late_bins[2]), ull(s.late_bins[3]), ull(s.late_bins[4]), ull(s.armed),
        ull(div_or_zero(s.arm_sum, s.armed)), ull(s.arm_max), ull(s.exposed),
        ull(div_or_zero(s.exposure_sum, s.exposed)), ull(s.exposure_max), ull(s.exposure_over), ull(s.pended),
        ull(s.lost), ull(s.dma_refills), ull(span), ull(window), ull(c.s_cd_probe_read_start_count),
        ull(c.s_cd_probe_read_start_cycles), ull(c.s_cd_probe_pause_count), ull(c.s_cd_probe_pause_cycles),
        ull(c.s_cd_probe_seek_count), ull(c.s_cd_probe_seek_cycles), ull(c.s_cd_probe_motor_count),
        ull(c.s_cd_probe_motor_cycles), ull(c.s_cd_probe_stop_count), ull(c.s_cd_probe_stop_cycles), ull(upper));
    return written(n, size);
}

int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return size;
    const CdWarmRouteState& w = g_cd_warm;
    const bool active = w.active != 0;
    // With no active route, slot 0 is described while active_route reports -1. If there are no
    // routes at all, r is null and arm_lba reads -1, with route_entries and rate 0.
    const int32_t shown = active ? w.active_index : 0;
    const bool have = w.count > 0 && shown >= 0 && shown < kWarmRouteSlots;
    const CdWarmRoute* r = have ? &w.routes[shown] : nullptr;
    const int n = std::snprintf(
        buffer, size_t(size),
        "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
        "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,"
        "\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
        w.configured, w.enabled, w.armed, w.active, w.count, active ? w.active_index : -1, r ? r->arm_lba : -1,
        r ? r->count : 0, w.next, r ? r->rate : 0, ull(w.matches), ull(w.mismatches), ull(w.sectors),
        ull(w.consumer_waits), ull(w.consumer_wait_cycles));
    return written(n, size);
}

void cdrom_silent_read_stats(uint64_t* stream_starts, uint64_t* silent_reads, uint64_t* longest_run) {
    if (stream_starts) *stream_starts = g_cd.s_cd_stream_starts;
    if (silent_reads) *silent_reads = g_cd.s_cd_silent_reads;
    if (longest_run) *longest_run = g_cd.s_cd_silent_run_max;
}

uint64_t cdrom_get_dataready_fires(void) {
    return g_cd.s_dataready_fires;
}

// Fields are copied one by one after the zeroing, so a field added to CdromDebugSnapshot reads 0
// until it is also filled here.
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (!out) return nullptr;
    *out = CdromDebugSnapshot{};
    const CdromState& c = g_cd;
    // The number the next trace record will take, which lets a reader place the snapshot among the
    // trace events.
    out->trace_seq = s_trace_seq;
    out->index_reg = c.index_reg;
    out->stat = c.stat_reg;
    out->request = c.request_reg;
    out->irq_enable = c.irq_enable;
    out->irq_flag = c.irq_flag;
    out->mode = c.mode_reg;
    out->setloc_min = c.seek_min;
    out->setloc_sec = c.seek_sec;
    out->setloc_sect = c.seek_sect;
    out->pending_cmd = c.pending.cmd;
    out->queued_cmd = c.queued_cmd.cmd;
    out->queued_active = uint8_t(c.queued_cmd.active);
    out->queued_param_count = uint8_t(c.queued_cmd.param_count);
    out->disc_readable = cd_disc_ready() ? 1 : 0;
    out->param_count = uint32_t(c.param_count);
    out->response_read = uint32_t(c.response_read);
    out->response_count = uint32_t(c.response_count);
    out->fifo_pos = uint32_t(c.s_data_fifo.pos);
    out->fifo_has_data = fifo_has_data() ? 1 : 0;
    out->fifo_size = uint32_t(c.s_data_fifo.size);
    out->reading = uint32_t(c.reading);
    out->cur_min = uint32_t(c.read_min);
    out->cur_sec = uint32_t(c.read_sec);
    out->cur_sect = uint32_t(c.read_sect);
    out->read_cmd = c.read_cmd;
    out->filter_file = c.filter_file;
    out->filter_channel = c.filter_channel;
    out->muted = c.cd_muted;
    out->read_delay = uint32_t(c.read_delay);
    // No active flag goes with this time, so true is passed; a time already reached gives 0.
    out->irq_present_in = cycles_until(c.cdrom_irq_present_due, true);
    out->pending_active = uint32_t(c.pending.active);
    out->pending_in = pending_in();
    out->pending_second = uint32_t(c.pending.second);
    out->speed_divisor = uint32_t(g_disc_speed_divisor);
    out->i_stat = i_stat;
    out->last_block = uint32_t(c.last_sector_lba);
    out->last_size = uint32_t(c.last_sector_size);
    out->last_frame = uint32_t(c.last_sector_frame);
    out->last_mode = c.last_sector_mode;
    out->last_raw = c.last_sector_have_raw;
    out->int1_pended = c.s_int1_pended;
    out->int1_lost = c.s_int1_lost;
    out->ring_starved = c.s_ring_starved;
    out->ring_dropped = c.s_ring_dropped;
    out->consumer_waits = c.s_accel_consumer_waits;
    out->consumer_wait_cycles = c.s_accel_consumer_wait_cycles;
    out->pending_dataready = c.pending_dataready;
    out->read_hold_events = c.s_read_hold_events;
    out->read_hold_cycles = c.s_read_hold_cycles;
    return out;
}

uint32_t cdrom_debug_copy_last_sector(uint32_t position, uint32_t length, uint8_t* buffer,
                                      CdromLastSectorInfo* info) {
    const CdromState& c = g_cd;
    // Filled before the checks below, so the details arrive even when no bytes are copied. The
    // size given here is the stored one, without the clamp applied to the copy.
    if (info) {
        *info = CdromLastSectorInfo{fifo_has_data() ? 1u : 0u, uint32_t(c.s_data_fifo.pos),
                                    uint32_t(c.s_data_fifo.size), uint32_t(c.last_sector_lba),
                                    uint32_t(c.last_sector_size), uint32_t(c.last_sector_frame),
                                    c.last_sector_mode, c.last_sector_have_raw};
    }
    const uint32_t size = uint32_t(std::clamp<int32_t>(c.last_sector_size, 0, kCdSectorBytes));
    // Refusing a position at or past the end keeps the next subtraction from wrapping. With 2048
    // bytes held, position 2000 and length 100 copy 48 bytes.
    if (!buffer || size == 0 || position >= size) return 0;
    const uint32_t n = std::min(length, size - position);
    std::memcpy(buffer, c.last_sector_buffer + position, n);
    return n;
}

}  // extern "C"
