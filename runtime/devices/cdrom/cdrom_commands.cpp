// CD-ROM command set: first responses, second stages, delays and error answers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/disc/disc_reader.h"

namespace {

enum CdCommand : uint8_t {
    kCmdSync = 0x00,
    kCmdGetstat = 0x01,
    kCmdSetloc = 0x02,
    kCmdPlay = 0x03,
    kCmdForward = 0x04,
    kCmdBackward = 0x05,
    kCmdReadN = 0x06,
    kCmdMotorOn = 0x07,
    kCmdStop = 0x08,
    kCmdPause = 0x09,
    kCmdInit = 0x0A,
    kCmdMute = 0x0B,
    kCmdDemute = 0x0C,
    kCmdSetfilter = 0x0D,
    kCmdSetmode = 0x0E,
    kCmdGetparam = 0x0F,
    kCmdGetlocL = 0x10,
    kCmdGetlocP = 0x11,
    kCmdSetSession = 0x12,
    kCmdGetTN = 0x13,
    kCmdGetTD = 0x14,
    kCmdSeekL = 0x15,
    kCmdSeekP = 0x16,
    kCmdTest = 0x19,
    kCmdGetID = 0x1A,
    kCmdReadS = 0x1B,
    kCmdReset = 0x1C,
    kCmdGetQ = 0x1D,
    kCmdReadTOC = 0x1E,
};

constexpr int32_t kMotorDelay = 30000;
constexpr int32_t kSeekFarDelay = 1806336;
constexpr int32_t kSeekNearDelay = 2048;
constexpr int32_t kInitDelay = 131072;
constexpr int32_t kGetIdDelay = 33868;
constexpr int32_t kReadTocDelay = 30000000;
constexpr int32_t kSeekFarSectors = 16;

constexpr uint8_t kErrBadParameter = 0x10;
constexpr uint8_t kErrMotorOn = 0x20;
constexpr uint8_t kErrAudioDisc = 0x40;
constexpr uint8_t kErrNoHeader = 0x80;

constexpr uint8_t kVersionBytes[4] = {0x94, 0x09, 0x19, 0xC0};

// 75 frames a second and 4,500 a minute, less the two seconds before block 0. 00:02:00 gives 0,
// 10:30:15 gives 47,115, and times before 00:02:00 give negative blocks.
int32_t msf_to_lba(int32_t m, int32_t s, int32_t f) {
    return m * 4500 + s * 75 + f - 150;
}

int32_t seek_target_lba() {
    return msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect);
}

// BCD as the drive reads track numbers: no digit check.
int32_t loose_bcd(uint8_t v) {
    return (v >> 4) * 10 + (v & 0x0F);
}

// The low digit is checked directly and the high digit through max, which works because max is
// itself valid BCD. With max 0x59, 0x5A fails on its low digit and 0x60 on the comparison.
bool strict_bcd(uint8_t v, uint8_t max) {
    return (v & 0x0F) <= 9 && v <= max;
}

uint8_t from_bcd(uint8_t v) {
    return uint8_t(loose_bcd(v));
}

// The buffer holds kCdFifoBytes, so the list must not be longer; the longest one here is the eight
// bytes of GetID.
void answer(uint8_t n, std::initializer_list<uint8_t> bytes) {
    uint8_t buffer[kCdFifoBytes];
    int32_t count = 0;
    for (uint8_t b : bytes) buffer[count++] = b;
    raise_interrupt(n, buffer, count);
}

// The error bits go into the answer alone; stat_reg keeps its value, so a later Getstat does not
// repeat them.
void answer_error(uint8_t stat_bits) {
    answer(kIntError, {uint8_t(g_cd.stat_reg | stat_bits)});
}

void answer_error(uint8_t stat_bits, uint8_t code) {
    answer(kIntError, {uint8_t(g_cd.stat_reg | stat_bits), code});
}

void answer_stat() {
    answer(kIntAcknowledge, {g_cd.stat_reg});
}

// There is one slot for second stages, so scheduling replaces what was there. The due time is
// absolute, and a negative delay counts as due now.
void schedule_second_stage(uint8_t cmd, int32_t delay) {
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.second = 1;
    g_cd.pending.due = cd_now() + uint64_t(std::max(delay, 0));
}

