// CD-ROM diagnostics: the event trace, the command and sector histories, the sector-timing
// window with its statistics, the silent-read counters and a record of the controller for
// tools. Nothing here changes what the drive does. The rings are fixed file-level arrays
// written on the main thread; record n lies at index n modulo the ring size and is valid
// while the ring's count is at most n plus the ring size.
#pragma once

#include <cstdint>

constexpr uint32_t kCdromTraceRing = 65536;
constexpr uint32_t kCdromCommandHistoryRing = 8192;
constexpr uint32_t kCdromSectorHistoryRing = 8192;
constexpr uint32_t kCdromSectorCaptureBytes = 128;

struct CdromTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t guest_ra;
    uint32_t a;
    uint32_t b;
    uint32_t function;
    uint32_t store_pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t kind;
    uint8_t c;
    uint8_t index_reg;
    uint8_t stat;
    uint8_t irq_enable;
    uint8_t irq_flag;
    uint8_t param_count;
    uint8_t response_read;
    uint8_t response_count;
    uint8_t fifo_has_data;
    uint8_t request;
    uint8_t mode;
    uint8_t pending_cmd;
    uint8_t pending_active;
    uint8_t reading;
    uint8_t read_cmd;
    uint32_t fifo_pos;
    uint32_t fifo_size;
    uint32_t pending_in;  // cycles until the pending command is due; 0 when none or due
    uint32_t read_delay;
};
static_assert(sizeof(CdromTraceRecord) == 80, "trace records are 80 bytes");

// The reference CD-DA play record, copied for an executed Play while that model runs.
struct CdromPlayCopy {
    int32_t play_active;
    int32_t position_valid;
    int32_t end_track;
    uint32_t sector_counter;
    int32_t report_type;
    int32_t report_count;
    uint8_t report[8];
    uint8_t position[10];
    uint8_t copied;
};

struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t function;
    uint32_t store_pc;
    uint32_t i_stat;
    uint8_t kind;  // 'C' executed, 'Q' queued
    uint8_t cmd;
    uint8_t param_count;  // at most 16
    uint8_t params[16];
    uint8_t stat, request, irq_enable, irq_flag, mode;
    uint8_t setloc_min, setloc_sec, setloc_sect;
    uint8_t cur_min, cur_sec, cur_sect;
    uint8_t read_cmd, reading;
    uint8_t pending_cmd, pending_active;
    uint8_t queued_cmd, queued_active;
    uint8_t ref_clock;
    uint32_t ref_tape_word;
    uint32_t ref_clock_calls;
    CdromPlayCopy play;
    uint8_t response_count;  // at most 16
    uint8_t response[16];
};

struct CdromSectorRecord {
    uint64_t seq;
    uint32_t block;
    uint32_t size;
    uint32_t frame;
    uint8_t mode;
    uint8_t raw;
    uint8_t header[8];  // raw mode, file, channel, submode, coding, as data, as XA, real-time XA
    uint16_t captured;  // at most 128
    uint8_t data[kCdromSectorCaptureBytes];
};

struct CdromTimingInfo {
    uint64_t seq;
    uint64_t due;
    uint64_t delivered;
    uint64_t armed;
    uint64_t exposed;
    uint32_t frame;
    uint32_t block;
    uint8_t flags;
};

struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat, request, irq_enable, irq_flag, mode;
    uint8_t setloc_min, setloc_sec, setloc_sect;
    uint8_t pending_cmd, queued_cmd, queued_active, queued_param_count;
    uint32_t disc_readable;
    uint32_t param_count, response_read, response_count;
    uint32_t fifo_pos, fifo_has_data, fifo_size, reading;
    uint32_t cur_min, cur_sec, cur_sect;
    uint8_t read_cmd, filter_file, filter_channel, muted;
    uint32_t read_delay;
    uint32_t irq_present_in;
    uint32_t pending_active;
    uint32_t pending_in;
    uint32_t pending_second;
    uint32_t speed_divisor;
    uint32_t i_stat;
    uint32_t last_block, last_size, last_frame;
    uint8_t last_mode, last_raw;
    uint64_t int1_pended, int1_lost;
    uint64_t ring_starved, ring_dropped;
    uint64_t consumer_waits, consumer_wait_cycles;
    uint8_t pending_dataready;
    // Read steps held for a guest that had not taken the last sector, and their cycles.
    uint64_t read_hold_events, read_hold_cycles;
};

struct CdromLastSectorInfo {
    uint32_t fifo_has_data;
    uint32_t fifo_pos;
    uint32_t fifo_size;
    uint32_t block;
    uint32_t size;
    uint32_t frame;
    uint8_t mode;
    uint8_t raw;
};

extern "C" {

// Each stores the ring's address in `ring` when given and answers the ring's count.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** ring);
// The access trace is written only while something reads it: the device
// history probe (PSX_SOURCE_DEVICE_HISTORY_PROBE=1, read again whenever the
// ring is emptied, as each drive initialisation does), or a caller that
// turned it on here (1) until it turns it off (0).
void cdrom_debug_set_trace(int on);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring);
// Each empties its ring and sets its count to 0.
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);

// Starts a new timing window at the current record total and cycle.
void cdrom_timing_reset(void);
uint64_t cdrom_timing_total(void);
// 1 with record `seq` copied when it is below the total, at most 4,096 behind and still held.
int cdrom_timing_record(uint64_t seq, CdromTimingInfo* out);
// The window's statistics as JSON members (no braces). Nothing is written without a buffer or
// with size <= 0 (answers 0); answers the bytes written, which on truncation is size - 1.
int cdrom_timing_stats_json(char* buffer, int size);
// The warm-route state as JSON members; answers the bytes written (size - 1 on truncation),
// or `size` untouched when there is no buffer or size <= 0.
int cdrom_warm_route_stats_json(char* buffer, int size);

void cdrom_silent_read_stats(uint64_t* stream_starts, uint64_t* silent_reads, uint64_t* longest_run);
uint64_t cdrom_get_dataready_fires(void);

// Interrupts raised over one the guest had not yet acknowledged: how many, and the classes
// (1 to 5) and frame of the first and the latest. The drive makes a new interrupt wait for
// the acknowledge, so this stays zero unless a path raises one regardless.
extern uint32_t g_cd_overwrite_count;
extern uint32_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_first_frame;
extern uint32_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new, g_cd_overwrite_last_frame;

// Fills `out` (zeroed first) and answers it; null without a record.
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* out);
// Copies min(length, size - position) bytes of the last delivered sector from `position`;
// answers the bytes copied (0 without a buffer or past the end). `info` may be null.
uint32_t cdrom_debug_copy_last_sector(uint32_t position, uint32_t length, uint8_t* buffer,
                                      CdromLastSectorInfo* info);

}  // extern "C"
