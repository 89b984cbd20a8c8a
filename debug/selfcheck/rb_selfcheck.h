// The rollback self-check: while a game runs, every few hundred frames it
// snapshots the console at a basic-block edge, records a span of frames (the
// pads and per-component digests), reloads the snapshot and re-simulates the
// span with the recorded pads, and reports on standard error whether the
// re-simulations agree. Off unless PSX_RB_SELFCHECK is set; needs the HLE
// scheduler, since a reload resumes the guest through its top level. Main
// thread only; all state is file-level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/session/netplay_config.h"
#include "runtime/include/cpu_state.h"

extern "C" {

// Settings as read from the environment, clamped.
struct PsxSelfcheckSettings {
    int32_t enabled;
    uint32_t interval;
    uint32_t span;
    int32_t fault;
    uint32_t prime;
    int32_t mash;
    uint32_t mash_rate;
    uint32_t mash_seed;
};

// One frame: the eight pads noted in it and the seventeen digests taken
// after it (the five serial-port sections last; the fifth is not compared).
struct PsxSelfcheckRecord {
    PsxNetPad pads[8];
    uint32_t cpu, clk, tim, ram, dirty, mod, core;
    uint32_t av, aux, cd, spad, dma;
    uint32_t sio[5];
};

// The pad masher's generator and word.
struct PsxSelfcheckMasher {
    uint32_t rng;
    uint16_t word;
    uint32_t hold_left;
    int64_t latched_boundary;
    uint32_t edges;
};

enum : uint32_t { kSelfcheckMaxSpan = 120 };

void psx_selfcheck_read_settings(PsxSelfcheckSettings* out);
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc);
// A non-zero flag forbids opening a window in this frame.
void psx_selfcheck_finish_frame(int forbid_window);
// After the present: performs an armed reload; does not return when it loads.
void psx_selfcheck_flush_load(void);
void psx_selfcheck_note_pad(int32_t port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            int32_t type);
int psx_selfcheck_mash_override(int32_t* word);

int psx_selfcheck_enabled(void);
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);
uint32_t psx_selfcheck_phase(void);

// Pure pieces. Names the differing compared parts ("cpu,ram"), joined with
// "," into `parts`; returns how many differ.
int psx_selfcheck_compare(const PsxSelfcheckRecord* ref, const PsxSelfcheckRecord* now, char* parts, size_t cap);
// The register difference: at most twelve "rN=ref/now" entries, "(none)"
// without one; `*tail` becomes " ..." once twelve are listed. Returns the
// number listed.
int psx_selfcheck_gpr_diff(const uint32_t ref[32], const uint32_t now[32], char* text, size_t cap,
                           const char** tail);
// xorshift32 (13, 17, 5); a zero result leaves 0xA5A5A5A5.
uint32_t psx_selfcheck_draw(uint32_t* state);
void psx_selfcheck_masher_reset(PsxSelfcheckMasher* m, uint32_t seed);
// Draws a new word once per boundary; returns the current word.
uint16_t psx_selfcheck_masher_step(PsxSelfcheckMasher* m, int64_t boundary, uint32_t rate);

}  // extern "C"