void probe_add(uint64_t& count, uint64_t& cycles, int32_t delay) {
    count += 1;
    cycles += uint64_t(std::max(delay, 0));
}

// While the marker stands, GetlocP reports the read position instead of the last delivered sector.
// Play, the seeks and ReadTOC drop it when they begin.
void retire_seek_done_marker() {
    if (g_cd.last_sector_have_raw == kHaveRawSeekDone) g_cd.last_sector_have_raw = kHaveRawUnknown;
}

// ---- Commands ------------------------------------------------------------------------

void cmd_getstat() {
    // With the lid open the motor bit is left as it is and the function ends early, so a pending
    // clear_shell_on_getstat survives until a Getstat after the lid has closed.
    if (g_cd.iso_handle && g_cd.s_lid.open) {
        g_cd.stat_reg |= kStatShellOpen;
        answer_stat();
        return;
    }
    if (g_cd.iso_handle) {
        g_cd.stat_reg |= kStatMotor;
    } else {
        g_cd.stat_reg |= kStatShellOpen;
    }
    answer_stat();
    // The answer still shows the shell bit; only later reads see it cleared.
    if (g_cd.s_lid.clear_shell_on_getstat && !g_cd.s_lid.open) {
        g_cd.s_lid.clear_shell_on_getstat = 0;
        g_cd.stat_reg &= uint8_t(~kStatShellOpen);
    }
}

// Records the target without moving the head; a later read, seek or Play uses it. With fewer than
// three parameters it is acknowledged and changes nothing, and a bad BCD value is refused before a
// field is touched.
void cmd_setloc() {
    if (g_cd.param_count < 3) {
        answer_stat();
        return;
    }
    const uint8_t* p = g_cd.param_fifo;
    if (!strict_bcd(p[0], 0x99) || !strict_bcd(p[1], 0x59) || !strict_bcd(p[2], 0x74)) {
        answer_error(kStatError, kErrBadParameter);
        return;
    }
    // Must be taken before the seek fields are overwritten, or with no sector delivered yet the
    // distance would be measured from the new target to itself.
    const int32_t reference = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : seek_target_lba();
    g_cd.s_stream_generation += 1;
    g_cd.setloc_pending = 1;
    g_cd.seek_min = from_bcd(p[0]);
    g_cd.seek_sec = from_bcd(p[1]);
    g_cd.seek_sect = from_bcd(p[2]);
    g_cd.s_setloc_lba = seek_target_lba();
    // From block 1,000, a target of 1,016 is near and 1,017 is far. The flag picks the delay of
    // the next SeekL or SeekP.
    g_cd.setloc_seek_far = std::abs(reference - g_cd.s_setloc_lba) > kSeekFarSectors ? 1 : 0;
    warm_route_on_setloc(g_cd.s_setloc_lba);
    answer_stat();
}

// Track holding `lba`: the highest track whose pregap starts at or before it; 0 when none.
int32_t track_holding(int32_t lba) {
    const int32_t count = iso_cdda_track_count(g_cd.iso_handle);
    int32_t found = 0;
    for (int32_t t = 1; t <= count; ++t) {
        // The comparison is unsigned, so a negative block would match every track; cmd_play raises
        // its target to at least 0 first.
        if (iso_cdda_track_pregap_lba(g_cd.iso_handle, t) <= uint32_t(lba)) found = t;
    }
    return found;
}

void start_cdda(int32_t track, int32_t start_lba) {
    stop_read_stream();
    spu_cd_audio_reset();
    g_cd.cdda_playing = 1;
    // A data-end interrupt still owed by earlier playback must not surface during the new one.
    g_cd.cdda_data_end_pending = 0;
    g_cd.cdda_track = track;
    g_cd.cdda_lba = start_lba;
    // The first sector is played one full period from now, not immediately.
    g_cd.cdda_delay = kSingleSpeedPeriod;
}

// Takes the status saved before playback was set up, keeps the error, lid and similar low bits,
// and clears read and seek before setting play and motor.
void answer_playing(uint8_t stat) {
    g_cd.stat_reg = uint8_t((stat & 0x1D) | kStatPlay | kStatMotor);
    answer_stat();
}

