// Functions and globals of other subsystems that the SPU uses, and the audio diagnostics
// beside it (audio_trace.cpp, spu_shadow.cpp) it reports to.
#pragma once

#include <cstdint>

extern "C" {

// Guest machine core: the cycle counter and the interrupt controller (IRQ 9).
extern uint64_t psx_cycle_count;
void psx_irq_raise(int line, uint32_t detail);

// Audio trace: events (1 register write, 7 CD push) and sample taps (0 mixed output,
// 1 CD input, 3 voice sums).
void audio_trace_event(int kind, uint32_t a, uint32_t b);
void audio_trace_pcm(int tap, const int16_t* frames, int32_t count);

// Shadow mixer: reset with the SPU, and one look at every rendered chunk (may replace it).
int spu_shadow_reset(void);
void spu_shadow_process(int16_t* frames, int32_t count);

// Shadow mixer: asked at every chunk start whether the shadow tap should record.
int spu_shadow_enabled(void);

// Diagnostics: the host frame count that stamps records.
extern uint64_t s_frame_count;

}  // extern "C"
