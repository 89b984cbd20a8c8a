// Reference command executor: the commands the active reference models cover, answered with
// the reference cores' responses, delays and state changes; the reference read start, the
// Pause completion delay, the lid-open notice and the CD-DA report presentation.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/disc/disc_reader.h"

namespace {

// Answers drive commands for whichever reference models are switched on and leaves the others to
// the native controller. source_exec_command applies the reset and lid refusals first, then taken
// decides whether a model covers the command and dispatch runs its handler. A typical handler
// acknowledges with the status, tears down running streams and books a second response in
// g_cd.pending. Handlers share g_cd and g_src, so they must sample position, motor and pause state
// before the stop calls change it. Lid errors and CD-DA reports are not command answers: they wait
// until irq_flag is zero and then raise their own interrupt.
constexpr int64_t kMaxCycles = 0x7FFFFFFF;
constexpr uint8_t kFirmwareVersion[4] = {0x97, 0x01, 0x10, 0xC2};
constexpr uint8_t kNativeVersion[4] = {0x94, 0x09, 0x19, 0xC0};
constexpr int32_t kLowestSector = -150;

// Delays are computed in 64 bits and narrowed here; a negative value becomes 0 and anything above
// 0x7FFFFFFF stops there instead of wrapping.
int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, 0, kMaxCycles));
}

bool double_speed() {
    return (g_cd.mode_reg & kModeDoubleSpeed) != 0;
}

bool motor_on() {
    return (g_cd.stat_reg & kStatMotor) != 0;
}

bool lid_models() {
    return s_cd_262_lid_status || s_cd_242_lid_model || s_cd_27_lid_model;
}

// A closed lid with a nonzero close_due is the window after closing in which several commands are
// refused with 0x80.
bool lid_spinning_up() {
    return !g_cd.s_lid.open && g_cd.s_lid.close_due != 0;
}

// There is no length check, so a list must fit in kCdFifoBytes; the callers here pass at most
// eight bytes.
void answer(uint8_t n, std::initializer_list<uint8_t> bytes) {
    uint8_t buffer[kCdFifoBytes];
    int32_t count = 0;
    for (uint8_t b : bytes) buffer[count++] = b;
    source_answer(n, buffer, count);
}

void answer_stat(uint8_t stat) {
    answer(kIntAcknowledge, {stat});
}

// The error bit goes into the answered byte only. g_cd.stat_reg itself is unchanged, so the next
// status does not carry the error because of this call.
void answer_error(uint8_t code) {
    answer(kIntError, {uint8_t(g_cd.stat_reg | kStatError), code});
}

// There is a single pending slot, so booking a second response replaces one that is still waiting.
// A negative delay is raised to 0 first, because converting it to unsigned would put the due time
// far in the future.
void schedule(uint8_t cmd, int64_t delay) {
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.second = 1;
    g_cd.pending.due = cd_now() + uint64_t(std::max<int64_t>(delay, 0));
}

void reset_xa() {
    xa_stream_reset();
    spu_cd_audio_reset();
}

// Turns the minute, second and sector target into a sector number. 00:02:00 gives 0 + 150 + 0 -
// 150 = 0, and 00:00:00 gives -150, so callers that need a data position clamp the result.
int32_t seek_target() {
    return int32_t(g_cd.seek_min) * 4500 + int32_t(g_cd.seek_sec) * 75 + int32_t(g_cd.seek_sect) - 150;
}

// Replaces only the seek-done marker; a state left by a sector that was really read stays as it
// is.
void retire_seek_done_marker() {
    if (g_cd.last_sector_have_raw == kHaveRawSeekDone) g_cd.last_sector_have_raw = kHaveRawUnknown;
}

void invalidate_head() {
    g_src.source_drive_head_valid = 0;
}

// The head is stepped up to the present before its due time is overwritten, otherwise the movement
// since the last step would be lost. It stays valid, so its position can still be read.
void stop_head() {
    if (!g_src.s_nymashock_drive || !g_src.source_drive_head_valid) return;
    source_head_step();
    g_src.source_drive_head_due = kHeadStopped;
}

// The head (re)starts hovering at `lba`: valid, target = head = lba, next step a sector later.
void restart_head(int32_t lba) {
    g_src.source_drive_head_valid = 1;
    g_src.source_drive_head_lba = lba;
    g_src.source_drive_head_target = lba;
    g_src.source_drive_head_due = cd_now() + source_sector_time();
}

// Digits above 9 are not rejected: 0x12 gives 12, while 0x1F gives 1 * 10 + 15 = 25.
uint8_t loose_bcd(uint8_t v) {
    return uint8_t((v >> 4) * 10 + (v & 0x0F));
}

// ---- Commands ---------------------------------------------------------------------------

