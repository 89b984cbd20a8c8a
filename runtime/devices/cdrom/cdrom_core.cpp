// CD-ROM controller core: register file, interrupt presentation, lid and the catch-up.
#include <algorithm>
#include <cstring>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/disc/disc_reader.h"

CdromState g_cd;
uint8_t s_cd_242_lid_model = 0;
uint8_t s_cd_262_lid_status = 0;
uint8_t s_cd_27_lid_model = 0;
uint8_t s_cd_210_lid_model = 0;

namespace {

constexpr uint64_t kResponseDelay = 5000;
constexpr uint32_t kMaxReportedCycles = 0x7FFFFFFF;
constexpr uint32_t kNoEvent = 0xFFFFFFFF;

// Default volume matrix: left to left and right to right at unity.
constexpr uint8_t kUnityVolume[4] = {0x80, 0x00, 0x00, 0x80};

bool probe_holds(uint64_t now) {
    if (!g_cd.s_cd_exception_probe || !g_cd.s_cd_exception_probe()) return false;
    // A guest exception handler that never returns must not starve the drive: after one
    // NTSC frame the interrupt goes through regardless.
    return now < g_cd.cdrom_irq_present_due + uint64_t(kNtscFrameCycles);
}

void mark_int1_raised(uint64_t now) {
    CdTimingRecord* record = timing_record(g_cd.s_cd_timing_irq_seq);
    if (!record || (record->flags & kTimingIrqRaised)) return;
    record->flags |= kTimingIrqRaised;
    record->int1_raised = now;
}

void present(bool right_after_set) {
    const uint64_t now = cd_now();
    if (g_cd.irq_flag == 0 || now < g_cd.cdrom_irq_present_due || g_cd.cdrom_intc_request_latched) return;
    if (probe_holds(now)) return;
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) == 0) {
        if (right_after_set) trace_cdrom('f', 0, g_cd.irq_flag, 0);
        return;
    }
    psx_irq_raise(2, g_cd.irq_flag);
    g_cd.cdrom_intc_request_latched = 1;
    g_cd.cdrom_intc_latched_generation = g_cd.cdrom_irq_generation;
    event_ring_record(3, 2);
    trace_cdrom('F', 0, g_cd.irq_flag, 0);
    if (g_cd.irq_flag == kIntDataReady) mark_int1_raised(now);
}

uint32_t cycles_until(uint64_t due, uint64_t now) {
    if (due <= now) return 0;
    return uint32_t(std::min<uint64_t>(due - now, kMaxReportedCycles));
}

// ---- Register reads ------------------------------------------------------------------

void note_starvation() {
    if (g_cd.s_ring_read != g_cd.s_ring_write) ++g_cd.s_ring_starved;
}

uint8_t read_status_register() {
    uint8_t v = g_cd.index_reg & 3;
    if (g_cd.param_count == 0) v |= 0x08;
    if (g_cd.param_count < kCdFifoBytes) v |= 0x10;
    if (g_cd.response_read < g_cd.response_count) v |= 0x20;
    if (g_src.s_source_fifo_model) {
        if (source_fifo_unread()) v |= 0x40;
    } else if (data_fifo_unread()) {
        if (g_cd.request_reg & kRequestData) v |= 0x40;
    } else {
        note_starvation();
    }
    if (g_cd.queued_cmd.active) v |= 0x80;
    return v;
}

uint8_t read_response_byte() {
    if (g_cd.response_read >= g_cd.response_count) return 0;
    return g_cd.response_fifo[g_cd.response_read++];
}

uint8_t read_data_byte() {
    if (g_src.s_source_fifo_model) return source_fifo_byte();
    if ((g_cd.request_reg & kRequestData) && data_fifo_unread()) {
        CdSectorBuffer& fifo = g_cd.s_data_fifo;
        return fifo.data[fifo.pos++];
    }
    if (!data_fifo_unread()) note_starvation();
    return 0;
}

