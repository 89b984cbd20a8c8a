/* The binary contract between the runtime and separately compiled native
 * guest code (overlay shards, BIOS back ends and BIOS modules): constants,
 * callback-table slot indices, the entry types generated code calls through
 * the table, and the CPUState offsets it touches. Plain C99/C11 and C++, so
 * this folder can be copied into a toolchain's include folder as it is. */
#ifndef PSX_CODEGEN_ABI_H
#define PSX_CODEGEN_ABI_H

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#define PSX_OVERLAY_ABI_TAG 51u
#define PSX_OVERLAY_CODEGEN_HASH 0x976CEF21u
#define PSX_OVERLAY_CODEGEN_VERSION 72u
#define PSX_BIOS_MODULE_ABI 16u
#define PSX_OVERLAY_FLAVOR 0u
#define PSX_CODEGEN_ARCH_ABI "linux-x64"
#define PSX_CODEGEN_LIBRARY_SUFFIX ".so"
#define PSX_CODEGEN_TIER_GCC 2u
#define PSX_CODEGEN_TIER_TCC 1u
#define PSX_CALLBACK_SLOT_COUNT 85

/* Slot indices of the 85-entry callback table; order and meaning are fixed.
 * Slots 59-64 are new with ABI tag 38 (BIOS module ABI 3), slots 65-66 with
 * ABI tag 39 (BIOS module ABI 4), slots 67-68 with ABI tag 40 (BIOS module
 * ABI 5), slot 69 with ABI tag 41 (BIOS module ABI 6), slots 70-78 with ABI
 * tag 42 (BIOS module ABI 7), slots 79-81 with ABI tag 43 (BIOS module ABI 8),
 * slots 82-83 with ABI tag 44 (BIOS module ABI 9), the clock's cycle count and
 * its odd word in PsxCgClock with ABI tag 45 (BIOS module ABI 10), slot
 * 82's hook answering whether it took its usual case with ABI tag 46 (BIOS
 * module ABI 11), slot 84 with ABI tag 47 (BIOS module ABI 12), and the
 * RAM store's page map in PsxCgRamStore with ABI tag 48 (BIOS module ABI 13),
 * that map's bit for each 1 KiB piece of RAM instead of each page with
 * ABI tag 49 (BIOS module ABI 14), and the text image's bytes and modified
 * pages in PsxCgRamStore with ABI tag 50 (BIOS module ABI 15), and the
 * tags' rewrite count in PsxCgIcacheHit with ABI tag 51 (BIOS module ABI 16).
 * Slots 59-62 are
 * data words for the inline interrupt test: generated code calls slot 2 only when I_STAT & I_MASK is
 * non-zero or the gate word asks for every check (the gate then keeps
 * per-check state); a check settled inline adds one to the skip counter.
 * Slot 63 points at a PsxCgRamRead: generated code reads a RAM word or half
 * itself (after the inline RAM timing) while no trace, capture or read watch
 * needs to see the access. Slot 64 points at a PsxCgClock: generated code
 * adds a charge to the clock's open batch itself when it fits below the
 * batch's limit and the clock is in its plain state; anything else goes
 * through slot 3. While such a batch is open, generated code also sets and
 * waits for the multiply/divide unit's and the GTE's busy-until cycles in
 * the record itself (the time now is *count + *batch, a wait that fits the
 * batch joins it), as slots 22, 23, 26 and 27 would. Slot 65 points at a PsxCgRamStore: generated code writes a
 * RAM word, half or byte itself while no hook, trace, watch or filter needs
 * to see the store and its page holds no code. Slot 66 points at a
 * PsxCgByteLoad: generated code times and reads a RAM byte itself while the
 * timed path would do exactly the same. Generated code also tests SR (IEc
 * and IM2, as the gate does) inline and counts a check it settles because SR
 * masks the pending lines in slot 67; a loop that only waits calls slot 68
 * after such a check, which advances the clock over the iterations that end
 * before the next device service. Slot 69 points at a PsxCgIcacheHit:
 * generated code skips a cached fetch (the charge flush and slot 21) when
 * the word's tag equals its address or the cache model is off, and neither
 * the step-boundary hook nor the instruction histogram is on, since slot 21
 * would do nothing then. Slot 70 points at the precise-slice switch: generated
 * code reads it once per function and calls the gate of slot 28 at its block
 * entries only while it is non-zero. Slots 71-72 are the draw-distance clamp's
 * live flag and site lookup and slots 73-78 the background streamer's hooks,
 * which generated game code calls at the sites game.toml names for them.
 * Slots 79 and 80 point at the mod runtime's published counts of
 * function-entry hooks and of instruction (and memory-address) hooks: at the
 * entry of every function outside ROM, generated code reads both; while the
 * first is non-zero it calls slot 45, then slot 54 (a function skipped or
 * replaced returns with cpu->pc at the return address), and while the second
 * is non-zero it asks slot 81 with the function's extent, which runs the
 * call in the interpreter (where every hook of an instruction runs before
 * it) when a hook lies in it.
 *
 * Slot 82 is the dispatch hook (the function-entry trace's recorder, the
 * routine the BIOS trap table carries at offset 88). Generated code calls it
 * at every call it makes (JAL, JALR with the link in ra, a taken BLTZAL or
 * BGEZAL) with the callee's address, after the delay slot, with the record
 * holding every register, and before the call leaves: the hook may replace
 * argument registers. The interpreter calls it at the same calls, so both
 * engines report the same addresses in the same order. A back end's
 * dispatch loop calls it with the address it starts from (dispatch_call
 * leaves that to its caller, which reported the call) and with an address
 * execution moves on to in another kind of memory (BIOS ROM or not) other
 * than the return address in ra.
 *
 * Slot 83 points at the precision tracker's live word (non-zero while PGXP
 * runs). While it is non-zero generated code calls the five hooks of slot
 * 43 as the interpreter does (the load hook after a load with the value the
 * register receives, the store hook after a store with the register's
 * value and the record holding it, the ALU hook with the result and both
 * operand values, the multiply/divide hook with HI, LO and the operands,
 * the COP2 hook after MFC2, CFC2, MTC2, CTC2, LWC2 and SWC2); it reads the
 * word again after every call-out. At a site game.toml lists among its
 * exact-NCLIP sites that holds an MFC2 of MAC0, the value read is replaced,
 * while the word is non-zero, by the sign slot 50 answers (-1, 0 or 1) when
 * that differs from the sign of the native MAC0. MFC2 and CFC2 wait for the
 * GTE through slot 27 (the wait also becomes the moved register's load
 * latency), the other COP2 accesses through slot 26.
 *
 * Slot 84 is the instruction cache's fill alone, for a cached fetch
 * (pc <= 0x9FFFFFFF) generated code has found to miss: the cache model on,
 * neither the step-boundary hook nor the histogram on, no load/store replay,
 * the word's tag not pc, and the clock plain (no local accumulator, unit
 * scale, no conservative stepping, no device service running) with its batch
 * open and taking the fill's cycles (7 less one per word of the line before
 * pc) below its limit. It does what slot 21 does then and tests none of it:
 * fills pc's line from pc on, ends the load overlap and adds those cycles to
 * the batch. */
