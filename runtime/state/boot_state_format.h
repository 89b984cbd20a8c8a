// The console state's layout as its writer and its loader share it: the
// sizes of the fixed sections, the little-endian field helpers, the section
// names, whether the raster comparison section is written, and the VRAM
// mirror a raw save copies from and a load refreshes.
#pragma once

#include <cstdint>

namespace boot_state_format {

inline constexpr uint32_t kPcOffset = 128;
inline constexpr uint32_t kRasterRecordBytes = 80;
inline constexpr uint32_t kRasterSectionBytes = 3 * kRasterRecordBytes;
inline constexpr uint32_t kServiceBytes = 384;
inline constexpr uint32_t kServiceQueuedOffset = 48;
inline constexpr uint32_t kServiceQueueMax = 32;
inline constexpr uint32_t kTimersSrcBytes = 60;
inline constexpr uint32_t kDmaSrcMaxBytes = 512;
inline constexpr uint32_t kIrqTimingBytes = 64;
inline constexpr uint32_t kSchedulerBytes = 16;
inline constexpr uint32_t kTimersBytes = 48;
inline constexpr uint32_t kScratchpadBytes = 1024;
inline constexpr uint32_t kVramRows = 512;
inline constexpr uint32_t kVramRowBytes = 2048;
inline constexpr uint64_t kPackedStart = 256 * 1024;
inline constexpr uint64_t kRawGranule = 64 * 1024;

inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
inline uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t get64(const uint8_t* p) {
    return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

// The VRAM mirror (allocated at first use; null without memory) and whether
// it holds the GPU's VRAM as of the last save or load.
uint16_t* vram_mirror();
extern int s_vram_mirror_valid;
// The raster comparison section is written while a comparison model runs.
bool raster_profile_active();
// The section's name in refusal lines and diagnostics.
const char* section_name(uint32_t id);

}  // namespace boot_state_format