void cmd_play() {
    retire_seek_done_marker();
    if (!cd_disc_ready()) {
        answer_error(kStatError);
        return;
    }
    const uint8_t stat = g_cd.stat_reg;
    const int32_t count = iso_cdda_track_count(g_cd.iso_handle);
    // A non-zero parameter names a track in BCD, so 0x12 is track 12. Zero or no parameter plays
    // from the last Setloc target.
    if (g_cd.param_count > 0 && g_cd.param_fifo[0] != 0) {
        const int32_t t = loose_bcd(g_cd.param_fifo[0]);
        if (t > count || !iso_cdda_track_is_audio(g_cd.iso_handle, t)) {
            answer_error(kStatError, kErrBadParameter);
            return;
        }
        start_cdda(t, int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, t)));
        answer_playing(stat);
        return;
    }
    const int32_t target = g_cd.s_setloc_lba >= 0 ? g_cd.s_setloc_lba : seek_target_lba();
    const int32_t p = std::max(target, 0);
    const int32_t t = count > 0 ? track_holding(p) : 0;
    // A target outside an audio track ends the data stream and is still answered with the play
    // bit, but start_cdda is not called.
    if (t == 0 || !iso_cdda_track_is_audio(g_cd.iso_handle, t)) {
        stop_read_stream();
        g_cd.cdda_data_end_pending = 0;
        answer_playing(stat);
        return;
    }
    start_cdda(t, p);
    answer_playing(stat);
}

// Refuses only a disc whose tracks are all audio: one data track is enough to let the read
// through, and so is an empty track list. When it answers true the error has already been raised.
bool reject_audio_disc_data_read() {
    const int32_t count = iso_cdda_track_count(g_cd.iso_handle);
    if (count < 1) return false;
    for (int32_t t = 1; t <= count; ++t) {
        if (!iso_cdda_track_is_audio(g_cd.iso_handle, t)) return false;
    }
    answer_error(kStatError, kErrAudioDisc);
    return true;
}

// A repeated read command must not restart a running stream. At position 500, no Setloc or a
// Setloc to 500 is just acknowledged, while a Setloc to 501 makes cmd_read start over. When it
// answers true the response has already been raised.
bool read_continues_current_stream() {
    if (!g_cd.reading) return false;
    const int32_t position = read_position_lba() + 150;
    if (g_cd.setloc_pending && position != g_cd.s_setloc_lba + 150) return false;
    g_cd.setloc_pending = 0;
    answer_stat();
    return true;
}

void cmd_read(uint8_t cmd) {
    if (!cd_disc_ready()) {
        answer_error(kStatError);
        return;
    }
    if (reject_audio_disc_data_read() || read_continues_current_stream()) return;
    // Taken before the stream starts, so the acknowledgement shows the earlier status with the
    // motor bit added.
    const uint8_t first = g_cd.stat_reg | kStatMotor;
    start_read_stream(cmd);
    answer(kIntAcknowledge, {first});
}

void cmd_motor_on() {
    if (g_cd.stat_reg & kStatMotor) {
        answer_error(kStatError, kErrMotorOn);
        return;
    }
    answer_stat();
    const int32_t delay = divided_delay_unless_xa(kMotorDelay);
    probe_add(g_cd.s_cd_probe_motor_count, g_cd.s_cd_probe_motor_cycles, delay);
    schedule_second_stage(kCmdMotorOn, delay);
}

// The acknowledgement can still show the motor running; the second stage clears that bit when the
// delay has passed.
void cmd_stop() {
    cdrom_stop_activity();
    g_cd.stat_reg &= 0x1F;
    answer_stat();
    const int32_t delay = divided_delay_unless_xa(kMotorDelay);
    probe_add(g_cd.s_cd_probe_stop_count, g_cd.s_cd_probe_stop_cycles, delay);
    schedule_second_stage(kCmdStop, delay);
}