enum {
    PSX_SLOT_DISPATCH_CALL = 0,
    PSX_SLOT_CI = 1,
    PSX_SLOT_CI_AT = 2,
    PSX_SLOT_CPU_CHARGE = 3,
    PSX_SLOT_GTE_EXECUTE = 4,
    PSX_SLOT_SYSCALL = 5,
    PSX_SLOT_UNKNOWN_DISPATCH = 6,
    PSX_SLOT_RESERVED_NULL = 7,
    PSX_SLOT_RESTORE_STATE_ESCAPE = 8,
    PSX_SLOT_CALL_BAIL = 9,
    PSX_SLOT_BAIL_FIRST = 10,
    PSX_SLOT_BAIL_RESOLVED = 11,
    PSX_SLOT_WS_BACKDROP_X = 12,
    PSX_SLOT_WS_X_MARGIN = 13,
    PSX_SLOT_WS_SPRITE_TAG = 14,
    PSX_SLOT_WS_BACKDROP_VALUE = 15,
    PSX_SLOT_NATIVE_BAD_ENTRY = 16,
    PSX_SLOT_LOAD_WORD_SLOW = 17,
    PSX_SLOT_LOAD_HALF_SLOW = 18,
    PSX_SLOT_LOAD_BYTE = 19,
    PSX_SLOT_LWC2_READ = 20,
    PSX_SLOT_ICACHE_FETCH = 21,
    PSX_SLOT_MULDIV_SET = 22,
    PSX_SLOT_MULDIV_STALL = 23,
    PSX_SLOT_MULT_LATENCY_S = 24,
    PSX_SLOT_MULT_LATENCY_U = 25,
    PSX_SLOT_GTE_STALL = 26,
    PSX_SLOT_GTE_READ = 27,
    PSX_SLOT_SLICE_BLOCK = 28,
    PSX_SLOT_GTE_READ_DATA = 29,
    PSX_SLOT_GTE_READ_CTRL = 30,
    PSX_SLOT_GTE_WRITE_DATA = 31,
    PSX_SLOT_GTE_WRITE_CTRL = 32,
    PSX_SLOT_RFE_MARK_ESCAPE = 33,
    PSX_SLOT_WS_PLAYER_X_BOUND = 34,
    PSX_SLOT_GTE_PRECISION_STORE_WORD = 35,
    PSX_SLOT_WS_DEPTH_BOUND = 36,
    PSX_SLOT_WS_PLANE_NX = 37,
    PSX_SLOT_WS_XCLIP_BOUND = 38,
    PSX_SLOT_WS_CULL_KEEP_RESULT = 39,
    PSX_SLOT_WS_ASPECT_CONE_RESULT = 40,
    PSX_SLOT_WS_ANGLE_WIDEN = 41,
    PSX_SLOT_GAME_TEXT_NATIVE_OK = 42,
    PSX_SLOT_PGXP_HOOKS = 43,
    PSX_SLOT_WS_SCREEN_X_BOUND = 44,
    PSX_SLOT_MOD_FUNCTION_ENTRY = 45,
    PSX_SLOT_LAST_STORE_PC = 46,
    PSX_SLOT_WS_MASKED_REJECT = 47,
    PSX_SLOT_WS_NCLIP_BRANCH = 48,
    PSX_SLOT_WS_CULL_SCALE = 49,
    PSX_SLOT_GTE_NCLIP_EXACT_SIGN = 50,
    PSX_SLOT_MOD_INSTRUCTION = 51,
    PSX_SLOT_MOD_MEMORY_ADDRESS = 52,
    PSX_SLOT_MOD_IMMEDIATE_SELECT = 53,
    PSX_SLOT_MOD_TRY_FUNCTION_REPLACEMENT = 54,
    PSX_SLOT_STEP_BOUNDARY_ENABLED = 55,
    PSX_SLOT_STEP_BOUNDARY_FN = 56,
    PSX_SLOT_GAME_BREAK = 57,
    PSX_SLOT_GPU_LATCH_BLTZ = 58,
    PSX_SLOT_IRQ_STAT = 59,         /* const uint32_t *: I_STAT */
    PSX_SLOT_IRQ_MASK = 60,         /* const uint32_t *: I_MASK */
    PSX_SLOT_CI_GATE = 61,          /* const uint32_t *: non-zero = every check reaches slot 2 */
    PSX_SLOT_CI_INLINE_SKIPS = 62,  /* uint64_t *: checks settled inline (nothing pending) */
    PSX_SLOT_RAM_READ = 63,         /* const PsxCgRamRead * */
    PSX_SLOT_CLOCK = 64,            /* const PsxCgClock * */
    PSX_SLOT_RAM_STORE = 65,        /* const PsxCgRamStore * */
    PSX_SLOT_BYTE_LOAD = 66,        /* const PsxCgByteLoad * */
    PSX_SLOT_CI_SR_MASKED_SKIPS = 67, /* uint64_t *: checks settled inline (pending, SR masks them) */
    PSX_SLOT_SPIN_SKIP = 68,        /* psx_cg_spin_fn: a waiting loop's iterations up to the next service */
    PSX_SLOT_ICACHE_HIT = 69,       /* const PsxCgIcacheHit * */
    PSX_SLOT_SLICE_ON = 70,         /* const uint32_t *: non-zero = precise slicing on */
    PSX_SLOT_DRAW_DISTANCE_LIVE = 71, /* const int32_t *: the clamp is on and sites exist */
    PSX_SLOT_DRAW_DISTANCE_FIND = 72, /* psx_cg_draw_distance_find_fn */
    PSX_SLOT_BG2D_COLS = 73,        /* psx_cg_ws_value_fn */
    PSX_SLOT_BG2D_STARTCOL = 74,    /* psx_cg_ws_value2_fn (column, mask) */
    PSX_SLOT_BG2D_STARTX = 75,      /* psx_cg_ws_value_fn */
    PSX_SLOT_BG2D_STREAM_LEFT = 76, /* psx_cg_ws_value_fn */
    PSX_SLOT_BG2D_STREAM_RIGHT = 77, /* psx_cg_ws_value_fn */
    PSX_SLOT_BG2D_UNDERCAP = 78,    /* psx_cg_ws_value2_fn (count, cap) */
    PSX_SLOT_MOD_ENTRY_HOOKS = 79,  /* const uint32_t *: function-entry hooks installed */
    /* (80: while non-zero, also for code a mod patched, every function asks slot 81 at its entry) */
    PSX_SLOT_MOD_INSTRUCTION_HOOKS = 80, /* const uint32_t *: instruction and memory-address hooks installed */
    PSX_SLOT_MOD_HOOKED_RUN = 81,   /* psx_cg_mod_hooked_run_fn */
    PSX_SLOT_DISPATCH_HOOK = 82,    /* psx_cg_dispatch_hook_fn */
    PSX_SLOT_PGXP_LIVE = 83,        /* const uint32_t *: non-zero while precision tracking runs */
    PSX_SLOT_ICACHE_FILL = 84       /* psx_cg_icache_fill_fn */
};