void exec_getstat() {
    // The cold status model derives the shell bit from disc readiness. The bit is cleared after
    // the answer, so the guest sees it once more before it disappears.
    if (g_src.s_source_cold_status_model) {
        const bool ready = cd_disc_ready();
        if (!ready) {
            g_cd.stat_reg |= kStatShellOpen;
        } else if (!g_src.s_nymashock_drive) {
            // Without the drive model a ready disc is reported with the motor turning; with it,
            // the motor bit is left to the commands that change it.
            g_cd.stat_reg |= kStatMotor;
        }
        answer_stat(g_cd.stat_reg);
        if (ready) {
            // With no ready disc the bit stays set, unless the lid is closed and has asked for a
            // single clearing by GetStat.
            g_cd.stat_reg &= uint8_t(~kStatShellOpen);
        } else if (!g_cd.s_lid.open && g_cd.s_lid.clear_shell_on_getstat) {
            g_cd.s_lid.clear_shell_on_getstat = 0;
            g_cd.stat_reg &= uint8_t(~kStatShellOpen);
        }
        return;
    }
    if (g_cd.s_lid.open) {
        g_cd.stat_reg |= kStatShellOpen;
        answer_stat(g_cd.stat_reg);
        return;
    }
    answer_stat(g_cd.stat_reg);
    // The flag is consumed here, so one GetStat after the lid closes still reports the shell bit
    // and the next one does not.
    if (g_cd.s_lid.clear_shell_on_getstat) {
        g_cd.s_lid.clear_shell_on_getstat = 0;
        g_cd.stat_reg &= uint8_t(~kStatShellOpen);
    }
}

void exec_read(uint8_t cmd) {
    if (!cd_disc_ready()) {
        answer(kIntError, {uint8_t(g_cd.stat_reg | kStatError)});
        return;
    }
    // The audio-disc refusal and the continuation of a running stream stay the controller's.
    const int32_t tracks = iso_cdda_track_count(g_cd.iso_handle);
    // The loop stops at the first data track. A disc reporting no tracks does not count as all
    // audio and goes on to the read path.
    bool all_audio = tracks > 0;
    for (int32_t t = 1; t <= tracks && all_audio; ++t) all_audio = iso_cdda_track_is_audio(g_cd.iso_handle, t);
    if (all_audio) {
        answer_error(0x40);
        return;
    }
    // A stream that is already running goes on if no Setloc is pending, or if the pending target
    // is the sector it has reached. The Setloc is then used up, and no seek or new first-sector
    // delay is added.
    if (g_cd.reading && (!g_cd.setloc_pending || g_cd.s_setloc_lba == read_position_lba())) {
        g_cd.setloc_pending = 0;
        answer_stat(g_cd.stat_reg);
        return;
    }
    answer_stat(g_cd.stat_reg);
    source_start_read_stream(cmd);
}

void exec_motor_on() {
    if (motor_on()) {
        answer_error(0x20);
        return;
    }
    // The acknowledge is sent before the motor bit is set, so it still shows a stopped motor; the
    // later response comes from the pending stage.
    answer_stat(g_cd.stat_reg);
    g_cd.stat_reg |= kStatMotor;
    g_cd.s_source_seek_paused = 0;
    spu_cd_audio_reset();
    g_src.source_cdda.report_type = g_src.source_cdda.report_count = 0;
    schedule(0x07, 3386880);
}

// 1 when handled here; a lid model alone only adjusts the head before the native Stop.
int exec_stop() {
    if (lid_models() && lid_spinning_up()) {
        answer_error(0x80);
        return 1;
    }
    g_cd.s_source_seek_paused = 0;
    if (s_cd_27_lid_model) stop_head();
    if (!g_src.source_cdda.enabled) return 0;
    // This copy serves twice: it is the acknowledged status, and it picks the delay below after
    // the live motor bit has already been cleared.
    const uint8_t entry = g_cd.stat_reg;
    stop_read_stream();
    source_stop_cdda();
    stop_cdda();
    g_cd.stat_reg &= uint8_t(~kStatPlay);
    reset_xa();
    // Keeps the low five bits, so the activity bits 5 to 7 are all dropped before the answer.
    g_cd.stat_reg &= 0x1F;
    answer_stat(entry);
    g_cd.stat_reg &= uint8_t(~kStatMotor);
    schedule(0x08, (entry & kStatMotor) ? 33868 : 5000);
    return 1;
}

void exec_pause() {
    // This must come first. The calculation reads the stream position, the CD-DA sector counter
    // and the activity bits, which the stop calls below reset, and it also moves the logical read
    // position back.
    const int32_t delay = source_pause_complete_delay_cycles();
    const bool cdda = g_src.source_cdda.enabled && g_cd.cdda_playing;
    const uint8_t entry = g_cd.stat_reg;
    stop_read_stream();
    source_stop_cdda();
    g_cd.stat_reg &= uint8_t(~kStatPlay);
    g_cd.s_source_seek_paused = 1;
    stop_cdda();
    // XA and SPU CD audio are reset only when the pause did not interrupt CD-DA playback; cdda was
    // sampled above because stopping changes the playing state.
    if (!cdda) reset_xa();
    g_cd.stat_reg &= 0x1F;
    answer_stat(entry);
    schedule(0x09, delay);
}

