// CD-ROM data read stream: implicit seeks, sector periods, sector delivery into the ring
// and the data FIFO, deferred data-ready interrupts and DMA channel 3.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/plat_env.h"
#include "platform/plat_time.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/disc/disc_reader.h"

namespace {

// In sector distance times 1568. 191 sectors give 299,488 and stay a short seek; 192 give 301,056,
// which divided by 15 is 20,070 cycles, so the linear cost takes over almost exactly where the
// flat 20,000 ends.
constexpr int32_t kLinearSeekFloor = 299999;
constexpr int32_t kShortSeekCycles = 20000;
// One second of the 33.8688 MHz CPU clock.
constexpr int64_t kSpinUpCycles = 33868800;
// Thirty seconds of disc at 75 sectors each; from this distance on, a seek costs a further 0.3 s
// (10,160,640 cycles).
constexpr int32_t kLongSeekSectors = 2250;
constexpr int64_t kLongSeekExtra = 10160640;
constexpr int64_t kPausedSeekSingle = 2475904;
constexpr int64_t kPausedSeekDouble = 1237952;
constexpr uint32_t kBurstGapFrames = 30;
// Four header bytes plus eight subheader bytes, so a whole-sector read from a cooked image is 12 +
// 2,048 = 2,060 bytes long.
constexpr int32_t kCookedHeaderBytes = 12;

// Scratch for one sector fetch; the main thread is the only user.
uint8_t s_raw_scratch[kCdRawBytes];
// fetch_sector hands out pointers into both scratch buffers, so its result is valid until the next
// fetch.
uint8_t s_user_scratch[kCdUserBytes];

bool double_speed() {
    return (g_cd.mode_reg & kModeDoubleSpeed) != 0;
}

int32_t sector_period() {
    return double_speed() ? kDoubleSpeedPeriod : kSingleSpeedPeriod;
}

// XA playback has to keep pace with the audio output, so the delay and period helpers test this
// before any speed control.
bool realtime_stream() {
    return g_cd.xa_stream_active || (g_cd.mode_reg & (kModeXaAdpcm | kModeXaFilter));
}

bool slot_unread(const CdSectorBuffer& b) {
    return b.size > 0 && b.pos < b.size;
}

// A set interrupt flag does not count as busy while channel 3 is transferring: the guest is then
// draining data without having acknowledged.
bool consumer_busy() {
    return g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active());
}

// The open sequence is the timing total at the stream's start. If it is still equal here, no read
// step ran: opened at 120 and closed at 120 is a silent read, closed at 121 ends the silent run.
// The -1 test must come first, both to skip a second close and because the value is compared
// unsigned.
void close_stream_accounting() {
    if (g_cd.s_cd_stream_open_seq == -1) return;
    if (uint64_t(g_cd.s_cd_stream_open_seq) == g_cd.s_cd_timing_total) {
        g_cd.s_cd_silent_reads += 1;
        g_cd.s_cd_silent_run += 1;
        g_cd.s_cd_silent_run_max = std::max(g_cd.s_cd_silent_run_max, g_cd.s_cd_silent_run);
    } else {
        g_cd.s_cd_silent_run = 0;
    }
    g_cd.s_cd_stream_open_seq = -1;
}

// Same order of precedence as data_sector_period: real-time streams keep the drive's own timing, a
// warm route replaces the delay outright, and otherwise the speed divisor applies.
int32_t first_sector_delay(int32_t first) {
    if (realtime_stream()) return first;
    if (warm_route_active()) return warm_route_step_cycles();
    return divided_delay(first);
}

// The environment is read on the first call and the answer kept for the life of the process.
bool rb_cd_bisect_enabled() {
    static const bool on = plat_env_flag("PSX_RB_CD_BISECT") != 0;
    return on;
}

bool dma_trace_enabled() {
    static const bool on = plat_env_flag("PSX_CD_DMA_TRACE") != 0;
    return on;
}

void print_read_arm_line() {
    const uint64_t now = cd_now();
    const int32_t present_in = g_cd.cdrom_irq_present_due > now
                                   ? int32_t(std::min<uint64_t>(g_cd.cdrom_irq_present_due - now, 0x7FFFFFFF))
                                   : 0;
    std::fprintf(stderr,
                 "quelvaron: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)now, interrupts_get_cycles_since_vblank(), g_cd.read_delay,
                 g_cd.mode_reg, g_disc_speed_divisor, g_cd.read_cmd, read_position_lba(), g_cd.read_min,
                 g_cd.read_sec, g_cd.read_sect, g_cd.irq_flag, present_in);
    std::fflush(stderr);
}