int32_t pause_delay() {
    if (source_any_seek_model() || g_src.source_cdda.enabled) return source_pause_complete_delay_cycles();
    const int32_t lba = g_cd.reading ? read_position_lba() : g_cd.last_sector_lba;
    // Nothing is being read or played, so a short fixed delay is enough.
    if (!g_cd.reading && (g_cd.stat_reg & (kStatRead | kStatPlay)) == 0) return 5000;
    // The delay grows with the distance from the start of the disc. Block 45,000 gives 425,960 +
    // 1,124,584 = 1,550,544 cycles at double speed and 3,101,088 at single speed. The sum is done
    // in 64 bits and limited before it is narrowed.
    int64_t p = int64_t(std::max(lba, 0)) * 42596 / 4500 + 1124584;
    if (!(g_cd.mode_reg & kModeDoubleSpeed)) p *= 2;
    return int32_t(std::min<int64_t>(p, 0x7FFFFFFF));
}

void cmd_pause() {
    // Must come first: pause_delay looks at the reading flag, the status bits and the read
    // position, and the lines below change them.
    const int32_t delay = pause_delay();
    // The next read without Setloc starts again at the last delivered sector.
    if (g_cd.reading && !g_cd.cdda_playing && g_cd.read_has_sector && g_cd.last_sector_lba >= 0) {
        set_read_position_lba(g_cd.last_sector_lba);
    }
    cdrom_stop_activity();
    g_cd.stat_reg &= 0x1F;
    answer_stat();
    probe_add(g_cd.s_cd_probe_pause_count, g_cd.s_cd_probe_pause_cycles, delay);
    schedule_second_stage(kCmdPause, delay);
}

void cmd_init() {
    cdrom_stop_activity();
    // The status is rebuilt from nothing, so error, read, seek and play bits all go.
    g_cd.stat_reg = cd_disc_ready() ? kStatMotor : kStatShellOpen;
    answer_stat();
    schedule_second_stage(kCmdInit, kInitDelay);
}

void cmd_setfilter() {
    // Both parameters are needed; with fewer the filter stays and the command is still
    // acknowledged. The XA reset keeps decoder state of the old channel out of the new one.
    if (g_cd.param_count >= 2) {
        g_cd.filter_file = g_cd.param_fifo[0];
        g_cd.filter_channel = g_cd.param_fifo[1];
        xa_stream_reset();
    }
    answer_stat();
}

void cmd_setmode() {
    if (g_cd.param_count >= 1) {
        g_cd.mode_reg = g_cd.param_fifo[0];
        // Tested on the new mode alone, so a Setmode without the XA bit drops the XA stream and
        // the queued CD audio even when the bit was clear before.
        if (!(g_cd.mode_reg & kModeXaAdpcm)) {
            xa_stream_reset();
            spu_cd_audio_reset();
        }
    }
    answer_stat();
}

void cmd_getparam() {
    answer(kIntAcknowledge, {g_cd.stat_reg, g_cd.mode_reg, 0x00, g_cd.filter_file, g_cd.filter_channel});
}

void cmd_getlocl() {
    // No header can be reported during a seek or audio playback, or while last_sector_have_raw
    // holds one of its marker values above 0xFD.
    if ((g_cd.stat_reg & kStatSeek) || g_cd.cdda_playing || g_cd.last_sector_have_raw > 0xFD) {
        answer_error(kStatError, kErrNoHeader);
        return;
    }
    const int32_t lba = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : read_position_lba();
    uint8_t bytes[8];
    push_msf(bytes, lba + 150);
    // A stored mode of 0 is reported as mode 2.
    bytes[3] = g_cd.last_sector_raw_mode ? g_cd.last_sector_raw_mode : 2;
    bytes[4] = g_cd.last_sector_xa_file;
    bytes[5] = g_cd.last_sector_xa_channel;
    bytes[6] = g_cd.last_sector_xa_submode;
    bytes[7] = g_cd.last_sector_xa_coding;
    raise_interrupt(kIntAcknowledge, bytes, 8);
}