void exec_init_without_drive() {
    answer_stat(g_cd.stat_reg);
    // While a reset is already running, another Init is acknowledged but does not restart the
    // timer.
    if (g_src.s_source_reset_due) return;
    stop_read_stream();
    stop_cdda();
    source_stop_cdda();
    g_cd.s_source_seek_paused = 1;
    g_src.s_source_reset_due = cd_now() + 1136000;
    // The old status is replaced outright: motor only with a ready disc, shell open only without
    // one.
    g_cd.stat_reg = cd_disc_ready() ? kStatMotor : kStatShellOpen;
}

void exec_init() {
    if (!g_src.s_nymashock_drive) {
        exec_init_without_drive();
        return;
    }
    if (g_cd.cdda_playing || (g_cd.reading && (g_cd.stat_reg & kStatSeek)))
        source_refuse(
            "[CDROM] Init during CD-DA or an unfinished read seek is outside the qualified drive profile\n");
    answer_stat(g_cd.stat_reg);
    // The motor and pause flags are saved here because the seek time below depends on the state
    // before Init, and both are overwritten before it is computed.
    const uint8_t entry = g_cd.stat_reg;
    const bool paused = g_cd.s_source_seek_paused != 0;
    g_cd.cd_muted = 0;
    g_cd.mode_reg = 0x20;
    g_cd.setloc_pending = 0;
    g_cd.s_setloc_lba = 0;
    // A repeated Init during phase 1 resets mode, mute and Setloc again but starts no second seek;
    // it only books a new completion, 256 cycles away with a ready disc and 70000 without.
    if (g_src.source_reset_phase == 1) {
        schedule(0x0A, cd_disc_ready() ? 256 : 70000);
        return;
    }
    // The start of the seek is chosen by activity: a running read counts as two sectors past the
    // logical position, otherwise a valid head position is used, otherwise the read position.
    int32_t current = read_position_lba();
    if (g_cd.reading) {
        current += 2;
    } else if (g_src.source_drive_head_valid) {
        current = g_src.source_drive_head_lba;
    }
    stop_read_stream();
    source_stop_cdda();
    stop_cdda();
    cdrom_flush_sector_buffers();
    reset_xa();
    // The mask 0x1D clears bits 1, 5, 6 and 7, so no read or play activity survives when seek and
    // motor are set.
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x1D) | kStatSeek | kStatMotor);
    g_cd.s_source_seek_paused = 0;
    uint32_t jitter, floor;
    // Both branches draw the same two ranges in opposite order. The draws come from one sequence,
    // so swapping them would give each variable the other's sample and change the timing.
    if (g_src.s_cd_reset_seek_draw_first) {
        jitter = source_clock_random(25000);
        floor = source_clock_random(3250000);
    } else {
        floor = source_clock_random(3250000);
        jitter = source_clock_random(25000);
    }
    const int64_t seek = source_seek_time(current, 0, (entry & kStatMotor) != 0, paused, false);
    // The floor applies to the sum of seek and jitter. A seek of 1000000 with jitter 10000 and
    // floor 2000000 gives 2000000, while a seek of 3000000 gives 3010000.
    const int64_t reset = std::max<int64_t>(seek + jitter, floor);
    // The command's second response has a fixed delay, separate from s_source_reset_due, which
    // marks the end of the modelled reset itself.
    schedule(0x0A, 4100000);
    g_src.source_reset_phase = 1;
    g_src.source_drive_head_valid = 1;
    g_src.source_drive_head_lba = 0;
    g_src.source_drive_head_target = 0;
    // The head is parked at sector 0: valid for position queries but not due to step until
    // something restarts it.
    g_src.source_drive_head_due = kHeadStopped;
    g_src.s_source_reset_due = cd_now() + uint64_t(reset);
}

void exec_setmode() {
    if (g_cd.param_count > 0) {
        // taken hands SetMode over only during CD-DA playback, which is why double speed is
        // refused here for any such call.
        if (g_cd.param_fifo[0] & kModeDoubleSpeed) source_refuse("[CDROM] Source CDDA double speed unqualified\n");
        g_cd.mode_reg = g_cd.param_fifo[0];
    }
    answer_stat(g_cd.stat_reg);
}

bool stream_seeking() {
    return (g_cd.stat_reg & kStatSeek) != 0;
}

