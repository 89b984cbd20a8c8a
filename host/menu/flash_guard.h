// A photosensitivity limiter for a stream of 32-bit frames: when the mean
// colour jumps by more than a limit from what the player last saw, the new
// frame is blended toward the previous output. A single cut is softened
// for at most two frames; rapid bright/dark alternation arms a hold during
// which every oversize jump is softened. Channels are bytes 0..2 of each
// little-endian pixel; byte 3 passes through.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct DorvikFlashGuard {
    uint32_t* prev;  // last output frame, width x height packed
    size_t capacity;
    int32_t width;
    int32_t height;
    int32_t primed;
    int32_t limit;  // 0..255; 0 disables the guard
    int32_t shown_mean[3];
    int32_t source_mean[3];
    int32_t limited_run;
    int32_t direction;  // +1, -1, 0 for none yet
    int32_t hold;
    uint64_t frames;
    uint64_t limited;
    uint64_t flashes;
    int32_t max_delta;
};

struct DorvikFlashGuardStats {
    uint64_t frames;
    uint64_t limited;
    uint64_t flashes;
    int32_t max_delta;
    int32_t holding;
};

DorvikFlashGuard* dorvik_flash_guard_create(void);
void dorvik_flash_guard_destroy(DorvikFlashGuard* guard);
void dorvik_flash_guard_set_limit(DorvikFlashGuard* guard, int limit);
int dorvik_flash_guard_get_limit(const DorvikFlashGuard* guard);
void dorvik_flash_guard_reset(DorvikFlashGuard* guard);
// 1 when the frame was softened in place, 0 when left unchanged.
int dorvik_flash_guard_apply(DorvikFlashGuard* guard, uint8_t* pixels, int width, int height, size_t stride);
void dorvik_flash_guard_get_stats(const DorvikFlashGuard* guard, DorvikFlashGuardStats* stats);

}  // extern "C"
