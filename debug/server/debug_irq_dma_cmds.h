// DMA, root-counter and interrupt commands of the debug server: register
// and timing queries, and the machine's diagnostic rings (DMA trace, GPU
// hold ring, interrupt contexts, I_MASK writes, the store watch on the word
// at 0x80079D44) and the kernel event-block walks.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

inline constexpr int kEvcbRingSnapshots = 4096;
inline constexpr int kEvcbMaxEntries = 32;

// One walk of the kernel's event-control blocks.
struct PsxEvcbSnapshot {
    uint64_t seq;
    uint64_t fn_entry_seq;
    uint32_t tag;  // 0 entry, else exit
    uint32_t evcb_base;
    uint32_t evcb_total_bytes;
    uint32_t entry_count;
    uint32_t a0, a1, v0;
    uint32_t counter_7514;
    uint32_t flag_755A;
    uint32_t flag_75C0;
    uint32_t frame;
    uint32_t entries[kEvcbMaxEntries][5];  // class, status, spec, mode, fhandler
};

// Start-up: the event-block walk ring allocated with its counters at 0.
void evcb_ring_setup(void);
// Sends the snapshot as JSON, in pieces.
void emit_evcb_snapshot_json(const PsxEvcbSnapshot* snapshot);
// The newest `count` DMA trace records as one JSON object, without a newline.
void debug_server_freeze_dump_dma_trace_json(FILE* file, unsigned count);

void handle_irq_state(int id, const char* line);
void handle_vblank_rate(int id, const char* line);
void handle_cycles_to_next_event(int id, const char* line);
void handle_timers_state(int id, const char* line);
void handle_dma_state(int id, const char* line);
void handle_dma_trace_dump(int id, const char* line);
void handle_dma_trace_clear(int id, const char* line);
void handle_dma_hold_stats(int id, const char* line);
void handle_dma_hold_ring(int id, const char* line);
void handle_irqctx_ring(int id, const char* line);
void handle_irq_exc_stats(int id, const char* line);
void handle_imask_trace(int id, const char* line);
void handle_d44_ring(int id, const char* line);
void handle_evcb_walk_stats(int id, const char* line);
void handle_evcb_walk_dump(int id, const char* line);
void handle_evcb_snapshot(int id, const char* line);
void handle_vsync_query_hle(int id, const char* line);

}  // extern "C"