// ---- Taking one sector ---------------------------------------------------------------

struct FetchedSector {
    const uint8_t* raw;   // null when no raw sector is available
    const uint8_t* user;  // 2,048 user bytes
};

// Always yields 2,048 user bytes: from the caller's raw sector, a raw read, a cooked read, or
// zeros when there is no disc, the address is negative or the reads fail. A raw sector passed in
// is not copied, so it must hold a full 2,352 bytes and outlive the result. The 24 skipped bytes
// are sync (12), header (4) and subheader (8).
FetchedSector fetch_sector(int32_t lba, const uint8_t* raw) {
    if (raw) return {raw, raw + 24};
    std::memset(s_user_scratch, 0, sizeof s_user_scratch);
    PS1::ISOReader* disc = g_cd.iso_handle;
    if (!disc || lba < 0) return {nullptr, s_user_scratch};
    if (iso_read_raw_sector(disc, uint32_t(lba), s_raw_scratch, kCdRawBytes)) {
        // Mode 2 Form 1 placement whatever the header says: the drive does not re-frame.
        return {s_raw_scratch, s_raw_scratch + 24};
    }
    // Cleared again on failure, so nothing a failed read may have left in the scratch reaches the
    // guest.
    if (!iso_read_sector(disc, uint32_t(lba), s_user_scratch, kCdUserBytes)) {
        std::memset(s_user_scratch, 0, sizeof s_user_scratch);
    }
    return {nullptr, s_user_scratch};
}

void fill_slot(CdSectorBuffer& slot, const FetchedSector& s, int32_t min, int32_t sec, int32_t sect) {
    // The whole slot is cleared, not just the part in use, because store_sector copies the full
    // 2,340 bytes into last_sector_buffer whatever the slot's size.
    std::memset(slot.data, 0, sizeof slot.data);
    if (!(g_cd.mode_reg & kModeWholeSector)) {
        std::memcpy(slot.data, s.user, kCdUserBytes);
        slot.size = kCdUserBytes;
    } else if (s.raw) {
        // A whole-sector read starts after the 12 sync bytes: 2,352 - 12 = 2,340.
        std::memcpy(slot.data, s.raw + 12, kCdSectorBytes);
        slot.size = kCdSectorBytes;
    } else {
        // Cooked image: synthesise the header a Mode 2 sector would carry; subheader zeros.
        slot.data[0] = to_bcd(min);
        slot.data[1] = to_bcd(sec);
        slot.data[2] = to_bcd(sect);
        slot.data[3] = 0x02;
        std::memcpy(slot.data + kCookedHeaderBytes, s.user, kCdUserBytes);
        slot.size = kCookedHeaderBytes + kCdUserBytes;
    }
    slot.pos = 0;
}

void note_burst() {
    const uint32_t frame = uint32_t(s_frame_count);
    const uint64_t tick = plat_ticks_ms();
    const bool warm = warm_route_active() != 0;
    CdBurstRecord* newest =
        g_cd.s_burst_count > 0 ? &g_cd.s_bursts[uint32_t(g_cd.s_burst_count - 1) % kCdBurstRing] : nullptr;
    // The sum is taken in 64 bits so a frame number near the 32-bit limit does not wrap. With the
    // last sector in frame 100, one in frame 130 still joins the burst and one in frame 131 opens
    // a new one.
    if (!newest || uint64_t(newest->last_frame) + kBurstGapFrames < frame) {
        newest = &g_cd.s_bursts[uint32_t(g_cd.s_burst_count) % kCdBurstRing];
        *newest = CdBurstRecord{frame, frame, tick, tick, 0, 0, 0};
        g_cd.s_burst_count += 1;
    }
    newest->last_frame = frame;
    newest->last_tick = tick;
    newest->sectors += 1;
    newest->rate = warm ? warm_route_rate() : uint32_t(g_instant_max_per_frame);
    // A divisor of 0 marks a burst paced by a warm route, whose rate stands in the field above.
    newest->divisor = warm ? 0 : uint32_t(g_disc_speed_divisor);
    if (warm) warm_route_note_sector();
}

