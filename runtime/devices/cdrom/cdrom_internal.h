// State record and internal routines shared by the CD-ROM controller's source files.
// Nothing outside runtime/devices/cdrom*.cpp (and their tests) includes this.
#pragma once

#include <cstdint>

#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/cdrom/cdrom_neighbours.h"

namespace PS1 {
class ISOReader;
}

// Register and status constants.
constexpr uint32_t kCdRegIndex = 0x1F801800;
constexpr uint32_t kCdReg1 = 0x1F801801;
constexpr uint32_t kCdReg2 = 0x1F801802;
constexpr uint32_t kCdReg3 = 0x1F801803;

constexpr uint8_t kStatError = 0x01;
constexpr uint8_t kStatMotor = 0x02;
constexpr uint8_t kStatIdError = 0x08;
constexpr uint8_t kStatShellOpen = 0x10;
constexpr uint8_t kStatRead = 0x20;
constexpr uint8_t kStatSeek = 0x40;
constexpr uint8_t kStatPlay = 0x80;

constexpr uint8_t kModeAutoPause = 0x02;
constexpr uint8_t kModeReport = 0x04;
constexpr uint8_t kModeXaFilter = 0x08;
constexpr uint8_t kModeWholeSector = 0x20;
constexpr uint8_t kModeXaAdpcm = 0x40;
constexpr uint8_t kModeDoubleSpeed = 0x80;

constexpr uint8_t kRequestData = 0x80;

constexpr uint8_t kIntDataReady = 1;
constexpr uint8_t kIntComplete = 2;
constexpr uint8_t kIntAcknowledge = 3;
constexpr uint8_t kIntDataEnd = 4;
constexpr uint8_t kIntError = 5;

constexpr int32_t kCdSectorBytes = 2340;
constexpr int32_t kCdRawBytes = 2352;
constexpr int32_t kCdUserBytes = 2048;
constexpr int32_t kCdRingSlots = 8;
constexpr int32_t kCdFifoBytes = 16;

constexpr int32_t kSingleSpeedPeriod = 451584;
constexpr int32_t kDoubleSpeedPeriod = 225792;
constexpr int32_t kNtscFrameCycles = 564480;
constexpr int32_t kMinDividedDelay = 500;

// last_sector_have_raw beyond 0/1.
constexpr uint8_t kHaveRawSeekDone = 0xFE;
constexpr uint8_t kHaveRawUnknown = 0xFF;

constexpr uint32_t kCdTimingRing = 4096;
constexpr uint32_t kCdBurstRing = 128;
constexpr uint64_t kNoTimingSeq = ~uint64_t(0);

// Timing record flags.
constexpr uint8_t kTimingToHost = 0x01;
constexpr uint8_t kTimingIntoDma = 0x02;
constexpr uint8_t kTimingDeferred = 0x04;
constexpr uint8_t kTimingLost = 0x08;
constexpr uint8_t kTimingIrqSet = 0x10;
constexpr uint8_t kTimingIrqRaised = 0x20;

struct CdSectorBuffer {
    uint8_t data[kCdSectorBytes];
    int32_t size;  // 2,048, 2,060 or 2,340; 0 empty
    int32_t pos;
};

struct CdQueuedCommand {
    uint8_t cmd;
    uint8_t params[kCdFifoBytes];
    int32_t param_count;
    int32_t active;
};

struct CdPendingStage {
    uint8_t cmd;
    int32_t active;
    int32_t second;
    uint64_t due;
};

struct CdLid {
    uint64_t close_due;  // 0: does not close by itself
    uint8_t open;
    uint8_t clear_shell_on_getstat;
};

struct CdTimingRecord {
    uint64_t seq;
    uint64_t due;
    uint64_t step;
    uint64_t int1_set;
    uint64_t int1_raised;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
};

using CdBurstRecord = CdromBurstRecord;

// Header record a sector carries into the sector history.
struct CdSectorHeaderRecord {
    uint8_t raw_mode;
    uint8_t file;
    uint8_t channel;
    uint8_t submode;
    uint8_t coding;
    uint8_t stored_as_data;
    uint8_t taken_as_xa;
    uint8_t realtime_xa;
};

struct CdromState {
    // Registers.
    uint8_t index_reg;
    uint8_t stat_reg;
    uint8_t mode_reg;
    uint8_t request_reg;
    uint8_t irq_enable;
    uint8_t irq_flag;
    uint8_t cd_pending_vol[4];
    uint8_t cd_decode_vol[4];

    // FIFOs and the sector ring.
    uint8_t param_fifo[kCdFifoBytes];
    int32_t param_count;
    uint8_t response_fifo[kCdFifoBytes];
    int32_t response_count;
    int32_t response_read;
    CdSectorBuffer s_data_fifo;
    CdSectorBuffer s_sector_ring[kCdRingSlots];
    int32_t s_ring_write;
    int32_t s_ring_read;
    uint64_t s_ring_dropped;
    uint64_t s_ring_starved;

    // Interrupt presentation.
    uint64_t cdrom_irq_present_due;
    int32_t cdrom_irq_generation;
    int32_t cdrom_intc_request_latched;
    int32_t cdrom_intc_latched_generation;
    int32_t s_lid_irq_pending;

