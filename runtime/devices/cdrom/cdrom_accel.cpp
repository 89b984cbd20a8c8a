// Load acceleration: the instant-mode budget, warm routes, burst queries, the post-load boost
// and resident reads. None of it changes what the guest reads, only when.
#include "runtime/devices/cdrom/cdrom_accel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/disc/disc_reader.h"

namespace {

constexpr int32_t kMaxInstantRate = 4096;
constexpr int32_t kInvalidRouteRate = 32;
constexpr int32_t kBoostVblanks = 180;
constexpr int32_t kBoostDelayCap = 4096;
// Leaves 255 blocks of headroom below the int32 limit, so a block number still fits after the
// casts and after the 150 sectors added for its disc time.
constexpr uint32_t kMaxResidentBlock = 0x7FFFFF00;
constexpr uint8_t kCmdReadN = 0x06;
// Whole-sector data starts at the sector header: 12 bytes of header and subheader plus 2,048 user
// bytes put the read position at 2,060.
constexpr int32_t kWholeSectorReadPosition = 2060;

// Block 0 and index 0 are valid, so "none" has to be -1 in these three fields; zeroing alone would
// point at real entries.
CdWarmRouteState idle_routes() {
    CdWarmRouteState s{};
    s.armed_lba = -1;
    s.active_index = -1;
    s.last_lba = -1;
    return s;
}

int32_t s_savestate_cd_boost_vblanks = 0;
// Filled by disc_sector_equals and then used by the step that stores or delivers the sector, so
// nothing may refill it between the check and that step.
uint8_t s_resident_raw[kCdRawBytes];

// Null when the index is outside the registered routes. Callers then fall back to a default rate
// or to the plain instant budget.
const CdWarmRoute* active_route() {
    const int32_t i = g_cd_warm.active_index;
    return i >= 0 && i < g_cd_warm.count ? &g_cd_warm.routes[i] : nullptr;
}

void count_mismatch_and_disarm() {
    g_cd_warm.mismatches += 1;
    warm_route_disarm();
}

void arm_routes(int32_t lba) {
    warm_route_disarm();
    g_cd_warm.armed = 1;
    g_cd_warm.armed_lba = lba;
    g_cd_warm.last_lba = lba;
}

// Setloc to the same block again is neither progress nor a mismatch. With entries 100, 200, 300
// and next = 1, block 100 is ignored, 200 moves next to 2 and 300 moves it to 3; after that a
// different block counts as a mismatch and ends the run.
void follow_active_route(int32_t lba) {
    if (lba == g_cd_warm.last_lba) return;
    const CdWarmRoute* route = active_route();
    if (route && g_cd_warm.next < route->count && route->entries[g_cd_warm.next] == lba) {
        g_cd_warm.next += 1;
        g_cd_warm.last_lba = lba;
        return;
    }
    count_mismatch_and_disarm();
}

// Several routes may share an arm block, and the first registered one whose first entry matches
// wins. That entry is used up by this call, so following starts at index 1.
void start_armed_route(int32_t lba) {
    for (int32_t i = 0; i < g_cd_warm.count; ++i) {
        const CdWarmRoute& r = g_cd_warm.routes[i];
        if (r.arm_lba != g_cd_warm.armed_lba || r.entries[0] != lba) continue;
        g_cd_warm.matches += 1;
        g_cd_warm.armed = 0;
        g_cd_warm.armed_lba = -1;
        g_cd_warm.active = 1;
        g_cd_warm.active_index = i;
        g_cd_warm.next = 1;
        g_cd_warm.last_lba = lba;
        return;
    }
    count_mismatch_and_disarm();
}

// ---- Post-load boost -----------------------------------------------------------------

bool post_load_probe() {
    // Read at every use: the probe is switched on and off around single loads.
    const char* v = std::getenv("PSX_POST_LOAD_PROBE");
    return v != nullptr && v[0] == '1';
}

// Shortens waits and does not lengthen them: a command due in 30,000 cycles becomes due in 4,096,
// while one due in 1,000 is left alone. XA streams keep their read delay.
void cap_drive_delays(bool report) {
    const uint64_t now = cd_now();
    const uint64_t cap = now + kBoostDelayCap;
    if (g_cd.pending.active && g_cd.pending.due > cap) {
        if (report) {
            // The 64-bit remainder is limited to the int32 range so that it fits the %d in the
            // message.
            const int32_t left = int32_t(std::min<uint64_t>(g_cd.pending.due - now, 0x7FFFFFFF));
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n",
                         g_cd.pending.cmd, left, kBoostDelayCap);
        }
        g_cd.pending.due = cap;
    }
    if (g_cd.reading && !g_cd.xa_stream_active && g_cd.read_delay > kBoostDelayCap) {
        if (report) {
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cd.read_delay,
                         kBoostDelayCap);
        }
        // The delay and its absolute deadline change together, so both describe the same next
        // sector.
        g_cd.read_delay = kBoostDelayCap;
        g_cd.s_cd_timing_next_due = cap;
    }
    if (g_cd.cdrom_irq_present_due > cap) g_cd.cdrom_irq_present_due = cap;
}

