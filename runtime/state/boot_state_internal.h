// Shared between the console state's format, its entry points and the
// request machines that load states.
#pragma once

#include "runtime/state/boot_state.h"


// Loads a state file read whole through the non-blocking regular-file read;
// every refusal is one line naming the file and the reason.
int boot_state_load_file_ex(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
                            BootStatePcAcceptor acceptor, int* touched);

// Creates `path` afresh for writing, first removing whatever is there (the
// temporary a killed save left behind, an old thumbnail, a FIFO or a link,
// which are never written through); null when it cannot be created.
FILE* boot_state_create_fresh(const char* path);

// The copy of the running machine a load keeps to put back should it fail:
// a raw state in a buffer the process reuses (a load after the first writes
// it into pages already in place); valid until the next capture.
int boot_state_capture_backup(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                              const uint8_t** blob, uint64_t* size);
// Puts back a copy of the machine taken before a load that failed after it
// had changed the machine: no PC check, no mod notice, no timing line.
int boot_state_restore_backup(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                              CPUState* cpu);
