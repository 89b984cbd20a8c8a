// BIOS-side diagnostics of the debug server: the guest's TTY output, the
// kernel-bless statistics, and the recursion probe that answers nothing.
#pragma once

extern "C" {

void handle_guest_tty_dump(int id, const char* line);
void handle_kernel_bless(int id, const char* line);
void handle_synth_recurse(int id, const char* line);

}  // extern "C"
