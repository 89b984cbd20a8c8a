// Scripted sound diagnostics for the debug server's sound commands: a small
// SPU RAM, the SPU event ring and the audio-trace event ring, filled the way
// the sound processor and the audio path fill them.
#pragma once

#include <cstdint>

void fake_spu_event_add(uint8_t kind);
void fake_audio_event_add(uint16_t kind);