uint8_t read_register(uint32_t address) {
    switch (address) {
        case kCdRegIndex:
            return read_status_register();
        case kCdReg1:
            return read_response_byte();
        case kCdReg2:
            return read_data_byte();
        case kCdReg3:
            return (g_cd.index_reg & 1) ? uint8_t(g_cd.irq_flag | 0xE0) : g_cd.irq_enable;
        default:
            return 0;
    }
}

// ---- Register writes -----------------------------------------------------------------

void write_command(uint8_t value) {
    if (g_src.s_source_clock) {
        source_pipeline_command(value);
    } else if (g_cd.irq_flag != 0) {
        queue_command(value);
    } else {
        exec_command(value);
    }
}

void write_parameter(uint8_t value) {
    if (g_src.s_source_clock) source_pipeline_parameter();
    if (g_cd.param_count >= kCdFifoBytes) return;
    g_cd.param_fifo[g_cd.param_count++] = value;
}

void acknowledge(uint8_t value) {
    const uint8_t before = g_cd.irq_flag & 0x1F;
    g_cd.irq_flag = uint8_t(g_cd.irq_flag & ~(value & 0x1F));
    if (before != 0 && (g_cd.irq_flag & 0x1F) == 0) {
        g_cd.cdrom_intc_request_latched = 0;
        present_lid_open_irq_if_ready();
    }
    if (value & 0x40) g_cd.param_count = 0;
    const bool clock = g_src.s_source_clock != 0;
    const bool all_clear = before != 0 && (g_cd.irq_flag & 0x1F) == 0;
    if (clock && all_clear) source_pipeline_acknowledged();
    if (g_cd.pending_dataready && g_cd.pending_present_due == 0)
        g_cd.pending_present_due = cd_now() + (clock ? 2000 : 500);
    process_pending();
    try_execute_queued_command();
}

void write_reg1(uint8_t value) {
    switch (g_cd.index_reg) {
        case 0:
            write_command(value);
            break;
        case 3:
            g_cd.cd_pending_vol[3] = value;
            break;
        default:
            break;
    }
}

void write_reg2(uint8_t value) {
    switch (g_cd.index_reg) {
        case 0:
            write_parameter(value);
            break;
        case 1:
            g_cd.irq_enable = value & 0x1F;
            break;
        case 2:
            g_cd.cd_pending_vol[0] = value;
            break;
        default:
            g_cd.cd_pending_vol[2] = value;
            break;
    }
}

void write_reg3(uint8_t value) {
    switch (g_cd.index_reg) {
        case 0:
            write_request_register(value);
            break;
        case 1:
            acknowledge(value);
            break;
        case 2:
            g_cd.cd_pending_vol[1] = value;
            break;
        default:
            // The staged matrix only takes effect as a whole, so a half-written set never plays.
            if (value & 0x20) std::memcpy(g_cd.cd_decode_vol, g_cd.cd_pending_vol, 4);
            break;
    }
}

// ---- Catch-up ------------------------------------------------------------------------

void deliver_xa_data_end() {
    if (!g_cd.xa_data_end_pending || g_cd.irq_flag != 0) return;
    g_cd.xa_data_end_pending = 0;
    raise_status_interrupt(kIntDataEnd, g_cd.stat_reg);
}

// ---- Initialisation ------------------------------------------------------------------

void reset_registers() {
    g_cd.index_reg = 0;
    g_cd.request_reg = 0;
    g_cd.irq_enable = 0x1F;
    g_cd.irq_flag = 0;
    g_cd.mode_reg = 0;
    g_cd.param_count = 0;
    g_cd.response_count = 0;
    g_cd.response_read = 0;
    g_cd.s_lid = CdLid{};
    g_cd.s_lid_irq_pending = 0;
    g_cd.cdrom_irq_generation = 0;
    g_cd.cdrom_intc_request_latched = 0;
    g_cd.cdrom_intc_latched_generation = 0;
    g_cd.cdrom_irq_present_due = 0;
    g_cd.pending_present_due = 0;
}

