// Reference models of root counters 1 and 2 for comparison runs: counter 1
// follows the reference raster clock (horizontal blanks and VBlank levels),
// counter 2 is flushed lazily against a deadline of at most 1,024 cycles.
// Selected once at start-up; anything they cannot reproduce ends the process
// with exit code 4 and a bracketed message.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kTimersSourceWireBytes = 60,
    kTimer1EventHblank = 1,
    kTimer1EventVblank = 2,
    kTimer2DeadlineMax = 1024,
};

typedef struct PsxSourceTimer1 {
    uint32_t mode;
    uint32_t count;
    uint32_t target;
    int32_t counting;  // 1 counting, 0 paused, -1 waiting for the first VBlank
    uint32_t vblank_level;
} PsxSourceTimer1;

typedef struct PsxSourceTimer2 {
    uint32_t count;
    uint32_t mode;
    uint32_t target;
    uint32_t phase;  // eighths carried in divide-by-8 mode
    uint32_t latch;  // an interrupt was raised and repeat mode is off
    uint32_t counting;
} PsxSourceTimer2;

extern uint32_t source_timer1_enabled;
extern uint32_t source_timer2_enabled;
extern PsxSourceTimer1 source_timer1;
extern uint64_t source_timer1_cycle;
extern PsxSourceTimer2 source_timer2;
extern uint32_t source_timer2_elapsed;
extern uint32_t source_timer2_deadline;

// Start-up selection from PSX_TIMER1_MODEL and PSX_TIMER2_MODEL (exit 4 on an
// invalid one) and the models' initial state.
void source_models_select_timers(void);

int timers_source_active(void);
int timers_source_raster_enabled(void);
void timers_source_raster_event(uint64_t cycle, int type, int level);
void timers_source_raster_finish(uint64_t cycle);
uint32_t timers_source_hblank_counter_read(uint32_t address);

// Guest access and guest time for the counters the models run (register
// offset 0 count, 4 mode, 8 target).
uint32_t timers_source1_read(uint32_t reg);
void timers_source1_write(uint32_t reg, uint32_t value);
uint32_t timers_source2_read(uint32_t reg);
void timers_source2_write(uint32_t reg, uint32_t value);
void timers_source2_flush(void);
void timers_source2_advance(uint32_t cycles);
uint32_t timers_source2_cycles_to_flush(void);
// The counter-2 count and mode a flush at the current time would give,
// without changing the model.
void timers_source2_peek(uint32_t* count, uint32_t* mode);

uint8_t* timers_source_wire_write(uint8_t* out);
int timers_source_wire_read(const uint8_t* in, uint32_t len);
int timers_source_perturb(const char* name);

#ifdef __cplusplus
}
#endif