void exec_getlocp() {
    const SourceCdda& c = g_src.source_cdda;
    // A valid Q record takes priority over computed positions. Byte 0 holds control and mode and
    // byte 6 is the zero filler, so both are left out of the eight-byte answer.
    if (c.enabled && c.position_valid) {
        const uint8_t* q = c.position;
        answer(kIntAcknowledge, {q[1], q[2], q[3], q[4], q[5], q[7], q[8], q[9]});
        return;
    }
    int32_t p;
    int32_t k = 1;
    int32_t s = 0;
    if (g_cd.cdda_playing) {
        p = g_cd.cdda_lba;
        k = g_cd.cdda_track;
        s = int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, k));
    } else if (g_cd.reading) {
        p = read_position_lba();
        const bool seeking = stream_seeking();
        // The reported position can be one sector ahead of the logical one: in a settled read with
        // the pipeline or drive model, or, with the clock, in the last sector period of the seek.
        const bool ahead = (!seeking && (g_src.s_source_read_pipeline || g_src.s_nymashock_drive)) ||
                           (g_src.s_source_clock && seeking && g_cd.read_delay > 0 &&
                            g_cd.read_delay <= data_sector_period());
        if (ahead) p += 1;
    } else {
        // The head is stepped first so that the subchannel position below reflects the current
        // time rather than the last command.
        if (g_src.s_nymashock_drive && g_src.source_drive_head_valid) source_head_step();
        if (g_src.s_nymashock_drive && g_src.source_drive_subq_lba >= 0) {
            p = g_src.source_drive_subq_lba;
        } else if (g_cd.last_sector_have_raw != 1 || g_cd.last_sector_lba < 0) {
            p = read_position_lba();
        } else {
            p = g_cd.last_sector_lba;
        }
    }
    uint8_t bytes[8];
    bytes[0] = to_bcd(k);
    bytes[1] = 0x01;
    // Outside CD-DA s stays 0, so relative time counts from sector 0. Positions before the track
    // start clamp to 0. For p = 4725 and s = 0 the relative time is 4725 / 4500 = 1, 63 % 60 = 3
    // and 4725 % 75 = 0, or 01:03:00.
    const int32_t rel = std::max(p - s, 0);
    bytes[2] = to_bcd(rel / 4500);
    bytes[3] = to_bcd((rel / 75) % 60);
    bytes[4] = to_bcd(rel % 75);
    push_msf(bytes + 5, p + 150);
    source_answer(kIntAcknowledge, bytes, 8);
}

void exec_seek(uint8_t cmd) {
    if (!cd_disc_ready()) {
        answer(kIntError, {uint8_t(g_cd.stat_reg | 0x05)});
        return;
    }
    // Starting point of the seek: a running read counts two sectors ahead, but a valid drive head
    // overrides both that and the logical position.
    int32_t from = std::max(read_position_lba(), 0);
    if (g_cd.reading) from += 2;
    if (g_src.s_nymashock_drive && g_src.source_drive_head_valid) {
        source_head_step();
        from = g_src.source_drive_head_lba;
    }
    const int32_t to = std::max(seek_target(), 0);
    // The old head position has been used as the start, so the head is dropped.
    // source_gate_before_command seeds a new one once a SeekP is due, and it does so only while
    // the head is invalid.
    invalidate_head();
    int64_t time = source_seek_time(from, to, motor_on(), g_cd.s_source_seek_paused != 0, false);
    // SeekL needs extra sector times on top of the movement, two with the drive model and one
    // without; SeekP gets none.
    if (cmd == 0x15) time += int64_t(source_sector_time()) * (g_src.s_nymashock_drive ? 2 : 1);
    if (g_src.s_source_clock) time += source_clock_random(25000);
    time = std::min<int64_t>(time, kMaxCycles);
    // The status is saved before the stops and used both for the acknowledge and for the new
    // register value, so changes to the register in between do not survive.
    const uint8_t stat = g_cd.stat_reg;
    answer_stat(stat);
    stop_read_stream();
    reset_xa();
    source_stop_cdda();
    retire_seek_done_marker();
    schedule(cmd, time);
    // Cleared only after source_seek_time has used it, since a paused start affects the seek time.
    g_cd.s_source_seek_paused = 0;
    stop_cdda();
    // The logical read position moves to the target at once, although the seek is reported
    // complete only when the pending stage is due.
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    g_cd.stat_reg = uint8_t((stat & 0x1D) | kStatSeek | kStatMotor);
}

void exec_test() {
    if (g_cd.param_count > 0 && g_cd.param_fifo[0] == 0x20) {
        source_answer(kIntAcknowledge, g_src.s_source_firmware_model ? kFirmwareVersion : kNativeVersion, 4);
        return;
    }
    answer_stat(g_cd.stat_reg);
}