void reset_audio() {
    stop_cdda();
    g_cd.cdda_lba = 0;
    g_cd.cdda_sectors_played = 0;
    g_cd.filter_file = 0;
    g_cd.filter_channel = 0;
    g_cd.cd_muted = 0;
    g_cd.xa_data_end_pending = 0;
    xa_stream_reset();
    spu_cd_audio_reset();
}

void reset_commands() {
    g_cd.queued_cmd = CdQueuedCommand{};
    g_cd.pending = CdPendingStage{};
    g_cd.read_min = g_cd.read_sec = g_cd.read_sect = 0;
    g_cd.seek_min = g_cd.seek_sec = g_cd.seek_sect = 0;
    g_cd.s_setloc_lba = -1;
    g_cd.setloc_pending = 0;
    g_cd.setloc_seek_far = 0;
    warm_route_clear();
}

// Every game start begins with the drive as that start asks: a start
// without a disc leaves it empty, whatever an earlier start in this process
// had mounted.
void mount(const char* path) {
    if (g_cd.iso_handle) iso_close(g_cd.iso_handle);
    g_cd.iso_handle = path ? iso_open(path) : nullptr;
    licence_reset();
}

struct FirstUseDefaults {
    FirstUseDefaults() {
        std::memcpy(g_cd.cd_pending_vol, kUnityVolume, 4);
        std::memcpy(g_cd.cd_decode_vol, kUnityVolume, 4);
        g_cd.s_stream_generation = 1;
        g_cd.s_setloc_lba = -1;
        g_cd.last_sector_lba = -1;
        g_cd.last_sector_have_raw = kHaveRawUnknown;
        g_cd.s_cd_stream_open_seq = -1;
        g_cd.s_cd_timing_pending_seq = kNoTimingSeq;
        g_cd.s_cd_timing_irq_seq = kNoTimingSeq;
        g_cd.irq_enable = 0x1F;
        g_cd.stat_reg = kStatShellOpen;
        xa_stream_reset();
    }
};
const FirstUseDefaults s_first_use_defaults;

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------

bool cd_disc_ready() {
    return g_cd.iso_handle != nullptr && !g_cd.s_lid.open;
}

uint8_t to_bcd(int32_t value) {
    const uint32_t v = uint32_t(std::max(value, 0));
    return uint8_t(((v / 10) % 10) << 4 | (v % 10));
}

void push_msf(uint8_t* out, int32_t lba_plus_150) {
    const int32_t a = std::max(lba_plus_150, 0);
    out[0] = to_bcd(a / 4500);
    out[1] = to_bcd((a / 75) % 60);
    out[2] = to_bcd(a % 75);
}

void set_interrupt(uint8_t n, const uint8_t* bytes, int32_t count) {
    count = std::clamp(count, 0, kCdFifoBytes);
    if (count > 0) std::memcpy(g_cd.response_fifo, bytes, size_t(count));
    g_cd.response_read = 0;
    g_cd.response_count = count;
    if (g_cd.irq_flag != 0) note_interrupt_overwrite(g_cd.irq_flag, n);
    g_cd.irq_flag = n;
    g_cd.cdrom_irq_generation += 1;
    g_cd.cdrom_intc_request_latched = 0;
    // Under the reference clock every interrupt is presented at once.
    const bool at_once = n == kIntDataReady || g_src.s_source_clock;
    g_cd.cdrom_irq_present_due = cd_now() + (at_once ? 0 : kResponseDelay);
    trace_cdrom('I', 0, n, 0);
    event_ring_record_aux(10, 0x13, n);
}

void raise_interrupt(uint8_t n, const uint8_t* bytes, int32_t count) {
    set_interrupt(n, bytes, count);
    fire_cdrom_irq();
}

void raise_status_interrupt(uint8_t n, uint8_t stat) {
    raise_interrupt(n, &stat, 1);
}

