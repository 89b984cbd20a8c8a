/*
 * Owns a single stream and fixes its feeding mode at open: with a callback SDL asks for data,
 * without one the caller queues blocks. Open fills the three statics and close clears them, so
 * opening again needs a close first. SDL opens the device paused, so nothing plays until it is
 * resumed.
 */
#include "host/audio/sdl_audio_stream.h"

#include <SDL3/SDL.h>

#include <algorithm>

namespace {

SDL_AudioStream* s_audio_stream = nullptr;
PsxAudioFillFn s_audio_callback = nullptr;
void* s_audio_userdata = nullptr;

constexpr int kFeedChunkBytes = 16384;

void SDLCALL psx_sdl3_audio_feed(void*, SDL_AudioStream* stream, int additional, int) {
    alignas(16) static uint8_t chunk[kFeedChunkBytes];
    // Large requests are cut to the chunk size: 40000 bytes go out as 16384, 16384 and 7232. A
    // failed put ends the request.
    while (additional > 0 && s_audio_callback) {
        const int n = std::min(additional, kFeedChunkBytes);
        s_audio_callback(s_audio_userdata, chunk, n);
        if (!SDL_PutAudioStreamData(stream, chunk, n)) break;
        additional -= n;
    }
}

}  // namespace

extern "C" {

uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have) {
    if (!want || s_audio_stream) return 0;
    const SDL_AudioSpec spec{static_cast<SDL_AudioFormat>(want->format), want->channels, want->freq};
    // Set before the stream exists, so the feed finds them however early SDL calls it.
    s_audio_callback = want->callback;
    s_audio_userdata = want->userdata;
    s_audio_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                               want->callback ? psx_sdl3_audio_feed : nullptr, nullptr);
    if (!s_audio_stream) {
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    if (have) *have = PsxAudioSpec{want->freq, want->format, want->channels, want->samples, nullptr, nullptr};
    const SDL_AudioDeviceID id = SDL_GetAudioStreamDevice(s_audio_stream);
    // 0 means failure to the caller, so an open stream without an id reports 1.
    return id ? id : 1;
}

int32_t psx_sdl_audio_resume(void) {
    if (!s_audio_stream) return -1;
    return SDL_ResumeAudioStreamDevice(s_audio_stream) ? 0 : -1;
}

void psx_sdl_audio_set_paused(uint32_t, int32_t paused) {
    if (!s_audio_stream) return;
    if (paused)
        SDL_PauseAudioStreamDevice(s_audio_stream);
    else
        SDL_ResumeAudioStreamDevice(s_audio_stream);
}

void psx_sdl_audio_close(void) {
    // Destroying the stream also closes the device opened with it.
    if (s_audio_stream) SDL_DestroyAudioStream(s_audio_stream);
    s_audio_stream = nullptr;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void) {
    if (s_audio_stream) SDL_ClearAudioStream(s_audio_stream);
}

uint32_t psx_sdl_audio_queued_size(void) {
    if (!s_audio_stream) return 0;
    const int q = SDL_GetAudioStreamQueued(s_audio_stream);
    // SDL reports an error as a negative size; it counts as empty.
    return q > 0 ? static_cast<uint32_t>(q) : 0;
}

int32_t psx_sdl_audio_queue(uint32_t, const void* data, uint32_t bytes) {
    if (!s_audio_stream) return -1;
    return SDL_PutAudioStreamData(s_audio_stream, data, static_cast<int>(bytes)) ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t) {
    if (s_audio_stream) SDL_LockAudioStream(s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (s_audio_stream) SDL_UnlockAudioStream(s_audio_stream);
}
}