void exec_readtoc() {
    answer_stat(g_cd.stat_reg);
    retire_seek_done_marker();
    // The start position is the read position for a paused, idle drive with the clock model,
    // otherwise the last sector delivered. A valid drive head replaces either one.
    int64_t from;
    if (g_src.s_source_clock && !g_cd.reading && g_cd.s_source_seek_paused) {
        from = read_position_lba();
    } else {
        from = std::max(g_cd.last_sector_lba, 0);
    }
    if (g_src.s_nymashock_drive && g_src.source_drive_head_valid) {
        source_head_step();
        from = g_src.source_drive_head_lba;
    }
    int64_t seek;
    if (!motor_on()) {
        seek = 33888800;
    } else {
        const int64_t d = std::llabs(from);
        // Travel is charged by distance with a floor: 1500 sectors give 1500 * 1568 / 15 = 156800,
        // while 100 sectors give 10453 and are raised to 20000.
        seek = std::max<int64_t>(d * 1568 / 15, 20000);
        const bool idle = (g_cd.stat_reg & (kStatRead | kStatSeek | kStatPlay)) == 0 && !g_cd.reading;
        // The surcharges exclude one another and are tested in this order, so a long move never
        // gets the idle one. From sector 1500, idle at single speed, the seek is 156800 + 2475904
        // = 2632704, and the response is due after 32632704 cycles before any random part.
        if (d >= 2250) {
            seek += 10160640;
        } else if (idle) {
            seek += double_speed() ? 1237952 : 2475904;
        } else if (g_src.s_nymashock_drive && d >= 3 && d <= 11) {
            seek += double_speed() ? 903168 : 1806336;
        }
        seek = std::min<int64_t>(seek, kMaxCycles);
    }
    if (g_src.s_source_clock) seek = std::min<int64_t>(seek + source_clock_random(25000), kMaxCycles);
    schedule(0x1E, std::min<int64_t>(30000000 + seek, kMaxCycles));
    // Set after the start position was chosen, because the choice above depends on the earlier
    // pause state.
    g_cd.s_source_seek_paused = 1;
    if (g_src.s_nymashock_drive) {
        drop_deferred_dataready();
        g_src.source_drive_hold_logical = 0;
        g_src.source_drive_head_target = 0;
    }
}

void exec_play() {
    if (!cd_disc_ready()) {
        answer(kIntError, {uint8_t(g_cd.stat_reg | kStatError)});
        return;
    }
    answer_stat(g_cd.stat_reg);
    const bool given = g_cd.param_count > 0;
    // Track 0 stands for no track: a missing parameter and an explicit zero both start from the
    // Setloc target or the current position.
    int32_t track = given ? loose_bcd(g_cd.param_fifo[0]) : 0;
    if (g_cd.reading) source_refuse("[CDROM] Play while a read stream runs is outside the qualified profile\n");
    if (double_speed()) source_refuse("[CDROM] Play at double speed is outside the qualified profile\n");
    SourceCdda& c = g_src.source_cdda;
    // A bare Play is only acknowledged when sound is already playing, nothing is pending from
    // Setloc and play_active is clear; position and counters stay untouched.
    if (g_cd.cdda_playing && !g_cd.setloc_pending && !c.play_active && track == 0) return;
    const int32_t count = iso_cdda_track_count(g_cd.iso_handle);
    bool audio = false;
    for (int32_t t = 1; t <= count; ++t) audio = audio || iso_cdda_track_is_audio(g_cd.iso_handle, t);
    if (!audio) source_refuse("[CDROM] Play on a disc without audio tracks is outside the qualified profile\n");
    // A number past the end selects the last track: 0x99 decodes to 99 and becomes 12 on a
    // twelve-track disc.
    track = std::min(track, count);
    int32_t current = g_cd.cdda_playing ? g_cd.cdda_lba : read_position_lba();
    if (g_src.s_nymashock_drive && g_src.source_drive_head_valid) {
        source_head_step();
        current = g_src.source_drive_head_lba;
    }
    int32_t start;
    if (track > 0) {
        start = int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, track));
    } else {
        start = g_cd.setloc_pending ? g_cd.s_setloc_lba : current;
        // The last match wins, so with tracks in ascending order this finds the one containing
        // start. The comparison uses the pregap, so a position inside a pregap belongs to the
        // track that follows it.
        for (int32_t t = 1; t <= count; ++t)
            if (int64_t(iso_cdda_track_pregap_lba(g_cd.iso_handle, t)) <= start) track = t;
        if (track == 0) source_refuse("[CDROM] Play before the first track is outside the qualified profile\n");
    }
    const int64_t seek = source_seek_time(current, start, motor_on(), g_cd.s_source_seek_paused != 0, false);
    const int64_t delay = std::min<int64_t>(seek, kMaxCycles) + source_clock_random(25000);
    invalidate_head();
    stop_read_stream();
    g_cd.cdda_delay = int32_t(std::min<int64_t>(delay, kMaxCycles));
    spu_cd_audio_reset();
    g_cd.cdda_track = track;
    // Keeps the number as requested, before the limit to the track count, and -1 when no parameter
    // was given.
    c.end_track = given ? loose_bcd(g_cd.param_fifo[0]) : -1;
    g_cd.cdda_playing = 1;
    c.play_active = 1;
    c.sector_counter = 0;
    c.fill = 0;
    c.slot = 0;
    // 255 lies outside the 0 to 15 range of normal values, so it cannot equal a real one.
    c.last_tens = 255;
    g_cd.cdda_lba = start;
    c.position_valid = 0;
    // Looks through up to 32 sectors for the first readable Q record of mode 1, the mode that
    // carries position. If none is found position_valid stays 0, and GetlocP computes its answer
    // instead.
    for (int32_t i = 0; i < 32; ++i) {
        uint8_t q[12];
        int32_t valid = 0;
        if (!iso_read_cdda_subq(g_cd.iso_handle, uint32_t(start + i), q, 12, &valid) || !valid) continue;
        if ((q[0] & 0x0F) != 1) continue;
        std::memcpy(c.position, q, 10);
        c.position[6] = 0;
        c.position_valid = 1;
        break;
    }
    set_read_position_lba(start);
    g_cd.s_source_seek_paused = 0;
    g_cd.setloc_pending = 0;
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x1D) | 0x42);
}

