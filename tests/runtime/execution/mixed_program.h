// The mixed guest program of the interpreter's determinism check and the
// execution benchmarks: loads and stores of every width, multiply and divide,
// a call, branches, COP0 and COP2 moves and its own VBlank handler, looping
// until the handler ran a given number of times.
#pragma once

#include <stdint.h>

#include "fakes/execution/bios_backend_fake.h"
#include "guest_programs.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"

namespace mixed_program {

constexpr uint32_t kEntry = 0x80010000u;
constexpr uint32_t kHandlerRuns = 0x80000300u;  // the handler counts itself here
constexpr uint32_t kIterations = 0x80000304u;   // loop iterations, written at the end
constexpr uint32_t kFrames = 0x80000310u;       // the program stops after this many handler runs

// Puts the program at its entry (as code the interpreter runs) set to stop
// after `frames` VBlanks; false when the program was not built.
inline bool load(uint32_t frames) {
    auto program = testing_guest::load_program("interp_mixed_loop");
    if (program.empty()) return false;
    bios_fake::load_ram(kEntry, program.data(), (uint32_t)program.size());
    dirty_ram_mark_executable_range(kEntry & 0x1FFFFFu, (uint32_t)program.size());
    psx_host_write_word(kFrames, frames);
    return true;
}

}  // namespace mixed_program