void fire_cdrom_irq() {
    present(true);
}

void present_cdrom_irq() {
    present(false);
}

void present_lid_open_irq_if_ready() {
    if (!g_cd.s_lid_irq_pending || g_cd.irq_flag != 0) return;
    g_cd.stat_reg = kStatShellOpen | kStatError;
    const uint8_t bytes[2] = {uint8_t(kStatShellOpen | kStatError), kStatIdError};
    raise_interrupt(kIntError, bytes, 2);
    g_cd.s_lid_irq_pending = 0;
}

void process_lid_state() {
    present_lid_open_irq_if_ready();
    const CdLid& lid = g_cd.s_lid;
    if (!lid.open || g_cd.s_lid_irq_pending || lid.close_due == 0 || cd_now() < lid.close_due) return;
    g_cd.s_lid.open = 0;
    g_cd.s_lid.close_due = 0;
    const bool disc = g_cd.iso_handle != nullptr;
    if (disc) {
        g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x0C) | kStatShellOpen | kStatMotor);
    } else {
        g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x0E) | kStatShellOpen);
    }
    trace_cdrom('w', 0, disc ? 1 : 0, 0);
}

void xa_stream_reset() {
    g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = 0;
    g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
    g_cd.xa_stream_file = g_cd.xa_stream_channel = g_cd.xa_stream_coding = 0xFF;
    g_cd.xa_stream_active = 0;
}

void stop_cdda() {
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    g_cd.cdda_data_end_pending = 0;
}

// ---- Interface -----------------------------------------------------------------------

extern "C" void cdrom_init(const char* path) {
    cdrom_read_model_switches();
    g_cd.param_count = 0;
    g_cd.response_count = g_cd.response_read = 0;
    cdrom_flush_sector_buffers();
    reset_last_sector();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    cdrom_debug_clear_trace();
    g_disc_speed_divisor = 1;
    reset_registers();
    stop_read_stream();
    reset_audio();
    reset_commands();
    mount(path);
    const bool ready = cd_disc_ready();
    g_cd.stat_reg = source_initial_status(ready);
    g_cd.s_source_seek_paused = ready ? 1 : 0;
    trace_cdrom('N', 0, ready ? 1 : 0, 0);
}

extern "C" uint8_t cdrom_read(uint32_t address) {
    if (g_src.s_source_lid_notice_pending || g_src.s_source_lid_response) process_source_lid_notice();
    const uint8_t value = read_register(address);
    trace_cdrom('R', address, value, 1);
    return value;
}

// No step reads the index and it moves no event: only the access trace
// (which records the drive's state with the access) and a source-model lid
// notice (which an access delivers) need the drive at the write's cycle.
extern "C" int cdrom_index_write_untimed(void) {
    return !cdrom_trace_on() && !(g_src.s_source_lid_notice_pending || g_src.s_source_lid_response);
}

// Register 3 (the interrupt flag or enable) changes only by writes and in
// the steps that raise an interrupt, which the drive's next event counts
// (its command stages, sector deliveries and deferred presents), unless
// audio reports, an XA end, a queued command, the lid or the source clock
// may raise one in any step: without those, and with nothing tracing the
// access, a read of it needs the drive at no particular cycle.
extern "C" int cdrom_irq_read_untimed(void) {
    const int32_t any_step = int32_t(g_cd.s_lid.open) | g_cd.s_lid_irq_pending | int32_t(g_src.s_source_clock != 0) |
                             g_cd.queued_cmd.active | g_src.source_cdda.enabled | g_cd.cdda_playing |
                             g_cd.cdda_data_end_pending | g_cd.xa_data_end_pending;
    return any_step == 0 && cdrom_index_write_untimed();
}

