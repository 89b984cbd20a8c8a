// Stand-ins for the guest-code execution services the debug server's
// execution diagnostics read, with scripted values.
#pragma once

#include <cstdint>

// Appends `n` context records (alternating save and restore).
void fake_thread_ctx_add(uint32_t n);

// What the lockstep and probe services were last told, and what they report.
struct FakeProfileCalls {
    int record_only = -1, func_record_only = -1;
    uint32_t window_lo = 0, window_hi = 0, func_lo = 0, func_hi = 0;
    int xprobe_frame_trip = 0, xprobe_stk_kb = 0, xprobe_warmup = 0;
};
FakeProfileCalls& fake_profile_calls();

// The dirty-page bitmap's size in words (16 for 2 MiB of RAM, 64 for 8 MiB)
// and a per-PC record of the interpreter's table.
void fake_dirty_bitmap_words(uint32_t words);
void fake_dirty_pc_entry(uint32_t slot, uint32_t pc, uint64_t hits);
// Appends an instruction-log marker (pc, target, transferred).
void fake_insn_log_marker(uint32_t pc, uint32_t target, uint8_t transferred);

// BIOS high-level-emulation calls recorded so far (seq 0..n-1, function =
// seq % 3, outcome = seq % 2); records before `oldest` are gone.
void fake_hle_calls(uint64_t n, uint64_t oldest);
// The active BIOS image's word sum and the loaded BIOS's checksum.
void fake_bios_sums(uint32_t image_wordsum, uint32_t loaded);
// GPU upload and read-back histories of n entries each.
void fake_gpu_histories(int uploads, int reads);