/* What a direct read of main RAM needs. The access goes through
 * cpu->read_word / cpu->read_half instead while any switch is non-zero. */
typedef struct PsxCgRamRead {
    const uint8_t* ram;
    const uint32_t* ram_mask;     /* offset mask of the RAM window (mirrors) */
    const uint32_t* trace_mode;   /* load/store trace recording or replaying */
    const int* capture;           /* data-shard capture recording */
    const int* read_watch;        /* debugger RAM read watch */
    const uint32_t* dma_read_wait; /* the CPU read wait a DMA transfer publishes;
                                      the inline RAM timing applies only while it is 0 */
} PsxCgRamRead;

/* The clock's batch and the switches that leave it to slot 3. A charge is
 * added to *batch only while it leaves the batch below *batch_limit (a
 * closed batch's limit is 0; an open one may hold no cycles yet), the scale
 * is PSX_CG_SCALE_UNITY, the three switches are 0 and no local accumulator
 * is set. */
#define PSX_CG_SCALE_UNITY 0x10000u
typedef struct PsxCgClock {
    uint32_t* batch;
    const uint32_t* batch_limit;
    const uint32_t* scale;         /* guest cycle scale, Q16 */
    const uint32_t* replay;        /* load/store replay */
    const uint32_t* conservative;  /* conservative event stepping */
    const uint32_t* in_service;    /* device service running */
    uint32_t* const* local_acc;    /* local accumulator, NULL when none */
    const uint64_t* count;         /* the cycle count the batch adds to */
    const uint32_t* odd;           /* non-zero while the accumulator, the scale, conservative
                                      stepping or a service is not plain (all four in one word) */
} PsxCgClock;

