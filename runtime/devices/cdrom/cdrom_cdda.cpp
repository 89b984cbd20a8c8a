// CD-DA playback after Play: one raw audio sector per single-speed period into the SPU, with
// report interrupts, mute, and the end of a track or of the disc.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/disc/disc_reader.h"

namespace {

// Audio plays at the single-speed rate whatever the mode's speed bit says.
constexpr int32_t kCddaPeriod = kSingleSpeedPeriod;
// A long stall does not replay its whole backlog: the rest is dropped.
constexpr int32_t kMaxSectorsPerCall = 16;

uint8_t s_raw[kCdRawBytes];
int16_t s_frames[kCddaSectorFrames * 2];

void load_frames(bool read_ok) {
    if (!read_ok) {
        std::memset(s_frames, 0, sizeof s_frames);
        return;
    }
    for (int32_t i = 0; i < kCddaSectorFrames * 2; ++i) {
        s_frames[i] = int16_t(uint16_t(s_raw[2 * i] | s_raw[2 * i + 1] << 8));
    }
}

uint16_t left_peak() {
    int32_t peak = 0;
    for (int32_t i = 0; i < kCddaSectorFrames; ++i) peak = std::max(peak, std::abs(int32_t(s_frames[2 * i])));
    return uint16_t(std::min(peak, 32767));
}

void raise_report(int32_t frame_of_second, uint16_t peak) {
    const int32_t lba = g_cd.cdda_lba;
    const int32_t start = int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, g_cd.cdda_track));
    uint8_t bytes[8];
    bytes[0] = g_cd.stat_reg;
    bytes[1] = to_bcd(g_cd.cdda_track);
    bytes[2] = lba >= start ? 1 : 0;
    if ((frame_of_second / 10) % 2 == 0) {
        push_msf(bytes + 3, lba + 150);
    } else {
        push_msf(bytes + 3, std::abs(lba - start));
        bytes[4] = uint8_t(bytes[4] + 0x80);
    }
    bytes[6] = uint8_t(peak & 0xFF);
    bytes[7] = uint8_t(peak >> 8);
    raise_interrupt(kIntDataReady, bytes, 8);
}

void deliver_data_end() {
    g_cd.cdda_data_end_pending = 0;
    raise_status_interrupt(kIntDataEnd, g_cd.stat_reg);
}

int32_t track_end_lba() {
    const int32_t count = iso_cdda_track_count(g_cd.iso_handle);
    const int32_t t = g_cd.cdda_track;
    if (t >= 1 && t <= count - 1) return int32_t(iso_cdda_track_pregap_lba(g_cd.iso_handle, t + 1));
    return int32_t(iso_cdda_sector_count(g_cd.iso_handle));
}

// At a track end: on into the next audio track, or stop with a data-end interrupt.
void end_of_track() {
    // In 64 bits: a restored track number is not range-checked.
    const int64_t next = int64_t(g_cd.cdda_track) + 1;
    if (!(g_cd.mode_reg & kModeAutoPause) && next <= iso_cdda_track_count(g_cd.iso_handle) &&
        iso_cdda_track_is_audio(g_cd.iso_handle, int32_t(next))) {
        g_cd.cdda_track = int32_t(next);
        return;
    }
    g_cd.stat_reg &= uint8_t(~kStatPlay);
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    if (g_cd.irq_flag == 0) {
        deliver_data_end();
    } else {
        g_cd.cdda_data_end_pending = 1;
    }
}

void play_sector() {
    const int32_t lba = g_cd.cdda_lba;
    const bool ok = g_cd.iso_handle && lba >= 0 &&
                    iso_read_cdda_sector(g_cd.iso_handle, uint32_t(lba), s_raw, kCdRawBytes) != 0;
    load_frames(ok);
    const int32_t frame_of_second = (lba + 150) % 75;
    if ((g_cd.mode_reg & kModeReport) && frame_of_second % 10 == 0 && g_cd.irq_flag == 0) {
        raise_report(frame_of_second, left_peak());
    }
    if (g_cd.cd_muted) std::memset(s_frames, 0, sizeof s_frames);
    cd_apply_decode_volume(s_frames);
    spu_cd_audio_push(s_frames, kCddaSectorFrames);
    g_cd.cdda_sectors_played += 1;
    trace_cdrom('d', 0, uint32_t(lba), uint8_t(g_cd.cdda_track));
    g_cd.cdda_lba = lba + 1;
}

}  // namespace

void process_cdda_stream(uint32_t cycles) {
    if (g_cd.cdda_playing) {
        int64_t delay = int64_t(g_cd.cdda_delay) - cycles;
        int32_t played = 0;
        while (g_cd.cdda_playing && delay <= 0) {
            if (played == kMaxSectorsPerCall) {
                delay = kCddaPeriod;
                break;
            }
            play_sector();
            ++played;
            delay += kCddaPeriod;
            if (g_cd.cdda_lba >= track_end_lba()) end_of_track();
        }
        if (g_cd.cdda_playing) g_cd.cdda_delay = int32_t(std::min<int64_t>(delay, 0x7FFFFFFF));
    }
    if (g_cd.cdda_data_end_pending && g_cd.irq_flag == 0) deliver_data_end();
}