// ---- Resident reads ------------------------------------------------------------------

// A plain double-speed ReadN: no XA, report, auto-pause or filter; whole-sector mode allowed.
bool plain_double_speed_readn() {
    // With the whole-sector bit masked out, the mode must equal the double-speed bit exactly, so
    // one further mode bit is enough to refuse.
    return g_cd.reading && g_cd.read_cmd == kCmdReadN &&
           (g_cd.mode_reg & ~kModeWholeSector) == kModeDoubleSpeed && !g_cd.xa_stream_active &&
           !g_cd.cdda_playing;
}

// Nothing the guest has yet to see or answer: no interrupt, response, command or DMA.
bool drive_quiet() {
    return g_cd.irq_flag == 0 && !g_cd.pending_dataready && g_cd.pending_present_due == 0 &&
           !g_cd.setloc_pending && !g_cd.pending.active && !g_cd.queued_cmd.active && g_cd.param_count == 0 &&
           g_cd.response_read >= g_cd.response_count && !dma_cdrom_transfer_active();
}

// Mode 2 Form 1 data whose two subheader copies agree and whose user bytes equal `data`.
bool disc_sector_equals(uint32_t block, const uint8_t* data) {
    const uint8_t* raw = s_resident_raw;
    if (!iso_read_raw_sector(g_cd.iso_handle, block, s_resident_raw, kCdRawBytes)) return false;
    // Of the submode byte, the data bit must be set and the video, audio, Form 2 and real-time
    // bits clear; end-of-record, trigger and end-of-file are ignored. 0x89 & 0x6E gives 0x08 and
    // passes, 0x64 & 0x6E gives 0x64 and fails.
    return raw[15] == 2 && std::memcmp(raw + 16, raw + 20, 4) == 0 && (raw[18] & 0x6E) == 0x08 &&
           std::memcmp(raw + 24, data, kCdUserBytes) == 0;
}

// The completion leaves a whole-sector FIFO read up to its user data; a feed of the very next
// block may follow it without the guest draining the rest.
bool data_fifo_allows_feed(uint32_t block) {
    if (!data_fifo_unread()) return true;
    const CdSectorBuffer& f = g_cd.s_data_fifo;
    // If the last sector was 99 and was read up to byte 2,060, block 100 may follow; another block
    // has to wait until the FIFO is empty.
    return g_cd.mode_reg == 0xA0 && f.size == kCdSectorBytes && f.pos == kWholeSectorReadPosition &&
           g_cd.last_sector_mode == 0xA0 && g_cd.last_sector_have_raw == 1 &&
           int64_t(g_cd.last_sector_lba) == int64_t(block) - 1;
}

// Rebuilds the ring, FIFO and last-sector record for the sector still held in s_resident_raw, as a
// normal read would have left them.
void leave_last_sector_in_ring(uint32_t block, uint32_t count) {
    const uint8_t* raw = s_resident_raw;
    cdrom_flush_sector_buffers();
    const int32_t slot = int32_t(count % kCdRingSlots);
    g_cd.s_ring_read = g_cd.s_ring_write = slot;
    CdSectorBuffer& b = g_cd.s_sector_ring[slot];
    // The whole buffer is copied to last_sector_buffer below, so in user-data mode the bytes after
    // the 2,048 must be zero and not left from an older sector.
    std::memset(b.data, 0, sizeof b.data);
    if (g_cd.mode_reg & kModeWholeSector) {
        std::memcpy(b.data, raw + 12, kCdSectorBytes);
        b.size = kCdSectorBytes;
        // The bytes after the user data stay unread, which is the position data_fifo_allows_feed
        // accepts. In the other mode the position equals the size, so the FIFO counts as drained.
        b.pos = kWholeSectorReadPosition;
    } else {
        std::memcpy(b.data, raw + 24, kCdUserBytes);
        b.size = kCdUserBytes;
        b.pos = kCdUserBytes;
    }
    g_cd.s_data_fifo = b;
    g_cd.request_reg |= kRequestData;

    // GetlocL answers from these fields, and Setloc measures its seek distance from
    // last_sector_lba.
    std::memcpy(g_cd.last_sector_buffer, b.data, kCdSectorBytes);
    g_cd.last_sector_lba = int32_t(block);
    g_cd.last_sector_size = b.size;
    g_cd.last_sector_frame = s_frame_count;
    g_cd.last_sector_mode = g_cd.mode_reg;
    g_cd.last_sector_raw_mode = raw[15];
    g_cd.last_sector_have_raw = 1;
    g_cd.last_sector_xa_file = raw[16];
    g_cd.last_sector_xa_channel = raw[17];
    g_cd.last_sector_xa_submode = raw[18];
    g_cd.last_sector_xa_coding = raw[19];
    g_cd.read_has_sector = 1;
    const CdSectorHeaderRecord h{raw[15], raw[16], raw[17], raw[18], raw[19], 1, 0, 0};
    record_sector_history(int32_t(block), b.size, g_cd.mode_reg, 1, g_cd.last_sector_buffer, &h);
}

}  // namespace