/* What a direct store to main RAM needs. A store to RAM offset o of n bytes
 * goes through cpu->write_* instead while any switch is non-zero, the cache
 * is isolated (SR bit 16 of *sr), o < plain_from, a word store writes
 * 0x2000 or lands on watch_offset, [o, o + n) only straddles an end of
 * [*text_lo, *text_hi), or the page o >> 12 is marked in either bitmap
 * (pages that hold translated or watched code, and kernel pages whose stores
 * the runtime must note; the runtime keeps both up to date). Otherwise it
 * adds one to *store_count and writes the bytes; a store whose bytes all lie
 * inside the text image first compares them with the image's (at
 * *text_bytes + (o - *text_lo)) and, where they differ, sets the page's bit
 * (o >> 12) in text_modified, as the runtime's own store does. (Stores
 * tested once for a span of several, whose values are not known yet, still
 * go through cpu->write_* where the span touches the image.) Past the
 * switches and the word's value only a 1 KiB piece marked in slow_pages
 * (bit o >> 10) needs the other
 * tests: the runtime marks every piece of a page either bitmap marks and
 * every piece holding an offset below plain_from, the watch word or a byte of
 * the text image, at once whenever one of them changes (a piece may stay
 * marked while no test needs it). The
 * shard's cycle-flush hook is not called: generated
 * code has charged its cycles before every store. */