void store_sector(const FetchedSector& s, int32_t min, int32_t sec, int32_t sect) {
    // s_ring_write names the slot written last, not the next free one, so after a flush the first
    // sector lands in slot 1. The drive does not wait for room: after eight sectors the oldest
    // slot is overwritten, and counted as dropped if it was still unread.
    const int32_t n = (g_cd.s_ring_write + 1) % kCdRingSlots;
    CdSectorBuffer& slot = g_cd.s_sector_ring[n];
    if (slot_unread(slot)) g_cd.s_ring_dropped += 1;
    fill_slot(slot, s, min, sec, sect);
    g_cd.s_ring_write = n;
    std::memcpy(g_cd.last_sector_buffer, slot.data, kCdSectorBytes);
    g_cd.last_sector_size = slot.size;
    if (g_src.s_source_fifo_model) source_fifo_store(slot.data, slot.size);
    note_burst();
}

// What the XA path and the filter make of a sector: data for the guest or not, and
// whether it ends an XA file.
struct SectorDecision {
    bool stored;
    bool data_end;
    bool audio_path;
};

SectorDecision decide(bool played, const CdSectorHeaderRecord& h) {
    const bool filt = (g_cd.mode_reg & kModeXaFilter) != 0;
    const bool match = h.file == g_cd.filter_file && h.channel == g_cd.filter_channel;
    // Submode bits 0x40 (real-time) and 0x04 (audio) must both be set; the end-of-file test below
    // pairs 0x80 with 0x04. Under the filter, submode 0x64 is withheld from the guest without
    // ending the file, while 0xE4 on the selected file and channel does both.
    const bool rtaudio = h.raw_mode == 2 && (h.submode & 0x44) == 0x44;
    const bool eofaudio = (h.submode & 0x84) == 0x84;
    // A real-time audio sector under the filter is never data, played or not.
    const bool audio_path = played || (filt && rtaudio);
    // The reference XA end-of-file and drive models take such sectors as plain ones.
    const bool eof_models = g_src.s_source_xa_eof_model || g_src.s_nymashock_drive;
    // With the filter on, another channel's end-of-file must not end the stream being played. With
    // it off, the end of any audio file counts.
    const bool data_end = eofaudio && !(filt && !match) && !eof_models;
    return {!audio_path, data_end, audio_path};
}

void note_last_sector(int32_t lba, bool have_raw, const CdSectorHeaderRecord& h) {
    g_cd.last_sector_lba = lba;
    // An auto-pause end of file has already stopped the stream by this point; the test keeps the
    // cleared read_has_sector from being set again.
    if (g_cd.reading) g_cd.read_has_sector = 1;
    g_cd.last_sector_frame = s_frame_count;
    g_cd.last_sector_have_raw = have_raw ? 1 : 0;
    g_cd.last_sector_xa_file = h.file;
    g_cd.last_sector_xa_channel = h.channel;
    g_cd.last_sector_xa_submode = h.submode;
    g_cd.last_sector_xa_coding = h.coding;
    g_cd.last_sector_mode = g_cd.mode_reg;
    g_cd.last_sector_raw_mode = h.raw_mode;
}

// ---- Read step -----------------------------------------------------------------------

// The general hold-back of an accelerated drive: a guest that has not taken the last
// sector is given up to one real period before the drive runs on.
bool accelerated_consumer_hold(uint32_t cycles) {
    // Mask 0x68 is XA-ADPCM, XA filter and whole-sector mode together, so whole-sector reads are
    // not held back here either.
    if (g_cd.xa_stream_active || (g_cd.mode_reg & 0x68) || g_disc_speed_divisor == 1 || !consumer_busy()) {
        return false;
    }
    // The allowance is per sector: held cycles add up until they reach one undivided period
    // (225,792 at double speed), after which the countdown runs even if the guest is still busy.
    // rearm_read_delay clears the sum for the next sector.
    if (g_cd.s_accel_block_accum >= sector_period()) return false;
    g_cd.s_accel_consumer_waits += 1;
    g_cd.s_accel_consumer_wait_cycles += cycles;
    g_cd.s_accel_block_accum =
        int32_t(std::min<int64_t>(int64_t(g_cd.s_accel_block_accum) + cycles, 0x7FFFFFFF));
    return true;
}

// Both callers run this between set_interrupt and fire_cdrom_irq, so the sequence number is in
// place when the interrupt fires.
void mark_int1_set(uint64_t seq) {
    if (CdTimingRecord* r = timing_record(seq)) {
        r->flags |= kTimingIrqSet;
        r->int1_set = cd_now();
    }
    g_cd.s_cd_timing_irq_seq = seq;
}