extern "C" void cdrom_write(uint32_t address, uint8_t value) {
    trace_cdrom('W', address, value, 1);
    if (g_src.s_source_lid_notice_pending || g_src.s_source_lid_response) process_source_lid_notice();
    switch (address) {
        case kCdRegIndex:
            g_cd.index_reg = value & 3;
            break;
        case kCdReg1:
            write_reg1(value);
            break;
        case kCdReg2:
            write_reg2(value);
            break;
        case kCdReg3:
            write_reg3(value);
            break;
        default:
            break;
    }
}

namespace {

// Whether any stage of a catch-up step has something to do; when none has,
// the step changes nothing (the stages after the first run only on what
// an earlier one set).
bool step_has_work() {
    const int32_t any = int32_t(g_cd.s_lid.open) | g_cd.s_lid_irq_pending | int32_t(g_cd.irq_flag) |
                        int32_t(g_src.s_source_clock != 0) | g_cd.pending.active | g_cd.queued_cmd.active |
                        int32_t(g_cd.pending_present_due != 0) | g_cd.reading | g_src.source_cdda.enabled |
                        g_cd.cdda_playing | g_cd.cdda_data_end_pending | g_cd.xa_data_end_pending;
    return any != 0;
}

// Each stage is guarded by the flag that makes it do anything.
__attribute__((noinline)) void step_stages(uint32_t cycles) {
    const bool lid_busy = g_cd.s_lid.open || g_cd.s_lid_irq_pending;
    if (lid_busy) process_lid_state();
    if (g_cd.irq_flag) present_cdrom_irq();
    if (g_src.s_source_clock) source_catch_up();
    if (g_cd.pending.active) process_pending();
    if (g_cd.queued_cmd.active) try_execute_queued_command();
    if (g_cd.pending_present_due) present_deferred_dataready();
    if (g_cd.reading) read_stream_step(cycles);
    if (g_src.source_cdda.enabled) {
        source_cdda_stream(cycles);
    } else {
        process_cdda_stream(cycles);
    }
    if (g_cd.xa_data_end_pending) deliver_xa_data_end();
    if (g_cd.s_lid.open || g_cd.s_lid_irq_pending) process_lid_state();
    if (g_cd.irq_flag) present_cdrom_irq();
}

}  // namespace

// Runs on every catch-up step: an idle drive costs one check of its flags.
extern "C" void cdrom_advance(uint32_t cycles) {
    if (step_has_work()) step_stages(cycles);
}

extern "C" uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    if ((mask & 4) == 0) return kNoEvent;
    const uint64_t now = cd_now();
    uint32_t best = kNoEvent;
    // A flag waiting to be presented is an event at its due time; once its
    // request is latched in the interrupt controller nothing happens until the
    // guest acknowledges it (a register write, which catches the drive up
    // anyway), however long it leaves it unacknowledged.
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) && !g_cd.cdrom_intc_request_latched)
        best = std::min(best, cycles_until(g_cd.cdrom_irq_present_due, now));
    if (g_cd.pending.active) {
        // A due second stage cannot run before the acknowledge, so it only counts as due
        // while the flags are clear.
        if (g_cd.pending.due > now) {
            best = std::min(best, cycles_until(g_cd.pending.due, now));
        } else if (g_cd.irq_flag == 0) {
            best = 0;
        }
    }
    if (g_cd.pending_present_due) best = std::min(best, cycles_until(g_cd.pending_present_due, now));
    if (g_src.s_source_clock) best = std::min(best, source_cycles_to_event(now));
    if (g_cd.reading && g_cd.read_delay > 0) {
        const bool consumer_wait = warm_route_active() && (g_cd.pending_dataready ||
                                                           (g_cd.irq_flag && !dma_cdrom_transfer_active()));
        if (!consumer_wait) best = std::min(best, uint32_t(g_cd.read_delay));
    }
    return best;
}

extern "C" void cdrom_tick(void) {
    cdrom_advance(33868);
}

extern "C" int cdrom_has_disc(void) {
    return cd_disc_ready() ? 1 : 0;
}

extern "C" void cdrom_set_exception_probe(int (*probe)(void)) {
    g_cd.s_cd_exception_probe = probe;
}