typedef struct PsxCgRamStore {
    uint8_t* ram;
    const uint32_t* ram_mask;
    uint64_t* store_count;
    uint32_t* const* sr;             /* the SR the cache isolation reads, NULL when none */
    const uint32_t* trace_mode;      /* load/store trace recording or replaying */
    const int* capture;              /* data-shard capture recording */
    const uint32_t* render_pass;     /* render pass replaying stores */
    const int* track_last_store;     /* last-store address tracking */
    const int* dma_depth;            /* a DMA transfer is storing */
    const int* host_depth;           /* a host-side store is running */
    const uint8_t* card_watch;       /* card-data store watch armed */
    const uint32_t* text_lo;         /* registered text image [lo, hi) */
    const uint32_t* text_hi;
    const uint32_t* exec_pages;      /* 64 words: pages holding interpreted code */
    const uint32_t* watch_pages;     /* 64 words: pages holding native code, kernel pages to note */
    uint32_t plain_from;             /* first offset past the low-RAM filters */
    uint32_t watch_offset;           /* the word the store watch records */
    const uint32_t* slow_pages;      /* 256 words: 1 KiB pieces that take the tests above in full */
    const uint8_t* const* text_bytes; /* the registered text image's bytes, from *text_lo */
    uint32_t* text_modified;         /* 64 words: the image's pages a store changed */
} PsxCgRamStore;

/* What a byte load needs besides PsxCgRamRead to take its RAM timing and
 * read inline: the timed path does exactly that while *timing_plain is
 * non-zero (load delays on, no poll-proof charge), no load/store replay and
 * no DMA transfer runs, and source_profile() answers 0. */
typedef struct PsxCgByteLoad {
    const uint32_t* timing_plain;
    const uint32_t* replay;
    const int* dma_depth;
    int (*source_profile)(void);
} PsxCgByteLoad;

/* What the inline instruction-cache hit test reads. A fetch of a cached
 * address pc (pc <= 0x9FFFFFFF) needs no call to slot 21 while *step_hook is
 * NULL, *histogram is 0 and either tags[(pc >> 2) & 0x3FF] == pc (a hit) or
 * *model is 0 (the cache model off): the fetch charges nothing then.
 * *rewrites counts every rewrite of the tags and every change of *model:
 * equal across a call-out, what generated code found of the tags holds.
 * Everything is read through the pointers at run time. */
