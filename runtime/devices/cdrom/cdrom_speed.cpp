// CD-ROM speed control and the read-only queries of the host.
#include <algorithm>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"

int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;

namespace {

constexpr uint32_t kLoadGapFrames = 30;

// A negative divisor has no meaning (replay settings text is outside input); it would turn
// every divided delay into the 500-cycle floor, so it is taken as real speed.
int32_t sane_divisor(int divisor) {
    return divisor < 0 ? 1 : divisor;
}

}  // namespace

int32_t divided_delay(int32_t cycles) {
    const int32_t d = g_disc_speed_divisor;
    if (d == 0) {
        // Instant: one slot of an NTSC frame shared by the per-frame budget.
        const int32_t budget = std::max(g_instant_max_per_frame, 1);
        return std::max(kMinDividedDelay, kNtscFrameCycles / budget);
    }
    if (d < 0) return cycles;
    return std::max(kMinDividedDelay, cycles / d);
}

int32_t divided_delay_unless_xa(int32_t cycles) {
    return g_cd.xa_stream_active ? cycles : divided_delay(cycles);
}

extern "C" int cdrom_get_speed(void) {
    return g_disc_speed_divisor;
}

extern "C" void cdrom_set_speed(int divisor) {
    g_disc_speed_divisor = sane_divisor(divisor);
}

extern "C" int cdrom_get_game_speed(void) {
    return g_game_divisor;
}

extern "C" void cdrom_set_game_speed(int divisor) {
    g_game_divisor = sane_divisor(divisor);
}

extern "C" void cdrom_notify_game_started(void) {
    g_disc_speed_divisor = g_game_divisor;
}

extern "C" int cdrom_get_setloc_lba(void) {
    return g_cd.s_setloc_lba;
}

extern "C" int cdrom_get_stream_start_lba(void) {
    return g_cd.s_setloc_lba;
}

extern "C" int cdrom_get_delivered_lba(void) {
    return g_cd.last_sector_lba;
}

extern "C" uint64_t cdrom_get_stream_generation(void) {
    return g_cd.s_stream_generation;
}

extern "C" int cdrom_xa_stream_active(void) {
    return g_cd.xa_stream_active ? 1 : 0;
}

extern "C" int cdrom_fmv_stream_pending(void) {
    if (g_cd.xa_stream_active) return 1;
    return (g_cd.reading && (g_cd.mode_reg & 0x68)) ? 1 : 0;
}

extern "C" int cdrom_load_in_progress(void) {
    if (g_cd.xa_stream_active) return 0;
    if (g_cd.reading) return 1;
    if (g_cd.s_burst_count <= 0) return 0;
    const CdBurstRecord& newest = g_cd.s_bursts[uint32_t(g_cd.s_burst_count - 1) % kCdBurstRing];
    return uint64_t(newest.last_frame) + kLoadGapFrames >= s_frame_count ? 1 : 0;
}

extern "C" int cdrom_data_load_read_now(void) {
    return (g_cd.reading && !(g_cd.mode_reg & kModeXaAdpcm) && !g_cd.xa_stream_active && !g_cd.cdda_playing)
               ? 1
               : 0;
}

extern "C" int cdrom_xa_mode_enabled(void) {
    return (g_cd.mode_reg & kModeXaAdpcm) ? 1 : 0;
}

extern "C" int cdrom_data_read_active(void) {
    return (g_cd.reading && !g_cd.xa_stream_active) ? 1 : 0;
}

extern "C" void cdrom_resync_deadlines_after_restore(void) {
    if (g_cd.reading && g_cd.read_delay > 0) {
        g_cd.s_cd_timing_next_due = cd_now() + uint64_t(g_cd.read_delay);
    } else if (!g_cd.reading) {
        g_cd.s_cd_timing_next_due = 0;
    }
    // A rollback load must not replay a disc change the peers never saw.
    g_cd.s_lid = CdLid{};
    g_cd.s_lid_irq_pending = 0;
}