    // Command pipeline and lid.
    CdQueuedCommand queued_cmd;
    CdPendingStage pending;
    CdLid s_lid;

    // Seek target and read position.
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t s_setloc_lba;
    int32_t setloc_pending;
    int32_t setloc_seek_far;
    uint64_t s_stream_generation;
    int32_t read_min, read_sec, read_sect;
    uint8_t s_source_seek_paused;

    // Read stream.
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_delay;
    uint8_t read_has_sector;
    uint64_t s_cd_timing_next_due;

    // Deferred data ready.
    uint8_t pending_dataready;
    uint8_t pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    uint64_t s_cd_timing_pending_seq;

    // Last sector taken.
    uint8_t last_sector_buffer[kCdSectorBytes];
    int32_t last_sector_lba;
    int32_t last_sector_size;
    uint64_t last_sector_frame;
    uint8_t last_sector_mode;
    uint8_t last_sector_raw_mode;
    uint8_t last_sector_have_raw;
    uint8_t last_sector_xa_file;
    uint8_t last_sector_xa_channel;
    uint8_t last_sector_xa_submode;
    uint8_t last_sector_xa_coding;

    // CD audio (played by the audio streaming code).
    uint8_t cd_muted;
    uint8_t filter_file;
    uint8_t filter_channel;
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2];
    int32_t xa_hist_r[2];
    int32_t xa_data_end_pending;
    int32_t cdda_playing;
    int32_t cdda_lba;
    int32_t cdda_track;
    int32_t cdda_delay;
    uint64_t cdda_sectors_played;
    int32_t cdda_data_end_pending;
    uint8_t last_valid_subq[12];  // last valid subchannel Q position, as the snapshot carries it
    uint8_t last_valid_subq_available;

    // Sector timing, stream accounting and bursts.
    CdTimingRecord s_cd_timing[kCdTimingRing];
    uint64_t s_cd_timing_total;
    uint64_t s_cd_timing_irq_seq;
    uint64_t s_cd_stream_starts;
    uint64_t s_cd_timing_stream_starts;
    int64_t s_cd_stream_open_seq;  // -1 when no stream is open
    uint64_t s_cd_silent_reads;
    uint64_t s_cd_silent_run;
    uint64_t s_cd_silent_run_max;
    CdBurstRecord s_bursts[kCdBurstRing];
    int32_t s_burst_count;

    // Counters.
    uint64_t s_dataready_fires;
    uint64_t s_int1_pended;
    uint64_t s_int1_lost;
    int32_t s_accel_block_accum;
    uint64_t s_accel_consumer_waits;
    uint64_t s_accel_consumer_wait_cycles;
    // Every read step whose countdown was held for a guest that had not taken the last
    // sector, by the warm-route wait or the accelerated hold-back alike.
    uint64_t s_read_hold_events;
    uint64_t s_read_hold_cycles;
    uint64_t s_cd_probe_motor_count, s_cd_probe_motor_cycles;
    uint64_t s_cd_probe_stop_count, s_cd_probe_stop_cycles;
    uint64_t s_cd_probe_pause_count, s_cd_probe_pause_cycles;
    uint64_t s_cd_probe_seek_count, s_cd_probe_seek_cycles;
    uint64_t s_cd_probe_read_start_count, s_cd_probe_read_start_cycles;

    // Host hooks, not guest state.
    PS1::ISOReader* iso_handle;
    int (*s_cd_exception_probe)(void);
};

extern CdromState g_cd;
extern int32_t g_disc_speed_divisor;
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;

// Lid behaviour of the reference drive models; all 0 natively. The reference models' switch
// evaluation sets them at initialisation.
extern uint8_t s_cd_242_lid_model;
extern uint8_t s_cd_262_lid_status;
extern uint8_t s_cd_27_lid_model;
extern uint8_t s_cd_210_lid_model;

// Warm routes: Setloc sequences during which data sectors arrive at the route's own rate.
constexpr int32_t kWarmRouteEntries = 64;
constexpr int32_t kWarmRouteSlots = 16;

struct CdWarmRoute {
    int32_t arm_lba;
    int32_t entries[kWarmRouteEntries];
    int32_t count;
    int32_t rate;
};

struct CdWarmRouteState {
    CdWarmRoute routes[kWarmRouteSlots];
    int32_t count;
    int32_t configured;
    int32_t enabled;
    int32_t armed;
    int32_t armed_lba;
    int32_t active;
    int32_t active_index;
    int32_t next;
    int32_t last_lba;
    uint64_t matches;
    uint64_t mismatches;
    uint64_t sectors;
    uint64_t consumer_waits;
    uint64_t consumer_wait_cycles;
};

extern CdWarmRouteState g_cd_warm;