typedef void (*psx_cg_step_hook_fn)(CPUState* cpu, uint32_t pc, uint64_t cycles);
typedef struct PsxCgIcacheHit {
    const uint32_t* tags;                 /* 1024 tag words */
    const int* model;                     /* the cache model: 1 on, 0 off, -1 not read yet */
    const psx_cg_step_hook_fn* step_hook; /* the step-boundary hook, NULL when none */
    const int* histogram;                 /* instruction histogram sampling */
    const uint32_t* rewrites;             /* counts the tags' rewrites and the model's changes */
} PsxCgIcacheHit;

/* Entry types of the slots generated code calls. */
typedef void (*psx_cg_call_fn)(CPUState* cpu, uint32_t target, uint32_t return_address);
typedef void (*psx_cg_ci_fn)(CPUState* cpu);
typedef void (*psx_cg_ci_at_fn)(CPUState* cpu, uint32_t resume_pc);
typedef uint64_t (*psx_cg_charge_fn)(uint32_t cycles);
typedef void (*psx_cg_gte_execute_fn)(CPUState* cpu, uint32_t command);
typedef int (*psx_cg_syscall_fn)(CPUState* cpu);
typedef void (*psx_cg_unknown_dispatch_fn)(CPUState* cpu, uint32_t target, uint32_t physical);
typedef int (*psx_cg_escape_fn)(void);
typedef void (*psx_cg_bad_entry_fn)(CPUState* cpu, uint32_t owner, uint32_t pc);
typedef uint32_t (*psx_cg_timed_load_fn)(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask);
typedef uint32_t (*psx_cg_lwc2_read_fn)(CPUState* cpu, uint32_t address);
typedef void (*psx_cg_icache_fetch_fn)(CPUState* cpu, uint32_t pc);
typedef void (*psx_cg_icache_fill_fn)(CPUState* cpu, uint32_t pc);
typedef uint64_t (*psx_cg_muldiv_set_fn)(CPUState* cpu, uint32_t latency);
typedef void (*psx_cg_muldiv_stall_fn)(CPUState* cpu);
typedef uint32_t (*psx_cg_mult_latency_s_fn)(int32_t operand);
typedef uint32_t (*psx_cg_mult_latency_u_fn)(uint32_t operand);
typedef void (*psx_cg_gte_stall_fn)(CPUState* cpu);
typedef void (*psx_cg_gte_read_wait_fn)(CPUState* cpu, uint32_t gpr);
typedef uint32_t (*psx_cg_gte_read_fn)(CPUState* cpu, uint32_t reg);
typedef void (*psx_cg_gte_write_fn)(CPUState* cpu, uint32_t reg, uint32_t value);
typedef int (*psx_cg_rfe_mark_fn)(void);
typedef void (*psx_cg_precision_store_fn)(uint32_t address, uint32_t reg);
typedef uint32_t (*psx_cg_game_text_native_ok_fn)(void);
typedef int (*psx_cg_game_break_fn)(CPUState* cpu, uint32_t code, uint32_t pc, int no_vector);
/* period: the guest cycles of one iteration of a loop that changes nothing
 * but the clock, whose interrupt check just settled inline. With
 * PSX_CG_POLL_LOOP set, bits 0-23 are instead the number (modulo 2^24) of
 * the back edge, from the loop's entry, of a loop that only polls (loads,
 * ALU words that cannot trap, stores of registers it never writes, no
 * register carried over), its registers written back and cpu->pc its start:
 * the runtime measures one iteration against the next and may skip those
 * that would repeat it. Bits 24-28, when not 0, name the one register the
 * loop counts in (by one, tested against zero only by its back edge), which
 * the runtime moves over the iterations it skips, stopping before its test
 * could end the loop; the caller reads the registers back. Generated code
 * starts the count again at a store outside the I/O registers. A runtime
 * that knows no such loop skips nothing, as the period cannot end before a
 * service. */