// Answers track, index, time within the track and time on the disc. Audio playback uses its own
// position, a running read uses the read head, and otherwise the last delivered sector stands in.
void cmd_getlocp() {
    int32_t track = 1;
    int32_t g = g_cd.last_sector_lba;
    int32_t start = 0;
    if (g_cd.cdda_playing) {
        track = g_cd.cdda_track;
        g = g_cd.cdda_lba;
        start = int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, track));
    } else if (g_cd.reading || (!g_cd.s_source_seek_paused && g_cd.read_has_sector) ||
               g_cd.last_sector_have_raw == kHaveRawSeekDone) {
        g = read_position_lba();
    }
    uint8_t bytes[8];
    bytes[0] = to_bcd(track);
    bytes[1] = 0x01;
    // At block 1,000 of a track that starts at 0 the relative time is 00:13:25 and the disc time
    // 00:15:25. Inside a pregap the difference is negative and is reported as zero.
    const int32_t rel = std::max(g - start, 0);
    bytes[2] = to_bcd(rel / 4500);
    bytes[3] = to_bcd((rel / 75) % 60);
    bytes[4] = to_bcd(rel % 75);
    push_msf(bytes + 5, g + 150);
    raise_interrupt(kIntAcknowledge, bytes, 8);
}

void cmd_gettn() {
    // The last track is at least 1, even without a disc or a track list.
    const int32_t last = g_cd.iso_handle ? std::max(1, iso_cdda_track_count(g_cd.iso_handle)) : 1;
    answer(kIntAcknowledge, {g_cd.stat_reg, 0x01, to_bcd(last)});
}

void cmd_gettd() {
    if (!cd_disc_ready()) {
        answer_error(kStatError, kErrNoHeader);
        return;
    }
    int64_t lba = iso_cdda_sector_count(g_cd.iso_handle);
    // A missing parameter, 0 and 0xAA all ask for the end of the disc.
    if (g_cd.param_count > 0 && g_cd.param_fifo[0] != 0xAA) {
        const int32_t t = loose_bcd(g_cd.param_fifo[0]);
        if (t != 0) lba = iso_cdda_track_start_lba(g_cd.iso_handle, t);
    }
    const int32_t a = int32_t(std::clamp<int64_t>(lba + 150, 0, 0x7FFFFFFF));
    // Frames are dropped: block 45,000 is frame 45,150, answered as 10 minutes and 2 seconds.
    answer(kIntAcknowledge, {g_cd.stat_reg, to_bcd(a / 4500), to_bcd((a / 75) % 60)});
}

void cmd_seek(uint8_t cmd) {
    if (!cd_disc_ready()) {
        answer_error(0x05);
        return;
    }
    const uint8_t stat = g_cd.stat_reg;
    // Raised before the status changes, so the first answer does not show the seek bit this
    // command sets.
    answer_stat();
    g_cd.s_stream_generation += 1;
    cdrom_stop_activity();
    // The head position takes the Setloc target now, although the seek completes only at its
    // second stage.
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    retire_seek_done_marker();
    g_cd.stat_reg = uint8_t((stat & 0x1D) | kStatSeek | kStatMotor);
    g_cd.s_source_seek_paused = 0;
    const int32_t delay = divided_delay_unless_xa(g_cd.setloc_seek_far ? kSeekFarDelay : kSeekNearDelay);
    probe_add(g_cd.s_cd_probe_seek_count, g_cd.s_cd_probe_seek_cycles, delay);
    schedule_second_stage(cmd, delay);
}

void cmd_test() {
    // Subfunction 0x20 returns the four version bytes; others get a plain status answer.
    if (g_cd.param_count > 0 && g_cd.param_fifo[0] == 0x20) {
        raise_interrupt(kIntAcknowledge, kVersionBytes, 4);
        return;
    }
    answer_stat();
}

void cmd_getid() {
    answer_stat();
    schedule_second_stage(kCmdGetID, kGetIdDelay);
}

void cmd_readtoc() {
    retire_seek_done_marker();
    answer_stat();
    schedule_second_stage(kCmdReadTOC, kReadTocDelay);
}

// The reference executor declines natively; these are the marks it leaves either way.
void note_native_head_state(uint8_t cmd) {
    // A set flag makes GetlocP report the last delivered sector instead of the read position once
    // no read is running.
    if (cmd == kCmdPause) g_cd.s_source_seek_paused = 1;
    if (cmd == kCmdInit) g_cd.s_source_seek_paused = cd_disc_ready() ? 1 : 0;
    if (cmd == kCmdStop) g_cd.s_source_seek_paused = 0;
}

