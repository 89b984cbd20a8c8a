// Reference timing models of the CD-ROM drive: the switches chosen at initialisation, the
// recorded clock tape and its draws, the reference seek rule, the drive-head model, the
// command pipeline and drive reset under the clock, and the reference command executor.
// Natively every switch is off and none of this state is used.
#pragma once

#include <cstdint>

#include "runtime/devices/cdrom/cdrom_internal.h"

constexpr uint32_t kTapeMaxWords = 1048576;
constexpr uint32_t kTapeHeaderBytes = 20;
constexpr uint64_t kHeadStopped = ~uint64_t(0);

struct CdClockTape {
    uint32_t* words;
    uint32_t count;
    uint32_t cursor;
    uint8_t identity[32];
};

// Reference CD-DA record: the enabled flag, then the fields its snapshot section carries.
struct SourceCdda {
    int32_t enabled;
    int32_t play_active;
    int32_t position_valid;
    int32_t end_track;  // -1: none
    uint32_t sector_counter;
    int32_t fill;
    int32_t slot;
    uint32_t last_tens;  // 255: no report yet
    uint8_t delay_line[2][kCdRawBytes];
    uint8_t report[8];
    int32_t report_type;
    int32_t report_count;
    uint8_t position[10];  // subchannel Q bytes GetlocP answers while the record is valid
};

struct CdSourceState {
    // Switches, fixed for the run.
    uint32_t s_source_firmware_model;
    uint32_t s_source_cold_status_model;
    uint32_t s_source_toc_seek_model;
    uint32_t s_source_explicit_seek_model;
    uint32_t s_source_read_pipeline;
    uint32_t s_source_clock;
    uint32_t s_nymashock_drive;
    uint32_t s_cd_reset_seek_draw_first;
    uint32_t s_source_xa_eof_model;
    uint32_t s_source_fifo_model;

    // Clock.
    CdClockTape s_source_clock_tape;
    uint32_t s_source_clock_calls;
    uint64_t s_source_command_due;
    int32_t s_source_command_phase;
    int32_t s_source_args_remaining;
    uint64_t s_source_ready_due;
    uint64_t s_source_reset_due;
    int32_t s_source_read_start_lba;

    // Drive head.
    int32_t source_drive_head_valid;
    int32_t source_drive_head_lba;
    int32_t source_drive_head_target;
    uint64_t source_drive_head_due;
    int32_t source_drive_hold_logical;
    int32_t source_reset_phase;
    int32_t source_drive_subq_lba;

    SourceCdda source_cdda;
    uint8_t s_source_lid_notice_pending;
    uint8_t s_source_lid_response;

    // Data-FIFO model buffers.
    uint8_t s_source_fifo[4096];
    uint32_t s_source_fifo_rd;
    uint32_t s_source_fifo_end;
    uint8_t s_source_sector[kCdSectorBytes];
    uint32_t s_source_sector_unloaded;
};

extern CdSourceState g_src;

// Clock tape (cdrom_source_clock.cpp).
int cd_tape_load(CdClockTape* tape, const char* path);
int cd_tape_identity_matches(const CdClockTape* tape, const uint8_t* identity, uint32_t count, uint32_t cursor);
void cd_tape_free(CdClockTape* tape);
// Next draw in 0..max; ends the process when the tape runs out.
uint32_t source_clock_random(uint32_t max);

[[noreturn]] void source_refuse(const char* line);

// Reference seek time from sector `from` to `to` under the current status and mode; the
// clock's jitter is drawn only when `jitter` is set. `motor_on` and `paused` are passed in so
// that Init can use the values it remembered.
int32_t source_seek_time(int64_t from, int64_t to, bool motor_on, bool paused, bool jitter);
// Moves the head up to the current cycle (only once its next step is due).
void source_head_step();
uint32_t source_sector_time();
// Any model that changes when the controller must ask the executor.
bool source_any_seek_model();

// Command pipeline and drive reset under the clock.
void source_pipeline_command(uint8_t cmd);
void source_pipeline_parameter();
void source_pipeline_step();
void source_pipeline_acknowledged();
void source_reset_step();
// Catch-up work of the clock: drive reset, the queued command, lid notice and CD-DA report.
void source_catch_up();
uint8_t source_initial_status(bool disc_ready);
void source_read_stream_opening();
uint32_t source_cycles_to_event(uint64_t now);

// Executor (cdrom_source_exec.cpp).
void source_start_read_stream(uint8_t cmd);
int32_t source_pause_complete_delay_cycles();
void process_source_lid_notice();
void source_cdda_present();
void source_gate_before_command();
// Answer helpers that present at once under the clock.
void source_answer(uint8_t n, const uint8_t* bytes, int32_t count);
void source_stop_cdda();

// Data-FIFO model (cdrom_source_fifo.cpp): a stored sector waits in the model until the
// guest's request loads it.
void source_fifo_store(const uint8_t* data, int32_t size);
void source_fifo_request(uint8_t value);
bool source_fifo_unread();
uint8_t source_fifo_byte();
uint32_t source_fifo_word();

// Reference CD-DA playback step (cdrom_source_cdda.cpp).
void source_cdda_stream(uint32_t cycles);
