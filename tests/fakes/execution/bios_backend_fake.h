// Stand-in BIOS back end for the execution tests: psx_dispatch interprets ROM
// code and RAM code that the dirty-RAM dispatch declines, sends other RAM
// targets to dirty_ram_dispatch, runs the return-from-exception escape check
// on each dispatch and the kernel-call hook at 0xA0/0xB0/0xC0.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

namespace bios_fake {

struct Stats {
    uint64_t dispatches;
    uint64_t calls;
    uint64_t rom_instructions;
    uint64_t declined_instructions;
};

Stats& stats();
void reset();
// Fresh bus with the given ROM image file, a fresh CPU record at the reset vector.
void boot_machine(CPUState* cpu, const char* rom_path);
// Copies bytes into guest RAM at a KSEG0 address (host stores).
void load_ram(uint32_t address, const uint8_t* bytes, uint32_t size);

// A host routine standing in for native code at a guest PC: when dispatch
// reaches pc it calls fn, then continues at the CPU pc (0 = return to the
// host). Cleared by reset().
using HostRoutine = void (*)(CPUState* cpu);
void set_host_routine(uint32_t pc, HostRoutine fn);

// Makes an image with these shell-entry and DeliverEvent anchors active
// (0 = the image has none).
void set_anchors(uint32_t shell_entry, uint32_t deliver_event);

}  // namespace bios_fake
