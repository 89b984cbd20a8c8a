// The instruction fetch histogram of an input-route run: for each frame of a
// configured range of up to eight frames it counts the interpreter's
// instruction fetches per PC, records every fetch of up to 16 chosen
// addresses with its interrupt and timing context, and writes one set of
// files per frame into the observation folder. Configured by the route
// preload; the port-1 poll of a file route marks each frame's boundary.
// Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr uint32_t kHistogramRows = 16384;
inline constexpr uint32_t kHistogramSiteRows = 8192;
inline constexpr uint32_t kHistogramSitesMax = 16;
inline constexpr uint32_t kHistogramFetchCap = 1000000;
inline constexpr uint32_t kHistogramLastFrameMax = 60000;

// Reads PSX_INPUT_HISTOGRAM_RANGE and PSX_INPUT_HISTOGRAM_SITES: 1 when the
// preload may go on (also when no histogram is wanted), 0 on a bad setting.
int input_instruction_histogram_configure(void);
// The sampling callback, once per interpreted instruction fetch while a
// window is open.
void input_instruction_histogram_record(uint32_t pc);
// Writes and closes the open window, then opens one for `frame` when it lies
// in the configured range. 0xFFFFFFFF never opens one.
void input_instruction_histogram_boundary(uint32_t frame);
// Run at process exit: an open window is written with the "partial-" prefix.
void input_instruction_histogram_exit(void);

// Tests: unconfigured, no window, tables cleared.
void input_instruction_histogram_reset_for_tests(void);

}  // extern "C"