// Decides per command whether an active model covers it; false leaves it to the native controller.
// The cases must match dispatch, because a command accepted here without a handler there would be
// reported as done with no answer.
bool taken(uint8_t cmd) {
    const bool cdda = g_src.source_cdda.enabled != 0;
    const bool seek_models = source_any_seek_model();
    switch (cmd) {
        case 0x01:
            return g_src.s_source_cold_status_model || s_cd_262_lid_status;
        case 0x03:
        case 0x07:
            return cdda;
        case 0x06:
        case 0x1B:
            return seek_models;
        case 0x09:
        case 0x0A:
            return g_src.s_source_clock != 0;
        case 0x0E:
            return cdda && g_cd.cdda_playing;
        // GetlocL is taken only in states with no usable sector header: seeking, CD-DA playing, or
        // one of the marker values above 0xFD. dispatch then always answers error 0x80.
        case 0x10:
            return (seek_models || cdda) &&
                   (stream_seeking() || g_cd.cdda_playing || g_cd.last_sector_have_raw > 0xFD);
        case 0x11:
            return seek_models || cdda || g_src.s_nymashock_drive;
        case 0x15:
        case 0x16:
            return g_src.s_source_explicit_seek_model != 0;
        case 0x19:
            return g_src.s_source_firmware_model != 0;
        case 0x1E:
            return g_src.s_source_toc_seek_model != 0;
        default:
            return false;
    }
}

void dispatch(uint8_t cmd) {
    switch (cmd) {
        case 0x01:
            exec_getstat();
            break;
        case 0x03:
            exec_play();
            break;
        case 0x06:
        case 0x1B:
            exec_read(cmd);
            break;
        case 0x07:
            exec_motor_on();
            break;
        case 0x09:
            exec_pause();
            break;
        case 0x0A:
            exec_init();
            break;
        case 0x0E:
            exec_setmode();
            break;
        case 0x10:
            answer_error(0x80);
            break;
        case 0x11:
            exec_getlocp();
            break;
        case 0x15:
        case 0x16:
            exec_seek(cmd);
            break;
        case 0x19:
            exec_test();
            break;
        case 0x1E:
            exec_readtoc();
            break;
        default:
            break;
    }
}