CdWarmRouteState g_cd_warm = idle_routes();

// ---- Warm routes (the read stream's side) --------------------------------------------

int warm_route_active() {
    return g_cd_warm.active;
}

int32_t warm_route_step_cycles() {
    const CdWarmRoute* route = active_route();
    const int32_t rate = route ? route->rate : kInvalidRouteRate;
    // Registration clamps the rate to at least 1, so the division is defined; a high rate stops at
    // kMinDividedDelay.
    return std::max(kNtscFrameCycles / rate, kMinDividedDelay);
}

uint32_t warm_route_rate() {
    const CdWarmRoute* route = active_route();
    return uint32_t(route ? route->rate : g_instant_max_per_frame);
}

void warm_route_on_setloc(int32_t lba) {
    if (!g_cd_warm.configured || !g_cd_warm.enabled) return;
    // Arm blocks are checked before the current run, so a route entry that is also an arm block
    // starts arming again instead of advancing the route.
    for (int32_t i = 0; i < g_cd_warm.count; ++i) {
        if (g_cd_warm.routes[i].arm_lba == lba) {
            arm_routes(lba);
            return;
        }
    }
    if (g_cd_warm.active) {
        if (active_route()) {
            // An active run whose index names no route tolerates a repeat of its last block and
            // ends on a different one.
            follow_active_route(lba);
        } else if (lba != g_cd_warm.last_lba) {
            count_mismatch_and_disarm();
        }
    } else if (g_cd_warm.armed) {
        start_armed_route(lba);
    }
}

void warm_route_note_sector() {
    if (g_cd_warm.active) g_cd_warm.sectors += 1;
}

void warm_route_note_consumer_wait(uint32_t cycles) {
    g_cd_warm.consumer_waits += 1;
    g_cd_warm.consumer_wait_cycles += cycles;
}

// Drops the registered routes and the counters too, whereas warm_route_disarm keeps both and ends
// just the current run.
void warm_route_clear() {
    g_cd_warm = idle_routes();
}

void warm_route_disarm() {
    g_cd_warm.armed = 0;
    g_cd_warm.armed_lba = -1;
    g_cd_warm.active = 0;
    g_cd_warm.active_index = -1;
    g_cd_warm.next = 0;
    g_cd_warm.last_lba = -1;
}

// ---- Interface -----------------------------------------------------------------------

extern "C" int cdrom_set_instant_rate(int sectors_per_frame) {
    g_instant_max_per_frame = std::clamp(sectors_per_frame, 1, kMaxInstantRate);
    return 1;
}

extern "C" int cdrom_get_instant_rate(void) {
    return g_instant_max_per_frame;
}

extern "C" void cdrom_register_warm_route(int32_t arm_lba, const int32_t* entries, int32_t count,
                                          int32_t rate) {
    if (!entries || count < 1 || count > kWarmRouteEntries || arm_lba < 0 ||
        g_cd_warm.count >= kWarmRouteSlots) {
        return;
    }
    CdWarmRoute& r = g_cd_warm.routes[g_cd_warm.count];
    r = CdWarmRoute{};
    r.arm_lba = arm_lba;
    std::copy(entries, entries + count, r.entries);
    r.count = count;
    r.rate = std::clamp(rate, 1, kMaxInstantRate);
    g_cd_warm.count += 1;
    g_cd_warm.configured = 1;
    // Registering turns routes back on even after they were disabled, and the disarm below drops a
    // run in progress.
    g_cd_warm.enabled = 1;
    warm_route_disarm();
}

extern "C" int cdrom_warm_route_set_enabled(int enabled) {
    g_cd_warm.enabled = enabled ? 1 : 0;
    if (!g_cd_warm.enabled) warm_route_disarm();
    return g_cd_warm.enabled;
}

