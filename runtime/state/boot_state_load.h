// The console state's loader as the entry points and the request machines
// call it: the load options, the load itself, and the inflate buffer kept
// between loads.
#pragma once

#include <cstdint>

#include "runtime/state/boot_state.h"

// How a state is loaded. The public loaders are these with their defaults.
struct BootStateLoadOptions {
    BootStatePcAcceptor acceptor = nullptr;
    int notify = 1;                // tell the mod runtime after the load
    int timing_line = 1;           // print the load-timing line
    const char* source = nullptr;  // the file the state came from, for refusal lines
};

// As boot_state_load_buffer_impl; *touched (optional) says whether the
// machine was already being changed when the load failed.
int boot_state_load_ex(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                       CPUState* cpu, const BootStateLoadOptions& options, int* touched);

// Grows the buffer a load's sections inflate into to `bytes`, its pages
// written once (boot_state_reserve_loads).
void boot_state_reserve_inflate(uint64_t bytes);