void dispatch(uint8_t cmd) {
    switch (cmd) {
        case kCmdGetstat:
            cmd_getstat();
            break;
        case kCmdSetloc:
            cmd_setloc();
            break;
        case kCmdPlay:
            cmd_play();
            break;
        case kCmdReadN:
        case kCmdReadS:
            cmd_read(cmd);
            break;
        case kCmdMotorOn:
            cmd_motor_on();
            break;
        case kCmdStop:
            cmd_stop();
            break;
        case kCmdPause:
            cmd_pause();
            break;
        case kCmdInit:
            cmd_init();
            break;
        case kCmdMute:
            g_cd.cd_muted = 1;
            answer_stat();
            break;
        case kCmdDemute:
            g_cd.cd_muted = 0;
            answer_stat();
            break;
        case kCmdSetfilter:
            cmd_setfilter();
            break;
        case kCmdSetmode:
            cmd_setmode();
            break;
        case kCmdGetparam:
            cmd_getparam();
            break;
        case kCmdGetlocL:
            cmd_getlocl();
            break;
        case kCmdGetlocP:
            cmd_getlocp();
            break;
        case kCmdGetTN:
            cmd_gettn();
            break;
        case kCmdGetTD:
            cmd_gettd();
            break;
        case kCmdSeekL:
        case kCmdSeekP:
            cmd_seek(cmd);
            break;
        case kCmdTest:
            cmd_test();
            break;
        case kCmdGetID:
            cmd_getid();
            break;
        case kCmdReadTOC:
            cmd_readtoc();
            break;
        default:
            answer_error(kStatError);
            break;  // Sync, Forward, Backward, SetSession, Reset, GetQ, ...
    }
}

// ---- Second stages -------------------------------------------------------------------

void second_getid() {
    // Checked here and not when the command was issued, so a disc that goes away during the delay
    // changes the final answer.
    if (!cd_disc_ready()) {
        answer_error(kStatIdError, kErrNoHeader);
        return;
    }
    // Licensed-disc identification: no missing-disc/unlicensed bits, disc type 0x20
    // (Mode 2), then the licence region string.
    const char* licence = cdrom_licence();
    answer(kIntComplete, {g_cd.stat_reg, 0x00, 0x20, 0x00, uint8_t(licence[0]), uint8_t(licence[1]),
                          uint8_t(licence[2]), uint8_t(licence[3])});
}

void second_read() {
    // The stream may have been stopped since this stage was scheduled; then no sector or interrupt
    // follows.
    if (!g_cd.reading) return;
    const bool stored = read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr);
    // Moves on before the result is tested, so a sector that was not stored does not hold the head
    // in place.
    advance_read_position();
    if (!stored) return;
    g_cd.s_ring_read = g_cd.s_ring_write;
    // The FIFO is refilled only when the guest has asked for data and has drained the previous
    // contents.
    if ((g_cd.request_reg & kRequestData) && !data_fifo_unread()) load_data_fifo_from_slot(g_cd.s_ring_read);
    raise_status_interrupt(kIntDataReady, g_cd.stat_reg);
}

void run_second_stage(uint8_t cmd) {
    switch (cmd) {
        case kCmdMotorOn:
            g_cd.stat_reg |= kStatMotor;
            raise_status_interrupt(kIntComplete, g_cd.stat_reg);
            break;
        case kCmdStop:
            // Clears the motor bit along with read, seek and play.
            g_cd.stat_reg &= 0x1D;
            raise_status_interrupt(kIntComplete, g_cd.stat_reg);
            break;
        case kCmdPause:
            // Clears the read bit and leaves the others.
            g_cd.stat_reg &= 0xDF;
            raise_status_interrupt(kIntComplete, g_cd.stat_reg);
            break;
        case kCmdInit:
            g_cd.last_sector_have_raw = kHaveRawUnknown;
            raise_status_interrupt(kIntComplete, g_cd.stat_reg);
            break;
        case kCmdGetID:
            second_getid();
            break;
        case kCmdReadTOC:
            raise_status_interrupt(kIntComplete, g_cd.stat_reg);
            break;
        case kCmdSeekL:
        case kCmdSeekP:
            // The head has arrived: the seek bit goes, and the Setloc counts as used, so a
            // following read starts from the present position.
            g_cd.stat_reg &= 0x1F;
            g_cd.last_sector_have_raw = kHaveRawSeekDone;
            g_cd.setloc_seek_far = 0;
            g_cd.setloc_pending = 0;
            raise_status_interrupt(kIntComplete, g_cd.stat_reg);
            break;
        case kCmdReadN:
        case kCmdReadS:
            second_read();
            break;
        default:
            break;
    }
}

}  // namespace