// The position advances whether or not the sector was data; otherwise the stream would read the
// same audio sector forever.
bool take_sector_at_read_position() {
    const bool stored = read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr);
    advance_read_position();
    return stored;
}

// Flag set and a DMA running: the guest drains the FIFO without an interrupt.
void hand_on_silently(uint64_t seq) {
    if (!take_sector_at_read_position()) return;
    g_cd.s_ring_read = g_cd.s_ring_write;
    // A FIFO still being drained is left alone. The new sector waits in its slot, and
    // cdrom_dma_ready loads it once the FIFO runs dry.
    if ((g_cd.request_reg & kRequestData) && !data_fifo_unread()) load_data_fifo_from_slot(g_cd.s_ring_read);
    flag_record(seq, kTimingToHost | kTimingIntoDma);
}

void defer_dataready(uint64_t seq) {
    if (!take_sector_at_read_position()) return;
    flag_record(seq, kTimingToHost | kTimingDeferred);
    // One deferred interrupt can wait at a time, so a newer sector replaces the older one. The
    // older record has to be marked lost before its sequence number is overwritten below.
    if (g_cd.pending_dataready) {
        g_cd.s_int1_lost += 1;
        trace_cdrom('P', 0, uint32_t(g_cd.last_sector_lba), 0);
        flag_record(g_cd.s_cd_timing_pending_seq, kTimingLost);
    }
    g_cd.pending_dataready = 1;
    g_cd.s_int1_pended += 1;
    // The status byte is kept as it is now, and the INT1 presented later reports this value. The
    // interrupt stays put until pending_present_due is set, which does not happen here.
    g_cd.pending_dataready_stat = g_cd.stat_reg;
    g_cd.s_cd_timing_pending_seq = seq;
    g_cd.pending_dataready_slot = g_cd.s_ring_write;
}