#define PSX_CG_POLL_LOOP 0x80000000u
typedef void (*psx_cg_spin_fn)(CPUState* cpu, uint32_t period);
/* 1: the gate ran the block's work precisely and native code goes on at cpu->pc. */
typedef int (*psx_cg_slice_fn)(CPUState* cpu, uint32_t block_pc, uint32_t instruction_count, uint32_t force);
/* A draw-distance site's record, as the clamp table keeps it. */
typedef struct PsxCgDrawDistanceSite {
    uint32_t address;
    uint32_t expected;
    uint32_t reg;
    int32_t max;
} PsxCgDrawDistanceSite;
typedef const PsxCgDrawDistanceSite* (*psx_cg_draw_distance_find_fn)(uint32_t pc, uint32_t word);
/* Slots 45 and 54: 1 when the function at address was skipped or replaced
 * (cpu->pc holds the address execution goes on at). */
typedef int (*psx_cg_mod_entry_fn)(CPUState* cpu, uint32_t address);
/* Slot 81, asked on entry with cpu->pc the entered address and [lo, hi) the
 * guest addresses the function covers: 1 when an instruction hook lies in
 * them and the call ran in the interpreter (cpu->pc holds the address
 * execution goes on at: the return address, or where the run left), else 0
 * (the native code runs). */
typedef int (*psx_cg_mod_hooked_run_fn)(CPUState* cpu, uint32_t lo, uint32_t hi);
typedef int32_t (*psx_cg_ws_value_fn)(int32_t value);
typedef int32_t (*psx_cg_ws_value2_fn)(int32_t value, int32_t second);
typedef void (*psx_cg_cpu_hook_fn)(CPUState* cpu);
/* Slot 82: a guest function dispatched at address; 1 when the hook took its usual case, which
 * changes nothing generated code reads or has learnt (it writes nothing of the CPU record, the clock,
 * the interrupt controller, the cache, RAM, the switches of loads, stores and fetches), so what
 * the caller knew holds in the callee; 0 when it may have changed any of them. The trap table's
 * fntrace_record is the same hook returning nothing. */
typedef int (*psx_cg_dispatch_hook_fn)(CPUState* cpu, uint32_t address);
/* The five entries of slot 43's table, in their order. */
typedef void (*psx_cg_pgxp_load_fn)(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t value);
typedef void (*psx_cg_pgxp_store_fn)(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t value);
typedef void (*psx_cg_pgxp_alu_fn)(CPUState* cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
typedef void (*psx_cg_pgxp_muldiv_fn)(CPUState* cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t a,
                                      uint32_t b);
typedef void (*psx_cg_pgxp_cop2_fn)(CPUState* cpu, uint32_t insn, uint32_t value, uint32_t address);
enum { PSX_PGXP_LOAD = 0, PSX_PGXP_STORE = 1, PSX_PGXP_ALU = 2, PSX_PGXP_MULDIV = 3, PSX_PGXP_COP2 = 4 };
/* Slot 50. */
typedef int (*psx_cg_nclip_sign_fn)(int32_t mac0, uint32_t site);

/* ---- BIOS back ends and BIOS modules ----
 * The records a back end describes itself with (linked into the product or
 * exported by a module) and the trap table a module's init receives. The
 * host reads them byte for byte, so their layout is fixed. */
typedef struct PsxBiosImageInfo {
    uint32_t kbless_ram_lo;
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char* sha256;
    const char* image_id;
    int32_t bundled;
    uint32_t reserved;
} PsxBiosImageInfo;

typedef struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t start;
    uint32_t end;
} PsxBiosKernelBody;

typedef struct PsxBiosKernelPatchRange {
    uint32_t start;
    uint32_t end;
} PsxBiosKernelPatchRange;