extern "C" int cdrom_get_bursts(CdromBurstRecord* out, int capacity) {
    if (!out || capacity <= 0 || g_cd.s_burst_count <= 0) return 0;
    const int n = std::min({capacity, int(kCdBurstRing), g_cd.s_burst_count});
    // s_burst_count is a running total, so the newest record sits at (total - 1) modulo the ring
    // size and older ones lie before it.
    for (int i = 0; i < n; ++i) out[i] = g_cd.s_bursts[uint32_t(g_cd.s_burst_count - 1 - i) % kCdBurstRing];
    return n;
}

extern "C" int cdrom_get_burst_total(void) {
    return g_cd.s_burst_count;
}

extern "C" void cdrom_accelerate_after_savestate(void) {
    // The cap is applied at once and again on each VBlank while the count lasts, because commands
    // and reads issued after the load set fresh delays.
    s_savestate_cd_boost_vblanks = kBoostVblanks;
    const bool report = post_load_probe();
    cap_drive_delays(report);
    if (report) {
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks,
                     kBoostDelayCap);
    }
}

extern "C" void cdrom_savestate_boost_vblank(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return;
    cap_drive_delays(false);
    s_savestate_cd_boost_vblanks -= 1;
}

extern "C" int cdrom_savestate_cd_wait_active(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    // A stage that is already due no longer waits on the drive, so it does not count.
    const bool command_waits = g_cd.pending.active && g_cd.pending.due > cd_now();
    return (command_waits || (g_cd.reading && !g_cd.xa_stream_active)) ? 1 : 0;
}

extern "C" int cdrom_savestate_boost_vblanks_remaining(void) {
    return s_savestate_cd_boost_vblanks;
}

// All checks come before the first change to the drive, and copy is the last step that can refuse,
// so an answer of 0 leaves the drive state as it was and the normal read goes on.
extern "C" int cdrom_resident_complete_read(uint32_t first, uint32_t count, const uint8_t* last_data,
                                            int (*copy)(void* context), void* context) {
    if (!last_data || count == 0 || !copy || !cd_disc_ready()) return 0;
    const uint32_t sectors = iso_sector_count(g_cd.iso_handle);
    if (first > kMaxResidentBlock || first >= sectors) return 0;
    // Subtracting from the limits avoids the wrap that first + count could have.
    if (count > kMaxResidentBlock - first || count > sectors - first) return 0;
    if (!plain_double_speed_readn() || !drive_quiet() || data_fifo_unread()) return 0;
    // The Setloc target and the read head must both be at the first block, which means the stream
    // has not moved on yet.
    if (g_cd.s_setloc_lba != int32_t(first) || read_position_lba() != int32_t(first)) return 0;
    const uint32_t last = first + count - 1;
    if (!disc_sector_equals(last, last_data)) return 0;
    if (!copy(context)) return 0;

    // The drive now stands as if the read had run to its end and stopped there.
    stop_read_stream();
    // Clears the read, seek and play bits.
    g_cd.stat_reg &= 0x1F;
    leave_last_sector_in_ring(last, count);
    // For first = 100 and count = 50 the last sector is 149 and the head stops at 150.
    set_read_position_lba(int32_t(first + count));
    g_cd.setloc_pending = 0;
    trace_cdrom('H', first, count, 0);
    return 1;
}

extern "C" int cdrom_resident_feed_sector(uint32_t block, const uint8_t* data) {
    if (!data || !cd_disc_ready()) return 0;
    if (block > kMaxResidentBlock || block >= iso_sector_count(g_cd.iso_handle)) return 0;
    if (!plain_double_speed_readn() || g_cd.xa_data_end_pending || g_cd.cdda_data_end_pending ||
        !drive_quiet()) {
        return 0;
    }
    if (read_position_lba() != int32_t(block) || !data_fifo_allows_feed(block)) return 0;
    if (!disc_sector_equals(block, data)) return 0;
    uint8_t msf[3];
    push_msf(msf, int32_t(block) + 150);
    // The sector's own header must carry its disc time in BCD: block 16 is frame 166, so bytes 12
    // to 14 must read 00 02 16.
    if (std::memcmp(s_resident_raw + 12, msf, 3) != 0) return 0;

    const uint64_t seq = open_timing_record();
    deliver_read_sector_with_raw(s_resident_raw, seq);
    flag_record(seq, kTimingToHost);
    // The next sector is timed from this delivery with a full data period, so the normal stream
    // does not deliver again right behind it.
    g_cd.s_accel_block_accum = 0;
    g_cd.read_delay = data_sector_period();
    g_cd.s_cd_timing_next_due = cd_now() + uint64_t(g_cd.read_delay);
    trace_cdrom('H', block, 1, 0);
    return 1;
}