void rearm_read_delay() {
    g_cd.s_accel_block_accum = 0;
    const int32_t step = data_sector_period();
    // The delay is zero or negative on entry, and the overshoot is carried over so the average
    // rate holds: -300 with a period of 225,792 gives 225,492. If the step overran by a whole
    // period or more, the debt is dropped and a full period starts, so no run of back-to-back
    // sectors follows.
    const int64_t next = int64_t(g_cd.read_delay) + step;
    g_cd.read_delay = int32_t(std::min<int64_t>(next, 0x7FFFFFFF));
    if (g_cd.read_delay <= 0) g_cd.read_delay = step;
    g_cd.s_cd_timing_next_due = cd_now() + uint64_t(g_cd.read_delay);
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------

void drop_deferred_dataready() {
    g_cd.pending_dataready = 0;
    g_cd.pending_dataready_stat = 0;
    g_cd.pending_present_due = 0;
    // Zero is a real sequence number, so "none" needs its own value.
    g_cd.s_cd_timing_pending_seq = kNoTimingSeq;
}

// Must run before the sector is taken and before the delay is rearmed, since it records the
// current read position and the due time of this step. Counting the step first also keeps a stream
// that stops itself on this sector from being booked as silent.
uint64_t open_timing_record() {
    const uint64_t seq = g_cd.s_cd_timing_total++;
    CdTimingRecord& r = g_cd.s_cd_timing[seq % kCdTimingRing];
    const uint64_t now = cd_now();
    r = CdTimingRecord{};
    r.seq = seq;
    r.due = g_cd.s_cd_timing_next_due ? g_cd.s_cd_timing_next_due : now;
    r.step = now;
    r.frame = uint32_t(s_frame_count);
    r.lba = read_position_lba();
    return seq;
}

void flag_record(uint64_t seq, uint8_t flags) {
    if (CdTimingRecord* r = timing_record(seq)) r->flags |= flags;
}

int32_t data_sector_period() {
    const int32_t w = sector_period();
    // Real-time streams ignore the speed controls.
    if (realtime_stream()) return w;
    if (warm_route_active()) return warm_route_step_cycles();
    return divided_delay(w);
}

// ---- Position helpers ----------------------------------------------------------------

int32_t read_position_lba() {
    // In 64 bits: a restored position is not range-checked, and its block address must not overflow.
    return int32_t(int64_t(g_cd.read_min) * 4500 + int64_t(g_cd.read_sec) * 75 + g_cd.read_sect - 150);
}

// The 150 added is the two-second lead before block 0, so block 16 becomes 00:02:16. Anything
// below -150 is clamped to 00:00:00.
void set_read_position_lba(int32_t lba) {
    const int32_t a = std::max(lba + 150, 0);
    g_cd.read_min = a / 4500;
    g_cd.read_sec = (a / 75) % 60;
    g_cd.read_sect = a % 75;
}

void advance_read_position() {
    if (++g_cd.read_sect < 75) return;
    g_cd.read_sect = 0;
    if (++g_cd.read_sec < 60) return;
    g_cd.read_sec = 0;
    g_cd.read_min += 1;
}

// Null for a number not yet issued or already overwritten. With 5,000 records opened, the oldest
// still reachable is 904. The last comparison also rejects a ring entry that does not hold the
// requested record.
CdTimingRecord* timing_record(uint64_t seq) {
    if (seq == kNoTimingSeq || seq >= g_cd.s_cd_timing_total ||
        g_cd.s_cd_timing_total > seq + kCdTimingRing) {
        return nullptr;
    }
    CdTimingRecord& r = g_cd.s_cd_timing[seq % kCdTimingRing];
    return r.seq == seq ? &r : nullptr;
}

void reset_last_sector() {
    std::memset(g_cd.last_sector_buffer, 0, sizeof g_cd.last_sector_buffer);
    g_cd.last_sector_lba = -1;
    g_cd.last_sector_size = 0;
    g_cd.last_sector_frame = 0;
    g_cd.last_sector_mode = 0;
    g_cd.last_sector_have_raw = kHaveRawUnknown;
    g_cd.last_sector_raw_mode = 0;
    g_cd.last_sector_xa_file = g_cd.last_sector_xa_channel = 0;
    g_cd.last_sector_xa_submode = g_cd.last_sector_xa_coding = 0;
}

// ---- Sector buffers ------------------------------------------------------------------

bool data_fifo_unread() {
    return slot_unread(g_cd.s_data_fifo);
}

// An empty slot leaves the FIFO as it was. The slot is marked read but keeps its size and bytes,
// which is what lets write_request_register load it a second time.
void load_data_fifo_from_slot(int32_t slot) {
    CdSectorBuffer& src = g_cd.s_sector_ring[slot];
    if (src.size <= 0) return;
    std::memcpy(&g_cd.s_data_fifo, &src, sizeof src);
    g_cd.s_data_fifo.pos = 0;
    src.pos = src.size;
}

void cdrom_flush_sector_buffers() {
    std::memset(&g_cd.s_data_fifo, 0, sizeof g_cd.s_data_fifo);
    // The guest must set the request bit again before new sectors reach the FIFO.
    g_cd.request_reg &= uint8_t(~kRequestData);
    for (CdSectorBuffer& slot : g_cd.s_sector_ring) {
        slot.size = 0;
        slot.pos = 0;
    }
    g_cd.s_ring_read = g_cd.s_ring_write = 0;
    g_src.s_source_sector_unloaded = 0;
}

void write_request_register(uint8_t value) {
    g_cd.request_reg = value;
    if (g_src.s_source_fifo_model) {
        source_fifo_request(value);
        return;
    }
    // Clearing the bit discards what is left in the FIFO. Setting it again reloads the slot from
    // its first byte, so a half-read sector starts over; setting it while unread data remains
    // changes nothing.
    if (!(value & kRequestData)) {
        g_cd.s_data_fifo.size = 0;
        g_cd.s_data_fifo.pos = 0;
        return;
    }
    // A slot already read is handed out again, so a guest can fetch the last announced
    // sector once more by setting the bit again.
    if (!data_fifo_unread()) load_data_fifo_from_slot(g_cd.s_ring_read);
}

// ---- Streams -------------------------------------------------------------------------

void stop_read_stream() {
    // Status bits, ring and FIFO are left untouched, so data already delivered can still be read
    // after the stream stops.
    close_stream_accounting();
    g_cd.reading = 0;
    g_cd.read_has_sector = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.s_cd_timing_next_due = 0;
    drop_deferred_dataready();
}

uint32_t implicit_read_seek_cycles() {
    if (!g_cd.setloc_pending) return 0;
    const int64_t target = g_cd.s_setloc_lba;
    const bool motor_on = (g_cd.stat_reg & kStatMotor) != 0;
    // With the motor on, the distance runs from the read position, taken as block 0 if it lies in
    // the lead before it; with the motor off, from block 0. Going from 1000 to 2500 is 1,500
    // sectors, or 1,500 * 1568 / 15 = 156,800 cycles before the speed divisor.
    const int64_t e =
        motor_on ? std::llabs(target - std::max<int64_t>(read_position_lba(), 0)) : std::llabs(target);
    const bool linear = e * 1568 > kLinearSeekFloor;
    int64_t base;
    if (motor_on) {
        base = linear ? e * 1568 / 15 : kShortSeekCycles;
    } else {
        base = linear ? e * 1568 / 15 + kSpinUpCycles : kSpinUpCycles + kShortSeekCycles;
    }
    // The surcharges exclude each other: a long seek does not also pay for resuming from pause.
    if (e >= kLongSeekSectors) {
        base += kLongSeekExtra;
    } else if (g_cd.s_source_seek_paused) {
        base += double_speed() ? kPausedSeekDouble : kPausedSeekSingle;
    }
    const int32_t clamped = int32_t(std::min<int64_t>(base, 0x7FFFFFFF));
    return uint32_t(divided_delay_unless_xa(clamped));
}

void start_read_stream(uint8_t cmd) {
    if (source_any_seek_model()) {
        source_start_read_stream(cmd);
        return;
    }
    // Has to be worked out before open_read_stream, which clears both setloc_pending and the
    // paused flag this depends on. The first sector is then given two sector periods at either
    // speed.
    const uint32_t seek = implicit_read_seek_cycles();
    open_read_stream(cmd, seek, double_speed() ? kSingleSpeedPeriod : 2 * kSingleSpeedPeriod);
}

void open_read_stream(uint8_t cmd, uint32_t seek, int32_t first) {
    g_cd.last_sector_have_raw = kHaveRawUnknown;
    // The previous stream is booked before its opening sequence is replaced below.
    close_stream_accounting();
    g_cd.s_cd_stream_starts += 1;
    g_cd.s_cd_stream_open_seq = int64_t(g_cd.s_cd_timing_total);
    g_cd.read_has_sector = 0;
    stop_cdda();
    g_cd.stat_reg &= uint8_t(~kStatPlay);
    // Drops sectors of the previous stream, which the guest could otherwise take for data from the
    // new position.
    cdrom_flush_sector_buffers();
    drop_deferred_dataready();
    if (g_cd.mode_reg & kModeXaAdpcm) {
        xa_stream_reset();
        spu_cd_audio_reset();
    }
    if (g_cd.setloc_pending) {
        g_cd.read_min = g_cd.seek_min;
        g_cd.read_sec = g_cd.seek_sec;
        g_cd.read_sect = g_cd.seek_sect;
        g_cd.setloc_pending = 0;
    }
    source_read_stream_opening();
    g_cd.read_cmd = cmd;
    g_cd.read_delay = int32_t(std::min<int64_t>(int64_t(first_sector_delay(first)) + seek, 0x7FFFFFFF));
    g_cd.s_cd_probe_read_start_count += 1;
    g_cd.s_cd_probe_read_start_cycles += uint64_t(g_cd.read_delay);
    g_cd.s_cd_timing_stream_starts += 1;
    g_cd.s_cd_timing_next_due = cd_now() + uint64_t(g_cd.read_delay);
    g_cd.s_source_seek_paused = 0;
    g_cd.reading = 1;
    // Mask 0x1F removes the read, seek and play bits. After a real seek the guest sees the seek
    // bit until the first read step swaps it for the read bit.
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x1F) | kStatMotor | (seek ? kStatSeek : kStatRead));
    event_ring_record_aux(9, 0x12, g_cd.read_delay);
    if (rb_cd_bisect_enabled()) print_read_arm_line();
}