typedef void (*PsxBiosDispatchFn)(CPUState* cpu, uint32_t address);
typedef void (*PsxBiosDispatchCallFn)(CPUState* cpu, uint32_t target, uint32_t return_address);
/* The back end's own entry test: is this guest address one of its entries. */
typedef int (*PsxBiosIsEntryFn)(uint32_t address);

typedef struct PsxBiosBackend {
    const PsxBiosImageInfo* image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const PsxBiosKernelPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    PsxBiosIsEntryFn is_entry;
} PsxBiosBackend;

#define PSX_BIOS_TRAP_TABLE_BYTES 192u

typedef struct PsxBiosTrapTable {
    uint32_t size;
    uint32_t reserved;
    void* psx_arith_overflow;
    void* psx_break;
    void* psx_unaligned_access;
    void* psx_rfe_escape_check;
    void* dirty_ram_dispatch;
    void* dirty_ram_is_dirty;
    void* dirty_ram_text_native_ok;
    void* psx_kernel_bless_dispatchable;
    void* psx_game_address_in_text;
    void* fntrace_is_game_started;
    void* fntrace_record;
    void* debug_server_trace_dispatch;
    void* debug_server_log_probe;
    void* psx_segment_miss_record_kind;
    void* g_psx_bios_hle_hook;
    void* g_psx_dispatch_depth;
    void* g_dispatch_static_hits;
    void* g_debug_current_func_addr;
    void* g_psx_bail_flattened;
    void* g_psx_ram_mask;
    void* s_frame_count;
    void* g_psx_mod_guest_functions;
    void* psx_mod_dispatch_guest_function;
} PsxBiosTrapTable;

/* cpu_state.h asserts every CPUState offset generated code touches. */
#ifdef __cplusplus
#define PSX_CG_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define PSX_CG_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

PSX_CG_STATIC_ASSERT(sizeof(PsxBiosImageInfo) == 56, "PsxBiosImageInfo size");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosImageInfo, crc32) == 24, "PsxBiosImageInfo.crc32");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosImageInfo, image_wordsum) == 28, "PsxBiosImageInfo.image_wordsum");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosImageInfo, sha256) == 32, "PsxBiosImageInfo.sha256");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosImageInfo, image_id) == 40, "PsxBiosImageInfo.image_id");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosImageInfo, bundled) == 48, "PsxBiosImageInfo.bundled");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosBackend, dispatch) == 8, "PsxBiosBackend.dispatch");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosBackend, dispatch_call) == 16, "PsxBiosBackend.dispatch_call");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosBackend, kernel_bodies) == 24, "PsxBiosBackend.kernel_bodies");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosBackend, kernel_body_count) == 32, "PsxBiosBackend.kernel_body_count");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosBackend, kernel_patch_ranges) == 40,
                     "PsxBiosBackend.kernel_patch_ranges");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosBackend, kernel_patch_range_count) == 48,
                     "PsxBiosBackend.kernel_patch_range_count");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosBackend, is_entry) == 56, "PsxBiosBackend.is_entry");
PSX_CG_STATIC_ASSERT(sizeof(PsxBiosKernelBody) == 12 && sizeof(PsxBiosKernelPatchRange) == 8,
                     "kernel table rows");
PSX_CG_STATIC_ASSERT(sizeof(PsxBiosTrapTable) == PSX_BIOS_TRAP_TABLE_BYTES, "PsxBiosTrapTable size");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, psx_arith_overflow) == 8, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, dirty_ram_is_dirty) == 48, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, psx_kernel_bless_dispatchable) == 64, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, fntrace_record) == 88, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, psx_segment_miss_record_kind) == 112, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, g_psx_bios_hle_hook) == 120, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, g_debug_current_func_addr) == 144, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, g_psx_ram_mask) == 160, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, s_frame_count) == 168, "trap table layout");
PSX_CG_STATIC_ASSERT(offsetof(PsxBiosTrapTable, psx_mod_dispatch_guest_function) == 184, "trap table layout");

#endif /* PSX_CODEGEN_ABI_H */
