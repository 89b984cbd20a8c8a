// Reference video clocks for comparison runs against a recorded input route:
// the NTSC field clock (field durations only) and the NTSC raster clock (line
// by line, with the GPU status bits that follow the raster). Guest cycles and
// GPU clocks convert at 103,896 / 65,536 with a carried 16-bit fraction, so no
// time is lost between steps. Both clocks are chosen once at start-up, only
// together with an input route file; anything they cannot reproduce ends the
// process with exit code 4 and a bracketed message.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kRasterWireBytes = 80,
    kRasterGpuClocksPerCycleQ16 = 103896,
    kRasterShortPhase = 200,
    kRasterLongPhase = 3213,
    kFieldClockFirstPeriod = 566122,
    kSourceModelExit = 4,
};

// The raster clock; its little-endian wire form has the fields in this order.
typedef struct PsxRasterState {
    uint64_t cycle;       // guest cycle the raster has been advanced to
    uint64_t edge_cycle;  // guest cycle of the last VBlank rise
    uint32_t fraction;    // (cycle * 103,896) AND 0xFFFF
    uint32_t phase_left;  // GPU clocks left in the current line phase
    uint32_t short_phase;
    uint32_t line_parity;
    uint32_t line;
    uint32_t lines_in_field;
    uint32_t field;
    uint32_t display_mode;  // last GP1(08) value AND 0xFF
    uint32_t vblank_end_line;
    uint32_t vblank_start_line;
    uint32_t in_vblank;
    uint32_t rises;
    uint32_t display_y;
    uint32_t display_line;
    uint32_t vram_line;
    uint32_t odd_line;
} PsxRasterState;

// {fraction, half-clock carry, field parity, current field period in cycles}
extern uint32_t input_route_field_clock[4];
extern PsxRasterState input_route_raster;
extern uint32_t input_route_raster_pending;
extern uint64_t input_route_raster_deadline;  // all ones = none
extern uint32_t input_route_source_gpu_status;

// Prints a refusal of the reference models and ends the process with code 4.
[[noreturn]] void source_model_refuse(const char* message);
// A model variable's value at start-up; empty counts as unset (null).
const char* source_model_env(const char* name);
// Whether an input route file is given and whether the field model variable
// names the raster clock (the counter models depend on both).
int source_model_route_given(void);
int source_model_raster_named(void);

// Start-up selection from PSX_INPUT_ROUTE_FIELD_MODEL and PSX_GPU_STATUS_MODEL
// (exit 4 on an invalid one); puts the selected clocks in their initial state.
void source_models_select_video(void);

// GPU clocks for n cycles from a fraction, and the cycles it takes from there
// until `clocks` GPU clocks have passed (rounded up).
uint64_t source_gpu_clocks(uint64_t cycles, uint32_t fraction);
uint64_t source_cycles_for_clocks(uint64_t clocks, uint32_t fraction);

// Field clock: the period of the field starting at the VBlank edge just
// fired, from the current display mode.
uint32_t field_clock_next_period(int interlaced);
// Exit 4 while the GPU runs a PAL display mode (the profile is NTSC only).
void field_clock_require_ntsc(void);

// Raster clock: guest time, the frame position after a delivered edge, the
// deadline search and the check of a state before it is installed.
void raster_clock_advance(uint32_t cycles);
void raster_clock_search_deadline(void);
int raster_state_check(const PsxRasterState* state);
void raster_state_encode(const PsxRasterState* state, uint8_t out[kRasterWireBytes]);
void raster_state_decode(const uint8_t in[kRasterWireBytes], PsxRasterState* state);

int interrupts_raster_comparison_active(void);
void interrupts_raster_gp1(uint32_t command);
int interrupts_raster_gpu_status(uint32_t* out);
uint8_t* interrupts_raster_wire_write(uint8_t* out);
int interrupts_raster_wire_read(const uint8_t* in, uint32_t len);
int interrupts_raster_perturb(const char* name);
// After a console-state load: whether it carried a raster section.
void interrupts_note_state_load(int raster_present);
int interrupts_state_had_raster(void);

#ifdef __cplusplus
}
#endif