bool read_sector_at_with_raw(int32_t min, int32_t sec, int32_t sect, const uint8_t* raw) {
    const int32_t lba = int32_t(int64_t(sect) + int64_t(min) * 4500 + int64_t(sec) * 75 - 150);
    const FetchedSector s = fetch_sector(lba, raw);
    CdSectorHeaderRecord h{};
    if (s.raw) {
        h.raw_mode = s.raw[15];
        // Other modes carry no subheader. Their fields stay zero, so the audio and end-of-file
        // tests in decide fail for them.
        if (h.raw_mode == 2) {
            h.file = s.raw[16];
            h.channel = s.raw[17];
            h.submode = s.raw[18];
            h.coding = s.raw[19];
        }
    }
    const uint8_t header5[5] = {h.raw_mode, h.file, h.channel, h.submode, h.coding};
    const bool played = s.raw && maybe_deliver_xa_audio(s.raw, lba, header5) != 0;
    const SectorDecision d = decide(played, h);
    if (d.data_end) {
        g_cd.xa_data_end_pending = 1;
        // Stopping here, in the middle of a read step, clears reading, which read_stream_step
        // checks before it rearms the delay.
        if (g_cd.mode_reg & kModeAutoPause) stop_read_stream();
    }
    if (d.stored) {
        store_sector(s, min, sec, sect);
    } else {
        // A withheld sector is kept for the last-sector record alone; ring and FIFO do not change.
        std::memset(g_cd.last_sector_buffer, 0, sizeof g_cd.last_sector_buffer);
        std::memcpy(g_cd.last_sector_buffer, s.user, kCdUserBytes);
        g_cd.last_sector_size = kCdUserBytes;
    }
    note_last_sector(lba, s.raw != nullptr, h);
    h.stored_as_data = d.stored ? 1 : 0;
    h.taken_as_xa = played ? 1 : 0;
    h.realtime_xa = (h.raw_mode == 2 && (h.submode & 0x44) == 0x44) ? 1 : 0;
    record_sector_history(lba, g_cd.last_sector_size, g_cd.mode_reg, s.raw ? 1 : 0, g_cd.last_sector_buffer,
                          &h);
    trace_cdrom('S', 0, uint32_t(lba), 0);
    if (!d.stored) {
        trace_cdrom('s', 0,
                    uint32_t(h.file) << 24 | uint32_t(h.channel) << 16 | uint32_t(h.submode) << 8 | h.coding,
                    0);
    }
    return d.stored;
}

