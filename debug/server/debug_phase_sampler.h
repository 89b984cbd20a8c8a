// The phase sampler: a thread the debug server starts that looks at the
// emulation thread's execution phase every millisecond, keeping per-second
// bins, all-time counts and the hottest native and static code addresses.
// Only the sampler thread writes; readers accept counts a sample apart.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kPhaseBins = 64;
inline constexpr int kPhaseHotSlots = 4096;

struct PhaseBin {
    uint64_t second;
    uint32_t samples;
    uint32_t interp;
    uint32_t native;
    uint32_t statics;
    uint32_t gpu;
    uint32_t in_exception;
};

struct PhaseHotSlot {
    uint32_t addr;
    uint64_t samples;
};

struct PhaseTotals {
    uint64_t samples;
    uint64_t interp;
    uint64_t native;
    uint64_t statics;
};

// The second the sampler files a sample under now (monotonic clock).
uint64_t phase_sampler_now_second(void);
// The thread's body ("psx-phase"): never returns.
void phase_sampler_main(void);
// One sample at `second`: phase 1 interpreter, 2 native shard code (unit
// `native`), 3 static code (last function entry `fn`), 4 GPU work.
void phase_sampler_note(uint64_t second, int phase, int in_exception, uint32_t native, uint32_t fn);

const PhaseBin* phase_sampler_bins(void);
PhaseTotals phase_sampler_totals(void);
// The hot table of static code (statics non-zero) or native units, and its drops.
const PhaseHotSlot* phase_sampler_hot(int statics, uint64_t* drops);

}  // extern "C"
