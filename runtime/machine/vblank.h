// VBlank and video timing: the frame position advanced by guest time, the
// VBlank edge (with the memory-card hold), the NTSC/PAL periods and the
// 768-cycle audio sample event.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPsxNtscFrameCycles = 564480,
    kPsxPalFrameCycles = 677376,
    kPsxNtscLineCycles = 2146,
    kPsxPalLineCycles = 2157,
    kPsxNtscLines = 263,
    kPsxPalLines = 314,
    kPsxSampleCycles = 768,
    kPsxCardHoldPeriods = 10,
};

extern uint32_t g_psx_vblank_cycles;
extern uint32_t g_psx_hblank_cycles;
extern uint32_t g_psx_lines_per_frame;
extern uint64_t g_vblank_raise_count;
extern uint64_t g_psx_device_gen;
// Reference clocks of the comparison profiles (models/raster_clock.h); both
// stay 0 unless those models are selected at start-up.
extern uint32_t input_route_source_fields;
extern uint32_t input_route_source_raster;

int psx_video_timing_set_pal(int pal);
uint32_t psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);

void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
// Sets the frame position after a state load. Refuses (0, message on stderr,
// nothing changed) when a reference clock runs and the state brought no
// raster section (interrupts_note_state_load); 1 otherwise.
int interrupts_set_cycles_since_vblank(uint32_t v);
uint32_t cycles_to_next_event(void);
void interrupts_observer_field_state(uint32_t out[3]);

// Zeroes the frame position and the edge counter (start-up) and restarts the
// memory-card progress tracking from the current sequence number and cycle.
void interrupts_vblank_reset(void);
void interrupts_vblank_restart_card_tracking(void);
// Guest cycle at which the serial-port sequence number last changed.
uint64_t interrupts_last_sio_progress_cycle(void);
// 1 when the serial port has made no progress since the last device service
// noted it (the next one would note nothing).
int interrupts_card_progress_noted(void);
// The memory-card progress tracking as a comparison state carries it.
void interrupts_card_tracking_get(uint32_t* seq, uint64_t* progress_cycle);
void interrupts_card_tracking_set(uint32_t seq, uint64_t progress_cycle);

typedef void (*PsxAudioPumpFn)(void);
void psx_set_midframe_audio_pump(PsxAudioPumpFn pump);
uint32_t psx_spu_sample_event_cycles_to_next(void);
// Answers 1 when it ran the mid-frame audio pump.
uint32_t psx_spu_sample_event_service(void);

#ifdef __cplusplus
}
#endif
