// Overlay capture: turns the interpreter's execution marks plus a copy of
// guest RAM into capture files that the outside code generator compiles into
// overlay shards. Each distinct capture is kept as an immutable copy named by
// its content signature beside a "latest" file that the generator reads; an
// optional history appends one line per capture. Loads by DMA or the CD-ROM
// that would overwrite executed code are preserved first, on a low-priority
// writer thread, so the evidence of an outgoing overlay is never lost to the
// next load.
//
// Everything but the writers runs on the emulation thread. The writers see
// only their own snapshot copies, never live RAM or the live bitmaps.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Queue cap of snapshots held for the preserve writer.
#define OVERLAY_CAPTURE_QUEUE_CAP 64u
// Load records kept (one per distinct load address).
#define OVERLAY_CAPTURE_MAX_RECORDS 4096u
// Longest capture path, terminator included.
#define OVERLAY_CAPTURE_PATH_MAX 768u

// ---- configuration (start-up worker) ----
// path null or empty = "overlay_captures.json". Returns 0 (previous path kept)
// when the path is 768 bytes or longer. Also starts the preserve writer.
int overlay_capture_set_path(const char* path);
void overlay_capture_set_enabled(int enabled);
// persist_dir and game_id may be null.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
// P = "<folder>/overlay_captures.json" (folder null = "."); nothing calls these.
void overlay_capture_init(const char* folder);
void overlay_capture_set_out_dir(const char* folder);

// ---- load hooks (DMA controller, CD-ROM) ----
// After a load into RAM: records the load (first load after game start also
// latches capture on).
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host);
// Before RAM is overwritten: preserves executed code in the pages, then
// clears their evidence.
void overlay_capture_before_dma(uint32_t address, uint32_t length);

// ---- captures ----
// Synchronous capture of all executed pages, reason "shutdown-or-manual".
void overlay_capture_write_json(void);
uint32_t overlay_capture_count(void);
// CRC-32 of the recorded load bytes over [address, address + size), zero
// filled where nothing was recorded; 0 when no buffer could be had.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);

// ---- periodic capture (per-frame host routine) ----
void overlay_autocapture_set_enabled(int enabled);
void overlay_autocapture_tick(void);

// ---- shutdown, in this order after the compiler's own shutdown ----
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
// (then overlay_capture_write_json)

// ---- diagnostics ----
// Length written, or -1 for a null buffer, size <= 0 or a report that does
// not fit (the buffer then holds an empty string).
int overlay_capture_queue_report_json(char* buffer, int size);
// Null outputs are skipped.
void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(int32_t* backoff, int32_t* futile);
// "none", "write-join", "write-retry", "provider-pending", "disabled",
// "write-busy" or "interval": the gate that ended the last tick.
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
// 1 while a periodic capture is on its way to the background compiler: taken
// and not yet written, being written, or written and waiting to be handed
// over.
int overlay_autocapture_pending(void);
void overlay_autocapture_get_gates(int32_t* active, int32_t* write_state, int32_t* has_job,
                                   int32_t* job_attempts, int32_t* handover_pending,
                                   int32_t* handover_attempts);

// ---- test seams ----
// The host millisecond clock the periodic capture reads (null = the monotonic
// tick count).
void overlay_capture_set_clock_for_tests(uint64_t (*now_ms)(void));
// Stops the writers and returns all of the module state to that of a fresh
// process (path, history, counters, records, periodic state).
void overlay_capture_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
