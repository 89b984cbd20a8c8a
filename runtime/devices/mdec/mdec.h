// Motion decoder (MDEC): the command/data port 0x1F801820, the control/status port
// 0x1F801824, DMA channels 0 (in) and 1 (out), the reference timing model chosen by
// PSX_MDEC_SOURCE_MODEL, the snapshot and the diagnostic views.
#pragma once

#include <cstdint>

extern "C" {

// Once per game start, before guest code runs. Runs the decoder self-test (a mismatch
// aborts) unless a reference model is selected; an unknown model ends the process.
void mdec_init(void);

// ---- Registers (the bus passes the physical address, low two bits clear) ----
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

// ---- DMA channels 0 and 1 ----
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
// Words taken from the run (0..count); the channel advances by that many.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
// Words stored into `out` (0..count); stops before a read that would find nothing.
uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count);

// ---- Activity ----
uint32_t mdec_get_decode_count(void);
// 1 while the last colour decode ended at most frames x 338,688 + 169,344 cycles ago.
int mdec_recently_active(uint32_t frames);
// Cycles since the last colour decode; all ones before the first one.
uint64_t mdec_color_age_cycles(void);

// ---- Reference timing model ----
int mdec_source_active(void);
void mdec_source_advance(uint32_t cycles);
// Next output word and the word offset from the channel address at which it belongs.
uint32_t mdec_source_dma_read(uint32_t* out_offset);

// ---- Snapshot ----
uint32_t mdec_snapshot_bytes(void);
uint32_t mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_validate(const uint8_t* data, uint32_t length);
// Grows the buffers for the snapshot; the console-state loader calls it before the read.
int mdec_snapshot_prepare(const uint8_t* data, uint32_t length);
int mdec_snapshot_read(const uint8_t* data, uint32_t length);

// ---- Diagnostics ----
typedef struct MdecDebugState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_depth;
    uint32_t output_signed;
    uint32_t output_bit15;
    uint32_t busy;
    uint32_t input_full;
    uint32_t enable_dma_in;
    uint32_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
} MdecDebugState;

typedef struct MdecTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;  // 1 reset ... 11 read underflow
    uint32_t value;
    uint32_t command;
    uint32_t input_count;
    uint32_t expected_halfwords;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t macroblocks;
    uint32_t blocks;
    uint32_t stop_reason;
    uint32_t underruns;
} MdecTraceRecord;

enum { kMdecTraceRecords = 4096 };

void mdec_debug_get_state(MdecDebugState* out);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceRecord* out, uint32_t max);
void mdec_debug_clear(void);

// Called by the DMA controller around channel 0 and 1 transfers.
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

}  // extern "C"
