// Shared between the console state's format and its entry points.
#pragma once

#include "runtime/state/boot_state.h"

extern "C" {
// As boot_state_load_buffer_impl; *touched says whether the machine was
// already being changed when the load failed.
int boot_state_load_buffer_impl_ex(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                   uint32_t entry_pc, CPUState* cpu, BootStatePcAcceptor acceptor, int notify,
                                   int* touched);
}
