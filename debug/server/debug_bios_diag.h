// BIOS-side diagnostics of the debug server: the BIOS-call ring with its
// table of distinct calls, the guest's TTY output, the kernel-bless
// statistics, and the recursion probe that answers nothing.
#pragma once

#include <stdint.h>

extern "C" {

inline constexpr uint32_t kBiosCallRing = 65536;
inline constexpr uint32_t kBiosCallUnique = 2048;

// Records one BIOS call: the call table and function number, the handler
// and the guest's argument registers and ra.
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);

void handle_bioscall_dump(int id, const char* line);
void handle_guest_tty_dump(int id, const char* line);
void handle_kernel_bless(int id, const char* line);
void handle_synth_recurse(int id, const char* line);
void handle_hle_dump(int id, const char* line);
void handle_bios_info(int id, const char* line);
void handle_a0_history(int id, const char* line);
void handle_c0_history(int id, const char* line);

}  // extern "C"
