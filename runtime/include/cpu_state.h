// The guest R3000A processor record shared with separately built native code.
// Every byte offset here is a binary interface (shards and the BIOS module
// read and write the record directly), so the layout is pinned below.
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Memory handlers receive a guest address and no processor pointer. Changing one of these
// signatures breaks separately built callers even though the record's offsets stay the same.
typedef uint32_t (*PsxReadWordFn)(uint32_t address);
typedef void (*PsxWriteWordFn)(uint32_t address, uint32_t value);
typedef uint16_t (*PsxReadHalfFn)(uint32_t address);
typedef void (*PsxWriteHalfFn)(uint32_t address, uint16_t value);
typedef uint8_t (*PsxReadByteFn)(uint32_t address);
typedef void (*PsxWriteByteFn)(uint32_t address, uint8_t value);

// The first four are indices into CPUState::cop0.
enum {
    kCop0BadVaddr = 8,
    kCop0Sr = 12,
    kCop0Cause = 13,
    kCop0Epc = 14,
    kCpuNoRegister = 32,  // scoreboard slot that belongs to no register
};

// Moving, resizing or inserting a field changes what separately built code reads, and that code
// must then be rebuilt together with the checks below.
typedef struct CPUState {
    // Indexed by MIPS register number, so gpr[4] is a0.
    uint32_t gpr[32];
    uint32_t pc;
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    // The 131 words before it take 524 bytes, which is not a multiple of 8. Four more bring
    // read_word to 528; naming the gap avoids hidden compiler padding.
    uint32_t pad0;  // keeps the entry points 8-byte aligned
    PsxReadWordFn read_word;
    PsxWriteWordFn write_word;
    PsxReadHalfFn read_half;
    PsxWriteHalfFn write_half;
    PsxReadByteFn read_byte;
    PsxWriteByteFn write_byte;
    uint64_t muldiv_ready;
    uint64_t gte_ready;
    // The extra entry makes kCpuNoRegister a valid index, so code can use it without a special
    // case. These 33 bytes and the three single bytes after them fill 592 to 627, which leaves the
    // next word aligned.
    uint8_t read_absorb[33];
    uint8_t read_absorb_which;
    uint8_t read_fudge;
    uint8_t load_timing_target;
    uint32_t load_timing_absorb;
    uint32_t load_delay_reg;
    uint32_t load_delay_value;
    uint32_t load_delay_pending;
    // 644 + 4 = 648 is a multiple of 8, as the pointers and 64-bit fields require of the record's
    // size.
    uint32_t pad1;  // rounds the record to 648 bytes
} CPUState;

#ifdef __cplusplus
}
#define CPU_STATE_STATIC_ASSERT(c, m) static_assert(c, m)
#else
/* C11 spelling: some C compilers' assert.h has no static_assert macro */
#define CPU_STATE_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

// The handler offsets from 528 to 568 advance by 8, which holds only with 64-bit pointers.
// Checking this first gives a clearer message than a list of failed offsets.
CPU_STATE_STATIC_ASSERT(sizeof(void*) == 8, "the native-code interface assumes 64-bit entry points");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, gpr) == 0, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, pc) == 128, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, hi) == 132, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, lo) == 136, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, cop0) == 140, "CPUState layout");
// Pins one register inside the array: 140 + 4 * 12 = 188. It fails as well if the value of kCop0Sr
// is changed.
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, cop0) + 4 * kCop0Sr == 188, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, gte_data) == 268, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, gte_ctrl) == 396, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, pad0) == 524, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, read_word) == 528, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, write_word) == 536, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, read_half) == 544, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, write_half) == 552, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, read_byte) == 560, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, write_byte) == 568, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, muldiv_ready) == 576, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, gte_ready) == 584, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, read_absorb) == 592, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, read_absorb_which) == 625, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, read_fudge) == 626, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, load_timing_target) == 627, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, load_timing_absorb) == 628, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, load_delay_reg) == 632, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, load_delay_value) == 636, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, load_delay_pending) == 640, "CPUState layout");
CPU_STATE_STATIC_ASSERT(offsetof(CPUState, pad1) == 644, "CPUState layout");
// Catches a field added after pad1, which would leave each offset above correct.
CPU_STATE_STATIC_ASSERT(sizeof(CPUState) == 648, "CPUState is exactly 648 bytes");