// Answers 1 when an interrupt was raised, INT1 or INT4, and 0 when the sector was absorbed as
// audio. Call it with the interrupt flag clear, as read_stream_step does; the other cases have
// their own paths.
int deliver_read_sector_with_raw(const uint8_t* raw, uint64_t seq) {
    const bool stored = read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, raw);
    advance_read_position();
    if (g_cd.xa_data_end_pending) {
        // The end of an XA file answers INT4 in place of the sector's INT1.
        g_cd.xa_data_end_pending = 0;
        raise_status_interrupt(kIntDataEnd, g_cd.stat_reg);
        return 1;
    }
    if (!stored) return 0;
    g_cd.s_ring_read = g_cd.s_ring_write;
    if ((g_cd.request_reg & kRequestData) && !data_fifo_unread()) load_data_fifo_from_slot(g_cd.s_ring_read);
    set_interrupt(kIntDataReady, &g_cd.stat_reg, 1);
    mark_int1_set(seq);
    fire_cdrom_irq();
    g_cd.s_dataready_fires += 1;
    return 1;
}

void read_stream_step(uint32_t cycles) {
    if (!g_cd.reading) return;
    bool held = false;
    // This wait has no limit, unlike the accelerated hold, which gives up after one period. While
    // either holds, the countdown stands still.
    if (warm_route_active() && consumer_busy()) {
        warm_route_note_consumer_wait(cycles);
        held = true;
    } else {
        held = accelerated_consumer_hold(cycles);
    }
    if (held) {
        g_cd.s_read_hold_events += 1;
        g_cd.s_read_hold_cycles += cycles;
        return;
    }
    if (cycles > 0)
        g_cd.read_delay = int32_t(std::max<int64_t>(int64_t(g_cd.read_delay) - cycles, INT32_MIN));
    if (g_cd.read_delay > 0) return;

    // Mask 0x9F clears read and seek, so the first sector ends the seek phase in the status.
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x9F) | kStatRead);
    g_cd.s_source_seek_paused = 0;
    const uint64_t seq = open_timing_record();
    // With the flag clear the sector gets its INT1 at once; with the flag set and a DMA running it
    // is handed on without one; otherwise its INT1 is deferred. One call takes at most one sector,
    // however many cycles it covers.
    if (g_cd.irq_flag == 0) {
        if (data_fifo_unread()) trace_cdrom('O', 0, uint32_t(g_cd.s_data_fifo.pos), 0);
        if (deliver_read_sector_with_raw(nullptr, seq)) flag_record(seq, kTimingToHost);
    } else if (dma_cdrom_transfer_active()) {
        hand_on_silently(seq);
    } else {
        defer_dataready(seq);
    }
    // An auto-pause end of file stopped the stream; it must stay stopped.
    if (g_cd.reading) rearm_read_delay();
}