// Runs one command from the parameter FIFO to its first response. The source model is asked first,
// and dispatch handles what it declines.
void exec_command(uint8_t cmd) {
    trace_cdrom('C', 0, cmd, 0);
    event_ring_record_aux(9, 0x11, cmd);
    if (g_cd.pending.active) {
        trace_cdrom('X', 0, g_cd.pending.cmd, 0);
        // A new command cancels a waiting second stage, so the earlier command's completion
        // interrupt does not come.
        g_cd.pending.active = 0;
    }
    const int32_t n = std::min(g_cd.param_count, kCdFifoBytes);
    uint8_t params[kCdFifoBytes];
    // Kept for the history and log calls, which run after the FIFO has been handed back.
    std::memcpy(params, g_cd.param_fifo, sizeof params);
    g_cd.response_count = g_cd.response_read = 0;
    source_gate_before_command();
    if (!source_exec_command(cmd)) {
        note_native_head_state(cmd);
        dispatch(cmd);
    }
    // The handlers read param_count, so it can be cleared only after they have run; otherwise the
    // next command would inherit these parameters.
    g_cd.param_count = 0;
    fire_cdrom_irq();
    record_command_history('C', cmd, params, n);
    if (psx_netplay_cd_bisect_active()) cd_bisect_cmd_log("ISSUE", cmd, params, n);
}

// One command can wait; queuing another replaces it. Its parameters move into the slot, which
// frees the FIFO for the guest.
void queue_command(uint8_t cmd) {
    CdQueuedCommand& q = g_cd.queued_cmd;
    q.cmd = cmd;
    q.param_count = std::min(g_cd.param_count, kCdFifoBytes);
    std::memcpy(q.params, g_cd.param_fifo, sizeof q.params);
    q.active = 1;
    g_cd.param_count = 0;
    trace_cdrom('Q', 0, cmd, 0);
    record_command_history('Q', cmd, q.params, q.param_count);
    if (psx_netplay_cd_bisect_active()) cd_bisect_cmd_log("QUEUE", cmd, q.params, q.param_count);
}

void try_execute_queued_command() {
    // With the source clock running, its pipeline step takes over from the direct path below.
    if (g_src.s_source_clock) {
        source_pipeline_step();
        return;
    }
    execute_queued_command();
}

void execute_queued_command() {
    if (!g_cd.queued_cmd.active || g_cd.irq_flag != 0) return;
    // Copied out and the slot cleared before execution, so the slot is already free while the
    // command runs and the same command cannot run twice.
    const CdQueuedCommand q = g_cd.queued_cmd;
    std::memcpy(g_cd.param_fifo, q.params, sizeof q.params);
    g_cd.param_count = q.param_count;
    g_cd.queued_cmd = CdQueuedCommand{};
    exec_command(q.cmd);
}

void process_pending() {
    CdPendingStage& p = g_cd.pending;
    // A due stage also waits until the guest has acknowledged the current interrupt, then runs at
    // the next call, so its response does not overwrite one still being read.
    if (!p.active || cd_now() < p.due || g_cd.irq_flag != 0) return;
    // Released before the stage runs, so the slot is free if the stage schedules another.
    p.active = 0;
    p.due = 0;
    g_cd.response_count = g_cd.response_read = 0;
    run_second_stage(p.cmd);
    if (psx_netplay_cd_bisect_active()) cd_bisect_cmd_log("DONE", p.cmd, nullptr, 0);
}
