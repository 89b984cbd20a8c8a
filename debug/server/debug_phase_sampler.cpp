/*
 * Turns readings of the emulation thread's phase into counts held in file statics: a ring of
 * per-second bins, running totals and two hash tables of hot addresses. phase_sampler_main loops
 * for good, taking a reading and handing it to phase_sampler_note, which does all the updating.
 * The accessors return pointers to the live arrays, or a copy of the totals. No lock covers this
 * state, so phase_sampler_note needs to keep a single calling thread.
 */
#include "debug/server/debug_phase_sampler.h"

#include "debug/server/debug_server_neighbours.h"
#include "platform/plat_thread.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kHotProbes = 16;

struct HotTable {
    PhaseHotSlot slots[kPhaseHotSlots];
    uint64_t drops;
};

PhaseBin s_bins[kPhaseBins];
PhaseTotals s_totals;
HotTable s_native_hot;
HotTable s_static_hot;

// Linear probing over at most 16 slots. Address 0 marks a free slot, which is why the callers
// filter out zero. Slots are never released, so reaching a free one proves the address is new.
void count_hot(HotTable& t, uint32_t addr) {
    const uint32_t h = (addr / 4) * 0x9E3779B1u;
    for (uint32_t k = 0; k < kHotProbes; ++k) {
        PhaseHotSlot& s = t.slots[(h + k) % kPhaseHotSlots];
        if (s.addr == addr) {
            ++s.samples;
            return;
        }
        if (s.addr == 0) {
            s.addr = addr;
            s.samples = 1;
            return;
        }
    }
    ++t.drops;
}

}  // namespace

extern "C" {

void phase_sampler_note(uint64_t second, int phase, int in_exception, uint32_t native, uint32_t fn) {
    PhaseBin& b = s_bins[second % kPhaseBins];
    // A bin belongs to one second at a time: second 70 lands in bin 6 and wipes what second 6 left
    // there.
    if (b.second != second) b = PhaseBin{second, 0, 0, 0, 0, 0, 0};
    ++b.samples;
    ++s_totals.samples;
    switch (phase) {
    case 1:
        ++b.interp;
        ++s_totals.interp;
        break;
    case 2:
        ++b.native;
        ++s_totals.native;
        if (native) count_hot(s_native_hot, native);
        break;
    case 3:
        ++b.statics;
        ++s_totals.statics;
        if (fn) count_hot(s_static_hot, fn);
        break;
    // GPU samples have no running total of their own, only the bin's.
    case 4:
        ++b.gpu;
        break;
    default:
        break;
    }
    if (in_exception) ++b.in_exception;
}

uint64_t phase_sampler_now_second(void) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint64_t>(ms.count()) / 1000;
}

void phase_sampler_main(void) {
    plat_thread_set_name("psx-phase");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        phase_sampler_note(phase_sampler_now_second(), psx_exec_phase(), psx_get_in_exception(),
                           overlay_loader_native_inprogress(), g_psx_last_fn_entry);
    }
}

const PhaseBin* phase_sampler_bins(void) {
    return s_bins;
}

PhaseTotals phase_sampler_totals(void) {
    return s_totals;
}

const PhaseHotSlot* phase_sampler_hot(int statics, uint64_t* drops) {
    const HotTable& t = statics ? s_static_hot : s_native_hot;
    if (drops) *drops = t.drops;
    return t.slots;
}

}  // extern "C"