void present_deferred_dataready() {
    if (!g_cd.pending_present_due || cd_now() < g_cd.pending_present_due) return;
    // The due time is used up even if the flag turns out to be still set. The sector then stays
    // pending until a new due time is given.
    g_cd.pending_present_due = 0;
    if (!g_cd.pending_dataready || g_cd.irq_flag != 0) return;
    g_cd.pending_dataready = 0;
    // Reading jumps straight to the announced slot, past older ones whose interrupts were lost.
    // The slot is loaded below only if a DMA has not already emptied it.
    g_cd.s_ring_read = g_cd.pending_dataready_slot;
    if ((g_cd.request_reg & kRequestData) && !data_fifo_unread() &&
        slot_unread(g_cd.s_sector_ring[g_cd.s_ring_read])) {
        load_data_fifo_from_slot(g_cd.s_ring_read);
    }
    set_interrupt(kIntDataReady, &g_cd.pending_dataready_stat, 1);
    mark_int1_set(g_cd.s_cd_timing_pending_seq);
    g_cd.s_cd_timing_pending_seq = kNoTimingSeq;
    fire_cdrom_irq();
    g_cd.s_dataready_fires += 1;
}

// ---- DMA channel 3 -------------------------------------------------------------------

extern "C" int cdrom_dma_ready(void) {
    if (g_src.s_source_fifo_model) return source_fifo_unread() ? 1 : 0;
    if (!(g_cd.request_reg & kRequestData)) return 0;
    CdSectorBuffer& fifo = g_cd.s_data_fifo;
    // Lets one transfer run across sectors: when the FIFO empties in mid-DMA, the current slot is
    // loaded if unread. If that slot is spent while newer ones exist, the stall is counted.
    if (dma_cdrom_transfer_active() && !data_fifo_unread()) {
        if (slot_unread(g_cd.s_sector_ring[g_cd.s_ring_read])) {
            load_data_fifo_from_slot(g_cd.s_ring_read);
        } else if (g_cd.s_ring_read != g_cd.s_ring_write) {
            g_cd.s_ring_starved += 1;
        }
    }
    // A remainder of one to three bytes does not count as ready; cdrom_dma_read_padded can still
    // fetch it.
    return fifo.size - fifo.pos >= 4 ? 1 : 0;
}

extern "C" uint32_t cdrom_dma_read(void) {
    if (g_src.s_source_fifo_model) return source_fifo_word();
    CdSectorBuffer& fifo = g_cd.s_data_fifo;
    // Zero is also a valid data word, so a caller that must tell the two apart has to ask
    // cdrom_dma_ready first.
    if (!(g_cd.request_reg & kRequestData) || fifo.size - fifo.pos < 4) return 0;
    const uint8_t* p = fifo.data + fifo.pos;
    const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    fifo.pos += 4;
    if (dma_trace_enabled()) trace_cdrom('D', 0, word, 4);
    return word;
}

extern "C" uint32_t cdrom_dma_read_padded(void) {
    if (g_src.s_source_fifo_model) return source_fifo_word();
    CdSectorBuffer& fifo = g_cd.s_data_fifo;
    const int32_t left = fifo.size - fifo.pos;
    if (!(g_cd.request_reg & kRequestData) || left <= 0) return 0;
    if (left >= 4) return cdrom_dma_read();
    uint32_t word = 0;
    // The last bytes fill the word from the low end and the rest stays zero: 11 22 33 (hex) gives
    // 0x00332211.
    for (int32_t i = 0; i < left; ++i) word |= uint32_t(fifo.data[fifo.pos + i]) << (8 * i);
    fifo.pos = fifo.size;
    if (dma_trace_enabled()) trace_cdrom('D', 0, word, 4);
    return word;
}

extern "C" int cdrom_dma_sector_word_count(void) {
    // Counts the whole sector, not what is left of it: 2,060 bytes are 515 words even when partly
    // read. With an empty FIFO the current mode decides, 2,340 / 4 = 585 or 2,048 / 4 = 512.
    if (g_cd.s_data_fifo.size > 0) return (g_cd.s_data_fifo.size + 3) / 4;
    return (g_cd.mode_reg & kModeWholeSector) ? 585 : 512;
}
