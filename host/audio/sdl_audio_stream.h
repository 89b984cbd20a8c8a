// The one SDL3 playback stream the session plays through: fed either by a
// fill callback on SDL's audio thread or by queued blocks from the main
// thread. Every call is a no-op (or returns its failure value) without it.
#pragma once

#include <cstdint>

typedef void (*PsxAudioFillFn)(void* userdata, uint8_t* buffer, int32_t bytes);

struct PsxAudioSpec {
    int32_t freq;
    uint32_t format;  // an SDL_AudioFormat
    uint8_t channels;
    uint16_t samples;  // buffer size in sample frames
    PsxAudioFillFn callback;
    void* userdata;
};

extern "C" {
// Device id, or 0 when opening failed, a stream is already open or `want` is null.
uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have);
int32_t psx_sdl_audio_resume(void);
void psx_sdl_audio_set_paused(uint32_t device, int32_t paused);
void psx_sdl_audio_close(void);
void psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(void);
int32_t psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);
}