// Core (cdrom_core.cpp).
inline uint64_t cd_now() {
    return psx_cycle_count;
}
bool cd_disc_ready();
void set_interrupt(uint8_t n, const uint8_t* bytes, int32_t count);
void raise_interrupt(uint8_t n, const uint8_t* bytes, int32_t count);
void raise_status_interrupt(uint8_t n, uint8_t stat);
void fire_cdrom_irq();
void present_cdrom_irq();
void process_lid_state();
void present_lid_open_irq_if_ready();
void xa_stream_reset();
void stop_cdda();
uint8_t to_bcd(int32_t value);
void push_msf(uint8_t* out, int32_t lba_plus_150);

// Commands (cdrom_commands.cpp).
void exec_command(uint8_t cmd);
void process_pending();
// The queued command runs once the flags are clear (under the clock, once the pipeline lets it).
void try_execute_queued_command();
void execute_queued_command();
void queue_command(uint8_t cmd);

// Read stream (cdrom_read_stream.cpp).
void start_read_stream(uint8_t cmd);
// The stream start shared by the native and reference read commands: `seek` cycles before the
// first sector's `first` cycles, which the load acceleration may shorten.
void open_read_stream(uint8_t cmd, uint32_t seek, int32_t first);
void stop_read_stream();
void read_stream_step(uint32_t cycles);
void present_deferred_dataready();
uint32_t implicit_read_seek_cycles();
bool read_sector_at_with_raw(int32_t min, int32_t sec, int32_t sect, const uint8_t* raw);
int deliver_read_sector_with_raw(const uint8_t* raw, uint64_t seq);
void advance_read_position();
int32_t read_position_lba();
void set_read_position_lba(int32_t lba);
void cdrom_flush_sector_buffers();
// A game start's disc reports the default licence ("SCEA") until a swap names another.
void licence_reset();
void load_data_fifo_from_slot(int32_t slot);
bool data_fifo_unread();
void write_request_register(uint8_t value);
CdTimingRecord* timing_record(uint64_t seq);
void reset_last_sector();
void drop_deferred_dataready();
uint64_t open_timing_record();
void flag_record(uint64_t seq, uint8_t flags);
// Cycles between two data sectors under the current mode, stream and speed controls.
int32_t data_sector_period();

// Speed (cdrom_speed.cpp).
int32_t divided_delay(int32_t cycles);
int32_t divided_delay_unless_xa(int32_t cycles);

// XA-ADPCM (cdrom_xa.cpp). Frames are interleaved left/right 16-bit pairs.
constexpr int32_t kXaDecodedFrames = 4032;
constexpr int32_t kXaOutputFrames = 9408;
constexpr int32_t kCddaSectorFrames = 588;
// Offers a raw sector the read stream fetched; 1 when it was taken as audio. `header` is the
// raw mode byte, then the subheader's file, channel, submode and coding.
int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba, const uint8_t* header);
// Decodes the 18 sound groups of a raw sector from the history in g_cd and stores the
// history back; answers the frames written (2,016 stereo, 4,032 mono).
int32_t xa_decode_sector(const uint8_t* raw, bool stereo, int16_t* out);
// Linear resampling of one sector's frames (37,800 or 18,900 Hz) to 44,100 Hz; answers the frames written.
int32_t xa_resample(const int16_t* in, int32_t count, int32_t rate, int16_t* out);
void cd_apply_volume(int16_t* frames, int32_t count);
void cd_apply_decode_volume(int16_t* frames);

// CD-DA playback (cdrom_cdda.cpp).
void process_cdda_stream(uint32_t cycles);

// Disc changes (cdrom_discs.cpp).
void cdrom_stop_activity();
void cdrom_lid_swap_open();

// Load acceleration (cdrom_accel.cpp).
int warm_route_active();
int32_t warm_route_step_cycles();
uint32_t warm_route_rate();
void warm_route_on_setloc(int32_t lba);
void warm_route_note_sector();
void warm_route_note_consumer_wait(uint32_t cycles);
void warm_route_clear();
void warm_route_disarm();

// Reference models (cdrom_source_*.cpp) and the diagnostics rings (cdrom_diag.cpp).
struct PstWriter;
// Reference models' flags word (bit 5: the reference clock runs) and their snapshot block:
// emit appends it (a counting writer only counts), parse checks it (apply 0) or restores it.
uint32_t source_snapshot_flags();
void source_snapshot_emit(PstWriter* writer);
int source_snapshot_parse(const uint8_t* data, uint32_t length, int apply);
int source_exec_command(uint8_t cmd);
void cdrom_read_model_switches();
// Reference drive head: moves it to where it stands now and clears its deadline.
void source_drive_head_settle();
// Reference tray model: raises (1) or clears (0) its lid-open notice.
void source_lid_notice_set(int pending);
void trace_cdrom(char kind, uint32_t a, uint32_t b, uint8_t c);
// Records a raise of class `next` while class `prev` (non-zero) was still unacknowledged.
void note_interrupt_overwrite(uint8_t prev, uint8_t next);
// Whether trace_cdrom records anything.
bool cdrom_trace_on();
void record_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count);
void record_sector_history(int32_t block, int32_t size, uint8_t mode, uint8_t raw_flag, const uint8_t* data,
                           const CdSectorHeaderRecord* header);
void cd_bisect_cmd_log(const char* kind, uint8_t cmd, const uint8_t* params, int32_t count);
