// Sound commands of the debug server: SPU registers, voices and RAM, the SPU
// voice-event ring and the audio trace (tap counters, audio events, the WAV
// dump). Errors of this family carry the key "err".
#pragma once

extern "C" {

void handle_spu_status(int id, const char* line);
void handle_spu_voices(int id, const char* line);
void handle_spu_ram(int id, const char* line);
void handle_spu_events(int id, const char* line);
void handle_spu_events_reset(int id, const char* line);
void handle_audio_stats(int id, const char* line);
void handle_audio_events(int id, const char* line);
void handle_audio_wav(int id, const char* line);

}  // extern "C"
