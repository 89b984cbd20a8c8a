// Reference CD-DA playback: sectors go through a two-sector delay line, positions come from
// the subchannel, and reports and the data end wait in the model's pending response.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/disc/disc_reader.h"

namespace {

// Upper bound on steps in one source_cdda_stream call; going past it ends the process.
constexpr int32_t kMaxStepsPerCall = 64;
constexpr int32_t kLookBack = 16;
constexpr uint8_t kLeadOut = 0xAA;

uint8_t s_raw[kCdRawBytes];
int16_t s_frames[kCddaSectorFrames * 2];

// Treats each nibble as a decimal digit, so 0x25 gives 25. The lead-out value 0xAA becomes 110,
// which differs from any real track number.
int32_t bcd(uint8_t v) {
    return (v >> 4) * 10 + (v & 0x0F);
}

// False for a negative sector, a failed read, an invalid entry, or a Q entry whose mode nibble is
// not 1, since only mode 1 carries the position. On false the caller must not use `q`.
bool read_q(int32_t lba, uint8_t* q) {
    int32_t valid = 0;
    if (lba < 0 || !iso_read_cdda_subq(g_cd.iso_handle, uint32_t(lba), q, 12, &valid) || !valid) return false;
    return (q[0] & 0x0F) == 1;
}

void keep_position(const uint8_t* q) {
    std::memcpy(g_cd.last_valid_subq, q, 12);
    g_cd.last_valid_subq_available = 1;
    std::memcpy(g_src.source_cdda.position, q, 10);
    g_src.source_cdda.position_valid = 1;
}

// Clears the start flag so that later steps go to play_step. It searches 1 to 16 sectors back for
// the nearest usable position, then pushes the first real sector read one period later. cdda_lba
// is not advanced here.
void first_step() {
    g_src.source_cdda.play_active = 0;
    uint8_t q[12];
    for (int32_t back = 1; back <= kLookBack; ++back) {
        if (read_q(g_cd.cdda_lba - back, q)) {
            keep_position(q);
            break;
        }
    }
    g_cd.stat_reg = uint8_t((g_cd.stat_reg | kStatPlay) & ~kStatSeek);
    g_cd.cdda_delay += kSingleSpeedPeriod;
}

// Ends playback with a one-byte data-end response that replaces any report still waiting. Emptying
// the delay line drops the sectors not yet output, and clearing cdda_playing ends the loop in
// source_cdda_stream.
void stop_playing(uint8_t stat) {
    SourceCdda& c = g_src.source_cdda;
    g_cd.cdda_playing = 0;
    g_cd.cdda_delay = 0;
    c.report[0] = stat;
    c.report_count = 1;
    c.report_type = kIntDataEnd;
    c.fill = 0;
    c.slot = 0;
    g_cd.s_source_seek_paused = 1;
    source_cdda_present();
}

// Peak of one channel with the channel number in bit 15.
uint16_t channel_peak(int32_t channel) {
    int32_t peak = 0;
    for (int32_t i = 0; i < kCddaSectorFrames; ++i) {
        const int16_t v = int16_t(uint16_t(s_raw[4 * i + 2 * channel] | s_raw[4 * i + 2 * channel + 1] << 8));
        peak = std::max(peak, std::abs(int32_t(v)));
    }
    // The absolute value of -32768 is 32768, so it is capped to keep bit 15 free. A peak of 0x1234
    // on channel 1 gives 0x9234.
    return uint16_t(std::min(peak, 32767) | (channel << 15));
}

void queue_report(const uint8_t* q) {
    SourceCdda& c = g_src.source_cdda;
    const uint32_t tens = q[9] >> 4;
    // The tens digit of the absolute frame changes once per ten sectors, which limits the reports
    // to that rate.
    if (tens == c.last_tens) return;
    c.last_tens = tens;
    c.report[0] = g_cd.stat_reg;
    c.report[1] = q[1];
    c.report[2] = q[2];
    // Odd tens carry the track-relative time, marked by 0x80 in the seconds; even tens carry the
    // absolute time. Absolute frame 0x34 has tens 3, so relative seconds 0x12 are sent as 0x92.
    if (tens & 1) {
        c.report[3] = q[3];
        c.report[4] = uint8_t(q[4] + 0x80);
        c.report[5] = q[5];
    } else {
        c.report[3] = q[7];
        c.report[4] = q[8];
        c.report[5] = q[9];
    }
    const uint16_t peak = channel_peak(q[8] & 1);
    c.report[6] = uint8_t(peak);
    c.report[7] = uint8_t(peak >> 8);
    c.report_count = 8;
    c.report_type = kIntDataReady;
}

void output(const uint8_t* sector, bool data_track) {
    if (data_track) return;
    for (int32_t i = 0; i < kCddaSectorFrames * 2; ++i)
        s_frames[i] = int16_t(uint16_t(sector[2 * i] | sector[2 * i + 1] << 8));
    // Muted sectors are still pushed, as silence, so the audio stream and the sector count keep
    // advancing.
    if (g_cd.cd_muted) std::memset(s_frames, 0, sizeof s_frames);
    cd_apply_decode_volume(s_frames);
    spu_cd_audio_push(s_frames, kCddaSectorFrames);
    g_cd.cdda_sectors_played += 1;
}

void shift_delay_line(bool data_track) {
    SourceCdda& c = g_src.source_cdda;
    // The first two sectors only fill the line. From then on the oldest is output and overwritten,
    // and `slot` flips to the next oldest, so sound lags the read position by two sectors.
    if (c.fill < 2) {
        std::memcpy(c.delay_line[(c.slot + c.fill) & 1], s_raw, kCdRawBytes);
        c.fill += 1;
    } else {
        output(c.delay_line[c.slot], data_track);
        std::memcpy(c.delay_line[c.slot], s_raw, kCdRawBytes);
        c.slot ^= 1;
    }
    c.sector_counter += 1;
}

void play_step() {
    SourceCdda& c = g_src.source_cdda;
    const int32_t lba = g_cd.cdda_lba;
    if (lba < 0 || !iso_read_cdda_sector(g_cd.iso_handle, uint32_t(lba), s_raw, kCdRawBytes))
        source_refuse("[CDROM] Source CDDA sector read failed\n");
    uint8_t q[12];
    const bool own = read_q(lba, q);
    if (own) {
        keep_position(q);
    } else if (g_cd.last_valid_subq_available) {
        // The last good position stands in for an unreadable one, and `own` stays false so that it
        // is not reported again.
        std::memcpy(q, g_cd.last_valid_subq, 12);
    } else {
        source_refuse("[CDROM] Source CDDA has no valid subchannel position\n");
    }
    // The first sector played fixes the track that auto-pause compares against.
    if (c.end_track < 0) c.end_track = bcd(q[1]);
    if (q[1] == kLeadOut) {
        stop_playing(uint8_t(g_cd.stat_reg & ~kStatPlay));
        return;
    }
    if ((g_cd.mode_reg & kModeAutoPause) && bcd(q[1]) != c.end_track) {
        stop_playing(g_cd.stat_reg);
        return;
    }
    if ((g_cd.mode_reg & kModeReport) && own) queue_report(q);
    shift_delay_line((q[0] & 0x40) != 0);
    g_cd.cdda_track = bcd(q[1]);
    g_cd.cdda_lba = lba + 1;
    set_read_position_lba(g_cd.cdda_lba);
    g_cd.cdda_delay += kSingleSpeedPeriod;
}

}  // namespace

// Presents a waiting response first, then charges `cycles` to the countdown. Each step adds one
// sector period back, so a large `cycles` runs several steps until the delay is positive again.
void source_cdda_stream(uint32_t cycles) {
    source_cdda_present();
    if (!g_cd.cdda_playing) return;
    g_cd.cdda_delay = int32_t(std::max<int64_t>(int64_t(g_cd.cdda_delay) - cycles, INT32_MIN));
    int32_t steps = 0;
    while (g_cd.cdda_playing && g_cd.cdda_delay <= 0) {
        if (++steps > kMaxStepsPerCall) source_refuse("[CDROM] Source CDDA backlog above 64 sectors\n");
        if (g_src.source_cdda.play_active) {
            first_step();
        } else {
            play_step();
        }
    }
}