// A due SeekP with no head seeds it a little before the target, then lets it catch up.
void seed_head_after_seekp() {
    const int32_t t = seek_target();
    // For target 1000 the subchannel starts at 991 and the head at 992, with eight sectors left to
    // travel.
    int32_t subq = t - 9;
    int32_t head = t - 8;
    // Near the start of the disc both values are held at the lowest sector. Target -145 would give
    // -154 and -153, and becomes -150 and -149.
    if (subq < kLowestSector) {
        subq = kLowestSector;
        head = kLowestSector + 1;
    }
    g_src.source_drive_subq_lba = subq;
    g_src.source_drive_head_lba = head;
    g_src.source_drive_head_target = t;
    g_src.source_drive_hold_logical = 0;
    g_src.source_drive_head_valid = 1;
    // The clamp above can put the head on or past the target. With target -149 it lands on -149,
    // and this moves it back to -150 so that it still approaches from below.
    if (head >= t) g_src.source_drive_head_lba = std::max(head - 8, kLowestSector);
    g_cd.stat_reg &= uint8_t(~(kStatRead | kStatSeek | kStatPlay));
    // Timed from the moment the seek was due, not from now, so the step that follows catches up
    // however late the next command arrives.
    g_src.source_drive_head_due = g_cd.pending.due + 2 * uint64_t(source_sector_time());
    source_head_step();
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------

void source_answer(uint8_t n, const uint8_t* bytes, int32_t count) {
    set_interrupt(n, bytes, count);
    // A zero due time lifts the wait that CD-DA reports and, in one lid model, lid errors test
    // before presenting.
    if (g_src.s_source_clock) g_src.s_source_ready_due = 0;
}

// Without the clock model this does nothing. The last Q position and its valid flag are kept on
// purpose of GetlocP, which can still report where playback stopped.
void source_stop_cdda() {
    if (!g_src.s_source_clock) return;
    SourceCdda& c = g_src.source_cdda;
    c.play_active = 0;
    c.sector_counter = 0;
    c.fill = 0;
    c.slot = 0;
    c.report_type = 0;
    c.report_count = 0;
}

// Brings the drive head up to the current time. A finished SeekP has no valid head yet, so one is
// seeded instead of stepped.
void source_gate_before_command() {
    if (!g_src.s_nymashock_drive) return;
    const CdPendingStage& p = g_cd.pending;
    if (p.active && p.cmd == 0x16 && cd_now() >= p.due && !g_src.source_drive_head_valid) {
        seed_head_after_seekp();
    } else if (g_src.source_drive_head_valid) {
        source_head_step();
    }
}

// Returns 1 when the command was fully handled and 0 when the native controller must run it.
int source_exec_command(uint8_t cmd) {
    // While the reset timer runs without the drive model, only GetStat and Init are accepted.
    if (g_src.s_source_clock && !g_src.s_nymashock_drive && g_src.s_source_reset_due && cmd != 0x01 &&
        cmd != 0x0A)
        source_refuse("[CDROM] Source command during drive reset is unqualified\n");
    if ((s_cd_242_lid_model || s_cd_27_lid_model) && lid_spinning_up()) {
        // Commands outside this list, such as GetStat, Setloc and Init, still go through while the
        // disc spins up.
        const bool refused = (cmd >= 0x03 && cmd <= 0x09) || cmd == 0x10 || cmd == 0x11 ||
                             (cmd >= 0x13 && cmd <= 0x16) || cmd == 0x1A || cmd == 0x1B;
        if (refused) {
            answer_error(0x80);
            return 1;
        }
    }
    // Stop bypasses taken because exec_stop may adjust the head and still decline, so its own
    // result has to be passed on.
    if (cmd == 0x08) {
        if (!lid_models() && !g_src.source_cdda.enabled) return 0;
        return exec_stop();
    }
    if (!taken(cmd)) return 0;
    dispatch(cmd);
    return 1;
}

void source_read_stream_opening() {
    if (!source_any_seek_model()) return;
    // Pause later uses this start as a lower limit when it moves the read position back.
    if (g_src.s_source_clock) g_src.s_source_read_start_lba = read_position_lba();
    if (g_src.s_nymashock_drive) g_src.source_drive_hold_logical = 1;
}

void source_start_read_stream(uint8_t cmd) {
    g_cd.last_sector_have_raw = kHaveRawUnknown;
    const int32_t target = g_cd.setloc_pending ? g_cd.s_setloc_lba : read_position_lba();
    int32_t seek = 0;
    int32_t from = std::max(read_position_lba(), 0);
    if (g_src.s_nymashock_drive && g_src.source_drive_head_valid) {
        source_head_step();
        from = g_src.source_drive_head_lba;
    }
    // Without a Setloc, or with the position already on the target, the seek costs nothing and
    // only the first-sector delay remains.
    if (g_cd.setloc_pending && from != target)
        seek = source_seek_time(from, target, motor_on(), g_cd.s_source_seek_paused != 0, true);
    source_stop_cdda();
    // The pipeline model waits half as long again as the plain one: 677376 is 1.5 * 451584, and
    // 1354752 is 1.5 * 903168. Single speed doubles either value.
    const int32_t first = g_src.s_source_read_pipeline ? (double_speed() ? 677376 : 1354752)
                                                       : (double_speed() ? 451584 : 903168);
    open_read_stream(cmd, uint32_t(seek), first);
}

// More than a query: it can move the CD-DA or read position back, restart the head and use up a
// random draw, so it must run once per Pause and before the streams are stopped.
int32_t source_pause_complete_delay_cycles() {
    SourceCdda& c = g_src.source_cdda;
    int64_t position;
    const bool busy = (g_cd.stat_reg & (kStatRead | kStatSeek | kStatPlay)) != 0;
    if (c.enabled && g_cd.cdda_playing) {
        // Playback is moved back by the sectors counted so far, at most four.
        g_cd.cdda_lba -= int32_t(std::min<uint32_t>(c.sector_counter, 4));
        position = g_cd.cdda_lba;
        set_read_position_lba(g_cd.cdda_lba);
    } else if (g_cd.reading) {
        position = read_position_lba();
        if (g_src.s_source_clock) {
            // Goes back two sectors, but not past the start of the stream: position 1001 in a read
            // begun at 1000 gives max(999, 1000) = 1000.
            position = std::max<int64_t>(position - 2, g_src.s_source_read_start_lba);
            set_read_position_lba(int32_t(position));
        }
    } else if (g_src.s_nymashock_drive) {
        // A stopped motor or a drive already paused and idle gets the short delay. This returns
        // before the head restart and the random draw.
        if (!motor_on() || (g_cd.s_source_seek_paused && !busy)) return 5000;
        if (!g_src.source_drive_head_valid) {
            position = read_position_lba();
        } else {
            source_head_step();
            if (g_src.source_drive_hold_logical) g_src.source_drive_head_lba -= 2;
            position = g_src.source_drive_head_lba;
            set_read_position_lba(int32_t(position));
        }
    } else {
        if (!busy) return 5000;
        position = g_cd.last_sector_lba;
    }
    const int64_t p = (position < 0 && !g_src.s_nymashock_drive) ? 0 : position;
    // The delay grows with the distance from the start: position 4500 gives 1124584 + 42596 =
    // 1167180 cycles, doubled to 2334360 at single speed.
    int64_t delay = 1124584 + p * 42596 / 4500;
    if (!double_speed()) delay *= 2;
    if (g_src.s_nymashock_drive) {
        restart_head(int32_t(position));
        if (g_src.s_source_clock) delay += source_clock_random(100000);
    }
    return clamp32(delay);
}

// Any nonzero value is stored as 1, since snapshot validation accepts only 0 or 1.
void source_lid_notice_set(int pending) {
    g_src.s_source_lid_notice_pending = pending ? 1 : 0;
}

void source_drive_head_settle() {
    stop_head();
}

// Works in two stages: a new notice stops all activity at once, while the error it causes waits,
// over several calls if needed, until the guest has acknowledged the current interrupt.
void process_source_lid_notice() {
    if (g_src.s_source_lid_notice_pending) {
        g_src.s_source_lid_notice_pending = 0;
        // Both flags must be sampled before the teardown, which clears the pending stage and the
        // activity they describe.
        const bool second = g_cd.pending.active != 0;
        const bool active_other = g_cd.reading || g_cd.cdda_playing || (g_cd.stat_reg & kStatSeek) ||
                                  g_cd.s_source_seek_paused;
        stop_head();
        stop_read_stream();
        stop_cdda();
        source_stop_cdda();
        reset_xa();
        g_cd.s_source_seek_paused = 0;
        g_cd.stat_reg = kStatShellOpen;
        g_cd.pending.active = 0;
        // An interrupted read, playback, seek or pause gives 0x16, and a lone pending response
        // gives 0x14. An idle drive raises no error at all.
        if (second || active_other) g_src.s_source_lid_response = (second && !active_other) ? 0x14 : 0x16;
    }
    if (!g_src.s_source_lid_response || g_cd.irq_flag != 0) return;
    if (s_cd_210_lid_model && g_src.s_source_clock && cd_now() < g_src.s_source_ready_due) return;
    uint8_t stat = 0x11;
    if (s_cd_262_lid_status || s_cd_242_lid_model) stat = 0x14;
    if (s_cd_27_lid_model) stat = 0x10;
    g_cd.stat_reg = stat;
    // The 210 model sends the code chosen at the time of the notice; the other models send the
    // status value just selected.
    const uint8_t first = s_cd_210_lid_model ? g_src.s_source_lid_response : stat;
    const uint8_t bytes[2] = {first, 0x08};
    source_answer(kIntError, bytes, 2);
    fire_cdrom_irq();
    g_src.s_source_lid_response = 0;
    // The guest is told 0x14, but the register continues with 0x10, so this must follow the
    // answer.
    if (s_cd_242_lid_model) g_cd.stat_reg = 0x10;
}

// A report stays queued until no interrupt is outstanding and the ready time has passed. Clearing
// report_type afterwards keeps it from being presented twice.
void source_cdda_present() {
    SourceCdda& c = g_src.source_cdda;
    if (!c.enabled || c.report_type == 0 || g_cd.irq_flag != 0) return;
    if (g_src.s_source_clock && cd_now() < g_src.s_source_ready_due) return;
    set_interrupt(uint8_t(c.report_type), c.report, std::min(c.report_count, 8));
    if (g_src.s_source_clock) g_src.s_source_ready_due = 0;
    c.report_type = 0;
    c.report_count = 0;
    fire_cdrom_irq();
}
